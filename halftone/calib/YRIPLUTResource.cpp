/*
 * Holds a tagged resource with one colour table in 8-bit or 16-bit form, gives access to its grid
 * and values, and converts it between the two widths. Read parses the image, checks that its
 * tables agree in width and sets width_, by which Table() then finds the colour table for the
 * accessors. Conversions build a record under the other signature, fill it and only then remove
 * the old one. The decoded values are cached on first use, and everything that replaces or edits a
 * table drops that cache first, so pointers into it end there.
 */
#include "halftone/calib/YRIPLUTResource.h"

#include <new>

namespace {

constexpr std::uint32_t kClut = YRIPSig("clut");
constexpr std::uint32_t kWlut = YRIPSig("wlut");
constexpr std::uint32_t kMlut = YRIPSig("mlut");
constexpr std::uint32_t kWmlt = YRIPSig("wmlt");
constexpr std::uint32_t kCgry = YRIPSig("cgry");
constexpr std::uint32_t kWgry = YRIPSig("wgry");
constexpr std::uint32_t kGmcn = YRIPSig("gmcn");
constexpr std::uint32_t kWgcn = YRIPSig("wgcn");
constexpr std::uint32_t kRstp = YRIPSig("rstp");

// The companion pairs beside the colour table, 8-bit member first.
constexpr std::uint32_t kPairs[3][2] = {{kMlut, kWmlt}, {kCgry, kWgry}, {kGmcn, kWgcn}};

// The runs behind the signature of the colour-table family.
constexpr int kRunCarried = 3;
// Run number within a gamma record; it equals kRunCarried by value but belongs to another kind of
// record.
constexpr int kGammaValues = 3;
constexpr std::uint32_t kGammaEntries = 256;

// Multiplying by 257 repeats the byte in both halves, so the full range maps onto the full range:
// 255 becomes 65535 and 128 becomes 32896. Narrow rounds to the nearest step and undoes this
// exactly: (32896 + 128) / 257 is 128 again.
std::uint32_t Widen(std::uint32_t v8) { return v8 * 257u; }
std::uint32_t Narrow(std::uint32_t v16) { return (v16 + 128u) / 257u; }

// Null both for a missing tag and for a record of another kind, so callers need one test only.
CYRIPRsrcColorTable* AsTable(CYRIPRsrcTagBase* t) { return dynamic_cast<CYRIPRsrcColorTable*>(t); }

// Product of the grid counts of every input, times the outputs; 0 when the
// table is empty or the count does not match the values the record holds.
std::uint64_t ValueCount(const CYRIPRsrcColorTable& t) {
  const int inputs = t.inputChan();
  if (inputs == 0) return 0;
  std::uint64_t n = t.outputChan();
  for (int k = 0; k < inputs && n != 0; ++k) n *= t.gridCount(k);
  // Comparing with the stored run length lets callers loop up to n without a further bounds check.
  return n == t.GetAllocTableCount(t.clutRun()) ? n : 0;
}

// Copies n elements of run `from` into run `to` of another record, each
// through `map`; false when either run holds fewer.
template <typename Map>
bool CopyRun(const CYRIPTagData& src, int from, std::uint32_t first, CYRIPTagData& dst, int to,
             std::uint64_t n, Map map) {
  // Both lengths are checked before anything is written. A SetElement that fails later leaves the
  // target partly filled, which is why the converters remove the target on false.
  if (first + n > src.GetAllocTableCount(from) || n > dst.GetAllocTableCount(to)) return false;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!dst.SetElement(to, static_cast<std::uint32_t>(i), map(src.Element(from, static_cast<std::uint32_t>(first + i)))))
      return false;
  }
  return true;
}

}  // namespace

CYRIPLUTResource::CYRIPLUTResource() = default;
CYRIPLUTResource::~CYRIPLUTResource() = default;

// Pointers handed out by GetColorLUT_clut die here.
void CYRIPLUTResource::_MemFree() {
  cache_.reset();
  cacheCount_ = 0;
}

void CYRIPLUTResource::Empty() {
  type_ = 0;
  width_ = 0;
  _MemFree();
  resource_.clear();
}

// Bad arguments leave the present contents alone; from Empty() on the old resource is gone, and a
// failed load leaves the object empty rather than half read.
int CYRIPLUTResource::Read(std::int32_t size, const std::uint8_t* data) {
  if (size < 1 || data == nullptr) return 0;
  Empty();
  if (!resource_.read(static_cast<std::uint32_t>(size), data, 0) || !CheckQVSResource() || !_GetValue()) {
    Empty();
    return 0;
  }
  return 1;
}

// Requires exactly one colour table, and companions that are each absent or of the colour table's
// width. ConvertSet relies on this when it looks only for companions of the source width.
int CYRIPLUTResource::CheckQVSResource() const {
  // A tag's record is built by the signature the record itself carries; one
  // that differs from the tag (a "wlut" entry pointing at an 8-bit record)
  // would be read with the other table's layout.
  for (std::uint32_t sig : {kClut, kWlut, kMlut, kWmlt, kCgry, kWgry, kGmcn, kWgcn, kRstp}) {
    const CYRIPRsrcTagBase* t = resource_.tag(sig);
    if (t != nullptr && t->Signature() != sig) return 0;
  }
  const bool clut = resource_.tag(kClut) != nullptr;
  const bool wlut = resource_.tag(kWlut) != nullptr;
  // Equal flags mean that neither or both of the tables are there; both cases are refused.
  if (clut == wlut) return 0;
  for (const auto& pair : kPairs) {
    const bool narrow = resource_.tag(pair[0]) != nullptr;
    const bool wide = resource_.tag(pair[1]) != nullptr;
    if (narrow && wide) return 0;
    if ((narrow && wlut) || (wide && clut)) return 0;
  }
  return 1;
}

// Sets width_ to the bytes per colour value, 1 or 2. The rstp record is required here, though
// CheckQVSResource accepts a resource without one.
int CYRIPLUTResource::_GetValue() {
  const CYRIPRsrcTagBase* rstp = resource_.tag(kRstp);
  const bool clut = resource_.tag(kClut) != nullptr;
  const bool wlut = resource_.tag(kWlut) != nullptr;
  if (rstp == nullptr || clut == wlut) return 0;
  type_ = rstp->Element(1);
  width_ = clut ? 1 : 2;
  return 1;
}

// Gives the size at the current width. A caller of Write with mode 2 needs room for the widened
// tables, which this does not count before the conversion.
int CYRIPLUTResource::GetResourceSize(std::uint32_t* size) {
  if (size == nullptr) return 0;
  return resource_._get_write_b_size(size);
}

int CYRIPLUTResource::Write(std::uint8_t* buffer, std::uint32_t size, int mode) {
  return _WriteBinary(buffer, size, mode);
}

// Mode 0 writes the tables as they are, 1 narrows them to 8 bits first and 2 widens them to 16.
// The conversion changes this object and stays in force even when the buffer then proves too
// small. Asking for the width the table already has gives 0, since ConvertSet finds no source
// table.
int CYRIPLUTResource::_WriteBinary(std::uint8_t* buffer, std::uint32_t size, int mode) {
  if (buffer == nullptr || !CheckQVSResource() || (width_ != 1 && width_ != 2)) return 0;
  if (mode == 1) {
    if (!ChangeResource16to8()) return 0;
  } else if (mode == 2) {
    if (!ChangeResource8to16()) return 0;
  } else if (mode != 0) {
    return 0;
  }
  // The offsets are assigned again here: a record that changed its length
  // since the caller's size computation must not be written over its
  // neighbour.
  std::uint32_t need = 0;
  if (!resource_._get_write_b_size(&need) || need > size) return 0;
  return resource_._write_b_mem(size, buffer);
}

// Null while the object is empty, because width_ is then 0; the accessors turn that into -1, 0 or
// a null pointer.
CYRIPRsrcColorTable* CYRIPLUTResource::Table() const {
  if (width_ == 1) return AsTable(resource_.tag(kClut));
  if (width_ == 2) return AsTable(resource_.tag(kWlut));
  return nullptr;
}

int CYRIPLUTResource::GetColorLUT_InputChan() const {
  const CYRIPRsrcColorTable* t = Table();
  return t ? t->inputChan() : -1;
}

int CYRIPLUTResource::GetColorLUT_OutputChan() const {
  const CYRIPRsrcColorTable* t = Table();
  return t ? t->outputChan() : -1;
}

int CYRIPLUTResource::GetColorLUT_GridCount(int input) const {
  const CYRIPRsrcColorTable* t = Table();
  if (t == nullptr || input < 0 || input >= t->inputChan()) return -1;
  return static_cast<int>(t->gridCount(input));
}

// Points into the record itself, so it must not be kept across a conversion or a new Read, which
// drop that record.
const std::uint8_t* CYRIPLUTResource::GetColorLUT_InkColorPosition() const {
  const CYRIPRsrcColorTable* t = Table();
  if (t == nullptr || t->inkPositionRun() < 0 || t->outputChan() == 0) return nullptr;
  return t->RunData(t->inkPositionRun());
}

int CYRIPLUTResource::GetColorLUT_GridPoint(int input, int index) const {
  const CYRIPRsrcColorTable* t = Table();
  if (t == nullptr || input < 0 || input >= t->inputChan() || index < 0 ||
      static_cast<std::uint32_t>(index) >= t->gridCount(input))
    return -1;
  const std::uint8_t* p = t->gridPoint(input);
  if (p == nullptr) return -1;
  // Points are stored in one or two bytes, low byte first. With w = 2, index 3 starts 6 bytes in,
  // and the bytes 34 12 (hex) there give 0x1234.
  const std::uint32_t w = t->GetAllocTableSize(t->gridPointRun());
  p += static_cast<std::uint32_t>(index) * w;
  return w == 2 ? p[0] | p[1] << 8 : p[0];
}

// Counts single output values, not nodes: three inputs of 17 grid points and 4 outputs give 17 *
// 17 * 17 * 4 = 19652. Tables with other than 3 or 4 inputs count as 0 and so are not decoded.
std::uint64_t CYRIPLUTResource::ColorLUTValueCount() const {
  const CYRIPRsrcColorTable* t = Table();
  if (t == nullptr || (t->inputChan() != 3 && t->inputChan() != 4)) return 0;
  return ValueCount(*t);
}

// Decodes the stored values to 32-bit integers once and keeps them. The array belongs to this
// object.
const std::int32_t* CYRIPLUTResource::GetColorLUT_clut() {
  if (cache_) return cache_.get();
  const CYRIPRsrcColorTable* t = Table();
  const std::uint64_t n = ColorLUTValueCount();
  if (t == nullptr || n == 0) return nullptr;
  const std::uint8_t* src = t->RunData(t->clutRun());
  if (src == nullptr) return nullptr;
  // Allocation failure is reported as null, like a missing table, instead of by an exception.
  std::unique_ptr<std::int32_t[]> values(new (std::nothrow) std::int32_t[n]);
  if (!values) return nullptr;
  if (t->GetAllocTableSize(t->clutRun()) == 2) {
    for (std::uint64_t i = 0; i < n; ++i) values[i] = src[2 * i] | src[2 * i + 1] << 8;
  } else {
    for (std::uint64_t i = 0; i < n; ++i) values[i] = src[i];
  }
  cache_ = std::move(values);
  cacheCount_ = n;
  return cache_.get();
}

const std::int32_t* CYRIPLUTResource::GetColorLUT_clut(std::uint64_t node) {
  const std::int32_t* all = GetColorLUT_clut();
  const int outputs = GetColorLUT_OutputChan();
  if (all == nullptr || outputs <= 0) return nullptr;
  // The cache holds one group of outputs per node, so 19652 values with 4 outputs make nodes 0 to
  // 4912; node 4912 starts at value 19648.
  if (node >= cacheCount_ / static_cast<std::uint64_t>(outputs)) return nullptr;
  return all + node * static_cast<std::uint64_t>(outputs);
}

// The caller must supply as many values as ColorLUTValueCount gives, in the order GetColorLUT_clut
// returns them; the length can't be checked here. A table with other than 3 or 4 inputs is left
// unchanged and still gives 1.
int CYRIPLUTResource::SetColorLUT_clut(const std::int32_t* values) {
  CYRIPRsrcColorTable* t = Table();
  if (values == nullptr || t == nullptr) return 0;
  // Without this the next GetColorLUT_clut would return the values from before the edit.
  _MemFree();
  if (t->inputChan() != 3 && t->inputChan() != 4) return 1;
  const std::uint64_t n = ValueCount(*t);
  std::uint8_t* dst = t->RunData(t->clutRun());
  if (n == 0 || dst == nullptr) return 0;
  if (t->GetAllocTableSize(t->clutRun()) == 2) {
    for (std::uint64_t i = 0; i < n; ++i) {
      dst[2 * i] = static_cast<std::uint8_t>(values[i]);
      dst[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(values[i]) >> 8);
    }
  } else {
    // Only the low byte is kept, without clamping: 300 is stored as 44.
    for (std::uint64_t i = 0; i < n; ++i) dst[i] = static_cast<std::uint8_t>(values[i]);
  }
  return 1;
}

// Moves a colour or gray table to the signature of the other width. Colour values are scaled,
// while counts, ink positions and grid points keep their numbers. On failure after the target is
// created, the target is removed and the source stays.
int CYRIPLUTResource::ConvertColourTable(std::uint32_t from, std::uint32_t to, bool gray) {
  _MemFree();
  const CYRIPRsrcColorTable* src = AsTable(resource_.tag(from));
  if (src == nullptr) return 0;
  const int inputs = src->inputChan();
  // A gray table keeps the grid of its one input only; more inputs would
  // leave the target's other grid counts at 0 and its values unplaced. One
  // without inputs (a record left at its defaults) has empty runs and
  // converts to an equally empty one.
  if (gray ? inputs > 1 : inputs != 3 && inputs != 4) return 0;
  const std::uint64_t values = gray ? std::uint64_t{src->gridCount(0)} * src->outputChan() : ValueCount(*src);
  if ((!gray && values == 0) || values > src->GetAllocTableCount(src->clutRun())) return 0;
  auto* dst = dynamic_cast<CYRIPRsrcColorTableEditable*>(resource_.create(to, to));
  if (dst == nullptr) return 0;
  // The target's value width decides the direction, so one routine serves both.
  const bool widen = dst->layout().clutWidth == 2;
  auto value = [widen](std::uint32_t v) { return widen ? Widen(v) : Narrow(v); };
  // Grid points stay on the 8-bit scale in both widths: 255 remains 255 and does not become 65535.
  auto point = [](std::uint32_t v) { return v & 0xFFu; };
  auto same = [](std::uint32_t v) { return v; };
  // The counts go in before any values, because the copies below are checked against the target's
  // run lengths.
  bool ok = dst->inputChan(static_cast<std::uint8_t>(inputs)) && dst->outputChan(src->outputChan()) &&
            dst->SetElement(kRunCarried, 0, src->Element(kRunCarried));
  for (int k = 0; ok && k < inputs; ++k) ok = dst->gridCount(k, static_cast<std::uint8_t>(src->gridCount(k)));
  ok = ok && CopyRun(*src, src->inkPositionRun(), 0, *dst, dst->inkPositionRun(), src->outputChan(), same);
  std::uint32_t first = 0;
  for (int k = 0; ok && k < inputs; ++k) {
    // The grid points of input k follow those of the inputs before it.
    const std::uint32_t g = src->gridCount(k);
    // The subtraction can't wrap: each earlier input passed this same test, so first is at most
    // the run length. For grids of 17, 17 and 17 it takes the values 0, 17 and 34.
    if (g > dst->GetAllocTableCount(dst->gridPointRun()) - first) ok = false;
    for (std::uint32_t i = 0; ok && i < g; ++i)
      ok = dst->SetElement(dst->gridPointRun(), first + i, point(src->Element(src->gridPointRun(), first + i)));
    first += g;
  }
  ok = ok && CopyRun(*src, src->clutRun(), 0, *dst, dst->clutRun(), values, value);
  if (!ok) {
    resource_.remove(to);
    return 0;
  }
  // The source goes last, as everything above still reads from it.
  resource_.remove(from);
  return 1;
}

// A monochrome table has one grid count, kept in run 4, and holds that many grid points and
// equally many values. The points keep their numbers; the values are scaled.
int CYRIPLUTResource::ConvertMono(std::uint32_t from, std::uint32_t to) {
  _MemFree();
  const CYRIPRsrcColorTable* src = AsTable(resource_.tag(from));
  if (src == nullptr) return 0;
  auto* dst = dynamic_cast<CYRIPRsrcMonochromeBase*>(resource_.create(to, to));
  if (dst == nullptr) return 0;
  const bool widen = dst->layout().clutWidth == 2;
  const std::uint32_t g = src->Element(4);
  // Setting the count comes first, since both copies need room for g elements in the target.
  bool ok = dst->gridCount(static_cast<std::uint8_t>(g)) &&
            CopyRun(*src, src->gridPointRun(), 0, *dst, dst->gridPointRun(), g,
                    [](std::uint32_t v) { return v & 0xFFu; }) &&
            CopyRun(*src, src->clutRun(), 0, *dst, dst->clutRun(), g,
                    [widen](std::uint32_t v) { return widen ? Widen(v) : Narrow(v); });
  if (!ok) {
    resource_.remove(to);
    return 0;
  }
  resource_.remove(from);
  return 1;
}

// No count is set on the target: its run must already hold 256 entries when created, or CopyRun
// refuses.
int CYRIPLUTResource::ConvertGamma(std::uint32_t from, std::uint32_t to) {
  _MemFree();
  const CYRIPRsrcTagBase* src = resource_.tag(from);
  if (src == nullptr) return 0;
  CYRIPRsrcTagBase* dst = resource_.create(to, to);
  if (dst == nullptr) return 0;
  // Entries are copied, not scaled: they are positions on the 8-bit scale.
  if (!CopyRun(*src, kGammaValues, 0, *dst, kGammaValues, kGammaEntries,
               [](std::uint32_t v) { return v & 0xFFu; })) {
    resource_.remove(to);
    return 0;
  }
  resource_.remove(from);
  return 1;
}

// The last argument selects the input rule: false demands 3 or 4 inputs, true allows at most one.
int CYRIPLUTResource::ChangeCLUTtoWLUT() { return ConvertColourTable(kClut, kWlut, false); }
int CYRIPLUTResource::ChangeWLUTtoCLUT() { return ConvertColourTable(kWlut, kClut, false); }
int CYRIPLUTResource::ChangeCGRYtoWGRY() { return ConvertColourTable(kCgry, kWgry, true); }
int CYRIPLUTResource::ChangeWGRYtoCGRY() { return ConvertColourTable(kWgry, kCgry, true); }
int CYRIPLUTResource::ChangeMLUTtoWMLT() { return ConvertMono(kMlut, kWmlt); }
int CYRIPLUTResource::ChangeWMLTtoMLUT() { return ConvertMono(kWmlt, kMlut); }
int CYRIPLUTResource::ChangeGMCNtoWGCN() { return ConvertGamma(kGmcn, kWgcn); }
int CYRIPLUTResource::ChangeWGCNtoGMCN() { return ConvertGamma(kWgcn, kGmcn); }

// Converts the colour table and whichever companions exist, so that the set keeps the single width
// CheckQVSResource demands. Gives 0 when there is no colour table of the source width.
int CYRIPLUTResource::ConvertSet(bool to16) {
  const int from = to16 ? 0 : 1;
  const std::uint32_t colour = to16 ? kClut : kWlut;
  if (resource_.tag(colour) == nullptr) return 0;
  // A missing companion must be skipped, not attempted, because its converter returns 0 when it
  // finds no source and that would fail the whole set.
  const bool present[3] = {resource_.tag(kPairs[0][from]) != nullptr, resource_.tag(kPairs[1][from]) != nullptr,
                           resource_.tag(kPairs[2][from]) != nullptr};
  if (!(to16 ? ChangeCLUTtoWLUT() : ChangeWLUTtoCLUT())) return 0;
  if (present[0] && !(to16 ? ChangeMLUTtoWMLT() : ChangeWMLTtoMLUT())) return 0;
  if (present[1] && !(to16 ? ChangeCGRYtoWGRY() : ChangeWGRYtoCGRY())) return 0;
  if (present[2] && !(to16 ? ChangeGMCNtoWGCN() : ChangeWGCNtoGMCN())) return 0;
  // Until this runs, width_ names the old width and Table() would look for the signature just
  // removed.
  return _GetValue();
}

int CYRIPLUTResource::ChangeResource8to16() { return ConvertSet(true); }
int CYRIPLUTResource::ChangeResource16to8() { return ConvertSet(false); }
