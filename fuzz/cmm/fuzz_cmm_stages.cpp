// An ICC profile from memory described in one direction and intent (the
// first byte: bit 0 the direction, bits 1 and 2 the intent; the rest is the
// profile): profile-direction records, their filter graphs and the flattened
// stages (sampled, and through the matrix path's helpers), all released
// again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cmm/object/LinkTable.h"
#include "cmm/object/StageHelpers.h"

namespace {

void Describe(PVKPS_Profile* profile, uint32_t direction, uint32_t intent) {
  const ProfilePair pair{profile, 0, profile, intent};
  const PVK_CMOPTION options{};
  ProfileParam param{};
  const int32_t rc = mg_create_profile_param(&pair, direction, &options, &param);
  if (rc != CM_OK) {
    if (param.elements != nullptr) mg_delete_profile_param(&param);
    return;
  }
  FilterGraph graph{};
  const int32_t built = create_filtergraph(&param, 1, &graph);
  mg_delete_profile_param(&param);
  if (built != CM_OK) return;
  int32_t count = 0;
  const uint32_t pass = graph.outputNode->visitMark + 1;
  convert_filtergraph_count(graph.outputNode, pass, &count);
  std::vector<ObjParam> stages(static_cast<size_t>(count));
  int32_t index = 0;
  const int32_t flattened = convert_filtergraph_to_obj_param(graph.outputNode, pass + 1, stages.data(), &index, count);
  clear_arena(&graph);
  // Sampled into a small link: every stage evaluated on fuzzed tables.
  if (flattened == CM_OK && count > 0 && lc_get_channels(stages[0].inColour) <= 4) {
    for (ObjParam& s : stages) s.version = graph.version;
    const uint32_t counts[4] = {5, 5, 5, 5};
    const LinkParams params{kGridUniform, 1, 16, 0, counts, 0, nullptr};
    LinkObject link{};
    if (connect_multi_param(&params, stages.data(), static_cast<uint32_t>(count), kLinkBlackAxis | kLinkGrayCare,
                            &link, 0) == CM_OK) {
      PVKOB_FreeObj(&link);
    }
  }
  // The matrix path's helpers on every curve and matrix stage.
  if (flattened == CM_OK) {
    std::vector<int32_t> entries(256);
    Rational fractions[3][3];
    for (int32_t i = 0; i < count; ++i) {
      const ObjParam& s = stages[static_cast<size_t>(i)];
      CurveSampling sampling{256, 8, 16, entries.data()};
      for (uint32_t channel = 0; channel < 4; ++channel) {
        mg_make_parametric(&s, channel, &sampling);
        mg_make_curve(&s, channel, &sampling);
      }
      mg_create_fraction_info(&s, fractions);
      if (i + 1 < count) mg_compose_matrix(14, &s, &stages[static_cast<size_t>(i) + 1], fractions);
    }
  }
  for (ObjParam& s : stages) mg_free_obj_param(&s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 24)) return 0;
  const uint8_t pick = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  PVK_CMMIO io{0, bytes.data(), static_cast<int32_t>(bytes.size()), 0};
  PVKPS_Profile* profile = nullptr;
  if (mg_open_profile(&io, &profile) != CM_OK) return 0;
  Describe(profile, pick & 1u, (pick >> 1) & 3u);
  mg_close_profile(profile);
  return 0;
}
