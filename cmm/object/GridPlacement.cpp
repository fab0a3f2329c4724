/*
 * Places the sampling points of uneven grids and packs them into one table block. create_enequal
 * checks the request, runs 256 neutral inputs through the stage chain and turns the outputs into
 * 16-bit response curves. From these, al_get_enequal puts points where a curve bends and
 * al_get_ch_equal where its output steps are even; al_get_equal serves colour pairs that are not
 * sampled. Both curve methods tidy their list with lc_sort_3d and let FillGaps bring it up to the
 * requested count. Positions stay on the 0..255 scale until create_enequal converts them to the
 * element type.
 */
#include "cmm/object/GridPlacement.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

enum : uint32_t { kRGB = 1, kYCC = 5 };

// Working memory through the platform's handle blocks.
template <typename T>
struct Scratch {
  uint64_t handle = 0;
  // Stays null when the allocation or the lock fails, so users test p. An instance must not be
  // copied, since both would free the same handle.
  T* p = nullptr;
  explicit Scratch(uint32_t count) {
    handle = PVKCM_Mem_Alloc(count, sizeof(T));
    if (handle != 0) p = static_cast<T*>(PVKCM_Mem_Lock(handle));
  }
  ~Scratch() {
    if (handle != 0) {
      PVKCM_Mem_Unlock(handle);
      PVKCM_Mem_Free(handle);
    }
  }
};

// Fills the list up to n entries: the widest gap (first of equals) gets its
// midpoint each time.
void FillGaps(uint32_t* list, uint32_t count, uint32_t n) {
  // Needs two or more ascending entries and room for n. With {0, 100, 255} and n = 5, the gap of
  // 155 gets 178, then the gap of 100 gets 50.
  while (count < n) {
    uint32_t at = 0, widest = 0;
    for (uint32_t i = 0; i + 1 < count; ++i) {
      const uint32_t gap = list[i + 1] - list[i];
      if (gap > widest) {
        widest = gap;
        at = i;
      }
    }
    std::memmove(list + at + 2, list + at + 1, (count - at - 1) * sizeof(uint32_t));
    list[at + 1] = (list[at] + list[at + 2] + 1) >> 1;
    ++count;
  }
}

}  // namespace

int32_t al_get_equal(uint32_t n, uint32_t* positions) {
  if (n < 2 || positions == nullptr) return CM_OK;
  for (uint32_t i = 0; i < n; ++i) positions[i] = static_cast<uint32_t>(std::trunc(i * (256.0 / (n - 1)) + 0.5));
  // The formula ends one past the scale: five points give 0, 64, 128, 192, 256, and the last is
  // pulled back to 255.
  positions[n - 1] = 255;
  return CM_OK;
}

// Appends without keeping order, so callers sort afterwards. The count is unchanged when the value
// is refused, meets a near entry or finds the list full. With distance 1 the ends 0 and 255 are
// refused and only an equal entry is near.
uint32_t lc_add_grid(uint32_t count, uint32_t* list, uint32_t value, uint32_t distance, uint32_t capacity,
                     int32_t replace) {
  if (value < distance || value > 255 - distance) return count;
  for (uint32_t i = 0; i < count; ++i) {
    if (static_cast<uint32_t>(PVKCM_Abs(static_cast<int32_t>(list[i]) - static_cast<int32_t>(value))) < distance) {
      if (replace) list[i] = value;
      return count;
    }
  }
  if (count < capacity) list[count++] = value;
  return count;
}

// Selection sort on signed values that also retires duplicates: {0, 40, 40, 255} with fill 255
// becomes {0, 40, 255, 255}. The result is the index of the first entry above fill, so a duplicate
// turned into fill still counts.
uint32_t lc_sort_3d(uint32_t fill, uint32_t count, uint32_t* list) {
  for (uint32_t i = 0; i + 1 < count; ++i) {
    uint32_t least = i;
    for (uint32_t j = i + 1; j < count; ++j) {
      const auto v = static_cast<int32_t>(list[j]), m = static_cast<int32_t>(list[least]);
      if (v < m) {
        least = j;
      } else if (v == m) {
        list[j] = fill;  // a second copy of the minimum so far
      }
    }
    const uint32_t t = list[i];
    list[i] = list[least];
    list[least] = t;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (static_cast<int32_t>(list[i]) > static_cast<int32_t>(fill)) return i;
  }
  return count;
}

int32_t al_get_enequal(uint32_t n, const int32_t* c, uint32_t* positions) {
  if (n < 2 || c == nullptr || positions == nullptr) return CM_OK;
  Scratch<double> slope(256), smooth(256);
  Scratch<uint32_t> curvature(256), list(512), candidates(256);
  if (slope.p == nullptr || smooth.p == nullptr || curvature.p == nullptr || list.p == nullptr ||
      candidates.p == nullptr) {
    return CM_ERR_HANDLE_MEMORY;
  }
  double* s = slope.p;
  double* t = smooth.p;
  uint32_t* K = curvature.p;
  for (int i = 0; i < 255; ++i) s[i] = (c[i + 1] - c[i]) / 65535.0;
  s[255] = s[254];
  int b = 0, w = 255;
  // b becomes the last input whose response is zero or below, w the first that reaches 65152;
  // bends are sought only between them.
  for (int i = 0; i <= 254; ++i) {
    if (c[i] <= 0) b = i;
  }
  for (int i = 1; i <= 255; ++i) {
    if (c[i] >= 65152) {
      w = i;
      break;
    }
  }
  // The seven weights add up to 1, so a constant slope passes unchanged. Staying three inputs
  // inside b and w keeps i - 3 and i + 3 within the 256 entries.
  for (int i = 0; i < 256; ++i) {
    t[i] = i >= b + 3 && i <= w - 3
               ? 0.05 * s[i + 3] + (0.1 * s[i + 2] + (0.2 * s[i + 1] + (0.3 * s[i] + (0.2 * s[i - 1] + (0.1 * s[i - 2] + 0.05 * s[i - 3])))))
               : s[i];
  }
  for (int i = 1; i < 256; ++i) {
    const double d = std::fabs(t[i] - t[i - 1]);
    K[i] = d > 1.0 ? 10000000u : static_cast<uint32_t>(d * 10000000.0);
  }
  K[0] = K[1];
  uint32_t* cand = candidates.p;
  uint32_t candidateCount = 0;
  for (int i = b; i < w; ++i) {
    if (i <= b + 2 || K[i] < 1001) continue;
    // A bend within two inputs of the last candidate competes with it and the sharper one stays,
    // so one knee does not use up several grid points.
    if (candidateCount > 0 && static_cast<int>(cand[candidateCount - 1]) >= i - 2) {
      if (K[i] > K[cand[candidateCount - 1]]) cand[candidateCount - 1] = static_cast<uint32_t>(i);
    } else {
      cand[candidateCount++] = static_cast<uint32_t>(i);
    }
  }
  uint32_t* L = list.p;
  uint32_t count = 0;
  L[count++] = 0;
  if (n >= 5) {
    // About half the points go to bends, the rest to the ends, b, w and gap filling: n = 17 gives
    // at most 7 picks, n = 5 gives 1.
    const uint32_t picks = (n + 1) / 2 - 2;
    for (uint32_t p = 0; p < picks && p < candidateCount; ++p) {
      uint32_t best = 0;
      for (uint32_t j = 1; j < candidateCount; ++j) {
        if (K[cand[j]] > K[cand[best]]) best = j;
      }
      L[count++] = cand[best];
      K[cand[best]] = 0;
    }
  }
  L[count++] = 255;
  count = lc_sort_3d(255, count, L);
  // When b is 0 or w is 255 nothing is added, because both ends are already listed.
  count = lc_add_grid(count, L, static_cast<uint32_t>(b), 1, n, 1);
  count = lc_add_grid(count, L, static_cast<uint32_t>(w), 1, n, 1);
  count = lc_sort_3d(255, count, L);
  for (uint32_t i = 0; count > 0 && i < count - 1; ++i) {
    // The upper point is made a duplicate, which the sort turns into 255 and moves last, where the
    // smaller count drops it.
    if (L[i + 1] - L[i] <= 2) {
      L[i + 1] = L[i];
      lc_sort_3d(255, count, L);
      --count;
    }
  }
  // Merging can swallow the end point: {0, 253, 255} shrinks to {0, 253}, whose last entry must
  // become 255 again.
  if (count > 0) L[count - 1] = 255;
  if (count > n) return al_get_equal(n, positions);
  FillGaps(L, count, n);
  std::memcpy(positions, L, n * sizeof(uint32_t));
  return CM_OK;
}

int32_t al_get_ch_equal(uint32_t n, const int32_t* c, uint32_t* positions) {
  if (n < 2 || c == nullptr || positions == nullptr) return CM_OK;
  if (n == 2) {
    positions[0] = 0;
    positions[1] = 255;
    return CM_OK;
  }
  Scratch<uint32_t> inverse(256), work(512);
  if (inverse.p == nullptr || work.p == nullptr) return CM_ERR_HANDLE_MEMORY;
  // Inverts the curve: for output 256 * v, the input in 1/256 steps, interpolated between the
  // samples that bracket it. On the straight curve c[i] = 257 * i, v = 128 gives 32640, which is
  // rounded to input 128 below. A target that no pair brackets gets 0.
  for (int v = 0; v < 256; ++v) {
    const int64_t target = 256 * v;
    int64_t position = 0;
    if (target != c[0]) {
      for (int k = 1; k < 256; ++k) {
        if (c[k - 1] <= target && target <= c[k]) {
          const int64_t span = c[k] - c[k - 1];
          position = int64_t{k - 1} * 65536 + (span == 0 ? 0 : ((target - c[k - 1]) * 65536) / span);
          break;
        }
      }
    }
    inverse.p[v] = static_cast<uint32_t>(position / 256);
  }
  uint32_t* P = work.p;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t p = static_cast<uint32_t>(std::trunc(i * 256.0 / (n - 1) + 0.5));
    if (p > 255) p = 255;
    int64_t g = (int64_t{inverse.p[p]} + 128) >> 8;
    if (i > 0 && g <= static_cast<int64_t>(P[i - 1])) g = P[i - 1] + 2;
    P[i] = static_cast<uint32_t>(g < 0 ? 0 : g > 255 ? 255 : g);
  }
  P[0] = 0;
  P[n - 1] = 255;
  // An inner point with both gaps under a quarter of the even spacing is removed, under 4 for n =
  // 17. Its marker 256 fails the next window's range test, so two neighbours are not removed in a
  // row.
  const uint32_t step = (256 / (n - 1)) / 4;
  uint32_t removed = 0;
  for (uint32_t i = 0; i + 2 < n; ++i) {
    if (P[i] <= 255 && P[i + 1] <= 255 && P[i + 2] <= 255 && P[i + 1] - P[i] < step && P[i + 2] - P[i + 1] < step) {
      P[i + 1] = 256;
      ++removed;
    }
  }
  // The markers sort behind the real positions, so FillGaps can start from the first n - removed
  // entries and overwrite the markers.
  lc_sort_3d(256, n, P);
  FillGaps(P, n - removed, n);
  for (uint32_t i = 0; i + 1 < n; ++i) {
    if (P[i] >= P[i + 1]) return al_get_equal(n, positions);
  }
  std::memcpy(positions, P, n * sizeof(uint32_t));
  return CM_OK;
}

int32_t create_enequal(const EnEqualRequest* request, const ObjParam* stages, uint32_t stageCount,
                       EnEqualTable* result) {
  if (request == nullptr || stages == nullptr || stageCount < 1 || result == nullptr || request->gridCounts == nullptr) {
    return CM_ERR_REJECTED;
  }
  // Cleared before the remaining checks, so a refused request leaves PVKOB_FreeEnEqualTbl nothing
  // to free.
  result->block = nullptr;
  if (request->mode > 1 || request->elementType > 2) return CM_ERR_REJECTED;
  const uint32_t in = stages[0].inColour, out = stages[stageCount - 1].outColour;
  const uint32_t n = lc_get_channels(in), m = lc_get_channels(out);
  if (n < 1 || m < 1) return CM_ERR_REJECTED;
  uint64_t elements = 0;
  for (uint32_t c = 0; c < n; ++c) {
    if (request->gridCounts[c] < 2 || request->gridCounts[c] > 255) return CM_ERR_REJECTED;
    elements += request->gridCounts[c];
  }
  const uint32_t elem = request->elementType == 0 ? 1 : request->elementType == 1 ? 2 : 4;

  // Positions per channel, 0..255.
  std::vector<uint32_t> positions(elements);
  std::vector<uint32_t*> of(n);
  for (uint32_t c = 0, at = 0; c < n; at += request->gridCounts[c], ++c) of[c] = positions.data() + at;
  const bool rgbIn = in == kRGB, yccIn = in == kYCC, rgbOut = out == kRGB, yccOut = out == kYCC;
  const bool sampled = request->mode == 0 ? (rgbIn || yccIn) && (rgbOut || yccOut) : rgbIn && rgbOut;
  int32_t rc = CM_OK;
  if (!sampled) {
    for (uint32_t c = 0; c < n; ++c) al_get_equal(request->gridCounts[c], of[c]);
  } else {
    auto* work = static_cast<StageWork*>(PVKCM_Heap_Alloc(stageCount, sizeof(StageWork)));
    if (work == nullptr) return CM_ERR_HANDLE_MEMORY;
    rc = lc_create_precalc_info(stages, stageCount, work);
    if (rc != CM_OK) {
      PVKCM_Heap_Free(work);
      return rc == CM_ERR_MEMORY ? CM_ERR_HANDLE_MEMORY : rc;
    }
    std::vector<int32_t> response(256 * m);
    for (int i = 0; i < 256; ++i) {
      // Full scale in the chain is 0x10000000. A YCC input holds its later channels at half of
      // that, so only the first one varies.
      const auto v = static_cast<int32_t>((int64_t{i} * 0x10000000) / 255);
      for (uint32_t k = 0; k < n; ++k) work[0].in[k] = yccIn && k > 0 ? 0x8000000 : v;
      lc_run_chain(stages, stageCount, work, 0);
      for (uint32_t k = 0; k < m; ++k) {
        // Full scale comes out as 65536 and is held at 65535; negative outputs are not clamped.
        const int32_t r = (work[stageCount - 1].out[k] + 2048) >> 12;
        response[256 * k + static_cast<uint32_t>(i)] = r > 65535 ? 65535 : r;
      }
    }
    lc_delete_precalc_info(stages, stageCount, work);
    PVKCM_Heap_Free(work);
    auto curve = [&](uint32_t k) { return response.data() + 256 * k; };
    std::vector<int32_t> mean(256);
    for (int i = 0; i < 256; ++i) {
      int64_t sum = 0;
      for (uint32_t k = 0; k < m; ++k) sum += curve(k)[i];
      mean[i] = static_cast<int32_t>(sum / m);
    }
    if (request->mode == 1) {
      // al_get_ch_equal needs a rising pair around each target, so one falling step in any output
      // sends all channels to the even grid.
      bool falls = false;
      for (uint32_t k = 0; k < m; ++k) {
        for (int i = 0; i < 255; ++i) falls = falls || curve(k)[i + 1] < curve(k)[i];
      }
      for (uint32_t c = 0; c < n && rc == CM_OK; ++c) {
        rc = falls ? al_get_equal(request->gridCounts[c], of[c])
                   : al_get_ch_equal(request->gridCounts[c], mean.data(), of[c]);
      }
    } else {
      for (uint32_t c = 0; c < n && rc == CM_OK; ++c) {
        const uint32_t g = request->gridCounts[c];
        if (rgbIn) {
          rc = al_get_enequal(g, rgbOut ? curve(c < m ? c : 0) : curve(0), of[c]);
        } else if (c == 0) {
          rc = al_get_enequal(g, rgbOut ? mean.data() : curve(0), of[c]);
        } else {
          // Held constant while sampling, so the curves say nothing about these channels.
          rc = al_get_equal(g, of[c]);
        }
      }
    }
    if (rc != CM_OK) return rc;
  }

  // Counts, then the table pointers (8-byte aligned), then the tables.
  const uint64_t pointersAt = (4ull * n + 7) / 8 * 8;
  const uint64_t bytes = pointersAt + 8ull * n + elements * elem;
  auto* block = static_cast<uint8_t*>(PVKCM_Heap_Alloc(static_cast<uint32_t>(bytes), 1));
  if (block == nullptr) return CM_ERR_HANDLE_MEMORY;
  auto* counts = reinterpret_cast<uint32_t*>(block);
  auto** pointers = reinterpret_cast<void**>(block + pointersAt);
  uint8_t* data = block + pointersAt + 8ull * n;
  for (uint32_t c = 0; c < n; ++c) {
    const uint32_t g = request->gridCounts[c];
    counts[c] = g;
    pointers[c] = data;
    for (uint32_t i = 0; i < g; ++i) {
      // A last position past 255 is the end of the scale.
      uint32_t p = of[c][i] > 255 ? 255 : of[c][i];
      uint32_t stored = request->elementType == 0 ? p : p * 256;
      // 255 * 256 is only 65280, so the last entry is raised to reach the end of the 16-bit scale.
      if (i + 1 == g && request->elementType != 0 && stored < 65535) stored = 65535;
      if (request->elementType == 0) {
        data[i] = static_cast<uint8_t>(stored);
      } else if (request->elementType == 1) {
        const auto v = static_cast<uint16_t>(stored);
        std::memcpy(data + 2ull * i, &v, 2);
      } else {
        std::memcpy(data + 4ull * i, &stored, 4);
      }
    }
    data += uint64_t{g} * elem;
  }
  result->elementType = request->elementType;
  result->channels = n;
  result->gridCounts = counts;
  result->bits = request->bits;
  result->marker = 2;
  result->tables = pointers;
  result->block = block;
  return CM_OK;
}

int32_t PVKOB_FreeEnEqualTbl(EnEqualTable* table) {
  if (table == nullptr || table->block == nullptr) return CM_ERR_REJECTED;
  PVKCM_Heap_Free(table->block);
  // A second call is then rejected instead of freeing twice; the two pointers below led into the
  // same block.
  table->block = nullptr;
  table->tables = nullptr;
  table->gridCounts = nullptr;
  return CM_OK;
}
