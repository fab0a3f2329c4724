/*
 * Builds the colour-conversion data of one intent from a LUT resource. The source reader checks
 * the tables against the job's LUT colours, copies them into a QvsLutSource and applies the colour
 * and then the duty adjustment. The colour builder adds the double-gamma tables, keeps a padded
 * copy of that source and has the core rebuild it on the fixed grid. The Slc functions wrap the
 * result, the XMTP LUT or a tables-only record under a type number. Blocks allocated before a
 * failure stay with the memory manager.
 */
#include "halftone/engine/qvs8/Qvs8LutData.h"

#include <cstring>

#include "halftone/engine/DblGamma.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/LutData.h"
#include "halftone/engine/qvs8/Qvs8Lut.h"

namespace zr::hte {

namespace {

// Detail numbers that tell refused checks apart, since the functions themselves only return 1,
// false or null.
constexpr uint32_t kColourCount = 6351;
constexpr uint32_t kColourCodes = 6352;
constexpr uint32_t kDimension = 6353;
constexpr uint32_t kGridCount = 6354;
constexpr uint32_t kGamma = 6355;
constexpr uint32_t kMonoCount = 6356;
constexpr uint32_t kMonoCodes = 6357;
constexpr uint32_t kMonoDimension = 6358;
constexpr uint32_t kMonoGrid = 6359;
constexpr uint32_t kGrayCount = 6360;
constexpr uint32_t kGrayCodes = 6361;
constexpr uint32_t kGrayDimension = 6362;
constexpr uint32_t kGrayGrid = 6363;
constexpr uint32_t kGrayMax = 6364;
constexpr uint32_t kGrayGamma = 6365;
constexpr uint32_t kDimensionMismatch = 6366;
constexpr uint32_t kAdditionalSize = 20403;
constexpr uint32_t kDblGamma0 = 6367;
constexpr uint32_t kDblGamma255 = 6368;

// Returns 1 so that a check can record its detail and leave in one statement; callers that return
// a pointer or bool drop the value.
uint32_t Fail(uint32_t detail) {
  ErrorInfo<Q8Build>::Set(detail);
  return 1;
}

// Both ends are included. A word with the top bit set turns negative and falls below the lower
// bound.
bool GammaOk(uint32_t g) { return static_cast<int32_t>(g) >= 50 && static_cast<int32_t>(g) <= 300; }

// The caller must have limited n to the size of out. Reading stops at the first absent position,
// with the earlier ones already written.
bool ReadGrid(uint32_t (*get)(const RscLutParser*, uint32_t), const RscLutParser* p, uint32_t n, uint32_t* out) {
  for (uint32_t i = 0; i < n; ++i) {
    out[i] = get(p, i);
    if (out[i] == kAbsent) return false;
  }
  return true;
}

// Reads each point of the 3D or 4D table into one block, s->colours bytes per point, with the last
// coordinate running fastest. The caller must have checked s->colours and set s->clear_order, as
// both shape the reads.
uint32_t ReadColour(const RscLutParser* p, uint32_t readMode, QvsLutSource* s, MgrMemMgr* mem) {
  const uint32_t dim = Rsc_GetLutColorDimension(p), grid = Rsc_GetLutColorGridNum(p);
  if (dim != 3 && dim != 4) return Fail(kDimension);
  if (grid < 1 || grid > kQvsLutMaxGrid) return Fail(kGridCount);
  // The grid limit bounds the block: 32^4 points of 16 colours make 16777216 bytes, so the later
  // cast to 32 bits loses nothing.
  uint64_t points = 1;
  for (uint32_t k = 0; k < dim; ++k) points *= grid;
  s->lut.lut = static_cast<uint8_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(points * s->colours)));
  if (s->lut.lut == nullptr) return 1;
  for (uint64_t pt = 0; pt < points; ++pt) {
    uint32_t idx[4] = {};
    uint64_t rest = pt;
    // Splits the point number into base-grid digits, last coordinate first. With grid 17 in 3D,
    // point 326 gives 326 % 17 = 3, then 19 % 17 = 2, then 1, so the coordinates are (1, 2, 3).
    for (uint32_t k = dim; k-- > 0;) {
      idx[k] = static_cast<uint32_t>(rest % grid);
      rest /= grid;
    }
    uint8_t* out = s->lut.lut + pt * s->colours;
    const int32_t rc = dim == 3 ? QVSGetLutColor3dLut(p, static_cast<int32_t>(idx[0]), static_cast<int32_t>(idx[1]),
                                                       static_cast<int32_t>(idx[2]), static_cast<int32_t>(readMode),
                                                       s->clear_order, out)
                                : QVSGetLutColor4dLut(p, static_cast<int32_t>(idx[0]), static_cast<int32_t>(idx[1]),
                                                       static_cast<int32_t>(idx[2]), static_cast<int32_t>(idx[3]),
                                                       static_cast<int32_t>(readMode), s->clear_order, out);
    if (rc != 0) return 1;
  }
  if (!ReadGrid(Rsc_GetLutColorGridPos, p, grid, s->grid)) return 1;
  s->lut.grid_num = grid;
  s->lut.type = dim;
  return 0;
}

// Reads the 16-gray table as rows of n signed values held in 32-bit words. It must list the same
// inks in the same order as the job's LUT colours, because later steps use one ink count and one
// clear order for both tables.
uint32_t ReadGray(const RscLutParser* p, uint32_t readMode, QvsLutSource* s, const CgrClrMgr* colours,
                  MgrMemMgr* mem) {
  const uint32_t n = Rsc_GetLut16GrayInkNum(p);
  if (n != s->colours) return Fail(kGrayCount);
  for (uint32_t k = 0; k < n; ++k) {
    // Only the low byte of the job's colour code takes part in the comparison.
    if (Rsc_GetLut16GrayInkCode(p, k) != (Cgr_GetLutColorCode(colours, static_cast<int32_t>(k)) & 0xFF)) {
      return Fail(kGrayCodes);
    }
  }
  if (Rsc_GetLut16GrayDimension(p) != 1) return Fail(kGrayDimension);
  const uint32_t grid = Rsc_GetLut16GrayGridNum(p);
  if (grid < 1 || grid > kQvsGrayMaxGrid) return Fail(kGrayGrid);
  if (Rsc_GetLut16GrayMaxValue(p) != 255) return Fail(kGrayMax);
  auto* entries = static_cast<uint32_t*>(Mgr_AllocMem(mem, grid * n * 4));
  if (entries == nullptr) return 1;
  for (uint32_t t = 0; t < grid; ++t) {
    int32_t row[kQvsColors];
    if (QVSGetLut16GrayLut(p, static_cast<int32_t>(t), static_cast<int32_t>(readMode), s->clear_order, row) != 0) {
      return 1;
    }
    // The cast keeps the sign bits: a value of -1 is stored as 0xFFFFFFFF.
    for (uint32_t k = 0; k < n; ++k) entries[t * n + k] = static_cast<uint32_t>(row[k]);
  }
  if (!ReadGrid(Rsc_GetLut16GrayGridPos, p, grid, s->gray_grid)) return 1;
  const uint32_t gamma = Rsc_GetLut16GrayGamma(p);
  if (!GammaOk(gamma)) return Fail(kGrayGamma);
  // Set last, because non-null entries are what tells later code that a gray table is usable. The
  // record points at s->gray_grid, so the source must stay where it is while the record is in use.
  s->gray = QvsGrayRec{entries, grid, s->gray_grid, n, static_cast<int32_t>(gamma)};
  return 0;
}

// The monochrome values on the diagonal of a grid^3 cube; every other point 0.
uint32_t ReadMono(const RscLutParser* p, QvsLutSource* s, const CgrClrMgr* colours, MgrMemMgr* mem) {
  // The ink count answers 1 or -1, so only a job with exactly one LUT colour passes.
  if (QVSGetLutMonoInkNum(p) != static_cast<int32_t>(s->colours)) return Fail(kMonoCount);
  for (uint32_t k = 0; k < s->colours; ++k) {
    // The reader answers code 0 for a valid index, so the low byte of the job's colour code must
    // be 0.
    if (static_cast<uint32_t>(QVSGetLutMonoInkCode(p, static_cast<int32_t>(k))) !=
        (Cgr_GetLutColorCode(colours, static_cast<int32_t>(k)) & 0xFF)) {
      return Fail(kMonoCodes);
    }
  }
  if (Rsc_GetLutMonoDimension(p) != 1) return Fail(kMonoDimension);
  const uint32_t grid = Rsc_GetLutMonoGridNum(p);
  if (grid < 1 || grid > kQvsLutMaxGrid) return Fail(kMonoGrid);
  // The table may have more outputs than the job has colours. The row buffer therefore holds a
  // whole grid point, of which only the first s->colours bytes are copied.
  const uint32_t outputs = p->mono.ink_num;
  // The points off the diagonal are not written below; their 0 depends on Mgr_AllocMem handing out
  // zeroed memory.
  s->lut.lut = static_cast<uint8_t*>(Mgr_AllocMem(mem, grid * grid * grid * s->colours));
  auto* row = static_cast<uint8_t*>(Mgr_AllocMem(mem, outputs));
  if (s->lut.lut == nullptr || row == nullptr) return 1;
  for (uint32_t i = 0; i < grid; ++i) {
    if (Rsc_GetLutMonoLut(p, i, row) != 0) return 1;
    // Point (i, i, i) of the cube: with grid 17 and i = 2 the point number is (2 * 17 + 2) * 17 +
    // 2 = 614.
    std::memcpy(s->lut.lut + ((uint64_t{i} * grid + i) * grid + i) * s->colours, row, s->colours);
  }
  Mgr_FreeMem(mem, row);
  if (!ReadGrid(Rsc_GetLutMonoGridPos, p, grid, s->grid)) return 1;
  s->lut.grid_num = grid;
  // The cube counts as a 3D LUT, so a monochrome job must ask for dimension 3 to pass the caller's
  // dimension check.
  s->lut.type = 3;
  // Undoes what the clear flag set in the caller: a monochrome LUT has no clear ink to treat.
  s->zero_flag = 0;
  s->clear_order = -1;
  return 0;
}

}  // namespace

void QVSLutClearMode(int32_t clearFlag, uint32_t* readMode, uint32_t* zeroFlag) {
  static constexpr uint32_t kMode[5] = {1, 1, 0, 2, 2};
  static constexpr uint32_t kZero[5] = {0, 0, 1, 0, 1};
  // The tables are indexed by clearFlag - 1, so this test guards both reads; flags such as 0 and 6
  // fall back to 0 and 0.
  const bool known = clearFlag >= 1 && clearFlag <= 5;
  *readMode = known ? kMode[clearFlag - 1] : 0;
  *zeroFlag = known ? kZero[clearFlag - 1] : 0;
}

// The colour count and clear order are settled first because the table readers depend on them, and
// the lut record is completed before the adjustments work on it. After a failure *s may be partly
// filled.
uint32_t QVSReadRASTEL2LutSource(const RscLutParser* p, uint32_t dimension, const _QVS_HALFTONE_INFO* ht,
                                 const _QVS_COLOR_ADJUST_INFO* adj, const uint32_t* dutyBlock, int32_t clearFlag,
                                 const CgrClrMgr* colours, MgrMemMgr* mem, QvsLutSource* s) {
  if (p == nullptr || ht == nullptr || adj == nullptr || s == nullptr) return 1;
  *s = QvsLutSource{};
  uint32_t readMode = 0;
  QVSLutClearMode(clearFlag, &readMode, &s->zero_flag);
  s->colours = Cgr_GetLutColorNum(colours);
  // An order at or beyond the colour count means that the job has no colour 10, and it is stored
  // as -1.
  const uint32_t order10 = Cgr_GetLutColorOrder(colours, 10);
  s->clear_order = order10 < s->colours ? static_cast<int32_t>(order10) : -1;
  if (s->clear_order < 0) readMode = 0;  // no clear ink to treat
  const bool mono = ht->output_type == 0;
  uint32_t rc = 0;
  if (!mono) {
    // The upper bound protects the per-colour arrays of kQvsColors entries used further on. A
    // channel count of -1 cannot match, as s->colours is at least 1 here.
    if (s->colours < 1 || s->colours > static_cast<uint32_t>(kQvsColors) ||
        static_cast<int32_t>(s->colours) != QVSGetLutColorChannels(p)) {
      return Fail(kColourCount);
    }
    for (uint32_t k = 0; k < s->colours; ++k) {
      // Codes are compared position by position, so the same inks in another order are refused
      // too.
      if (Rsc_GetLutColorInkCode(p, k) != (Cgr_GetLutColorCode(colours, static_cast<int32_t>(k)) & 0xFF)) {
        return Fail(kColourCodes);
      }
    }
    rc = ReadColour(p, readMode, s, mem);
  } else {
    if (s->colours < 1 || s->colours > static_cast<uint32_t>(kQvsColors)) return Fail(kMonoCount);
    rc = ReadMono(p, s, colours, mem);
  }
  if (rc != 0) return rc;
  const uint32_t gamma = Rsc_GetLutGamma(p);
  if (!GammaOk(gamma)) return Fail(kGamma);
  s->lut.gamma = static_cast<int32_t>(gamma);
  // Points into the source itself, so a copied QvsLutSource would still refer to the grid of the
  // first one.
  s->lut.grid = s->grid;
  s->lut.unit = s->colours;
  // 1024 stands for a duty factor of one; the duty adjustment starts from there.
  s->lut.duty = 1024;
  // The gray table is read only for a colour job with an intent type other than 4 and no r, g or b
  // strength. A resource without the table is accepted, but one whose table fails a check refuses
  // the whole read.
  if (!mono && ht->intent_type != 4 && adj->r_strength == 0 && adj->g_strength == 0 && adj->b_strength == 0 &&
      Rsc_GetLut16GrayUnitSize(p) != kAbsent) {
    rc = ReadGray(p, readMode, s, colours, mem);
    if (rc != 0) return rc;
  }
  // The type is the dimension that was really read, or 3 for the monochrome cube.
  if (s->lut.type != dimension) return Fail(kDimensionMismatch);
  QvsGrayRec* gray = s->gray.entries != nullptr ? &s->gray : nullptr;
  // The LUT builder never restricts the adjustment, monochrome or not.
  if (QVSAdjustColor(&s->lut, gray, adj, 0, mem) != 0) return 1;
  // Duty comes after the colour adjustment, so it scales the adjusted values, in the gray table as
  // well when there is one.
  return QVSAdjustDuty(&s->lut, gray, dutyBlock, kQvsDutyIdent, colours);
}

// The duty adjustment works in place, so it is given a copy and the caller's table keeps its
// values.
QvsAdditionalLut* QVS8SetRASTEL2LutColorCopyAdditionalLUT(const QvsAdditionalLut* add, uint32_t entries,
                                                          const uint32_t* dutyBlock, const CgrClrMgr* colours,
                                                          MgrMemMgr* mem) {
  if (add == nullptr || add->data == nullptr) return nullptr;
  const uint32_t n = Cgr_GetLutColorNum(colours);
  const uint64_t per = n == 1 ? 1 : (n == 4 ? 4 : 8);
  // Compared in 64 bits, so a large entry count cannot wrap round to a matching size. Six colours
  // take 8 bytes an entry: 4913 entries need 39304 bytes.
  if (uint64_t{add->size} != uint64_t{entries} * per) {
    ErrorInfo<Q8Build>::Set(kAdditionalSize);
    return nullptr;
  }
  auto* copy = static_cast<QvsAdditionalLut*>(Mgr_AllocMem(mem, sizeof(QvsAdditionalLut)));
  if (copy == nullptr) return nullptr;
  copy->size = add->size;
  copy->data = static_cast<uint8_t*>(Mgr_AllocMem(mem, add->size));
  if (copy->data == nullptr) return nullptr;
  std::memcpy(copy->data, add->data, add->size);
  return QVSAdjsutDutyAdditionalLUT(copy, dutyBlock, kQvsDutyIdent) == 0 ? copy : nullptr;
}

// The index must have room for 256 words, whatever count is, since all of them are cleared first.
uint32_t QVSGetSrcLutGridPosIndex(uint32_t* index, uint32_t count, const uint32_t* positions) {
  if (index == nullptr || positions == nullptr || count > kQvsGrayMaxGrid) return 1;
  std::memset(index, 0, 256 * sizeof(uint32_t));
  if (count < 2) return 0;
  // The resource parser lets positions repeat; a repeated position is a cell
  // of no width, which no level falls into.
  for (uint32_t i = 0; i + 1 < count; ++i) {
    // Adding d / 2 rounds to the nearest step. With positions 0, 16, 32, level 8 gives (8 * 128 +
    // 8) / 16 = 64, half of the first cell, and level 20 gives 128 + (4 * 128 + 8) / 16 = 160.
    const int64_t q0 = positions[i], q1 = positions[i + 1], d = q1 - q0;
    // Also keeps the division below from a zero width.
    if (d <= 0) continue;
    for (int64_t v = q0 < 0 ? 0 : q0; v < q1 && v < 256; ++v)
      index[v] = static_cast<uint32_t>(128 * int64_t{i} + ((v - q0) * 128 + d / 2) / d);
  }
  // The cells leave out their upper end, so the last position needs an entry of its own: 17
  // positions ending at 255 give index[255] = 128 * 16 = 2048. Levels above the last position keep
  // 0.
  const uint32_t last = positions[count - 1];
  if (last < 256) index[last] = 128 * (count - 1);
  return 0;
}

uint32_t QVSGetRebuildGridPos(uint32_t* dst, uint32_t count, int32_t dimension) {
  return Dcl_GetRebuildGridPos(dst, count, nullptr, dimension, 1);
}

uint32_t QVSGetPreTable(uint32_t* dst, uint32_t count, int32_t dimension) {
  // Narrower than the grids the header lists: dimension 1 with 256 points has rebuild positions
  // but is refused a pre table.
  const bool known = (dimension == 3 && (count == 32 || count == 64)) || (dimension == 4 && count == 32);
  uint32_t positions[kDclMaxRebuildGrid];
  if (dst == nullptr || !known || QVSGetRebuildGridPos(positions, count, dimension) != 0) return 1;
  return Dcl_GetPreTable(dst, positions, 1, static_cast<int32_t>(count));
}

namespace {

// The double-gamma pair of the colour LUT (the monochrome one when `mono`)
// and its decode and encode tables; false, with 6367 or 6368 for a missing
// value, when they cannot be made.
bool DoubleGammaTables(const RscLutParser* p, bool mono, ColorCvtLutInfo* info) {
  uint32_t dg0 = 0, dg255 = 0;
  Rsc_GetLutDblGammaPair(p, mono, &dg0, &dg255);
  if (dg0 == kAbsent || dg255 == kAbsent) {
    // When both values are absent, the one at 0 is reported.
    Fail(dg0 == kAbsent ? kDblGamma0 : kDblGamma255);
    return false;
  }
  if (GetDbgDecTable(info->decodeTable, dg0, dg255) != 0 || GetDbgEncTable(info->encodeTable, dg0, dg255) != 0)
    return false;
  // The pair is stored only once both tables have been made from it.
  info->doubleGamma0 = dg0;
  info->doubleGamma255 = dg255;
  return true;
}

}  // namespace

// The source read here lives on the stack and its adjusted tables are freed at the end, so
// whatever the result keeps must be a copy or a block of its own. The order matters: the rebuild
// takes the double-gamma tables, the grid index and the rebuild positions as input.
ColorCvtLutInfo* QVSCreateRASTEL2LutColorData(const RscLutParser* p, uint32_t dimension, uint32_t rebuildCount,
                                              const _QVS_HALFTONE_INFO* ht, const _QVS_COLOR_ADJUST_INFO* adj,
                                              const uint32_t* dutyBlock, int32_t clearFlag, const CgrClrMgr* colours,
                                              MgrMemMgr* mem) {
  QvsLutSource s{};
  if (QVSReadRASTEL2LutSource(p, dimension, ht, adj, dutyBlock, clearFlag, colours, mem, &s) != 0) return nullptr;
  auto* info = static_cast<ColorCvtLutInfo*>(Mgr_AllocMem(mem, sizeof(ColorCvtLutInfo)));
  if (info == nullptr) return nullptr;
  const bool mono = ht->output_type == 0;
  if (!DoubleGammaTables(p, mono, info)) return nullptr;
  if (mono) {
    // The padded source belongs to the resource's colour LUT, which a
    // monochrome job needs as well.
    const int32_t colourDim = QVSGetLutColorDimension(p), colourGrid = QVSGetLutColorGridNum(p);
    if (colourDim != 3 && colourDim != 4) {
      Fail(kDimension);
      return nullptr;
    }
    if (colourGrid < 1 || colourGrid > static_cast<int32_t>(kQvsLutMaxGrid)) {
      Fail(kGridCount);
      return nullptr;
    }
  }
  const uint32_t n = s.colours, g = s.lut.grid_num, dim = s.lut.type;
  // The source on its own grid (for the monochrome LUT the monochrome grid),
  // each point padded to whole words.
  const uint32_t padded = (n + 3) / 4 * 4;
  // Six inks are padded to (6 + 3) / 4 * 4 = 8 bytes a point, so a 17-point 3D source grows from
  // 29478 to 39304 bytes.
  const uint64_t points = dim == 4 ? uint64_t{g} * g * g * g : uint64_t{g} * g * g;
  auto* pad = static_cast<uint8_t*>(Mgr_AllocMem(mem, static_cast<uint32_t>(points * padded)));
  if (pad == nullptr) return nullptr;
  for (uint64_t pt = 0; pt < points; ++pt) std::memcpy(pad + pt * padded, s.lut.lut + pt * n, n);
  info->paddedSource = pad;
  info->sourceGridCount = g;
  info->paddedInkCount = padded;
  if (QVSGetSrcLutGridPosIndex(info->sourceGridIndex, g, s.grid) != 0) return nullptr;

  DclSourceLut src{};
  src.table = s.lut.lut;
  src.gridCount = g;
  std::memcpy(src.gridPos, s.grid, g * sizeof(uint32_t));
  src.inkCount = n;
  src.dimension = dim;
  src.gamma = static_cast<uint32_t>(s.lut.gamma);
  // The clear settings travel with the source, and with the gray table below, so the rebuild can
  // treat the clear ink as well.
  src.clearZero = s.zero_flag;
  src.clearOrder = s.clear_order;
  src.dutyScale = s.lut.duty;
  src.inkElement = 1;
  // Points driven past full scale by a duty factor above 1024 strengthen
  // LUT orders 0, 2, 4 and 5 (every ink of a four-ink LUT); the core's rebuild
  // strengthens the inks whose code is below 4, so those orders carry code 0.
  for (uint32_t k = 0; k < kDclMaxInks; ++k) {
    // With six inks, orders 0, 2, 4 and 5 get code 0 while 1 and 3 get 0xFF, as do the unused
    // orders from n on.
    const bool strengthen = k < n && (n == 4 || k == 0 || k == 2 || k == 4 || k == 5);
    src.colorCodes[k] = strengthen ? 0 : 0xFF;
  }
  DclGrayLut gray{};
  const DclGrayLut* grayIn = nullptr;
  if (s.gray.entries != nullptr) {
    gray.table = s.gray.entries;
    gray.gridCount = s.gray.grid_num;
    std::memcpy(gray.gridPos, s.gray_grid, s.gray.grid_num * sizeof(uint32_t));
    gray.inkCount = n;
    gray.gamma = static_cast<uint32_t>(s.gray.gamma);
    gray.clearZero = s.zero_flag;
    gray.clearOrder = s.clear_order;
    grayIn = &gray;
    // One padded row for each rebuild point: 32 points of six inks take 256 bytes. It is allocated
    // before the dimension is looked at, so a 4D LUT with a gray table has this buffer too.
    info->grayOutput = Mgr_AllocMem(mem, rebuildCount * padded);
    if (info->grayOutput == nullptr) return nullptr;
  }
  // Entries past rebuildCount keep all bits set, which marks them off from real positions.
  std::memset(info->rebuildGridPos, 0xFF, sizeof(info->rebuildGridPos));
  if (QVSGetRebuildGridPos(info->rebuildGridPos, rebuildCount, static_cast<int32_t>(dim)) != 0) return nullptr;
  // This build lays the gray axis over a 3D table only.
  if (dim != 3) grayIn = nullptr;
  info->lut = Dcl_RebuildLut(&src, grayIn, 1, info->decodeTable, info->encodeTable, info->sourceGridIndex,
                             rebuildCount, info->rebuildGridPos, nullptr, mem, info->grayOutput);
  if (info->lut == nullptr) return nullptr;
  if (QVSGetPreTable(info->gridTable, rebuildCount, static_cast<int32_t>(dim)) != 0) return nullptr;
  info->dimension = dim;
  info->gridCount = rebuildCount;
  info->unitSize = Dcl_GetLutUnitSizeU32(n);
  info->precision = 1;
  // Safe to release only now: the padded copy and the rebuild have both read this block. The gray
  // entries were needed just as long.
  Mgr_FreeMem(mem, s.lut.lut);
  if (s.gray.entries != nullptr) Mgr_FreeMem(mem, s.gray.entries);
  return info;
}

// For types 3 and 4 the type doubles as the dimension demanded of the resource, so a 3D table
// under type 4 fails. For type 17 rebuildCount is the number of XMTP levels instead.
QvsLutSlc* QVSCreateRASTEL2LutSlc(const RscLutParser* p, uint32_t type, uint32_t rebuildCount,
                                  const _QVS_HALFTONE_INFO* ht, const _QVS_OPTION_INFO* option, int32_t clearFlag,
                                  const CgrClrMgr* colours, MgrMemMgr* mem) {
  if (option == nullptr || (type != 3 && type != 4 && type != 17)) return nullptr;
  auto* slc = static_cast<QvsLutSlc*>(Mgr_AllocMem(mem, sizeof(QvsLutSlc)));
  if (slc == nullptr) return nullptr;
  slc->type = type;
  if (type == 17) {
    // A null ht is tolerated here, as the XMTP builder ignores the intent type; the colour branch
    // refuses it when the source is read.
    slc->xmtp = QVSCreateRASTEL2LutXMTPData(p, 1, rebuildCount, ht == nullptr ? 0 : ht->intent_type,
                                            &option->xmtp_adj, colours, mem);
    return slc->xmtp == nullptr ? nullptr : slc;
  }
  slc->color = QVSCreateRASTEL2LutColorData(p, type, rebuildCount, ht, &option->color_adj, option->multi_duty,
                                            clearFlag, colours, mem);
  return slc->color == nullptr ? nullptr : slc;
}

// Fills only the double-gamma pair, its two tables and the precision. The LUT, grid and dimension
// fields stay as allocated, so the result serves for table lookups and not for interpolation.
ColorCvtLutInfo* QVSCreateRASTEL2LutColorDataOnlyDbg(const RscLutParser* p, int32_t outputType, MgrMemMgr* mem) {
  if (p == nullptr) return nullptr;
  auto* info = static_cast<ColorCvtLutInfo*>(Mgr_AllocMem(mem, sizeof(ColorCvtLutInfo)));
  if (info == nullptr || !DoubleGammaTables(p, outputType == 0, info)) return nullptr;
  info->precision = 1;
  return info;
}

QvsLutSlc* QVSCreateRASTEL2LutSlcOnlyDbg(const RscLutParser* p, uint32_t convertMode, const _QVS_HALFTONE_INFO* ht,
                                         MgrMemMgr* mem) {
  if (ht == nullptr || (convertMode != 1 && convertMode != 2 && convertMode != 5)) return nullptr;
  auto* slc = static_cast<QvsLutSlc*>(Mgr_AllocMem(mem, sizeof(QvsLutSlc)));
  if (slc == nullptr) return nullptr;
  // Type 3 files the record under the colour LUTs although it holds no table, so the type alone
  // does not prove that color->lut is set.
  slc->type = 3;
  slc->color = QVSCreateRASTEL2LutColorDataOnlyDbg(p, ht->output_type, mem);
  return slc->color == nullptr ? nullptr : slc;
}

XMTPLutInfo* QVSCreateRASTEL2LutXMTPData(const RscLutParser* p, uint32_t kind, uint32_t gridCount, int32_t,
                                         const _QVS_XMTP_ADJUST_INFO* adj, const CgrClrMgr* colours,
                                         MgrMemMgr* mem) {
  // Checked before anything is allocated; unlike the colour LUT there is no choice of grid sizes.
  if (adj == nullptr || gridCount != kXmtpLevels) return nullptr;
  // The same LUT as the 32-colour build's: this build always adjusts, and its
  // XMTP ink amounts are 16-bit.
  const _QVS_CPR_XMTP_ADJUST_INFO a{adj->circle_x,       adj->circle_y,           adj->mono_gamma,
                                    adj->mono_brightness, adj->mono_contrast,      adj->shadow_tonality,
                                    adj->highlight_tonality, adj->max_od,          adj->highlight_point};
  // The level count goes to the core unchanged, already known to equal kXmtpLevels.
  const DclLutCreateParam param{kDclLutXmtp, gridCount, 0, 1};
  _QVS_CPR_JOB_SETTING job{};
  // Two bytes per ink amount, where the colour LUT's source uses one; the other job settings stay
  // zero.
  job.InkElement = 2;
  return Dcl_CreateLutXMTPData(p, kind, &param, &job, &a, colours, mem);
}

uint32_t QVSSetRASTEL2LUTSlcPatternDitherUpperValue(QvsLutSlc* slc, uint32_t value, int32_t order) {
  // The order indexes an array in the colour data, so it is bounded at both ends before the write.
  if (slc == nullptr || slc->color == nullptr || slc->type == 17 || order < 0 || order >= kQvsColors) return 0;
  slc->color->patternDitherUpper[order] = value;
  return 1;
}

// The table lies inside the colour data, so the pointer is good only as long as slc's data is.
const uint32_t* QVSGetRASTEL2LutDbgEncTable(const QvsLutSlc* slc) {
  return (slc == nullptr || slc->color == nullptr) ? nullptr : slc->color->encodeTable;
}
const uint32_t* QVSGetRASTEL2LutDbgDecTable(const QvsLutSlc* slc) {
  return (slc == nullptr || slc->color == nullptr) ? nullptr : slc->color->decodeTable;
}
// Returns the level-to-source-grid index, not the rebuild positions. A record with only
// double-gamma tables also returns a pointer here, though its builder never fills that index.
const uint32_t* QVSGetRASTEL2LutGridPosTable(const QvsLutSlc* slc) {
  return (slc == nullptr || slc->color == nullptr) ? nullptr : slc->color->sourceGridIndex;
}

}  // namespace zr::hte
