/*
 * Turns a LutSpec into a LUT resource and sets up what the engine needs to build conversion data
 * from it. LutSpecTable samples the spec's value function over the grid, MakeLutRes wraps the
 * samples in tags, and LutJobKit parses the bytes and keeps the same table at hand for comparison.
 * Tests may change the kit's job structures between construction and Build, which passes them on
 * through Args.
 */
#include "testkit/engine/LutDataKit.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "testkit/engine/LutCfgResWriter.h"

namespace zr::testkit {

std::vector<uint16_t> EvenAxis(int count, uint32_t full) {
  std::vector<uint16_t> a;
  // Adding half the divisor rounds to nearest: 3 points up to 255 give 0, (255 + 1) / 2 = 128 and
  // 255. A single point is not possible, as count - 1 divides.
  for (int i = 0; i < count; ++i) a.push_back(static_cast<uint16_t>((uint64_t{full} * i + (count - 1) / 2) / (count - 1)));
  return a;
}

uint16_t SmoothLutValue(const std::vector<uint16_t>& axis, int elem, const uint32_t* idx, int dim, uint32_t ink) {
  const double full = elem == 2 ? 65280.0 : 255.0;
  double phase = 0.37 * ink;
  for (int a = 0; a < dim; ++a) phase += (0.11 + 0.07 * ((a + ink) % 3)) * (axis[idx[a]] / full);
  // The sine stays within 0.05 to 0.95 of full scale, so 8-bit values run from 13 to 242 and never
  // touch the limits.
  const double v = 0.5 + 0.45 * std::sin(2 * M_PI * phase);
  return static_cast<uint16_t>(std::lround(v * full));
}

std::vector<uint16_t> LutSpecTable(const LutSpec& s) {
  const int dim = s.mono ? 1 : s.dim;
  const size_t g = s.axis.size();
  size_t points = 1;
  for (int a = 0; a < dim; ++a) points *= g;
  std::vector<uint16_t> t;
  t.reserve(points * s.codes.size());
  // Room for four axes, so dim must not exceed 4.
  uint32_t idx[4] = {};
  for (size_t p = 0; p < points; ++p) {
    size_t rest = p;
    // The last axis runs fastest: with two axes of 3 points, p = 5 gives idx[1] = 2 and idx[0] =
    // 1. The inks of one grid point lie side by side.
    for (int a = dim - 1; a >= 0; --a) {
      idx[a] = static_cast<uint32_t>(rest % g);
      rest /= g;
    }
    for (uint32_t k = 0; k < s.codes.size(); ++k) t.push_back(s.value(idx, k));
  }
  return t;
}

Bytes MakeLutRes(const LutSpec& s) {
  std::vector<LutTag> tags;
  const std::vector<uint16_t> t = LutSpecTable(s);
  if (s.mono) {
    tags.push_back(LutMonoTag(s.elem == 2 ? "wmlt" : "mlut", static_cast<uint8_t>(s.codes.size()), s.axis, t, s.elem));
    // A mono table comes beside a colour table of the same ink element.
    const uint16_t full = s.elem == 2 ? 65280 : 255;
    // Two points on each of three axes make 8 grid points, hence 8 zeros per ink.
    tags.push_back(LutColorTag(s.elem == 2 ? "wlut" : "clut", 3, s.codes, {0, full},
                               std::vector<uint16_t>(8 * s.codes.size(), 0), s.elem));
    if (s.writeDbg) tags.push_back(LutGammaTag("mdbg", {s.dbg0, s.dbg255}));
  } else {
    tags.push_back(LutColorTag(s.elem == 2 ? "wlut" : "clut", static_cast<uint8_t>(s.dim), s.codes, s.axis, t, s.elem));
    if (s.writeDbg) tags.push_back(LutGammaTag("cdbg", {s.dbg0, s.dbg255}));
  }
  tags.push_back(LutGammaTag("gama", {s.gamma}));
  if (!s.grayAxis.empty()) tags.push_back(LutGrayTag(s.codes, s.gamma, s.grayMaxCode, s.grayAxis, s.grayValues));
  return WriteLutRes(tags);
}

_QVS_CPR_OPTION_INFO DefaultOption() {
  _QVS_CPR_OPTION_INFO o{};
  o.color_adj.gamma = -1;
  o.xmtp_adj.mono_gamma = 220;
  for (uint32_t& d : o.multi_duty) d = hte::kDutyOne;
  return o;
}

namespace {
int Cmp(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }
int Atoi(const char* s) { return std::atoi(s); }
}  // namespace

// The memory manager comes first because the parser and the colour manager are created from it.
// bytes_ and reb are members, so the pointers given to the parser stay valid while the kit lives.
LutJobKit::LutJobKit(const LutSpec& spec, int32_t outputType, int32_t inkElement) {
  mem = hte::Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset);
  table = LutSpecTable(spec);
  bytes_ = MakeLutRes(spec);
  reb.count = hte::kAbsent;
  if (!spec.rebuildGrid.empty()) {
    reb.count = static_cast<uint32_t>(spec.rebuildGrid.size());
    // The count keeps the full size of the grid even when it has more values than the array can
    // take; the copy stops at the array's end.
    for (size_t i = 0; i < spec.rebuildGrid.size() && i < hte::kLutRebGridValues; ++i) reb.values[i] = spec.rebuildGrid[i];
  }
  parser = hte::Rsc_CreateLutResParser<hte::CprBuild>(bytes_.data(), static_cast<uint32_t>(bytes_.size()),
                                                      spec.rebuildGrid.empty() ? nullptr : &reb, &Cmp, &Atoi, mem);
  colours = hte::Cgr_CreateClrMgr<hte::CprBuild>(outputType, 1, 0, mem);
  halftone.output_type = outputType;
  option = DefaultOption();
  job.InkElement = inkElement;
  param = {hte::kDclLut3D, 64, 0, 1};
}

// Only the manager is deleted here, so nothing created from it may be used once the kit is gone.
LutJobKit::~LutJobKit() { hte::Mgr_DeleteMemMgr(mem); }

hte::DclCreateLutArgs LutJobKit::Args() {
  return {parser, &param, &halftone, &option, nullptr, &job, 0, colours, mem};
}

template <class B>
ColorCvtLutInfo* LutJobKit::Build(uint32_t type, uint32_t rebuildCount, uint32_t clearFlag) {
  // The arguments stay in param after the call, so a later Args sees them.
  param.type = type;
  param.rebuildGridCount = rebuildCount;
  param.clearFlag = clearFlag;
  return hte::Dcl_CreateLutData<B>(Args());
}

// The template's body is in this source file, so a further build type needs its own instantiation
// here to link.
template ColorCvtLutInfo* LutJobKit::Build<hte::CprBuild>(uint32_t, uint32_t, uint32_t);
template ColorCvtLutInfo* LutJobKit::Build<hte::Q8Build>(uint32_t, uint32_t, uint32_t);

}  // namespace zr::testkit
