/*
 * Turns a profile pair into a parameter record, the record into a filter graph and the graph into
 * a flat run of stages. The record is released once the graph is made, the graph once it is
 * flattened. On failure the caller's vector is left untouched.
 */
#include "testkit/cmm/StageChain.h"

#include <cstddef>

namespace zr::testkit {

int32_t BuildStages(PVKPS_Profile* source, PVKPS_Profile* profile, uint32_t direction, uint32_t intent,
                    std::vector<ObjParam>* out) {
  const ProfilePair pair{source, 0, profile, intent};
  const PVK_CMOPTION options{};
  ProfileParam param{};
  int32_t rc = mg_create_profile_param(&pair, direction, &options, &param);
  if (rc != CM_OK) {
    if (param.elements != nullptr) mg_delete_profile_param(&param);
    return rc;
  }
  FilterGraph graph{};
  rc = create_filtergraph(&param, 1, &graph);
  mg_delete_profile_param(&param);
  if (rc != CM_OK) return rc;
  int32_t count = 0;
  const uint32_t pass = graph.outputNode->visitMark + 1;
  convert_filtergraph_count(graph.outputNode, pass, &count);
  // Zeroed in full, because the error path below frees all the slots, including those the
  // flattening did not fill.
  std::vector<ObjParam> stages(static_cast<size_t>(count), ObjParam{});
  int32_t index = 0;
  rc = convert_filtergraph_to_obj_param(graph.outputNode, pass + 1, stages.data(), &index, count);
  clear_arena(&graph);
  if (rc == CM_OK && index != count) rc = CM_ERR_OTHER;
  if (rc != CM_OK) {
    for (ObjParam& s : stages) mg_free_obj_param(&s);
    return rc;
  }
  for (ObjParam& s : stages) s.version = graph.version;
  out->insert(out->end(), stages.begin(), stages.end());
  return CM_OK;
}

}  // namespace zr::testkit
