// Black-point detection and ink preservation on a fuzzed profile. The first
// byte picks the intent (bits 0 and 1) of both detections and what is built
// then (bit 3): the compensated object with the profile as source and as
// destination, or (for CMYK profiles) the ink-preserving object with its
// sub-objects, proof states and K-save tables, by the method of bit 2. The
// rest is the profile.
//
// Everything is built on small grids, the same steps as on the product's
// 9, 17 and 33 points at a small part of the cost (a 17^4 link alone is
// 83521 chain runs): 3 points for the round trips, 5 for most links and the
// output table, and for links from CMYK 5 (as many as the pure-colour pass
// needs) or, where bit 2 is set (method 2 re-solves the link), 3.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cmm/match/Matching.h"
#include "cmm/object/BlackPoint.h"
#include "cmm/object/CmInterface.h"
#include "cmm/object/SamplingGrids.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  const uint8_t pick = data[0];
  const SamplingGrids grids{3, 5, 5, 10, 9, 3};
  mg_set_sampling_grids(&grids);
  std::vector<uint8_t> bytes(data + 1, data + size);
  PVK_CMMIO io{0, bytes.data(), static_cast<int32_t>(bytes.size()), 0};
  PVKPS_Profile* profile = nullptr;
  if (mg_open_profile(&io, &profile) != CM_OK) return 0;
  uint32_t pcs = 0, space = 0;
  mg_get_header_info(profile, 0, 2, &pcs);
  mg_get_header_info(profile, 0, 1, &space);
  const uint32_t intent = pick & 3u;
  BlackPointRecord r{};
  get_detect_src_black_point(profile, intent, pcs, space, &r);
  get_detect_dst_black_point(profile, intent, pcs, space, &r);
  PVK_CMPROFILE pair[2] = {{profile, 1}, {profile, 0}};
  CMObj* object = nullptr;
  if ((pick & 8) == 0) {
    const PVK_CMOPTION bpc{0x1, {}, 0, 0, 0};
    if (mg_create_obj(pair, 2, 1, &bpc, &object) == CM_OK) mg_free_obj(object);
  } else if (space == kColourCMYK) {
    PVK_CMOPTION keep{0x2 | 0x10 | 0x1, {}, (pick & 4) != 0 ? 2u : 1u, 0, 0};
    if (PVK_CMCreateCMObj(pair, 2, 1, &keep, &object) == CM_OK) {
      if (object->proofTarget != nullptr && mg_begin_proof(object) == CM_OK) mg_end_proof(object);
      PVK_CMFreeCMObj(object);
    }
  }
  mg_close_profile(profile);
  return 0;
}
