/*
 * Samples a chain of colour stages at each point of an input grid, or of a caller's point list,
 * and packs the rounded outputs into one heap block behind the grid counts. Chain values use a
 * 28-bit scale with 0x10000000 as full scale, and Store brings them down to the table's bit width.
 * connect_multi_param checks the parameters, prepares one StageWork per stage, runs the entries
 * and fills in the link last. In distance mode a second block first holds the values entering the
 * proof stage, then the distances. PVKOB_FreeObj releases the block, which a stage from
 * lc_link_as_stage still points into.
 */
#include "cmm/object/LinkTable.h"

#include <cmath>
#include <cstring>

#include "cmm/object/LinkAdjust.h"

namespace {

// Compared with the stages' inColour and outColour, which use the numbers convert_color gives; 1
// is also its answer for a code it does not list.
enum : uint32_t { kRGBKind = 1, kLab = 2, kXYZ = 3 };

// Any type above 1 counts as 4 bytes, so Check tests elementType against 2 before it relies on
// this size.
uint32_t ElementSize(uint32_t type) { return type == 0 ? 1 : type == 1 ? 2 : 4; }

// The two narrow types are unsigned and widen to at most 65535; type 2 keeps its sign.
int32_t ReadElement(const void* table, uint32_t type, uint64_t index) {
  switch (type) {
    case 0: return static_cast<const uint8_t*>(table)[index];
    case 1: return static_cast<const uint16_t*>(table)[index];
    default: return static_cast<const int32_t*>(table)[index];
  }
}

// Narrows without a range check: callers pass values that Store::Round or the clamp on the
// distance has already held within the element's width.
void WriteElement(void* table, uint32_t type, uint64_t index, int64_t v) {
  switch (type) {
    case 0: static_cast<uint8_t*>(table)[index] = static_cast<uint8_t>(v); break;
    case 1: static_cast<uint16_t*>(table)[index] = static_cast<uint16_t>(v); break;
    default: static_cast<int32_t*>(table)[index] = static_cast<int32_t>(v); break;
  }
}

// Output rounding and clamping of one value.
struct Store {
  // Type 2 alone lets Round keep negative values. The bits must lie in 1 to 28, as Check ensures,
  // or the shifts in Round are out of range.
  uint32_t type, bits;
  int64_t Round(int32_t v) const {
    const uint32_t s = 28 - bits;
    // Half of one output step, for rounding to nearest. At 28 bits nothing is shifted away, and
    // the unsigned 27 - bits would wrap, hence the 0.
    const int64_t r = bits > 27 ? 0 : int64_t{1} << (27 - bits);
    const int64_t w = (int64_t{v} + r) >> s;
    // Full scale lands one code past the top: with 8 bits, (0x10000000 + 0x80000) >> 20 is 256,
    // which is then held at 255.
    const int64_t top = (int64_t{1} << bits) - 1;
    const int64_t bottom = type == 2 ? -top : 0;
    return w < bottom ? bottom : w > top ? top : w;
  }
};

// Grid coordinate of channel c at entry e (last channel fastest).
uint32_t GridIndex(const uint32_t* counts, uint32_t n, uint32_t c, uint64_t e) {
  // Number of entries over which channel c keeps its value. With counts {3, 4, 5} and c = 1 it is
  // 5, so entry 37 gives 37 / 5 = 7 and 7 % 4 = 3.
  uint64_t below = 1;
  for (uint32_t j = c + 1; j < n; ++j) below *= counts[j];
  return static_cast<uint32_t>((e / below) % counts[c]);
}

int32_t UniformValue(const uint32_t* counts, uint32_t c, uint32_t index) {
  // Needs a count of at least 2. The step is truncated: 17 points give 0x1000000 and end exactly
  // at 0x10000000, while 18 points give 15790320 and end 16 below it.
  return static_cast<int32_t>(index * (0x10000000u / (counts[c] - 1)));
}

// A plain shift lifts the position to 28 bits, so an 8-bit 255 becomes 0x0FF00000 and not quite
// full scale.
int32_t PositionValue(const LinkParams* p, uint32_t c, uint32_t index) {
  const uint32_t shift = 28 - p->positionBits;
  const int64_t v = ReadElement(p->positions[c], p->positionType, index);
  return static_cast<int32_t>(v << shift);
}

// Converts the three values in place. Lab is handed over with 28 bits and XYZ with 27; XyzToLab
// uses the same pair the other way round.
void LabToXyz(int32_t* v, uint32_t flag, int32_t second = 1) {
  StageValues d{28, 27, v, v};
  al_lab2xyz_d50(&d, flag, second);
}

void XyzToLab(int32_t* v, uint32_t flag) {
  StageValues d{27, 28, v, v};
  al_xyz2lab_d50(&d, flag);
}

// Runs before anything is allocated, and the later code leans on its limits: counts of at most 255
// fit the per-channel arrays, and the bit ranges keep the shifts valid. The entry count is written
// only on success.
int32_t Check(const LinkParams* p, const ObjParam* stages, uint32_t count, uint32_t n, uint64_t* entries) {
  if (p->gridMode > kGridPoints || p->elementType > 2) return CM_ERR_REJECTED;
  if (p->bits < 1 || p->bits > 28 || p->bits > 8 * ElementSize(p->elementType)) return CM_ERR_REJECTED;
  if (n < 1 || n > 16 || lc_get_channels(stages[count - 1].outColour) < 1) return CM_ERR_REJECTED;
  uint64_t e = 1;
  if (p->gridMode == kGridPoints) {
    if (p->dimensionCounts == nullptr || p->points == nullptr || p->dimensionCount < 1 || p->dimensionCount > 16 ||
        lc_get_channels(p->pointKind) < 1 || (p->pointSpace != kLab && p->pointSpace != kXYZ) ||
        p->pointBits < 1 || p->pointBits > 28 || p->pointChannels < n || p->pointChannels > kChainValues) {
      return CM_ERR_REJECTED;
    }
    for (uint32_t c = 0; c < p->dimensionCount; ++c) {
      const uint32_t g = p->dimensionCounts[c];
      // A count of 1 is fine here, unlike in a grid, because no step is computed from it.
      if (g < 1 || g > 255) return CM_ERR_REJECTED;
      e *= g;
      if (e > kLinkBlockLimit) return CM_ERR_HANDLE_MEMORY;
    }
    *entries = e;
    return CM_OK;
  }
  if (p->gridCounts == nullptr) return CM_ERR_REJECTED;
  if (p->gridMode == kGridPositions &&
      (n > 4 || p->positions == nullptr || p->positionType > 2 || p->positionBits < 1 || p->positionBits > 28)) {
    return CM_ERR_REJECTED;
  }
  for (uint32_t c = 0; c < n; ++c) {
    const uint32_t g = p->gridCounts[c];
    // A single grid point has no step; more than 255 is no table.
    if (g < 2 || g > 255 || (p->gridMode == kGridPositions && (g > 33 || p->positions[c] == nullptr))) {
      return CM_ERR_REJECTED;
    }
    e *= g;
    // Tested after each factor, so the product never passes 2^30 times 255 and cannot overflow 64
    // bits.
    if (e > kLinkBlockLimit) return CM_ERR_HANDLE_MEMORY;
  }
  *entries = e;
  return CM_OK;
}

// Entries of a chain that is one per-channel stage: entry e's value k is
// channel k's rounded output at the entry's grid index (last channel
// fastest), read from `rounded`.
template <typename E>
void FillSeparable(void* table, uint64_t entries, uint32_t n, const uint32_t* counts,
                   const int64_t (*rounded)[255]) {
  auto* t = static_cast<E*>(table);
  uint32_t at[kChainValues] = {};
  for (uint64_t e = 0; e < entries; ++e, t += n) {
    // The cast loses nothing, since Round has already held the value within the element's width.
    for (uint32_t k = 0; k < n; ++k) t[k] = static_cast<E>(rounded[k][at[k]]);
    // Counts like an odometer: the last index goes up, and one that reaches its count returns to 0
    // and carries to its left. Counts {2, 3} give 00, 01, 02, 10, 11, 12.
    for (uint32_t c = n; c-- > 0;) {
      if (++at[c] < counts[c]) break;
      at[c] = 0;
    }
  }
}

// Value c of point e of a point list on the 28-bit scale; a value wider
// than its bits is held at their top.
int32_t PointValue(const LinkParams* p, uint64_t e, uint32_t c) {
  // With 8 bits, a stored 300 is held at 255 and becomes 255 << 20 = 0x0FF00000. Without the limit
  // its high bits would pass full scale.
  const uint32_t top = (1u << p->pointBits) - 1;
  const uint32_t v = p->points[e * p->pointChannels + c];
  return static_cast<int32_t>((v < top ? v : top) << (28 - p->pointBits));
}

}  // namespace

// Once the arguments pass the null tests, a failing call leaves link->block null and the rest of
// the link untouched, because the other fields are written only after the last point of failure.
// PVKOB_FreeObj then refuses such a link instead of freeing a stale pointer.
int32_t connect_multi_param(const LinkParams* params, const ObjParam* stages, uint32_t stageCount, uint32_t options,
                            LinkObject* link, uint32_t proofIndex) {
  if (params == nullptr || stages == nullptr || stageCount < 1 || link == nullptr) return CM_ERR_REJECTED;
  link->block = nullptr;
  const uint32_t n = lc_get_channels(stages[0].inColour);
  const uint32_t m = lc_get_channels(stages[stageCount - 1].outColour);
  uint64_t entries = 0;
  int32_t rc = Check(params, stages, stageCount, n, &entries);
  if (rc != CM_OK) return rc;
  const bool distance = (options & kLinkDistance) != 0;
  if (distance && proofIndex >= stageCount) return CM_ERR_REJECTED;
  const bool listed = params->gridMode == kGridPoints;
  // The block starts with the table's dimension counts.
  const uint32_t dims = listed ? params->dimensionCount : n;
  const uint32_t* counts = listed ? params->dimensionCounts : params->gridCounts;
  const uint32_t elem = ElementSize(params->elementType);
  // In 64 bits: 15 inputs at 17 points pass 32 bits many times over.
  const uint64_t bytes = 4ull * dims + entries * m * elem;
  // Beyond this test the size fits 32 bits, so the casts in the allocations lose nothing.
  if (bytes > kLinkBlockLimit) return CM_ERR_HANDLE_MEMORY;

  auto* work = static_cast<StageWork*>(PVKCM_Heap_Alloc(stageCount, sizeof(StageWork)));
  if (work == nullptr) return CM_ERR_HANDLE_MEMORY;
  rc = lc_create_precalc_info(stages, stageCount, work);
  if (rc != CM_OK) {
    PVKCM_Heap_Free(work);
    // The sampler's answers are its own: memory, or a chain it cannot run.
    return rc == CM_ERR_MEMORY || rc == CM_ERR_HANDLE_MEMORY ? CM_ERR_HANDLE_MEMORY : CM_ERR_REJECTED;
  }
  auto* block = static_cast<uint8_t*>(PVKCM_Heap_Alloc(static_cast<uint32_t>(bytes), 1));
  // As large as the main block, because it must hold m proof values per entry before they shrink
  // to one distance each.
  auto* second = distance ? static_cast<uint8_t*>(PVKCM_Heap_Alloc(static_cast<uint32_t>(bytes), 1)) : nullptr;
  if (block == nullptr || (distance && second == nullptr)) {
    PVKCM_Heap_Free(block);
    PVKCM_Heap_Free(second);
    lc_delete_precalc_info(stages, stageCount, work);
    PVKCM_Heap_Free(work);
    return CM_ERR_HANDLE_MEMORY;
  }
  std::memcpy(block, counts, 4ull * dims);
  if (second != nullptr) std::memcpy(second, counts, 4ull * dims);
  void* table = block + 4ull * dims;
  void* proofTable = second != nullptr ? second + 4ull * dims : nullptr;
  const Store store{params->elementType, params->bits};
  const ObjParam& first = stages[0];
  const ObjParam& last = stages[stageCount - 1];
  // The grid coordinates are then Lab values, although the first stage takes XYZ, and each point
  // is converted before the chain runs.
  const bool toXyzFirst =
      !listed && first.inColour == kXYZ && ((distance && proofIndex == 0) || (options & kLinkLabGrid) != 0);
  // A point list in the other connection space than the first stage's.
  const bool pointsToXyz = listed && params->pointSpace == kLab && first.inColour == kXYZ;
  const bool pointsToLab = listed && params->pointSpace == kXYZ && first.inColour == kLab;
  // Converts XYZ results only when kLinkXyzToLab is set as well; a final white stage that follows
  // a stage with Lab output is converted without that bit.
  const bool resultToLab =
      (options & kLinkResultLab) != 0 &&
      (((options & kLinkXyzToLab) != 0 && last.outColour == kXYZ) ||
       (last.kind == kStageWhite && stageCount >= 2 && stages[stageCount - 2].outColour == kLab));

  // A first stage of per-channel curves gives channel c's output from that
  // channel's grid value alone: it is run once per grid value, and each
  // entry runs the chain on from the second stage with those outputs, the
  // very values a run from the first stage would give.
  const bool perChannelFirst = !listed && !toXyzFirst && (first.kind == kStageCurves || first.kind == kStageParametric) &&
                               first.inColour == first.outColour && first.inColour != 0;
  int32_t firstOut[kChainValues][255];
  if (perChannelFirst) {
    uint32_t most = 0;
    for (uint32_t c = 0; c < n; ++c) most = params->gridCounts[c] > most ? params->gridCounts[c] : most;
    // The run below covers the first stage alone, which would make it the last one of that run;
    // the flag is meant for the real end of the chain.
    const uint32_t firstOptions = stageCount > 1 ? options & ~uint32_t{kChainIdentityLast} : options;
    for (uint32_t i = 0; i < most; ++i) {
      for (uint32_t c = 0; c < n; ++c) {
        // All channels share one run per index, so a shorter channel repeats its last point. With
        // counts {17, 9}, run 12 feeds channel 1 its index 8, and firstOut[1][12] is filled but
        // not read.
        const uint32_t index = i < params->gridCounts[c] ? i : params->gridCounts[c] - 1;
        work[0].in[c] = params->gridMode == kGridUniform ? UniformValue(params->gridCounts, c, index)
                                                         : PositionValue(params, c, index);
      }
      lc_run_chain_from(stages, 1, work, firstOptions, 0);
      for (uint32_t c = 0; c < n; ++c) firstOut[c][i] = work[0].out[c];
    }
  }

  // That stage alone: the table is its outputs, rounded once per grid value.
  const bool firstOnly = perChannelFirst && stageCount == 1 && m == n && !distance && !resultToLab;
  if (firstOnly) {
    int64_t rounded[kChainValues][255];
    for (uint32_t c = 0; c < n; ++c)
      for (uint32_t i = 0; i < params->gridCounts[c]; ++i) rounded[c][i] = store.Round(firstOut[c][i]);
    switch (params->elementType) {
      case 0: FillSeparable<uint8_t>(table, entries, n, params->gridCounts, rounded); break;
      case 1: FillSeparable<uint16_t>(table, entries, n, params->gridCounts, rounded); break;
      default: FillSeparable<int32_t>(table, entries, n, params->gridCounts, rounded); break;
    }
  }
  // Grid indexes of entry e (modes 0 and 1), the last channel fastest.
  uint32_t at[kChainValues] = {};
  for (uint64_t e = 0; e < entries && !firstOnly; ++e) {
    int32_t* point = work[0].in;
    if (perChannelFirst) {
      // Loaded anew for each entry, which matters when this is the only stage: the Lab conversion
      // below then overwrites these same outputs.
      for (uint32_t c = 0; c < n; ++c) work[0].out[c] = firstOut[c][at[c]];
      lc_run_chain_from(stages, stageCount, work, options, 1);
    }
    for (uint32_t c = 0; c < n && !perChannelFirst; ++c) {
      if (listed) {
        point[c] = PointValue(params, e, c);
        continue;
      }
      point[c] = params->gridMode == kGridUniform ? UniformValue(params->gridCounts, c, at[c])
                                                  : PositionValue(params, c, at[c]);
    }
    if (!perChannelFirst) {
      if (toXyzFirst) LabToXyz(point, first.version);
      if (pointsToXyz) LabToXyz(point, first.version, first.kind == kStageWhite ? 0 : 1);
      if (pointsToLab) XyzToLab(point, first.version);
      lc_run_chain(stages, stageCount, work, options);
    }
    int32_t* result = work[stageCount - 1].out;
    if (resultToLab) XyzToLab(result, last.version);
    for (uint32_t k = 0; k < m; ++k) WriteElement(table, params->elementType, e * m + k, store.Round(result[k]));
    // Keeps what enters the proof stage, rounded like the table itself. With the proof at stage 0
    // nothing is kept, as the sampling point can be worked out again.
    if (distance && proofIndex > 0) {
      for (uint32_t k = 0; k < m; ++k) {
        WriteElement(proofTable, params->elementType, e * m + k, store.Round(work[proofIndex].in[k]));
      }
    }
    for (uint32_t c = n; !listed && c-- > 0;) {
      if (++at[c] < params->gridCounts[c]) break;
      at[c] = 0;
    }
  }

  if (distance) {
    const uint32_t s = 28 - params->bits;
    // Only the first three outputs count towards the distance; with fewer, all of them do.
    const uint32_t d = m < 3 ? m : 3;
    for (uint64_t e = 0; e < entries; ++e) {
      int32_t reference[kChainValues] = {}, got[kChainValues] = {};
      for (uint32_t k = 0; k < d; ++k) {
        // Rounded and held in range as the table's own values are, so that
        // an identity chain measures no distance at full scale.
        // With the proof at the first stage the reference is where the
        // entry was sampled: its grid coordinates, or its listed point; an
        // input of fewer than three channels has 0 in the others (no proof
        // values were stored for it).
        if (proofIndex == 0) {
          reference[k] = k >= n ? 0
                         : static_cast<int32_t>(store.Round(
                               listed ? PointValue(params, e, k)
                                      : UniformValue(params->gridCounts, k, GridIndex(params->gridCounts, n, k, e))));
        } else {
          reference[k] = ReadElement(proofTable, params->elementType, e * m + k);
        }
        got[k] = ReadElement(table, params->elementType, e * m + k);
      }
      auto toLab = [&](int32_t* v, bool xyz, uint32_t flag) {
        if (!xyz) return;
        // The conversion works on the chain's scale, so stored codes are shifted up first and
        // shifted back afterwards.
        for (uint32_t k = 0; k < 3; ++k) v[k] = static_cast<int32_t>(int64_t{v[k]} << s);
        XyzToLab(v, flag);
        for (uint32_t k = 0; k < 3; ++k) v[k] >>= s;
      };
      if (proofIndex > 0) toLab(reference, stages[proofIndex].inColour == kXYZ && d == 3, stages[proofIndex].version);
      // Skipped when the samples were already converted before they were stored; a second
      // conversion would treat Lab values as XYZ.
      toLab(got, last.outColour == kXYZ && d == 3 && !resultToLab, last.version);
      double sum = 0.0;
      for (uint32_t k = 0; k < d; ++k) {
        const double diff = static_cast<double>(got[k]) - reference[k];
        sum += diff * diff;
      }
      // The fraction is dropped: differences of 3, 4 and 0 give 5, while 1, 1 and 1 give 1.73 and
      // are stored as 1.
      const int64_t top = (int64_t{1} << params->bits) - 1, dist = static_cast<int64_t>(std::sqrt(sum));
      // Overwrites the proof values in place. Entry e is written at index e, and later entries
      // read from index (e + 1) * m onwards, so no value is lost before it is used.
      WriteElement(proofTable, params->elementType, e, dist < top ? dist : top);
    }
  }

  // The axis tables stay zero without the option or with other than four inputs, and outputs
  // beyond m stay zero too.
  std::memset(link->adjustTables, 0, sizeof link->adjustTables);
  if ((options & kLinkBlackAxis) != 0 && n == 4) {
    // Signed 32-bit whatever the table's own type, so negative outputs survive here.
    const Store wide{2, params->bits};
    for (uint32_t a = 0; a < 2; ++a) {
      for (uint32_t b = 0; b < 2; ++b) {
        for (uint32_t c = 0; c < 2; ++c) {
          for (uint32_t k = 0; k < 17; ++k) {
            int32_t* point = work[0].in;
            // The first three inputs take 0 or 1/16 of full scale, the first two points of an even
            // 17-point grid. The fourth walks all 17 points, and 16 * 0x1000000 reaches full
            // scale.
            point[0] = static_cast<int32_t>(a * 0x1000000u);
            point[1] = static_cast<int32_t>(b * 0x1000000u);
            point[2] = static_cast<int32_t>(c * 0x1000000u);
            point[3] = static_cast<int32_t>(k * 0x1000000u);
            lc_run_chain(stages, stageCount, work, options & ~uint32_t{kChainIdentityFirst | kChainIdentityLast});
            for (uint32_t o = 0; o < 4 && o < m; ++o) {
              link->adjustTables[a][b][c][k][o] = static_cast<int32_t>(wide.Round(work[stageCount - 1].out[o]));
            }
          }
        }
      }
    }
  }

  lc_delete_precalc_info(stages, stageCount, work);
  PVKCM_Heap_Free(work);
  uint8_t* kept = block;
  if (distance) {
    // The sampled colours served only to measure the distances, so the other block becomes the
    // link's.
    PVKCM_Heap_Free(block);
    kept = second;
  }
  link->inColour = listed ? params->pointKind : first.inColour;
  // The option alone sets the Lab label, so a chain that already ends in Lab gets it without any
  // conversion.
  link->outColour = distance ? 0 : (options & kLinkResultLab) != 0 ? kLab : last.outColour;
  link->outChannels = distance ? 1 : (options & kLinkResultLab) != 0 ? 3 : m;
  link->gridType = params->elementType;
  link->inChannels = dims;
  link->gridCounts = reinterpret_cast<uint32_t*>(kept);
  link->bits = params->bits;
  // Positions of the table's own width and scale describe its grid (8-bit
  // ones place the inputs when the table is interpolated as a stage).
  const bool ownPositions = params->gridMode == kGridPositions && !distance &&
                            params->positionType == params->elementType && params->positionBits == params->bits;
  // Borrowed from the caller, so the position tables must outlive the link and any stage made from
  // it.
  link->gridPositions = ownPositions ? params->positions : nullptr;
  link->table = kept + 4ull * dims;
  link->block = kept;
  // Runs last because it edits the finished table in place, and only a link from RGB to RGB
  // qualifies.
  if ((options & kLinkGrayCare) != 0 && !distance && (options & kLinkResultLab) == 0 && link->inColour == kRGBKind &&
      link->outColour == kRGBKind) {
    const ClutParam sampled{link->gridType, link->inChannels, link->gridCounts, link->bits, m, nullptr,
                            static_cast<uint32_t*>(link->table)};
    al_gray_care(&sampled);
  }
  return CM_OK;
}

// Do not pass the result to mg_free_obj_param: its gridCounts is the start of the link's block and
// its table points inside that block, so both would be freed wrongly. Free the link only after the
// stage is no longer used.
ObjParam lc_link_as_stage(const LinkObject* link, uint32_t version) {
  ObjParam stage{};
  stage.kind = kStageTable;
  stage.inColour = link->inColour;
  stage.outColour = link->outColour;
  stage.version = version;
  stage.lut = ClutParam{link->gridType, link->inChannels, link->gridCounts,       link->bits,
                        link->outChannels, link->gridPositions, static_cast<uint32_t*>(link->table)};
  return stage;
}

// Frees the block alone, not the LinkObject or the borrowed positions. Clearing the pointer makes
// a second call return CM_ERR_REJECTED instead of freeing twice.
int32_t PVKOB_FreeObj(LinkObject* link) {
  if (link == nullptr || link->block == nullptr) return CM_ERR_REJECTED;
  PVKCM_Heap_Free(link->block);
  link->block = nullptr;
  link->table = nullptr;
  link->gridCounts = nullptr;
  return CM_OK;
}
