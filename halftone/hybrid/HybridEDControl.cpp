// Per-colour control of hybrid error diffusion: kernel choice and threshold
// curves at job start, the two error lines (seeding, carrying from line to
// line, handing error to a second head and back) and the checks that let the
// kernels run without any of their own.
#include <algorithm>
#include <limits>

#include "halftone/hybrid/HybridED.h"

namespace zr::hte {
namespace {

struct Knots {
  int n;
  int x[12];
  int y[12];
};

constexpr Knots kCurves[3] = {
    {12, {0, 1, 16, 126, 127, 160, 192, 200, 224, 245, 254, 255}, {255, 0, 16, 159, 160, 203, 245, 255, 199, 214, 239, 0}},
    {12, {0, 1, 16, 126, 127, 160, 192, 200, 224, 245, 254, 255}, {-255, -255, -255, -255, -255, -255, -127, -95, 0, 0, 0, 0}},
    {7, {0, 1, 126, 127, 245, 254, 255}, {255, 0, 125, 127, 214, 239, 0}},
};

// First of the first three dot columns with a nonzero rate, or -1 (also for
// a table without columns or rates).
int FirstDotColumn(const SmlColorData* t) {
  if (t == nullptr || t->dotNum == 0 || t->rate == nullptr) return -1;
  const uint32_t cols = std::min<uint32_t>(t->dotNum, 3);
  for (uint32_t c = 0; c < cols; ++c)
    for (uint32_t g = 0; g < t->gradNum; ++g)
      if (t->rate[uint64_t{g} * t->dotNum + c] != 0) return static_cast<int>(c);
  return -1;
}

// The kernels read 256 (1 bit) or 768 (2 bits) values of each LUT and index
// the threshold curves by them; a table that cannot give that many values in
// range would make them read past it.
bool LutUsable(const SmlColorData* t, uint32_t bits) {
  const uint32_t dots = bits == 2 ? 3 : 1;
  if (t == nullptr || t->rate == nullptr || t->gradNum < 256 || t->dotNum < dots) return false;
  const uint32_t* v = t->rate;
  const uint32_t n = 256 * dots;
  uint32_t worst = 0;
  for (uint32_t i = 0; i < n; ++i) worst = std::max(worst, v[i]);
  return worst <= kBzhLutMax;
}

bool MatrixUsable(const DthMatrix* m) {
  return m->thresh != nullptr && m->sizeH >= 4 && m->sizeH % 4 == 0 && m->sizeV >= 1 && m->rowStride >= m->sizeH;
}

}  // namespace

void Bzh_BuildEdThreshold(int32_t out[256], int t) {
  const Knots& k = kCurves[t];
  int j = 1;
  for (int x = 0; x < 256; ++x) {
    while (j < k.n - 1 && k.x[j] < x) ++j;
    const int span = k.x[j] - k.x[j - 1];
    const int v = k.y[j - 1] * (k.x[j] - x) + k.y[j] * (x - k.x[j - 1]);
    const int h = span / 2;
    out[x] = (v > 0 ? (v + h) / span : (v - h) / span) * 64;
  }
}

void Bzhs_InitHybridEDErrorBuff(BzhErrorLines* lines, RdmRandNum* random, int32_t pageLine) {
  if (lines == nullptr || lines->current > 1 || lines->buff[lines->current] == nullptr) return;
  uint32_t c = Rdm_GetRandNum(random, lines->color * 1031u + static_cast<uint32_t>(pageLine));
  uint32_t r = c;
  int count = 0;
  int32_t* line = lines->buff[lines->current];
  for (uint32_t i = 0; i < lines->entries; ++i) {
    line[i] = (r & 1) != 0 ? 16 : -16;
    r >>= 1;
    if (++count == 32) {
      c = c * 69069u + 62003u;
      r = c;
      count = 0;
    }
  }
}

BzhHybridED* Bzh_CreateBinarizeHybridED(uint32_t /*outputType*/, uint32_t hResolution, uint32_t vResolution,
                                        uint32_t cvtMode, uint32_t elementSize, uint32_t bitPerColor,
                                        uint32_t htType, uint32_t colorCode,
                                        const SmlColorData* const smlTables[2][2],
                                        const IntIntermediateData* interm, RdmRandNum* random, MgrMemMgr* mem) {
  if (mem == nullptr || smlTables == nullptr) return nullptr;
  const uint32_t key = Bzh_LayoutKey(hResolution, vResolution);
  int dotSet = 3;
  for (int a = 0; a < 2; ++a)
    for (int v = 0; v < 2; ++v) {
      const int col = FirstDotColumn(smlTables[a][v]);
      if (col < 0) return nullptr;
      dotSet = std::min(dotSet, col);
    }
  if (cvtMode == 4 || cvtMode == 6) return nullptr;
  const BzhFuncEntry* row =
      Bzh_FindFunc(Bzh_FuncTable(htType, bitPerColor), bitPerColor, static_cast<uint32_t>(dotSet), key);
  if (row == nullptr || interm == nullptr || random == nullptr) return nullptr;
  const int32_t pixels = Int_Get1Color1LinePixelSize(interm);
  constexpr int64_t kMaxPixels = std::numeric_limits<uint32_t>::max() / sizeof(int32_t) - 2 * kBzhMargin;
  if (pixels < 1 || pixels > kMaxPixels) return nullptr;

  auto* h = static_cast<BzhHybridED*>(Mgr_AllocMem(mem, sizeof(BzhHybridED)));
  auto* lines = static_cast<BzhErrorLines*>(Mgr_AllocMem(mem, sizeof(BzhErrorLines)));
  const uint32_t entries = static_cast<uint32_t>(pixels) + 2 * kBzhMargin;
  if (h == nullptr || lines == nullptr) return nullptr;
  for (auto& b : lines->buff) {
    b = static_cast<int32_t*>(Mgr_AllocMem(mem, entries * sizeof(int32_t)));
    if (b == nullptr) return nullptr;
  }
  lines->entries = entries;
  lines->current = 0;
  lines->headNum = 1;
  lines->color = colorCode;
  Bzhs_InitHybridEDErrorBuff(lines, random, 0);
  Bzh_BuildEdThreshold(h->edThresh[0], 0);
  Bzh_BuildEdThreshold(h->edThresh[1], 1);
  h->err = lines;
  h->elementSize = elementSize;
  h->cvtMode = cvtMode;
  h->func = row->func;
  h->lastLine = -1;
  h->bitPerColor = bitPerColor;
  return h;
}

uint32_t Bzh_SwitchHybridEDErrorBuff(BzhHybridED* h, int32_t level) {
  if (h == nullptr || h->err == nullptr) return 1;
  BzhErrorLines* s = h->err;
  if (s->buff[0] == nullptr || s->buff[1] == nullptr || s->current > 1) return 1;
  // A head count outside 1..2 has no error line to use.
  if (level < 1 || level > 2) return 1;
  const uint32_t want = static_cast<uint32_t>(level);
  if (want > s->headNum) {
    // The second head starts from the first head's error with positive
    // errors reversed and cut to a fifth, so it does not repeat its dots.
    const int32_t* from = s->buff[s->current];
    int32_t* to = s->buff[1 - s->current];
    for (uint32_t i = 0; i < s->entries; ++i) to[i] = from[i] > 0 ? -(from[i] / 5) : from[i];
  } else if (want < s->headNum) {
    s->current = 1 - s->current;
  }
  s->headNum = want;
  return 0;
}

int32_t* Bzh_GetHybridEDErrorBuffer(BzhHybridED* h, RdmRandNum* random, int32_t pageLine, int32_t headIndex) {
  if (h == nullptr || h->err == nullptr || headIndex < 0 || headIndex > 1) return nullptr;
  BzhErrorLines* s = h->err;
  if (s->current > 1) return nullptr;
  if (static_cast<int64_t>(h->lastLine) + 1 != pageLine) Bzhs_InitHybridEDErrorBuff(s, random, pageLine);
  int32_t* line = s->buff[s->current == 0 ? headIndex : 1 - headIndex];
  return line == nullptr ? nullptr : line + kBzhMargin;
}

uint32_t Bzh_SetHybridEDVPostion(BzhHybridED* h, int32_t pageLine) {
  if (h == nullptr) return 1;
  h->lastLine = pageLine;
  return 0;
}

uint32_t Bzh_InitHybridEDErrorBuff(BzhHybridED* h, RdmRandNum* random, int32_t pageLine) {
  if (h == nullptr || h->err == nullptr) return 1;
  Bzhs_InitHybridEDErrorBuff(h->err, random, pageLine);
  return 0;
}

uint32_t Bzh_BinarizeHybridED8(BzhHybridED* h, uint8_t* out, uintptr_t reserved, const uint8_t* ink,
                               const uint8_t* intent, int32_t* errLine, int32_t start, int32_t width,
                               const DthMatrix* matrix, const DthOffset* offset,
                               const SmlColorData* const smlTables[2], uint32_t nozzle) {
  if (h == nullptr) return 1;
  if (out == nullptr || ink == nullptr || errLine == nullptr) return 0;
  if (matrix == nullptr || offset == nullptr || smlTables == nullptr || smlTables[0] == nullptr ||
      smlTables[1] == nullptr || h->func == nullptr || h->err == nullptr)
    return 1;
  // What the kernels take on trust is checked here once per line.
  const int64_t pixels = int64_t{h->err->entries} - 2 * kBzhMargin;
  if (start < 0 || width < 0 || int64_t{start} + width > pixels) return 1;
  // An empty span just past the line has no output byte of the line to clear.
  if (width == 0 && start == pixels) return 0;
  if (!MatrixUsable(matrix)) return 1;
  if (!LutUsable(smlTables[0], h->bitPerColor) || !LutUsable(smlTables[1], h->bitPerColor)) return 1;
  const uint32_t* luts[2] = {smlTables[0]->rate, smlTables[1]->rate};
  h->func(out, reserved, ink, intent, errLine, luts, matrix, offset, &h->edThresh[0][0], start, width, nozzle);
  return 0;
}

uint32_t Bzh_BinarizeHybridED(BzhHybridED* h, uint8_t* out, uintptr_t reserved, const uint8_t* ink,
                              const uint8_t* intent, int32_t start, int32_t width, const DthMatrix* matrix,
                              const DthOffset* offset, const SmlColorData* const smlTables[2], uint32_t nozzle,
                              int32_t headCount, int32_t headIndex, int32_t pageLine, RdmRandNum* random) {
  if (h == nullptr) return 1;
  if (Bzh_SwitchHybridEDErrorBuff(h, headCount) != 0) return 1;
  int32_t* line = Bzh_GetHybridEDErrorBuffer(h, random, pageLine, headIndex);
  if (line == nullptr || h->elementSize != 1) return 1;
  return Bzh_BinarizeHybridED8(h, out, reserved, ink, intent, line, start, width, matrix, offset, smlTables, nozzle);
}

}  // namespace zr::hte
