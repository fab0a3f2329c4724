/*
 * Keeps one process-wide set of grid sizes, starting at the product defaults, handed out by value
 * and replaced as a whole.
 */
#include "cmm/object/SamplingGrids.h"

#include "cmm/object/ProfileParam.h"

namespace {

SamplingGrids g_grids = kProductSamplingGrids;

bool Count(uint32_t n) { return n >= 2 && n <= 255; }

}  // namespace

SamplingGrids mg_get_sampling_grids() { return g_grids; }

int32_t mg_set_sampling_grids(const SamplingGrids* grids) {
  if (grids == nullptr) {
    g_grids = kProductSamplingGrids;
    return CM_OK;
  }
  const uint32_t medium = grids->medium;
  // Medium 13 passes, as 12 is a multiple of 4; 15 does not.
  if (!Count(grids->coarse) || !Count(grids->fine) || !Count(grids->finest) || !Count(grids->widest) ||
      !Count(grids->labRoundTrip) || medium < 5 || medium > 17 || (medium - 1) % 4 != 0) {
    return CM_ERR_ARGUMENT;
  }
  g_grids = *grids;
  return CM_OK;
}
