// Grid points per input channel on which the object builders sample their
// links and the Lab round trips of black-point detection, and on which ink
// preservation inverts the output table and re-solves the link. Products
// always build on the defaults. A harness may shrink them, so that every
// build runs the same steps as a product build but on a few points per axis.
#pragma once
#include <cstdint>

struct SamplingGrids {
  // Links from CMYK (9), the ones ink preservation method 2 re-solves.
  uint32_t coarse;
  // Most links and the CMYK -> PCS table ink preservation inverts (17). The
  // inverse search walks every other point of it and every quarter of it,
  // so it is 5, 9, 13 or 17.
  uint32_t medium;
  // The links of round-trip objects and the resampling of coarse links (33).
  uint32_t fine;
  // The finest round-trip links (66).
  uint32_t finest;
  // The most points a link takes over from the profiles' own tables (65).
  uint32_t widest;
  // The Lab -> Lab links through one profile that black-point detection
  // reads (17).
  uint32_t labRoundTrip;
};

inline constexpr SamplingGrids kProductSamplingGrids{9, 17, 33, 66, 65, 17};

SamplingGrids mg_get_sampling_grids();
// Replaces the grids for every build after it; null restores the product's.
// Not for products: the setting is process-wide and not synchronised with
// builds already running. -2400 (and no change) for counts that break the
// relations above: medium counts from the list, all others from 2 to 255.
int32_t mg_set_sampling_grids(const SamplingGrids* grids);
