/*
 * Turns parsed dither resources into threshold matrices in memory and hands them to two consumers.
 * Dcd_CreateDthDataMgr runs per area: it fetches the area's resource manager, has
 * Dcd_CreateDthData build one matrix per distinct dither, adds the colours' offsets and publishes
 * the three together as a DthAreaData. Rastel2 code then reaches an area through the slots of an
 * R2DthMgr, while Rhd_CreateRHDthData gathers equal matrices across areas into one record. Memory
 * comes from the job's MgrMemMgr, and matrices are shared by pointer, so one DthMatrix may stand
 * behind several colours.
 */
#include "halftone/engine/DthData.h"

#include <cstring>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/DthMgr.h"
#include "halftone/engine/ResReadCtrl.h"

namespace zr::hte {

uint32_t R3d_GetDthDataType() { return 1; }
int32_t R3d_GetDthThreshUpdatePixel() { return 0; }
uint32_t R3d_GetDthThreshAddition() { return 0; }
// Both results pass the type check in Dcd_CreateDthData, and there 1 and 3 lead to the same 16-bit
// matrix.
uint32_t Rhd_GetDthDataType(int32_t intentType) { return (intentType == 7 || intentType == 24) ? 1 : 3; }
int32_t Rhd_GetDthThreshUpdatePixel() { return 0; }
uint32_t Rhd_GetDthThreshAddition() { return 0; }

namespace {

struct KindSettings {
  bool ok;
  int32_t updatePixel;
  uint32_t addition;
};

// Mode 1 takes its numbers from the halftone controller and so needs one; modes 2 and 4 use
// constants and work with a null htc. A result with ok false makes the matrix builder return null.
KindSettings Settings(uint32_t mode, const HtcJobInfo* htc) {
  switch (mode) {
    case 1: return {htc != nullptr, htc ? htc->dthUpdatePixel : 0, htc ? htc->dthThreshAddition : 0};
    case 2: return {true, R3d_GetDthThreshUpdatePixel(), R3d_GetDthThreshAddition()};
    case 4: return {true, Rhd_GetDthThreshUpdatePixel(), Rhd_GetDthThreshAddition()};
    default: return {false, 0, 0};
  }
}

}  // namespace

DthMatrix* Dcds_CreateNormalDthData(const RscDthResMgr* res, const HtcJobInfo* htc, uint32_t mode, uint32_t orderType,
                                    int32_t colour, MgrMemMgr* mem) {
  const uint32_t W = Rsc_GetDthResMgrSizeH(res, colour), H = Rsc_GetDthResMgrSizeV(res, colour);
  const uint32_t sh = Rsc_GetDthResMgrShiftH(res, colour), sv = Rsc_GetDthResMgrShiftV(res, colour);
  // Zero sizes are refused here because W and H become a divisor and loop limits below.
  if (W == kAbsent || H == kAbsent || sh == kAbsent || sv == kAbsent || W == 0 || H == 0) return nullptr;
  const KindSettings k = Settings(mode, htc);
  if (!k.ok || k.updatePixel < 0) return nullptr;
  uint64_t R = W;
  if (orderType == 0) {
    // Rounds the widened row down to an even length, in 64 bits so the sum cannot wrap. W = 5 with
    // updatePixel 2 gives 7 and then 6, one extra column; W = 8 with 4 gives 12. An updatePixel of
    // 0 or 1 leaves R equal to W.
    if (k.updatePixel >= 2) R = (uint64_t{W} + static_cast<uint32_t>(k.updatePixel)) & ~uint64_t{1};
    // The extra columns come from the next tile once; more than a tile would
    // need a second wrap the kernels do not make. The kernels step four
    // columns at a time and wrap once per step, so with extra columns the
    // matrix must be at least four wide.
    if (R - W > W || (R > W && W < 4)) return nullptr;
  } else if (orderType == 1) {
    // Rows are consumed in pairs in this order, so with an odd H the last pair would read row H,
    // which does not exist. R stays equal to W here: interleaved matrices get no extra columns.
    if ((W & 1) != 0 || (H & 1) != 0) return nullptr;
  } else {
    return nullptr;
  }
  // Without a controller the thresholds are taken as two bytes wide.
  const uint32_t width = htc != nullptr ? htc->dthDataBytes : 2;
  if (width != 2) return nullptr;  // 4-byte thresholds are sized by the controller but never built
  // The product is formed in 64 bits and refused when it exceeds the 32-bit size the allocation
  // call is given. The added 2 leaves room for one more threshold behind the matrix, which the
  // fill loops do not write.
  const uint64_t bytes = uint64_t{H} * R * 2 + 2;
  if (bytes > 0xFFFFFFFFu) return nullptr;
  auto* m = static_cast<DthMatrix*>(Mgr_AllocMem(mem, sizeof(DthMatrix)));
  auto* t = static_cast<uint16_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(bytes)));
  if (m == nullptr || t == nullptr) return nullptr;
  // The addition is made in 32 bits and only the low 16 are stored, so 65535 with an addition of 1
  // becomes 0.
  const auto T = [&](uint32_t x, uint32_t y) {
    return static_cast<uint16_t>(Rsc_GetDthResMgrThresh(res, colour, x, y) + k.addition);
  };
  if (orderType == 1) {
    // A pair of rows fills 2 * W consecutive values, upper and lower row alternating by column.
    // With W = 4, r = 2 and c = 1, positions 10 and 11 receive T(1, 2) and T(1, 3).
    for (uint32_t r = 0; r < H; r += 2)
      for (uint32_t c = 0; c < W; ++c) {
        t[uint64_t{r} * R + 2 * c] = T(c, r);
        t[uint64_t{r} * R + 2 * c + 1] = T(c, r + 1);
      }
  } else {
    for (uint32_t r = 0; r < H; ++r) {
      for (uint32_t c = 0; c < W; ++c) t[uint64_t{r} * R + c] = T(c, r);
      // The tile to the right is displaced by sv rows, so the extra columns of row r continue in
      // row (r + sv) % H. With H = 4, sv = 3 and r = 2 that is row 1; for W = 8 and R = 10,
      // columns 8 and 9 then repeat columns 0 and 1 of row 1. Taking them from row r itself would
      // break the pattern at the tile border whenever sv is not a multiple of H.
      const uint32_t next = static_cast<uint32_t>((uint64_t{r} + sv) % H);
      for (uint64_t c = W; c < R; ++c) t[uint64_t{r} * R + c] = T(static_cast<uint32_t>(c - W), next);
    }
  }
  *m = {W, H, sh, sv, t, static_cast<uint32_t>(R), orderType};
  return m;
}

// Builds the matrices in colour order, so a later colour can reuse the pointer of an earlier one.
// The distinct count is written only on success; after a null result the caller's variable is
// unchanged.
DthMatrix** Dcd_CreateDthData(uint32_t* distinct, const RscDthResMgr* res, const HtcJobInfo* htc, uint32_t mode,
                              int32_t intentType, const _QVS_CPR_JOB_SETTING* jobSetting, const CgrClrMgr* colours,
                              MgrMemMgr* mem) {
  if (distinct == nullptr || jobSetting == nullptr) return nullptr;
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (n < 1 || n > static_cast<uint32_t>(kDthColors)) return nullptr;
  auto* list = static_cast<DthMatrix**>(Mgr_AllocMem(mem, 2 * kDthColors * sizeof(DthMatrix*)));
  if (list == nullptr) return nullptr;
  uint32_t built = 0;
  for (uint32_t k = 0; k < n; ++k) {
    bool shared = false;
    for (uint32_t j = 0; j < k && !shared; ++j) {
      // Only the answer 1 means equal, since Rsc_IsSameDth returns kAbsent when a colour has no
      // position. If colours 0 and 2 use the same dither and colour 1 another, list[2] becomes
      // list[0] and the count ends at 2.
      if (Rsc_IsSameDth(res, static_cast<int32_t>(j), static_cast<int32_t>(k)) == 1) {
        list[k] = list[j];
        list[k + kDthColors] = list[j + kDthColors];
        shared = true;
      }
    }
    if (shared) continue;
    uint32_t type = 0;
    switch (mode) {
      case 1: type = htc != nullptr ? htc->dthDataType : 0; break;
      case 2: type = R3d_GetDthDataType(); break;
      case 4: type = Rhd_GetDthDataType(intentType); break;
      default: return nullptr;
    }
    // The type only decides whether a matrix is built at all; it is not passed on. In mode 1 a
    // missing controller yields type 0 and is refused here.
    if (type != 1 && type != 3) return nullptr;
    list[k] = Dcds_CreateNormalDthData(res, htc, mode, static_cast<uint32_t>(jobSetting->DitherOrderType),
                                       static_cast<int32_t>(k), mem);
    if (list[k] == nullptr) return nullptr;
    list[k + kDthColors] = nullptr;
    ++built;
  }
  *distinct = built;
  return list;
}

// Offsets are kept per colour even where matrices are shared, because two colours can use one
// dither at different offsets. A single absent offset rejects the whole table.
template <class B>
DthOffset* Dcd_CreateDthOffData(const RscDthResMgr* res, const CgrClrMgr* colours, MgrMemMgr* mem) {
  const uint32_t n = Cgr_GetOutputColorNum(colours);
  if (n < 1 || n > static_cast<uint32_t>(kDthColors)) return nullptr;
  auto* off = static_cast<DthOffset*>(Mgr_AllocMem(mem, kDthColors * sizeof(DthOffset)));
  if (off == nullptr) return nullptr;
  for (uint32_t k = 0; k < n; ++k) {
    off[k].offsetH = Rsc_GetDthResMgrOffsetH<B>(res, static_cast<int32_t>(k));
    off[k].offsetV = Rsc_GetDthResMgrOffsetV<B>(res, static_cast<int32_t>(k));
    if (off[k].offsetH == kAbsent || off[k].offsetV == kAbsent) return nullptr;
  }
  return off;
}

// The second number of the error detail names the step that failed. The caller must provide
// areaNum entries in areas; an entry is set only once its matrices and offsets both exist, and
// areas finished before a failure stay set. An areaNum of zero or less returns 0 without touching
// the array.
template <class B>
uint32_t Dcd_CreateDthDataMgr(DthAreaData** areas, const DcdDthJob* job) {
  if (areas == nullptr || job == nullptr || job->halftoneInfo == nullptr) return B::Detail(91, 0);
  for (int32_t a = 0; a < job->areaNum; ++a) {
    const RscDthResMgr* res = Rsc_GetDthResMgr<B>(job->readController, a);
    if (res == nullptr) return B::Detail(91, 1);
    uint32_t distinct = 0;
    DthMatrix** list = Dcd_CreateDthData(&distinct, res, job->htc, job->mode, job->halftoneInfo->intent_type,
                                         job->jobSetting, job->colours, job->mem);
    if (list == nullptr) return B::Detail(91, 2);
    DthOffset* off = Dcd_CreateDthOffData<B>(res, job->colours, job->mem);
    if (off == nullptr) return B::Detail(91, 3);
    auto* area = static_cast<DthAreaData*>(Mgr_AllocMem(job->mem, sizeof(DthAreaData)));
    if (area == nullptr) return B::Detail(91, 4);
    *area = {distinct, list, off};
    areas[a] = area;
  }
  return 0;
}

R2DthMgr* R2d_CreateRASTEL2DthData(MgrMemMgr* mem) {
  return static_cast<R2DthMgr*>(Mgr_AllocMem(mem, sizeof(R2DthMgr)));
}

// Stores the pointer without copying, so the area has to live as long as the slot is read. A null
// area empties the slot, and the getters below then return null.
uint32_t R2d_SetDthMgr(R2DthMgr* mgr, DthAreaData* area, uint32_t slot) {
  if (mgr == nullptr || slot > 1) return 1;
  mgr->slot[slot] = area;
  return 0;
}

const DthMatrix* R2d_GetDthDataSingleInfo(const R2DthMgr* mgr, uint32_t slot, uint32_t colour) {
  if (mgr == nullptr || slot > 1 || colour >= static_cast<uint32_t>(kDthColors) || mgr->slot[slot] == nullptr ||
      mgr->slot[slot]->matrices == nullptr)
    return nullptr;
  return mgr->slot[slot]->matrices[colour];
}

// The result points into the area's own offset table and is valid only as long as that table.
const DthOffset* R2d_GetDthOffDataSingleInfo(const R2DthMgr* mgr, uint32_t slot, uint32_t colour) {
  if (mgr == nullptr || slot > 1 || colour >= static_cast<uint32_t>(kDthColors) || mgr->slot[slot] == nullptr ||
      mgr->slot[slot]->offsets == nullptr)
    return nullptr;
  return &mgr->slot[slot]->offsets[colour];
}

// Each band of tiles further down moves the column by shiftH, and each tile further right moves
// the row by shiftV. With an 8 x 4 matrix, shiftH = 3, shiftV = 0 and the offset pixel at (6, 5),
// the pixel lies in band 1, so the column is (3 + 6) % 8 = 1 and the row is 5 % 4 = 1.
void R2d_CalcDitherOffset(DthPosition* out, int32_t sizeH, int32_t sizeV, int32_t shiftH, int32_t shiftV,
                          int32_t offsetH, int32_t offsetV, int32_t x, int32_t y) {
  // Floor division and a non-negative remainder: offsets read from a
  // resource may be negative, and the result indexes the matrix.
  if (sizeH <= 0 || sizeV <= 0) {
    *out = {};
    return;
  }
  // Plain division rounds toward zero and would put -1 in the same tile as 0. Here floorDiv(-1, 4)
  // is -1 and mod(-1, 4) is 3, the last place of the tile before.
  const auto floorDiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  const auto mod = [](int64_t a, int64_t b) { return ((a % b) + b) % b; };
  const int64_t X = int64_t{x} + offsetH, Y = int64_t{y} + offsetV;
  out->column = static_cast<int32_t>(mod(floorDiv(Y, sizeV) * shiftH + X, sizeH));
  out->row = static_cast<int32_t>(mod(floorDiv(X, sizeH) * shiftV + Y, sizeV));
}

bool Dcd_IsSameMatrix(const DthMatrix* a, const DthMatrix* b) {
  if (a == nullptr || b == nullptr) return false;
  if (a == b) return true;
  if (a->sizeH != b->sizeH || a->sizeV != b->sizeV || a->shiftH != b->shiftH || a->shiftV != b->shiftV ||
      a->rowStride != b->rowStride)
    return false;
  return std::memcmp(a->thresh, b->thresh, uint64_t{a->sizeH} * a->sizeV * sizeof(uint16_t)) == 0;
}

// Dcd_CreateDthDataMgr builds matrices separately for each area, so equal dithers of two areas
// have different pointers and must be matched by content here.
uint32_t Dcd_CollectDistinctMatrices(DthAreaData* const* areas, int32_t areaNum, uint32_t n, const CgrClrMgr* colours,
                                     const DthMatrix** collected, uint32_t max, uint32_t (*index)[kDthColors]) {
  uint32_t order[kDthColors];
  // The mapping from halftone index to output colour does not depend on the area, so it is looked
  // up once. A number outside the table is caught in the loop below and ends the collection with
  // 0.
  for (uint32_t k = 0; k < n; ++k) order[k] = Cgr_GetOutputColorOrderByHalftoneIndex(colours, static_cast<int32_t>(k));
  uint32_t count = 0;
  for (int32_t a = 0; a < areaNum; ++a) {
    for (uint32_t k = 0; k < n; ++k) {
      const DthMatrix* cand =
          order[k] < static_cast<uint32_t>(kDthColors) ? areas[a]->matrices[order[k]] : nullptr;
      if (cand == nullptr) return 0;
      uint32_t q = 0;
      while (q < count && !Dcd_IsSameMatrix(collected[q], cand)) ++q;
      // Reaching count means no equal matrix was found, and q is then already the number of the
      // one being appended. Matrices A, B, A give the indices 0, 1, 0 and a count of 2.
      if (q == count) {
        if (count >= max) return 0;
        collected[count++] = cand;
      }
      index[a][k] = q;
    }
  }
  return count;
}

template <class B>
uint32_t Rhd_CreateRHDthData(RhDthData* rec, DthAreaData* const* areas, int32_t areaNum, const CgrClrMgr* colours,
                             MgrMemMgr* mem) {
  if (rec == nullptr) return B::Detail(121, 0);
  const uint32_t n = Cgr_GetHalftoneColorNum(colours);
  if (n < 1 || n > static_cast<uint32_t>(kDthColors)) return B::Detail(121, 1);
  if (areaNum > kMaxDitherAreas) return B::Detail(121, 7);  // the record holds 64 areas
  // Keeps the allocation sizes meaningful for a zero or negative areaNum, which is refused only
  // after the later checks.
  const uint32_t areasN = areaNum > 0 ? static_cast<uint32_t>(areaNum) : 1;
  auto* matrices = static_cast<DthMatrix**>(Mgr_AllocMem(mem, areasN * 64 * sizeof(DthMatrix*)));
  if (matrices == nullptr) return B::Detail(121, 3);
  auto* offsets = static_cast<DthOffset*>(Mgr_AllocMem(mem, areasN * 32 * sizeof(DthOffset)));
  if (offsets == nullptr) return B::Detail(121, 4);
  auto* candidates = static_cast<const DthMatrix**>(Mgr_AllocMem(mem, areasN * n * sizeof(DthMatrix*)));
  if (candidates == nullptr) return B::Detail(121, 5);
  const uint32_t lutNum = Cgr_GetLutColorNum(colours);
  if (areas == nullptr || lutNum < 1 || lutNum > static_cast<uint32_t>(kDthColors)) return B::Detail(121, 6);
  if (areaNum < 1) return B::Detail(121, 7);
  for (int32_t a = 0; a < areaNum; ++a) {
    if (areas[a] == nullptr || areas[a]->matrices == nullptr || areas[a]->offsets == nullptr) return B::Detail(121, 6);
    for (uint32_t k = 0; k < n; ++k) {
      matrices[a * 64 + k] = areas[a]->matrices[k];
      offsets[a * 32 + k] = areas[a]->offsets[k];
    }
  }
  // Distinct matrices, areas outer, colours inner; the earliest equal wins.
  const DthMatrix* collected[kRhMaxMatrices];
  // At most 64 areas of 32 colours give 2048 candidates, exactly kRhMaxMatrices, so the limit
  // cannot be exceeded and the count fits the 16-bit field.
  const uint32_t count = Dcd_CollectDistinctMatrices(areas, areaNum, n, colours, collected, kRhMaxMatrices, rec->index);
  if (count == 0) return B::Detail(121, 7);
  const DthMatrix* first = collected[0];
  // These limits also bound the later 32-bit arithmetic: 1200 x 8192 thresholds take 19,660,800
  // bytes. Checking the first matrix is enough because the next loop demands the same geometry of
  // the others.
  if (first->sizeH < 1 || first->sizeH > kRhMaxWidth || first->sizeV < 1 || first->sizeV > kRhMaxHeight ||
      first->shiftH >= 65536 || first->shiftV >= 65536)
    return B::Detail(121, 8);
  for (uint32_t q = 0; q < count; ++q) {
    const DthMatrix* m = collected[q];
    if (m->sizeH != first->sizeH || m->sizeV != first->sizeV || m->shiftH != first->shiftH ||
        m->shiftV != first->shiftV)
      return B::Detail(121, 8);
  }
  for (uint32_t q = 0; q < count; ++q) {
    const DthMatrix* m = collected[q];
    const uint32_t values = m->sizeH * m->sizeV;
    rec->sizeH[q] = m->sizeH;
    rec->sizeV[q] = m->sizeV;
    rec->shiftH[q] = m->shiftH;
    rec->shiftV[q] = m->shiftV;
    rec->matrixBytes[q] = 2 * values;
    auto* bytes = static_cast<uint8_t*>(Mgr_AllocMem(mem, 2 * values));
    if (bytes == nullptr) return B::Detail(121, 8);
    // Row after row without the stored row's extra columns.
    for (uint32_t y = 0; y < m->sizeV; ++y)
      for (uint32_t x = 0; x < m->sizeH; ++x) {
        // The source row is addressed by rowStride and the copy by sizeH, which is what drops the
        // extra columns. Splitting the value by shifts puts the low byte first whatever the host's
        // byte order: 0x1234 becomes 0x34, 0x12.
        const uint16_t v = m->thresh[uint64_t{y} * m->rowStride + x];
        bytes[2 * (y * m->sizeH + x)] = static_cast<uint8_t>(v);
        bytes[2 * (y * m->sizeH + x) + 1] = static_cast<uint8_t>(v >> 8);
      }
    rec->matrix[q] = bytes;
  }
  for (int32_t a = 0; a < areaNum; ++a)
    for (uint32_t k = 0; k < n; ++k) {
      rec->offsetH[a][k] = offsets[a * 32 + k].offsetH;
      rec->offsetV[a][k] = offsets[a * 32 + k].offsetV;
    }
  rec->matrixCount = static_cast<uint16_t>(count);
  // Only the scratch tables are released; the byte copies stay referenced by the record. A failed
  // release is reported although the record is already filled.
  if (Mgr_FreeMem(mem, matrices) != 0) return B::Detail(121, 10);
  if (Mgr_FreeMem(mem, offsets) != 0) return B::Detail(121, 11);
  if (Mgr_FreeMem(mem, candidates) != 0) return B::Detail(121, 12);
  return 0;
}

#define ZR_DTH_BUILD(B)                                                                     \
  template DthOffset* Dcd_CreateDthOffData<B>(const RscDthResMgr*, const CgrClrMgr*, MgrMemMgr*); \
  template uint32_t Rhd_CreateRHDthData<B>(RhDthData*, DthAreaData* const*, int32_t, const CgrClrMgr*, MgrMemMgr*);
// The templates are defined in this source file, so other files can link only to the builds
// instantiated here. Dcd_CreateDthDataMgr exists for CprBuild alone.
ZR_DTH_BUILD(CprBuild)
ZR_DTH_BUILD(Q8Build)
#undef ZR_DTH_BUILD
template uint32_t Dcd_CreateDthDataMgr<CprBuild>(DthAreaData**, const DcdDthJob*);

}  // namespace zr::hte
