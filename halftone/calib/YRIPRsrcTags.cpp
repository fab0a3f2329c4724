/*
 * Describes each record type as a row of runs behind its signature, each with an element size and
 * either a fixed count or a callback that works the count out from other fields. YRIPNewTagType
 * picks the class for a signature, and its constructor hands the runs to Build. Callbacks and
 * accessors find their data by run number, with the signature as run 0, so moving a run in a
 * layout means changing them too. The colour table setters recount the dependent runs after a
 * change of channels or grid size.
 */
#include "halftone/calib/YRIPRsrcTags.h"

#include <new>

namespace {

using RunDef = CYRIPRsrcTagBase::RunDef;

// Products saturate here, far above any record the reader accepts, so an
// absurd grid is refused instead of wrapping to a small count.
constexpr std::uint64_t kHuge = std::uint64_t{1} << 40;

// The division tests for overflow before multiplying: for 2^21 times 2^20, 2^21 is above kHuge /
// 2^20 = 2^20, so the result is kHuge. A capped product stays capped unless a later factor is 0.
std::uint64_t SatMul(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kHuge / b ? kHuge : a * b;
}

const CYRIPRsrcColorTable& Lut(const CYRIPTagData* r) { return *static_cast<const CYRIPRsrcColorTable*>(r); }

std::uint64_t CfGridCount(const CYRIPTagData* r, int) { return r ? r->Element(1) : 0; }
std::uint64_t CfOutputCount(const CYRIPTagData* r, int) { return r ? r->Element(2) : 0; }

// Points of all inputs together: counts 9, 17 and 5 give 31. A mono table has one count, which
// holds for every input.
std::uint64_t CfGridPoint(const CYRIPTagData* r, int) {
  if (r == nullptr) return 0;
  const std::uint32_t inputs = r->Element(1);
  if (inputs == 0) return 0;
  if (Lut(r).layout().mono) return std::uint64_t{inputs} * r->Element(4);
  std::uint64_t sum = 0;
  for (std::uint32_t k = 0; k < inputs; ++k) sum += r->Element(4, k);
  return sum;
}

// Number of values, not bytes: 3 inputs of 17 points and 4 outputs give 17 * 17 * 17 * 4 = 19652.
// Without inputs the product would be the bare output count, hence the early 0.
std::uint64_t CfClut(const CYRIPTagData* r, int) {
  if (r == nullptr) return 0;
  const std::uint32_t inputs = r->Element(1);
  if (inputs == 0) return 0;
  const bool mono = Lut(r).layout().mono;
  std::uint64_t n = r->Element(2);
  for (std::uint32_t k = 0; k < inputs; ++k) n = SatMul(n, r->Element(4, mono ? 0 : k));
  return n;
}

std::uint64_t CfInks(const CYRIPTagData* r, int) { return r ? r->Element(1) : 0; }
std::uint64_t CfToneIndex(const CYRIPTagData* r, int) {
  return r ? std::uint64_t{r->Element(1)} * r->Element(3) : 0;
}
std::uint64_t CfInkIncrease(const CYRIPTagData* r, int) {
  return r ? std::uint64_t{r->Element(1)} * (std::uint64_t{r->Element(3)} + 2) : 0;
}

constexpr std::int32_t kInkDutyListVersion = 5100;
std::uint64_t CfInkDuty(const CYRIPTagData* r, int) {
  if (r == nullptr) return 0;
  const auto* d = static_cast<const CYRIPRsrcTagTypeInkDuty*>(r);
  return d->Version() < kInkDutyListVersion ? 0 : r->Element(2);
}

// Records keep a pointer to their layout, so these must outlive them. The last two numbers are the
// bytes per grid point and per table value: egry and xmtp pair 1-byte points with 2-byte values.
const CYRIPRsrcColorTable::Layout kClut{YRIPSig("clut"), false, 1, true, false, 1, 1};
const CYRIPRsrcColorTable::Layout kWlut{YRIPSig("wlut"), false, 1, true, false, 2, 2};
const CYRIPRsrcColorTable::Layout kMlut{YRIPSig("mlut"), true, 1, false, false, 1, 1};
const CYRIPRsrcColorTable::Layout kWmlt{YRIPSig("wmlt"), true, 1, false, false, 2, 2};
const CYRIPRsrcColorTable::Layout kEgry{YRIPSig("egry"), false, 1, true, true, 1, 2};
const CYRIPRsrcColorTable::Layout kXmtp{YRIPSig("xmtp"), false, 2, true, true, 1, 2};

}  // namespace

CYRIPRsrcTagBase::CYRIPRsrcTagBase() { Build(0, {}); }

void CYRIPRsrcTagBase::Build(std::uint32_t sig, std::initializer_list<RunDef> runs) {
  // A failed allocation leaves the record without its runs; GetDataBuffer then
  // yields null and the factory refuses the object.
  if (!ResizeAllocTable(1 + static_cast<int>(runs.size()))) return;
  SetAllocTable(0, 4, 1, nullptr, nullptr);
  int i = 1;
  for (const RunDef& r : runs) SetAllocTable(i++, r.elementSize, r.callback ? 0 : r.count, r.callback, nullptr);
  if (!CalcAllocTable(1)) return;
  if (sig != 0) SetSignature(sig);
}

CYRIPRsrcTagTypeMediaId::CYRIPRsrcTagTypeMediaId() { Build(YRIPSig("mdia"), {{2, 1}}); }
CYRIPRsrcTagTypeTargetGamma::CYRIPRsrcTagTypeTargetGamma() { Build(YRIPSig("gama"), {{2, 1}}); }
CYRIPRsrcTagTypeColorSpace::CYRIPRsrcTagTypeColorSpace() { Build(YRIPSig("cspc"), {{2, 9}}); }
CYRIPRsrcTagTypeEncodeDecode::CYRIPRsrcTagTypeEncodeDecode() {
  Build(YRIPSig("encd"), {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 3}});
}
CYRIPRsrcTagTypeDoubleGamma::CYRIPRsrcTagTypeDoubleGamma() { Build(YRIPSig("mdbg"), {{2, 2}}); }
CYRIPRsrcTagTypeModelCode::CYRIPRsrcTagTypeModelCode() { Build(YRIPSig("modl"), {{4, 1}}); }
// One entry for each value of a byte, 4 + 1 + 1 + 256 = 262 bytes in all; the 16-bit form below
// has 65536 two-byte entries.
CYRIPRsrcTagTypeGammaConversionTable::CYRIPRsrcTagTypeGammaConversionTable() {
  Build(YRIPSig("gmcn"), {{1, 1}, {1, 1}, {1, 256}});
  SetElement(1, 0, 1);
  SetElement(2, 0, 1);
}
CYRIPRsrcTagTypeGammaConversionTable16::CYRIPRsrcTagTypeGammaConversionTable16() {
  Build(YRIPSig("wgcn"), {{1, 1}, {1, 1}, {2, 65536}});
  SetElement(1, 0, 1);
  SetElement(2, 0, 1);
}
CYRIPRsrcTagTypeChromaControl::CYRIPRsrcTagTypeChromaControl() { Build(YRIPSig("chcn"), {{1, 1}}); }
CYRIPRsrcTagTypeDensityControl::CYRIPRsrcTagTypeDensityControl() { Build(YRIPSig("dncn"), {{1, 7}}); }
CYRIPRsrcTagTypeHueControl::CYRIPRsrcTagTypeHueControl() { Build(YRIPSig("hucn"), {{1, 3}}); }
CYRIPRsrcTagTypeResolution::CYRIPRsrcTagTypeResolution() { Build(YRIPSig("reso"), {{2, 2}}); }
CYRIPRsrcTagTypeResourceType::CYRIPRsrcTagTypeResourceType() { Build(YRIPSig("rstp"), {{1, 1}}); }

// Runs 1 and 3 size runs 5, 7 and 8; while they are 0 the record is 4 + 4 + 12 = 20 bytes long.
CYRIPRsrcTagTypeColorToneControl::CYRIPRsrcTagTypeColorToneControl(const char*) {
  Build(YRIPSig("ctcn"), {{1, 1},
                          {1, 1},
                          {1, 1},
                          {1, 1},
                          {1, 0, CfInks},
                          {2, 6},
                          {2, 0, CfToneIndex},
                          {2, 0, CfInkIncrease}});
}

CYRIPRsrcTagTypeInkDuty::CYRIPRsrcTagTypeInkDuty(const char* version, const char*) {
  if (version == nullptr) {
    Build(YRIPSig("inkd"), {});
    return;
  }
  // The version field holds four decimal digits.
  for (int i = 0; i < 4 && version[i] >= '0' && version[i] <= '9'; ++i) version_ = version_ * 10 + (version[i] - '0');
  // version_ is complete before Build because CfInkDuty asks for it. From 5100 on, run 2 holds N:
  // with N = 6 the record has 4 + 2 + 6 + 12 = 24 bytes. Below that, three empty runs put the 19
  // values at run 4, the number the duties have in the newer layout.
  if (version_ >= kInkDutyListVersion)
    Build(YRIPSig("inkd"), {{1, 1}, {1, 1}, {1, 0, CfInkDuty}, {2, 0, CfInkDuty}});
  else
    Build(YRIPSig("inkd"), {{0, 0}, {0, 0}, {0, 0}, {2, 19}});
}

// layout_ is set ahead of the body because the callbacks handed to Build read it.
CYRIPRsrcColorTable::CYRIPRsrcColorTable(const Layout& layout) : layout_(&layout) {
  if (layout.mono) {
    Build(layout.sig, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {layout.pointWidth, 0, CfGridPoint}, {layout.clutWidth, 0, CfClut}});
    SetElement(1, 0, 1);
    SetElement(2, 0, 1);
  } else if (layout.further) {
    // The four extra runs are 5 to 8, which moves ink positions, points and table from 5, 6 and 7
    // to 9, 10 and 11, as gridPointRun() and clutRun() expect.
    Build(layout.sig, {{1, 1},
                       {1, 1},
                       {1, 1},
                       {layout.gridCountWidth, 0, CfGridCount},
                       {2, 1},
                       {1, 1},
                       {1, 1},
                       {1, 2},
                       {1, 0, CfOutputCount},
                       {layout.pointWidth, 0, CfGridPoint},
                       {layout.clutWidth, 0, CfClut}});
  } else {
    Build(layout.sig, {{1, 1},
                       {1, 1},
                       {1, 1},
                       {layout.gridCountWidth, 0, CfGridCount},
                       {1, 0, CfOutputCount},
                       {layout.pointWidth, 0, CfGridPoint},
                       {layout.clutWidth, 0, CfClut}});
  }
}

std::uint32_t CYRIPRsrcColorTable::gridCount(int k) const {
  if (k < 0 || k >= inputChan()) return 0;
  return Element(4, layout_->mono ? 0 : static_cast<std::uint32_t>(k));
}

// The points of all inputs lie back to back: with counts 9, 17 and 5, input 2 starts at element
// 26. The pointer need not be aligned for 16-bit access, since a wlut record with 3 inputs and 3
// outputs has its points from byte 4 + 3 + 3 + 3 = 13.
std::uint8_t* CYRIPRsrcColorTable::gridPoint(int k) const {
  if (k < 0 || k >= inputChan()) return nullptr;
  const int run = gridPointRun();
  std::uint64_t first = 0;
  for (int j = 0; j < k; ++j) first += gridCount(j);
  const std::uint64_t n = gridCount(k);
  if (first + n > GetAllocTableCount(run)) return nullptr;
  const std::uint32_t w = GetAllocTableSize(run);
  return GetDataBuffer(static_cast<std::uint32_t>(GetAllocTableOffset(run) + first * w),
                       static_cast<std::uint32_t>(n * w));
}

// Divides the values actually held, 19652 / 4 = 4913 for the example at CfClut; the test avoids a
// division by 0 without outputs.
std::uint64_t CYRIPRsrcColorTable::nodeCount() const {
  const std::uint32_t o = outputChan();
  return o == 0 ? 0 : GetAllocTableCount(clutRun()) / o;
}

std::uint8_t* CYRIPRsrcColorTable::clut(std::uint64_t n) const {
  if (n >= nodeCount()) return nullptr;
  const int run = clutRun();
  const std::uint32_t item = outputChan() * GetAllocTableSize(run);
  return GetDataBuffer(static_cast<std::uint32_t>(GetAllocTableOffset(run) + n * item), item);
}

// Goes on after a failure so that the remaining runs are still recounted; -1 marks a run the
// layout lacks and is passed over.
bool CYRIPRsrcColorTable::Recount(std::initializer_list<int> runs) {
  bool ok = true;
  for (int run : runs)
    if (run >= 0 && !SetAllocTableCount(run, 0)) ok = false;
  return ok;
}

// The order counts: grid points and table are computed from the grid counts, so that run is
// resized first.
bool CYRIPRsrcColorTableEditable::inputChan(std::uint8_t v) {
  if (!SetElement(1, 0, v)) return false;
  return Recount({gridCountRun(), gridPointRun(), clutRun()});
}

bool CYRIPRsrcColorTableEditable::outputChan(std::uint8_t v) {
  if (!SetElement(2, 0, v)) return false;
  return Recount({inkPositionRun(), clutRun()});
}

// Input k has a count of its own only after inputChan was set above k, so channels are set first.
bool CYRIPRsrcColorTableEditable::gridCount(int k, std::uint8_t v) {
  if (k < 0 || !SetElement(gridCountRun(), static_cast<std::uint32_t>(k), v)) return false;
  return Recount({gridPointRun(), clutRun()});
}

bool CYRIPRsrcMonochromeBase::gridCount(std::uint8_t v) {
  if (!SetElement(4, 0, v)) return false;
  return Recount({gridPointRun(), clutRun()});
}

CYRIPRsrcTagTypeColorLookupTable::CYRIPRsrcTagTypeColorLookupTable(const char*) : CYRIPRsrcColorTableEditable(kClut) {}
CYRIPRsrcTagTypeColorLookupTable16::CYRIPRsrcTagTypeColorLookupTable16(const char*) : CYRIPRsrcColorTableEditable(kWlut) {}
CYRIPRsrcTagTypeMonochromeTable::CYRIPRsrcTagTypeMonochromeTable(const char*) : CYRIPRsrcMonochromeBase(kMlut) {}
CYRIPRsrcTagTypeMonochromeTable16::CYRIPRsrcTagTypeMonochromeTable16(const char*) : CYRIPRsrcMonochromeBase(kWmlt) {}
CYRIPRsrcTagTypeEnhancedGrayTable::CYRIPRsrcTagTypeEnhancedGrayTable(const char*) : CYRIPRsrcColorTable(kEgry) {}
CYRIPRsrcTagTypeExtendedMonoTone::CYRIPRsrcTagTypeExtendedMonoTone(const char*) : CYRIPRsrcColorTable(kXmtp) {}

// Several signatures share a class, such as cgry with clut and wgry with wlut. The version matters
// to inkd alone, and because of it the header has to be read before the records.
std::unique_ptr<CYRIPRsrcTagBase> YRIPNewTagType(std::uint32_t sig, const char* version) {
  CYRIPRsrcTagBase* t = nullptr;
  auto is = [sig](const char(&s)[5]) { return sig == YRIPSig(s); };
  if (is("mdia")) t = new (std::nothrow) CYRIPRsrcTagTypeMediaId;
  else if (is("gama")) t = new (std::nothrow) CYRIPRsrcTagTypeTargetGamma;
  else if (is("cspc") || is("csin")) t = new (std::nothrow) CYRIPRsrcTagTypeColorSpace;
  else if (is("encd")) t = new (std::nothrow) CYRIPRsrcTagTypeEncodeDecode;
  else if (is("inkd")) t = new (std::nothrow) CYRIPRsrcTagTypeInkDuty(version);
  else if (is("cdbg") || is("mdbg")) t = new (std::nothrow) CYRIPRsrcTagTypeDoubleGamma;
  else if (is("modl")) t = new (std::nothrow) CYRIPRsrcTagTypeModelCode;
  else if (is("gmcn")) t = new (std::nothrow) CYRIPRsrcTagTypeGammaConversionTable;
  else if (is("wgcn")) t = new (std::nothrow) CYRIPRsrcTagTypeGammaConversionTable16;
  else if (is("chcn")) t = new (std::nothrow) CYRIPRsrcTagTypeChromaControl;
  else if (is("dncn")) t = new (std::nothrow) CYRIPRsrcTagTypeDensityControl;
  else if (is("ctcn")) t = new (std::nothrow) CYRIPRsrcTagTypeColorToneControl;
  else if (is("hucn")) t = new (std::nothrow) CYRIPRsrcTagTypeHueControl;
  else if (is("reso")) t = new (std::nothrow) CYRIPRsrcTagTypeResolution;
  else if (is("rstp")) t = new (std::nothrow) CYRIPRsrcTagTypeResourceType;
  else if (is("xmtp")) t = new (std::nothrow) CYRIPRsrcTagTypeExtendedMonoTone;
  else if (is("clut") || is("cgry")) t = new (std::nothrow) CYRIPRsrcTagTypeColorLookupTable;
  else if (is("wlut") || is("wgry")) t = new (std::nothrow) CYRIPRsrcTagTypeColorLookupTable16;
  else if (is("mlut")) t = new (std::nothrow) CYRIPRsrcTagTypeMonochromeTable;
  else if (is("wmlt")) t = new (std::nothrow) CYRIPRsrcTagTypeMonochromeTable16;
  else if (is("egry")) t = new (std::nothrow) CYRIPRsrcTagTypeEnhancedGrayTable;
  else t = new (std::nothrow) CYRIPRsrcTagBase;
  std::unique_ptr<CYRIPRsrcTagBase> tag(t);
  // The constructor wrote the class's default signature, so a cgry record still says clut until
  // this line. It also turns away a record that Build left without a place for the signature.
  if (!tag || !tag->SetSignature(sig)) return nullptr;
  return tag;
}
