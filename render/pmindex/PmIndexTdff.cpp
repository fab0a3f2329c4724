/*
 * Reads, edits and writes a tagged index of print modes, convert tables and parameter definitions
 * held in the document m_doc. Nearly every lookup builds a path of tags ending in E and goes
 * through a few typed readers that check element type and count before anything reaches the
 * caller. Print mode lookups share cached entry points, which belong to the loaded document and
 * are dropped whenever it is cleared. Definitions are read into a DefParts, checked, sized and
 * then laid out as a record followed by its lists. Calls that return lists accept a null or short
 * buffer, report the needed size and expect a second call.
 */
#include "render/pmindex/PmIndexTdff.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "tdff/support/OSFile.h"

namespace {
constexpr int E = TDFF_PATH_END;

// Rounds a byte count up to a multiple of 4: 0 stays 0, 5 becomes 8 and 8 stays 8. AreaSize and
// Place both use it, so the room reserved and the room consumed agree.
unsigned int Pad4(size_t n) { return static_cast<unsigned int>((n + 3u) & ~size_t{3}); }

// Element size a default must have for a parameter kind (0: any).
unsigned int DefaultElementSize(int32_t kind) {
  // A kind outside these cases gives 0, which makes CheckParts skip the comparison rather than
  // refuse the default.
  switch (kind) {
    case 2: case 1: case -1: return 4;
    case -3: case -4: return 1;
    default: return 0;
  }
}

// Types a stored default may have. CheckParts refuses a definition whose default has any other
// type, even if its element size would fit.
bool IsDefaultType(unsigned int type) {
  switch (type) {
    case TDFF_TYPE_SINT32: case TDFF_TYPE_UINT32: case TDFF_TYPE_UINT8: case TDFF_TYPE_SINT8:
    case TDFF_TYPE_STR: case TDFF_TYPE_UNDEFINE:
      return true;
    default:
      return false;
  }
}

// Copies one block to the cursor and moves the cursor on by the padded size, so a 5-byte block
// advances it by 8 and the next block keeps its 4-byte alignment. An empty block yields null and
// leaves the cursor where it was. There is no bounds check here: the caller must have reserved the
// room that AreaSize computes.
template <class T>
T* Place(unsigned char** cursor, const void* src, size_t bytes) {
  if (bytes == 0) return nullptr;
  unsigned char* at = *cursor;
  std::memcpy(at, src, bytes);
  *cursor += Pad4(bytes);
  return reinterpret_cast<T*>(at);
}
}  // namespace

CPmIndexTdff::CPmIndexTdff() { CPmIndexTdff::Clear(); }

CPmIndexTdff::~CPmIndexTdff() = default;

// ---------------------------------------------------------------- document

namespace {
// The on-demand reader only meets damage when a lookup walks into it. An
// index is small: the whole tree is loaded once into the editor, which
// refuses entries and values that leave the data, so that a damaged file is
// refused when it is loaded rather than half-way through a job.
template <class... Source>
int CheckTree(int mode, Source... source) {
  // With mode 1 the real load that follows makes the very same call on m_doc, so a trial load
  // would only do the work twice.
  if (mode == 1) return 0;
  CTdffData whole;
  return whole.Load(source..., 1);
}
}  // namespace

// Drops the old document and its cached points first, so a failed load leaves the index empty
// rather than half replaced. The trial load has to succeed before m_doc is touched again.
int CPmIndexTdff::Load(const char* path, int mode) {
  Clear();
  int rc = CheckTree(mode, path);
  if (rc == 0) rc = m_doc.Load(path, mode);
  if (rc != 0) return rc;
  // CheckSize and the enumerations measure counts found in the file against this length, so it
  // must be set before the first checked read.
  m_imageSize = COSFile::GetLength(path);
  unsigned int country = 0;
  const int p[] = {pmi::kCountry, E};
  int32_t v = 0;
  // The country entry is optional: if it is missing or is not a single integer, the load still
  // succeeds and the current selection stays as it is.
  if (ReadInt(p, nullptr, &v) == 0) {
    country = static_cast<unsigned int>(v);
    return SelectCountry(country);
  }
  return 0;
}

// Follows the same steps as loading from a path, with the buffer length serving as the limit for
// value sizes.
int CPmIndexTdff::Load(unsigned char* buffer, unsigned int size, int mode) {
  Clear();
  int rc = CheckTree(mode, buffer, size);
  if (rc == 0) rc = m_doc.Load(buffer, size, mode);
  if (rc != 0) return rc;
  m_imageSize = size;
  const int p[] = {pmi::kCountry, E};
  int32_t v = 0;
  if (ReadInt(p, nullptr, &v) == 0) return SelectCountry(static_cast<unsigned int>(v));
  return 0;
}

int CPmIndexTdff::Save(const char* path, unsigned short endian) { return m_doc.Save(path, endian); }

int CPmIndexTdff::Save(unsigned char* buffer, unsigned int size, unsigned int* written, unsigned short endian) {
  return m_doc.Save(buffer, size, written, endian);
}

int CPmIndexTdff::Create() {
  Clear();
  // A new document has no file to measure against. The 0 left by Clear would make CheckSize refuse
  // every non-empty value outside mode 1, so the limit is opened fully.
  m_imageSize = UINT32_MAX;
  return m_doc.Create();
}

// Entry points were resolved in the document being discarded, so they must go together with it. A
// m_cachePm of -1 means that no print mode is cached.
void CPmIndexTdff::Clear() {
  m_doc.Clear();
  m_imageSize = 0;
  m_cachePm = -1;
  m_cacheHt = m_cacheMc = m_cacheIr = 0;
  m_pmPoint = m_htPoint = m_mcPoint = m_irPoint = ENTRY_POINT{};
  m_pidPoints.clear();
  m_customPoints.clear();
}

// ---------------------------------------------------------------- typed reads

int CPmIndexTdff::CheckSize(unsigned int type, unsigned int count) const {
  // The product is kept in 64 bits so that a large count cannot wrap round to a small size and
  // pass the test.
  const uint64_t bytes = TdffValueBytes(type, count);
  // Outside mode 1 a value cannot be larger than the file that holds it. With an image of 4096
  // bytes, 2000 four-byte integers need 8000 bytes and are refused. Mode 1 has only the 32-bit
  // limit.
  const uint64_t limit = m_doc.GetMode() == 1 ? UINT32_MAX : m_imageSize;
  return bytes > limit ? static_cast<int>(TDFF_ERR_FILE) : 0;
}

// Reads exactly one integer, with the path relative to point when one is given and to the root
// otherwise. The output is written only on success, so a caller's preset value survives a missing
// or mistyped entry.
int CPmIndexTdff::ReadInt(const int* path, ENTRY_POINT* point, int32_t* value) {
  // Capacity 1 writes at most one element of any type (12 bytes for a date).
  alignas(8) unsigned char one[16] = {};
  unsigned int type = 0, count = 0;
  const int rc = m_doc.GetValue(path, &type, &count, one, 1, point);
  if (rc != 0) return rc;
  // A list is not accepted as a single integer, and the type test ensures that the four bytes
  // copied next really are an integer.
  if (count != 1 || !PmiIsIntType(type)) return TDFF_ERR_FILE;
  std::memcpy(value, one, 4);
  return 0;
}

// Reads a value of unknown length in two calls: the first has no buffer and only learns type and
// count, the second fetches the data. For a non-empty value the first call is expected to answer
// with the short-buffer code, so that code means progress here and not failure.
int CPmIndexTdff::ReadBytes(const int* path, ENTRY_POINT* point, unsigned int* type, std::vector<uint8_t>* bytes,
                            unsigned int* count) {
  int rc = m_doc.GetValue(path, type, count, nullptr, 0, point);
  if (rc == 0) {  // an empty value
    bytes->clear();
    return 0;
  }
  if (rc != static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER)) return rc;
  // Must come before the allocation, as the count comes from the file and a damaged one could
  // otherwise demand gigabytes.
  if ((rc = CheckSize(*type, *count)) != 0) return rc;
  const uint64_t n = TdffValueBytes(*type, *count);
  // The document has just said that a buffer is needed, so a computed size of zero contradicts it
  // and is treated as damage.
  if (n == 0) return TDFF_ERR_FILE;
  bytes->assign(static_cast<size_t>(n), 0);
  return m_doc.GetValue(path, type, count, bytes->data(), *count, point);
}

// An empty value of any type is accepted and gives an empty list; the type matters only once there
// are elements to copy.
int CPmIndexTdff::ReadInts(const int* path, ENTRY_POINT* point, std::vector<int32_t>* values) {
  unsigned int type = 0, count = 0;
  std::vector<uint8_t> bytes;
  const int rc = ReadBytes(path, point, &type, &bytes, &count);
  if (rc != 0) return rc;
  if (count != 0 && !PmiIsIntType(type)) return TDFF_ERR_FILE;
  values->assign(count, 0);
  if (count != 0) std::memcpy(values->data(), bytes.data(), size_t{count} * 4);
  return 0;
}

// Gives a caller's buffer an integer list by the size-query convention. A list of 6 with capacity
// 4 returns the short-buffer code with *count set to 6, so the caller can allocate and ask again.
// An empty list returns 0 at the first query, before the type is looked at.
int CPmIndexTdff::ReadIntList(const int* path, ENTRY_POINT* point, int* buffer, unsigned int capacity,
                              unsigned int* count) {
  unsigned int type = 0;
  int rc = m_doc.GetValue(path, &type, count, nullptr, 0, point);
  if (rc != static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER)) return rc;
  if (!PmiIsIntType(type)) return TDFF_ERR_FILE;
  if (buffer == nullptr || capacity < *count) return TDFF_ERR_INSUFFICENT_BUFFER;
  return m_doc.GetValue(path, &type, count, buffer, capacity, point);
}

// ---------------------------------------------------------------- header

int CPmIndexTdff::GetSignature(char* buffer, unsigned int* size) {
  // *size is the buffer capacity on entry and the signature's element count on return, so it
  // cannot be optional, while the buffer may be null to ask for the length.
  if (size == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    const int p[] = {pmi::kSignature, E};
    unsigned int type = 0, count = 0;
    int rc = m_doc.GetValue(p, &type, &count, nullptr, 0, nullptr);
    if (rc != 0 && rc != static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER)) return rc;
    // Capacity is given in bytes but GetValue counts elements; the two are the same only for
    // one-byte types.
    if (TdffTypeSize(type) != 1) return TDFF_ERR_FILE;
    // The capacity has to be saved here because the next statement replaces it with the real
    // length.
    const unsigned int capacity = *size;
    *size = count;
    if (rc == 0) return 0;
    if (buffer == nullptr || capacity < count) return TDFF_ERR_INSUFFICENT_BUFFER;
    return m_doc.GetValue(p, &type, &count, buffer, capacity, nullptr);
  });
}

// Sets the filter that EnumPmIndex applies and changes nothing in the document. A mask of 0 hides
// each print mode that has a readable country mask.
int CPmIndexTdff::SelectCountry(unsigned int mask) {
  m_country = mask;
  return 0;
}

int CPmIndexTdff::GetModelCode(unsigned int* code) {
  if (code == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&] {
    const int p[] = {pmi::kModelCode, E};
    return ReadInt(p, nullptr, reinterpret_cast<int32_t*>(code));
  });
}

// Returns the value stored in the document, which can differ from the mask last given to
// SelectCountry.
int CPmIndexTdff::GetCountry(unsigned int* country) {
  if (country == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&] {
    const int p[] = {pmi::kCountry, E};
    return ReadInt(p, nullptr, reinterpret_cast<int32_t*>(country));
  });
}

// The tag decides where the date is looked up: file dates sit at the root and ignore pm, print
// mode dates sit below the entry of pm. Other tags are refused before the document is read.
int CPmIndexTdff::GetFileDate(int tag, VALUEDATE* date, int pm) {
  if (date == nullptr) return TDFF_ERR_PARAM;
  // Both arrays live outside the branches because p still points into one of them when the guarded
  // read runs.
  int root[] = {tag, E};
  int inPm[] = {pmi::kPrintModeArea, pmi::kPrintModes, pm, tag, E};
  const int* p = nullptr;
  if (tag == pmi::kFileDate1 || tag == pmi::kFileDate2) p = root;
  else if (tag == pmi::kPmDate1 || tag == pmi::kPmDate2) p = inPm;
  else return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    alignas(8) unsigned char one[16] = {};
    unsigned int type = 0, count = 0;
    const int rc = m_doc.GetValue(p, &type, &count, one, 1, nullptr);
    if (rc != 0) return rc;
    // The type is compared exactly, since another type could fill the 16-byte buffer just as well
    // and would be copied out as a date.
    if (type != TDFF_TYPE_DATE || count != 1) return TDFF_ERR_FILE;
    std::memcpy(date, one, sizeof *date);
    return 0;
  });
}

int CPmIndexTdff::GetValue(const int* path, unsigned int* type, unsigned int* count, void* buffer,
                           unsigned int capacity) {
  return m_doc.GetValue(path, type, count, buffer, capacity, nullptr);
}

int CPmIndexTdff::GetDirectoryEntry(const int* path, CDirectoryEntry** entry) {
  return m_doc.GetDirectoryEntry(path, entry);
}

int CPmIndexTdff::GetPmTagInfo(int tag, unsigned int* type, unsigned int* count) {
  if (type == nullptr || count == nullptr) return TDFF_ERR_PARAM;
  // The table ends with a row whose tag is -1. A tag that is not listed also returns 0 and leaves
  // both outputs untouched, so a caller that must tell the cases apart has to preset them.
  for (const PM_TAG_INFO* row = g_stTagInfoTable; row->tag != -1; ++row) {
    if (row->tag == tag) {
      *type = row->type;
      *count = row->count;
      break;
    }
  }
  return 0;
}

// ---------------------------------------------------------------- print modes

unsigned int CPmIndexTdff::GetPmIndexNum() {
  // The entry count is only an upper bound, as the country filter may hide some print modes. The
  // visible ones are counted by asking EnumPmIndex for 0, 1, 2 and so on until it refuses. Each of
  // those calls scans from the start, so the cost grows with the square of the number of entries.
  unsigned int entries = 0;
  const int p[] = {pmi::kPrintModeArea, pmi::kPrintModes, E};
  // All bits set marks a failed read and keeps it apart from 0, which means that no print mode
  // passes the filter.
  if (TdffGuard([&] { return m_doc.GetEntryCount(p, &entries, nullptr); }) != 0) return 0xFFFFFFFFu;
  unsigned int n = 0;
  int pm = 0;
  while (n < entries && EnumPmIndex(static_cast<int>(n), &pm) == 0) ++n;
  return n;
}

// Finds the n-th print mode among those that pass the country filter, not the n-th entry. With
// stored masks 1, 2 and 3 and a selected mask of 2, n = 0 gives the second entry and n = 1 the
// third. *pm is written for each entry visited, so it is meaningful only when the result is 0.
int CPmIndexTdff::EnumPmIndex(int n, int* pm) {
  if (pm == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    const int dir[] = {pmi::kPrintModeArea, pmi::kPrintModes, E};
    unsigned int entries = 0;
    int rc = m_doc.GetEntryCount(dir, &entries, nullptr);
    if (rc != 0) return rc;
    if (entries < 1) return TDFF_ERR_PARAM;
    int passed = 0;
    for (unsigned int i = 0; i < entries; ++i) {
      int tag = 0;
      if (m_doc.EnumTag(dir, static_cast<int>(i), &tag, nullptr, nullptr, nullptr) != 0) return TDFF_ERR_PARAM;
      if (tag < 0) return TDFF_ERR_UNKNOWN;
      *pm = tag;
      const int mp[] = {pmi::kPrintModeArea, pmi::kPrintModes, tag, pmi::kCountryMask, E};
      int32_t mask = 0;
      // One common bit is enough to pass. A print mode whose mask cannot be read as a single
      // integer counts as valid for each country.
      const bool passes = ReadInt(mp, nullptr, &mask) != 0 || (static_cast<uint32_t>(mask) & m_country) != 0;
      if (!passes) continue;
      if (passed == n) return 0;
      ++passed;
    }
    return TDFF_ERR_PARAM;
  });
}

int CPmIndexTdff::EnumPublicPmItem(int* buffer, unsigned int capacity, unsigned int* count) {
  if (count == nullptr) return TDFF_ERR_PARAM;
  const int p[] = {pmi::kPrintModeArea, pmi::kPublicItems, E};
  return TdffGuard([&] { return ReadIntList(p, nullptr, buffer, capacity, count); });
}

int CPmIndexTdff::EnumPmItem(int* buffer, unsigned int capacity, unsigned int* count) {
  if (count == nullptr) return TDFF_ERR_PARAM;
  const int p[] = {pmi::kPrintModeArea, pmi::kAllItems, E};
  return TdffGuard([&] { return ReadIntList(p, nullptr, buffer, capacity, count); });
}

int CPmIndexTdff::EnumMcItemforAddMedia(int* buffer, unsigned int capacity, unsigned int* count) {
  if (count == nullptr) return TDFF_ERR_PARAM;
  const int p[] = {pmi::kPrintModeArea, pmi::kAddMediaItems, E};
  return TdffGuard([&] { return ReadIntList(p, nullptr, buffer, capacity, count); });
}

// Resolves a print mode and the ht, mc and ir sets it refers to, and keeps the four entry points
// for later item lookups. Asking again for the same print mode costs nothing; asking for another
// replaces all four.
int CPmIndexTdff::GetPmItemEntryPoint(int pm) {
  if (pm == m_cachePm && m_cachePm >= 0) return 0;
  // Nothing of the previous print mode survives: a print mode without a set
  // must not search the set of the one looked up before it.
  m_cachePm = -1;
  m_cacheHt = m_cacheMc = m_cacheIr = 0;
  m_pmPoint = m_htPoint = m_mcPoint = m_irPoint = ENTRY_POINT{};
  const int p[] = {pmi::kPrintModeArea, pmi::kPrintModes, pm, E};
  int rc = m_doc.GetEntryPoint(p, &m_pmPoint);
  if (rc != 0) return rc;
  // One row for each set: how to get its number from the print mode, which directory holds it, and
  // where number and entry point are stored.
  struct SetRef {
    int (CPmIndexTdff::*get)(int, int*);
    int dir;
    int32_t* number;
    ENTRY_POINT* point;
  } const sets[] = {{&CPmIndexTdff::GetHtIndex, pmi::kHtSets, &m_cacheHt, &m_htPoint},
                    {&CPmIndexTdff::GetMcIndex, pmi::kMcSets, &m_cacheMc, &m_mcPoint},
                    {&CPmIndexTdff::GetIrIndex, pmi::kIrSets, &m_cacheIr, &m_irPoint}};
  for (const SetRef& s : sets) {
    int number = 0;
    // These getters call GetIndexSub while m_cachePm is still -1, so they read by full path and do
    // not depend on the cache being built here. A print mode that lacks one of the three numbers
    // fails the whole lookup.
    if ((rc = (this->*s.get)(pm, &number)) != 0) return rc;
    // A number of 0 or below means that no set is assigned. The point then stays empty, and
    // GetPmItemInfo recognises this by its null directory.
    if (number > 0) {
      const int sp[] = {pmi::kPrintModeArea, s.dir, number, E};
      if ((rc = m_doc.GetEntryPoint(sp, s.point)) != 0) return rc;
      *s.number = number;
    }
  }
  // Set last, so that a failure part way is not remembered as a usable cache and the next call
  // starts over.
  m_cachePm = pm;
  return 0;
}

// Looks for the tag in the print mode itself, then in its ht set, then in its mc set, and the
// first one that has it wins. An entry in the print mode therefore overrides one of the same tag
// in a set. The ir set is not searched.
int CPmIndexTdff::GetPmItemInfo(int pm, int tag, unsigned int* type, unsigned int* count, void* buffer,
                                unsigned int capacity) {
  if (type == nullptr || count == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    int rc = GetPmItemEntryPoint(pm);
    if (rc != 0) return rc;
    const int p[] = {tag, E};
    for (ENTRY_POINT* point : {&m_pmPoint, &m_htPoint, &m_mcPoint}) {
      if (point->directory == nullptr) continue;
      rc = m_doc.GetValue(p, type, count, buffer, capacity, point);
      // Only "not present" moves on to the next place. A short buffer or a damaged value is the
      // answer for this tag and must not be hidden by a value from a later set.
      if (rc != static_cast<int>(TDFF_ERR_NOTSUPPORT)) return rc;
    }
    return TDFF_ERR_NOTSUPPORT;
  });
}

// head must hold exactly two path elements, the area and the set directory; the set number and tag
// are added behind them.
int CPmIndexTdff::ItemRead(const int* head, int set, int tag, unsigned int* type, unsigned int* count, void* buffer,
                           unsigned int capacity) {
  if (type == nullptr || count == nullptr) return TDFF_ERR_PARAM;
  const int p[] = {head[0], head[1], set, tag, E};
  return TdffGuard([&] { return m_doc.GetValue(p, type, count, buffer, capacity, nullptr); });
}

int CPmIndexTdff::GetHtItemInfo(int ht, int tag, unsigned int* type, unsigned int* count, void* buffer,
                                unsigned int capacity) {
  const int head[] = {pmi::kPrintModeArea, pmi::kHtSets};
  return ItemRead(head, ht, tag, type, count, buffer, capacity);
}

int CPmIndexTdff::GetMcItemInfo(int mc, int tag, unsigned int* type, unsigned int* count, void* buffer,
                                unsigned int capacity) {
  const int head[] = {pmi::kPrintModeArea, pmi::kMcSets};
  return ItemRead(head, mc, tag, type, count, buffer, capacity);
}

// Uses the short path from m_pmPoint if this print mode is cached, and the full path from the root
// otherwise. The second way is also what lets GetPmItemEntryPoint call this before its cache is
// valid.
int CPmIndexTdff::GetIndexSub(int pm, int tag, int* number) {
  if (number == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    if (pm == m_cachePm && m_cachePm >= 0) {
      const int p[] = {tag, E};
      return ReadInt(p, &m_pmPoint, number);
    }
    const int p[] = {pmi::kPrintModeArea, pmi::kPrintModes, pm, tag, E};
    return ReadInt(p, nullptr, number);
  });
}

int CPmIndexTdff::GetHtIndex(int pm, int* number) { return GetIndexSub(pm, pmi::kHtIndex, number); }
int CPmIndexTdff::GetIrIndex(int pm, int* number) { return GetIndexSub(pm, pmi::kIrIndex, number); }
int CPmIndexTdff::GetMcIndex(int pm, int* number) { return GetIndexSub(pm, pmi::kMcIndex, number); }

// Intents belong to the ht set and not to the print mode, so the set number is fetched first. A
// print mode without a set reports the same code as a missing entry.
int CPmIndexTdff::GetSupportIntent(int pm, int* intents, unsigned int capacity, unsigned int* count) {
  if (count == nullptr) return TDFF_ERR_PARAM;
  int ht = 0;
  int rc = GetHtIndex(pm, &ht);
  if (rc != 0) return rc;
  if (ht <= 0) return TDFF_ERR_NOTSUPPORT;
  const int p[] = {pmi::kPrintModeArea, pmi::kHtSets, ht, pmi::kIntentItem, E};
  return TdffGuard([&] { return ReadIntList(p, nullptr, intents, capacity, count); });
}

// Picks a unit by threshold. Below the ir set, entry a holds pairs of lower bound and unit, and
// the first pair whose bound does not exceed b decides. With the pairs (600, 3), (300, 2), (0, 1)
// and b = 400, the first is passed over and the second gives unit 2. The pairs must therefore be
// stored with falling bounds.
int CPmIndexTdff::GetUnitNo(int pm, unsigned int a, unsigned int b, unsigned int* unit) {
  if (unit == nullptr) return TDFF_ERR_PARAM;
  int ir = 0;
  int rc = GetIrIndex(pm, &ir);
  if (rc != 0) return rc;
  if (ir <= 0) return TDFF_ERR_NOTSUPPORT;
  return TdffGuard([&]() -> int {
    const int dir[] = {pmi::kPrintModeArea, pmi::kIrSets, ir, static_cast<int>(a), E};
    unsigned int entries = 0;
    int r = m_doc.GetEntryCount(dir, &entries, nullptr);
    if (r != 0) return r;
    // Pairs are addressed by tags counted from 1. The second condition keeps the tag within the
    // range of a positive int.
    for (unsigned int i = 1; i <= entries && i <= 0x7FFFFFFFu; ++i) {
      const int p[] = {pmi::kPrintModeArea, pmi::kIrSets, ir, static_cast<int>(a), static_cast<int>(i), E};
      std::vector<int32_t> pair;
      r = ReadInts(p, nullptr, &pair);
      // An unreadable pair does not end the search, but its code is kept in r and becomes the
      // result if it belongs to the last pair tried. Without a match *unit is not written.
      if (r != 0) continue;
      if (pair.size() != 2) {
        r = TDFF_ERR_FILE;
        continue;
      }
      // The bound is compared as unsigned, like b, so a stored negative value acts as a very large
      // bound.
      if (static_cast<uint32_t>(pair[0]) <= b) {
        *unit = static_cast<unsigned int>(pair[1]);
        return 0;
      }
    }
    return r;
  });
}

int CPmIndexTdff::GetMWPrintColorType(int pm, int tag, int* value) {
  if (value == nullptr) return TDFF_ERR_PARAM;
  const int p[] = {pmi::kPrintModeArea, pmi::kPrintModes, pm, tag, E};
  return TdffGuard([&] { return ReadInt(p, nullptr, value); });
}

// ---------------------------------------------------------------- convert tables

int CPmIndexTdff::GetConvertTableNum(unsigned int* n) {
  if (n == nullptr) return TDFF_ERR_PARAM;
  const int p[] = {pmi::kConvertTables, E};
  return TdffGuard([&] { return m_doc.GetEntryCount(p, n, nullptr); });
}

int CPmIndexTdff::GetConvertTableTag(int index, int* tag) {
  if (tag == nullptr) return TDFF_ERR_PARAM;
  const int p[] = {pmi::kConvertTables, E};
  return TdffGuard([&] { return m_doc.EnumTag(p, index, tag, nullptr, nullptr, nullptr); });
}

// Takes the tag of a table as returned by GetConvertTableTag, not its position.
int CPmIndexTdff::GetConvertInfoNum(int table_tag, unsigned int* n) {
  if (n == nullptr) return TDFF_ERR_PARAM;
  const int p[] = {pmi::kConvertTables, table_tag, E};
  return TdffGuard([&] { return m_doc.GetEntryCount(p, n, nullptr); });
}

int CPmIndexTdff::GetConvertInfoTag(int table_tag, int index, int* tag) {
  if (tag == nullptr) return TDFF_ERR_PARAM;
  const int p[] = {pmi::kConvertTables, table_tag, E};
  return TdffGuard([&] { return m_doc.EnumTag(p, index, tag, nullptr, nullptr, nullptr); });
}

// Unlike the calls above, both arguments are positions. They are first translated to tags, then
// one entry point is resolved and all conditions and targets are read relative to it.
int CPmIndexTdff::GetConvertInfo(int table_index, int info_index, CONVERTTABLE_INFO* info) {
  if (info == nullptr) return TDFF_ERR_PARAM;
  // Cleared before any read, so results of an earlier call cannot mix with these. After an error
  // the lists may hold the elements read up to that point.
  info->conditions.clear();
  info->targets.clear();
  return TdffGuard([&]() -> int {
    int table = 0, tag = 0;
    int rc = GetConvertTableTag(table_index, &table);
    if (rc != 0) return rc;
    if ((rc = GetConvertInfoTag(table, info_index, &tag)) != 0) return rc;
    ENTRY_POINT point;
    const int p[] = {pmi::kConvertTables, table, tag, E};
    if ((rc = m_doc.GetEntryPoint(p, &point)) != 0) return rc;
    // Conditions and targets have the same layout, so one loop reads both: each sub-entry's tag
    // becomes the element's id and its integers the values.
    for (auto [sub, out] : {std::pair{pmi::kConditions, &info->conditions}, std::pair{pmi::kTargets, &info->targets}}) {
      const int dir[] = {sub, E};
      unsigned int n = 0;
      if ((rc = m_doc.GetEntryCount(dir, &n, &point)) != 0) return rc;
      for (unsigned int k = 0; k < n; ++k) {
        CONVERT_ELEMENT element;
        if ((rc = m_doc.EnumTag(dir, static_cast<int>(k), &element.id, nullptr, nullptr, &point)) != 0) return rc;
        const int ep[] = {sub, element.id, E};
        if ((rc = ReadInts(ep, &point, &element.values)) != 0) return rc;
        out->push_back(std::move(element));
      }
    }
    return 0;
  });
}

// ---------------------------------------------------------------- definitions

int CPmIndexTdff::GetPidEntryPoint(int id, ENTRY_POINT* point) {
  // Only successful lookups are remembered, so an id that is missing now is looked up again next
  // time and is found once it has been added.
  for (const ENTRY_POINT_ITEM& item : m_pidPoints) {
    if (item.key == id) {
      *point = item.point;
      return 0;
    }
  }
  const int p[] = {pmi::kParamInfo, pmi::kParams, id, E};
  const int rc = m_doc.GetEntryPoint(p, point);
  if (rc == 0) m_pidPoints.push_back({id, 0, *point});
  return rc;
}

// The same id can be customised differently for each print mode, so the cache key needs both
// numbers.
int CPmIndexTdff::GetCustomEntryPoint(int pm, int id, ENTRY_POINT* point) {
  for (const ENTRY_POINT_ITEM& item : m_customPoints) {
    if (item.key == pm && item.key2 == id) {
      *point = item.point;
      return 0;
    }
  }
  const int p[] = {pmi::kParamInfo, pmi::kCustomParams, pm, id, E};
  const int rc = m_doc.GetEntryPoint(p, point);
  if (rc == 0) m_customPoints.push_back({pm, id, *point});
  return rc;
}

// Common checks after reading either kind of definition. Range lists must be even in length
// because they hold min and max in turn, and overlong names are cut rather than refused.
int CPmIndexTdff::CheckParts(DefParts& d, bool with_kind) {
  if (d.ranges.size() % 2 != 0 || d.count_ranges.size() % 2 != 0) return TDFF_ERR_FILE;
  if (d.name.size() > pmi::kMaxNameLength) d.name.resize(pmi::kMaxNameLength);
  if (d.has_default) {
    if (!IsDefaultType(d.default_type)) return TDFF_ERR_FILE;
    // Only a full definition carries a kind to compare with. Kind 2 needs 4-byte elements, so a
    // UINT8 default is refused there, whereas a custom definition, read without a kind, passes
    // with any type IsDefaultType allows.
    const unsigned int need = with_kind ? DefaultElementSize(d.type) : 0;
    if (need != 0 && TdffTypeSize(d.default_type) != need) return TDFF_ERR_FILE;
  }
  return 0;
}

// Collects a full definition from its entries. Kind, access, value check, name and default must
// exist; the count check and the public identifier have fallbacks. The kind has to be read early
// because the count check fallback depends on it.
int CPmIndexTdff::ReadParamParts(int id, DefParts* d) {
  ENTRY_POINT point;
  int rc = GetPidEntryPoint(id, &point);
  if (rc != 0) return rc;
  d->id = id;
  const int kind[] = {pmi::kDefKind, E}, access[] = {pmi::kDefAccess, E};
  if ((rc = ReadInt(kind, &point, &d->type)) != 0) return rc;
  if ((rc = ReadInt(access, &point, &d->access)) != 0) return rc;
  // Value check: all three entries are required.
  const int ck[] = {pmi::kDefCheckKind, E}, rg[] = {pmi::kDefRanges, E}, al[] = {pmi::kDefAllowed, E};
  if ((rc = ReadInt(ck, &point, &d->check_kind)) != 0) return rc;
  if ((rc = ReadInts(rg, &point, &d->ranges)) != 0) return rc;
  if (d->ranges.size() % 2 != 0) return TDFF_ERR_FILE;
  if ((rc = ReadInts(al, &point, &d->allowed)) != 0) return rc;
  d->has_check = true;
  // Count check: absent as a whole means none.
  const int cck[] = {pmi::kDefCountCheckKind, E}, crg[] = {pmi::kDefCountRanges, E},
            emp[] = {pmi::kDefEmptyAllowed, E};
  rc = ReadInt(cck, &point, &d->count_check_kind);
  if (rc == 0) rc = ReadInts(crg, &point, &d->count_ranges);
  if (rc == 0 && d->count_ranges.size() % 2 != 0) return TDFF_ERR_FILE;
  if (rc == 0) rc = ReadInt(emp, &point, &d->empty_allowed);
  // The three entries count as one group. If any of them is missing, values already read from the
  // others are reset too, so a partial group never takes effect.
  if (rc == static_cast<int>(TDFF_ERR_NOTSUPPORT)) {
    d->count_check_kind = 0;
    d->count_ranges.clear();
    // Without a stored rule the sign of the kind decides: negative kinds may be empty, the others
    // may not.
    d->empty_allowed = d->type < 0 ? 1 : 0;
  } else if (rc != 0) {
    return rc;
  } else {
    d->has_count_check = true;
  }
  // Name (required).
  const int nm[] = {pmi::kDefName, E};
  unsigned int type = 0, count = 0;
  std::vector<uint8_t> bytes;
  if ((rc = ReadBytes(nm, &point, &type, &bytes, &count)) != 0) return rc;
  if (count != 0 && TdffTypeSize(type) != 1) return TDFF_ERR_FILE;
  if (bytes.empty()) {
    d->name.clear();  // an empty name entry has no buffer to measure
  } else {
    // The stored name need not end in a zero byte, so the length search is bounded by the bytes
    // actually read. Anything after a first zero byte is dropped.
    d->name.assign(reinterpret_cast<const char*>(bytes.data()),
                   strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  d->has_name = true;
  // Default (required; count 0 gives no bytes).
  const int df[] = {pmi::kDefDefault, E};
  if ((rc = ReadBytes(df, &point, &d->default_type, &d->default_bytes, &d->default_count)) != 0) return rc;
  d->has_default = d->default_count != 0;
  // Public identifier (optional).
  const int pub[] = {pmi::kDefPublicId, E};
  rc = ReadInt(pub, &point, &d->public_id);
  if (rc == static_cast<int>(TDFF_ERR_NOTSUPPORT)) d->public_id = pmi::kOldPublicId;
  else if (rc != 0) return rc;
  return CheckParts(*d, true);
}

// Collects what a print mode overrides for a parameter. Here both check groups and the default are
// optional, and the flags in DefParts record which ones were found.
int CPmIndexTdff::ReadCustomParts(int pm, int id, DefParts* d) {
  ENTRY_POINT point;
  int rc = GetCustomEntryPoint(pm, id, &point);
  if (rc != 0) return rc;
  d->id = id;
  const int ck[] = {pmi::kDefCheckKind, E}, rg[] = {pmi::kDefRanges, E}, al[] = {pmi::kDefAllowed, E};
  rc = ReadInt(ck, &point, &d->check_kind);
  if (rc == 0) rc = ReadInts(rg, &point, &d->ranges);
  if (rc == 0) rc = ReadInts(al, &point, &d->allowed);
  // Only a missing entry turns the group off. Any other error is passed on, so damage is not
  // mistaken for an absent override.
  if (rc == static_cast<int>(TDFF_ERR_NOTSUPPORT)) {
    d->check_kind = 0;
    d->ranges.clear();
    d->allowed.clear();
  } else if (rc != 0) {
    return rc;
  } else {
    d->has_check = true;
  }
  const int cck[] = {pmi::kDefCountCheckKind, E}, crg[] = {pmi::kDefCountRanges, E},
            emp[] = {pmi::kDefEmptyAllowed, E};
  rc = ReadInt(cck, &point, &d->count_check_kind);
  if (rc == 0) rc = ReadInts(crg, &point, &d->count_ranges);
  if (rc == 0) rc = ReadInt(emp, &point, &d->empty_allowed);
  if (rc == static_cast<int>(TDFF_ERR_NOTSUPPORT)) {
    d->count_check_kind = 0;
    d->count_ranges.clear();
    // No kind is read for a custom definition, so the sign rule of ReadParamParts cannot be
    // applied here.
    d->empty_allowed = 0;
  } else if (rc != 0) {
    return rc;
  } else {
    d->has_count_check = true;
  }
  const int df[] = {pmi::kDefDefault, E};
  // Any failure to read the default counts as having none. The failed read may have left a count
  // or bytes behind, so both are reset below.
  if (ReadBytes(df, &point, &d->default_type, &d->default_bytes, &d->default_count) == 0) {
    d->has_default = true;
  } else {
    d->default_bytes.clear();
    d->default_count = 0;
  }
  return CheckParts(*d, false);
}

// Bytes needed behind a record for its lists, default and name. Two ranges take 16, three allowed
// values 12, a one-byte default 4 and a four-letter name with its terminator 8, which makes 40.
// This sum must cover the same blocks that FillParam and FillCustom place, so a new block has to
// be added in both.
unsigned int CPmIndexTdff::AreaSize(const DefParts& d, bool with_name) {
  size_t n = Pad4(d.ranges.size() * 4) + Pad4(d.allowed.size() * 4) + Pad4(d.count_ranges.size() * 4) +
             Pad4(d.default_bytes.size());
  if (with_name && d.has_name) n += Pad4(d.name.size() + 1);
  return static_cast<unsigned int>(n);
}

// Fills the record and copies its lists to the cursor, so its pointers refer to the caller's area
// and not to d, which is gone after the call. Empty lists become null pointers with a count of 0.
void CPmIndexTdff::FillParam(const DefParts& d, PARAMID_INFO* info, unsigned char** cursor) {
  *info = PARAMID_INFO{};
  info->id = static_cast<uint32_t>(d.id);
  info->public_id = d.public_id;
  info->type = d.type;
  info->access = d.access;
  info->check_kind = d.check_kind;
  // The list holds min and max in turn, which is viewed as an array of RANGE_INFO; hence the count
  // is half the number of integers.
  info->ranges = Place<RANGE_INFO>(cursor, d.ranges.data(), d.ranges.size() * 4);
  info->range_count = static_cast<uint32_t>(d.ranges.size() / 2);
  info->allowed = Place<int32_t>(cursor, d.allowed.data(), d.allowed.size() * 4);
  info->allowed_count = static_cast<uint32_t>(d.allowed.size());
  info->count_check_kind = d.count_check_kind;
  info->count_ranges = Place<RANGE_INFO>(cursor, d.count_ranges.data(), d.count_ranges.size() * 4);
  info->count_range_count = static_cast<uint32_t>(d.count_ranges.size() / 2);
  info->empty_allowed = d.empty_allowed;
  // The terminator is counted, so even an empty name takes room and gives a valid empty string.
  // The pointer is null only if no name was read.
  if (d.has_name) info->name = Place<char>(cursor, d.name.c_str(), d.name.size() + 1);
  info->default_value = Place<uint8_t>(cursor, d.default_bytes.data(), d.default_bytes.size());
  info->default_count = info->default_value != nullptr ? d.default_count : 0;
  info->default_bytes = static_cast<uint32_t>(d.default_bytes.size());
}

void CPmIndexTdff::FillCustom(const DefParts& d, CUSTOM_PARAMID_INFO* info, unsigned char** cursor) {
  *info = CUSTOM_PARAMID_INFO{};
  info->id = static_cast<uint32_t>(d.id);
  // The flag lets a caller tell a check of kind 0 that was stored from a group that is absent and
  // was merely reset to 0.
  info->has_check = d.has_check ? 1 : 0;
  info->check_kind = d.check_kind;
  info->ranges = Place<RANGE_INFO>(cursor, d.ranges.data(), d.ranges.size() * 4);
  info->range_count = static_cast<uint32_t>(d.ranges.size() / 2);
  info->allowed = Place<int32_t>(cursor, d.allowed.data(), d.allowed.size() * 4);
  info->allowed_count = static_cast<uint32_t>(d.allowed.size());
  info->has_count_check = d.has_count_check ? 1 : 0;
  info->count_check_kind = d.count_check_kind;
  info->count_ranges = Place<RANGE_INFO>(cursor, d.count_ranges.data(), d.count_ranges.size() * 4);
  info->count_range_count = static_cast<uint32_t>(d.count_ranges.size() / 2);
  info->empty_allowed = d.empty_allowed;
  info->default_value = Place<uint8_t>(cursor, d.default_bytes.data(), d.default_bytes.size());
  info->default_count = info->default_value != nullptr ? d.default_count : 0;
  // ReadCustomParts also sets its flag for a default entry of count 0. Such an entry has no bytes
  // to point at, so the record reports it as no default.
  info->has_default = d.has_default && info->default_value != nullptr ? 1 : 0;
  info->default_bytes = static_cast<uint32_t>(d.default_bytes.size());
}

int CPmIndexTdff::GetParamIDInfo(int id, PARAMID_INFO* info, unsigned int* size) {
  return GetParamIDInfo(id, info, size, nullptr);
}

int CPmIndexTdff::GetCustomParamIDInfo(int pm, int id, CUSTOM_PARAMID_INFO* info, unsigned int* size) {
  return GetCustomParamIDInfo(pm, id, info, size, nullptr);
}

// size is required while info may be null, which is how EnumDefinitions asks for the size alone.
// Each call reads the definition from the document again.
int CPmIndexTdff::GetParamIDInfo(int id, PARAMID_INFO* info, unsigned int* size, unsigned char** area) {
  if (size == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    DefParts d;
    const int rc = ReadParamParts(id, &d);
    return rc != 0 ? rc : LayOut(d, true, info, size, area, &FillParam);
  });
}

int CPmIndexTdff::GetCustomParamIDInfo(int pm, int id, CUSTOM_PARAMID_INFO* info, unsigned int* size,
                                       unsigned char** area) {
  if (size == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    DefParts d;
    const int rc = ReadCustomParts(pm, id, &d);
    return rc != 0 ? rc : LayOut(d, false, info, size, area, &FillCustom);
  });
}

namespace {
// Enumerates the entry tags of a directory with the size-query convention.
int EnumTags(CTdffData& doc, const int* dir, int* ids, unsigned int capacity, unsigned int* count) {
  // *count is set before the buffer is examined, so the caller learns the size from a refused
  // call. A null buffer is refused even for an empty directory, with *count at 0.
  int rc = doc.GetEntryCount(dir, count, nullptr);
  if (rc != 0) return rc;
  if (ids == nullptr || capacity < *count) return TDFF_ERR_INSUFFICENT_BUFFER;
  for (unsigned int i = 0; i < *count; ++i) {
    if ((rc = doc.EnumTag(dir, static_cast<int>(i), &ids[i], nullptr, nullptr, nullptr)) != 0) return rc;
  }
  return 0;
}
}  // namespace

int CPmIndexTdff::EnumParamID(int* ids, unsigned int capacity, unsigned int* count) {
  if (count == nullptr) return TDFF_ERR_PARAM;
  const int dir[] = {pmi::kParamInfo, pmi::kParams, E};
  return TdffGuard([&] { return EnumTags(m_doc, dir, ids, capacity, count); });
}

int CPmIndexTdff::EnumCustomParamID(int pm, int* ids, unsigned int capacity, unsigned int* count) {
  if (count == nullptr) return TDFF_ERR_PARAM;
  const int dir[] = {pmi::kParamInfo, pmi::kCustomParams, pm, E};
  return TdffGuard([&] { return EnumTags(m_doc, dir, ids, capacity, count); });
}

namespace {
// Shared body of both strict enumerations: identifiers, sizes, records.
template <class Info, class EnumIds, class GetOne>
int EnumDefinitions(Info* infos, unsigned int* num, unsigned int* size, uint64_t limit, EnumIds&& enum_ids,
                    GetOne&& get_one) {
  if (num == nullptr || size == nullptr) return TDFF_ERR_PARAM;
  unsigned int n = 0;
  int rc = enum_ids(nullptr, 0u, &n);
  if (rc != static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER)) {
    if (rc == 0) {
      *num = 0;
      *size = 0;
    }
    return rc;
  }
  // EnumTags answers a size query on an empty directory with the short-buffer code and a count of
  // 0, so the empty case has to be caught here.
  if (n == 0) {
    *num = 0;
    *size = 0;
    return 0;
  }
  // Every entry of a directory takes 16 bytes of the file.
  if (uint64_t{n} * 16 > limit) return TDFF_ERR_FILE;
  std::vector<int> ids(n);
  if ((rc = enum_ids(ids.data(), n, &n)) != 0) return rc;
  *num = n;
  uint64_t total = 0;
  std::vector<unsigned int> sizes(n);
  for (unsigned int i = 0; i < n; ++i) {
    unsigned int one = 0;
    // First pass: each definition is asked for its size only, and the short-buffer code is the
    // expected answer.
    rc = get_one(ids[i], static_cast<Info*>(nullptr), &one, static_cast<unsigned char**>(nullptr));
    if (rc != static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER)) {
      *size = static_cast<unsigned int>(std::min<uint64_t>(total, UINT32_MAX));
      return rc;
    }
    // A short buffer met inside the definition's own reads is no size
    // answer: the file disagrees with itself.
    if (one < sizeof(Info)) return TDFF_ERR_FILE;
    sizes[i] = one;
    total += one;
    if (total > UINT32_MAX) return TDFF_ERR_FILE;
  }
  // Saved before *size is overwritten with the need, since the comparison below is against what
  // the caller offered.
  const unsigned int given = *size;
  *size = static_cast<unsigned int>(total);
  if (infos == nullptr || given < total) return TDFF_ERR_INSUFFICENT_BUFFER;
  // The n records come first as a plain array and their variable data follows in one run. For two
  // records whose data take 40 and 24 bytes, the second block starts 40 bytes behind the end of
  // the array. The cursor is shared, so each call continues where the previous one stopped.
  unsigned char* cursor = reinterpret_cast<unsigned char*>(infos + n);
  for (unsigned int i = 0; i < n; ++i) {
    // Each record gets the room it was sized with, never more.
    unsigned int one = sizes[i];
    if ((rc = get_one(ids[i], &infos[i], &one, &cursor)) != 0) return rc;
    // The definition is read a second time here. If its size differs from the first pass, the
    // layout computed from it no longer holds.
    if (one != sizes[i]) return TDFF_ERR_FILE;
  }
  return 0;
}
}  // namespace

int CPmIndexTdff::EnumParamIDInfo(PARAMID_INFO* infos, unsigned int* num, unsigned int* size) {
  return TdffGuard([&] {
    // Outside mode 1 the image size bounds the number of entries that EnumDefinitions believes
    // before it allocates.
    return EnumDefinitions(
        infos, num, size, m_doc.GetMode() == 1 ? UINT32_MAX : m_imageSize,
        [&](int* ids, unsigned int cap, unsigned int* count) { return EnumParamID(ids, cap, count); },
        [&](int id, PARAMID_INFO* info, unsigned int* sz, unsigned char** area) {
          return GetParamIDInfo(id, info, sz, area);
        });
  });
}

int CPmIndexTdff::EnumCustomParamIDInfo(int pm, CUSTOM_PARAMID_INFO* infos, unsigned int* num, unsigned int* size) {
  return TdffGuard([&] {
    return EnumDefinitions(
        infos, num, size, m_doc.GetMode() == 1 ? UINT32_MAX : m_imageSize,
        [&](int* ids, unsigned int cap, unsigned int* count) { return EnumCustomParamID(pm, ids, cap, count); },
        [&](int id, CUSTOM_PARAMID_INFO* info, unsigned int* sz, unsigned char** area) {
          return GetCustomParamIDInfo(pm, id, info, sz, area);
        });
  });
}

namespace {
// Turns range records into the stored form, so {1, 5} and {10, 20} become 1, 5, 10, 20. A null
// pointer gives an empty list whatever the count says.
std::vector<int32_t> FlattenRanges(const RANGE_INFO* ranges, uint32_t count) {
  std::vector<int32_t> v;
  if (ranges == nullptr) return v;
  for (uint32_t i = 0; i < count; ++i) {
    v.push_back(ranges[i].min);
    v.push_back(ranges[i].max);
  }
  return v;
}

// Writes one integer list at head plus tag. The head is copied because the tag and the end mark
// are appended to it, and callers reuse it for the next entry.
int SetInts(CTdffData& doc, const std::vector<int>& head, int tag, const std::vector<int32_t>& values) {
  std::vector<int> p = head;
  p.push_back(tag);
  p.push_back(E);
  // Empty lists are written as entries of count 0 (a null source would write nothing).
  static const int32_t kNone = 0;
  return doc.SetValue(p.data(), TDFF_TYPE_SINT32, static_cast<unsigned int>(values.size()),
                      values.empty() ? &kNone : values.data());
}

int SetDefault(CTdffData& doc, const std::vector<int>& head, unsigned int type, uint32_t count, const void* data) {
  std::vector<int> p = head;
  p.push_back(pmi::kDefDefault);
  p.push_back(E);
  static const int32_t kNone = 0;
  // Without data an entry of count 0 is written regardless of the count passed in. The entry
  // itself must exist, as ReadParamParts requires one even when there is no default.
  return doc.SetValue(p.data(), type, data != nullptr ? count : 0, data != nullptr ? data : &kNone);
}

// Value check, count check: the groups both definition kinds write alike.
int SetChecks(CTdffData& doc, const std::vector<int>& head, bool check, int32_t check_kind, const RANGE_INFO* ranges,
              uint32_t range_count, const int32_t* allowed, uint32_t allowed_count, bool count_check,
              int32_t count_check_kind, const RANGE_INFO* count_ranges, uint32_t count_range_count,
              int32_t empty_allowed) {
  int rc = 0;
  // A group is written with all three entries, even if its lists are empty, because the readers
  // treat a group with a missing entry as absent or as an error.
  if (check) {
    if ((rc = SetInts(doc, head, pmi::kDefCheckKind, {check_kind})) != 0) return rc;
    if ((rc = SetInts(doc, head, pmi::kDefRanges, FlattenRanges(ranges, range_count))) != 0) return rc;
    // A null pointer is paired with a length of 0, so the count is ignored when there is no list.
    std::vector<int32_t> al(allowed, allowed + (allowed != nullptr ? allowed_count : 0));
    if ((rc = SetInts(doc, head, pmi::kDefAllowed, al)) != 0) return rc;
  }
  if (count_check) {
    if ((rc = SetInts(doc, head, pmi::kDefCountCheckKind, {count_check_kind})) != 0) return rc;
    if ((rc = SetInts(doc, head, pmi::kDefCountRanges, FlattenRanges(count_ranges, count_range_count))) != 0)
      return rc;
    if ((rc = SetInts(doc, head, pmi::kDefEmptyAllowed, {empty_allowed})) != 0) return rc;
  }
  return 0;
}
}  // namespace

// Writes each record to the paths of the id argument; the id inside the record is not used.
// Entries are written one after another, so an error leaves those before it in the document. With
// num 0 nothing is written and the result is 0.
int CPmIndexTdff::SetParamIDInfo(int id, const PARAMID_INFO* infos, unsigned int num, unsigned int default_type) {
  if (infos == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    const std::vector<int> head = {pmi::kParamInfo, pmi::kParams, id};
    for (unsigned int i = 0; i < num; ++i) {
      const PARAMID_INFO& in = infos[i];
      int rc = SetInts(m_doc, head, pmi::kDefKind, {in.type});
      if (rc == 0) rc = SetInts(m_doc, head, pmi::kDefAccess, {in.access});
      if (rc == 0)
        rc = SetChecks(m_doc, head, true, in.check_kind, in.ranges, in.range_count, in.allowed, in.allowed_count,
                       true, in.count_check_kind, in.count_ranges, in.count_range_count, in.empty_allowed);
      if (rc == 0) {
        const char* name = in.name != nullptr ? in.name : "";
        // The search for the end stops at the longest name allowed, so a longer name is cut to the
        // length CheckParts would keep.
        const size_t len = strnlen(name, pmi::kMaxNameLength);
        std::string text(name, len);
        std::vector<int> p = head;
        p.push_back(pmi::kDefName);
        p.push_back(E);
        // The terminator is stored with the text, so a null or empty name becomes a single zero
        // byte and the name entry that ReadParamParts requires exists.
        rc = m_doc.SetValue(p.data(), TDFF_TYPE_STR, static_cast<unsigned int>(len + 1), text.c_str());
      }
      // The record does not say which element type its default has, so the caller supplies it. The
      // type is not checked here; one that IsDefaultType rejects makes the definition fail when it
      // is read.
      if (rc == 0) rc = SetDefault(m_doc, head, default_type, in.default_count, in.default_value);
      if (rc == 0) rc = SetInts(m_doc, head, pmi::kDefPublicId, {in.public_id});
      if (rc != 0) return rc;
    }
    return 0;
  });
}

// Writes only the groups that the record flags as present. A group that is not flagged is left as
// it stands in the document, so clearing a flag does not remove an override stored earlier.
int CPmIndexTdff::SetCustomParamIDInfo(int pm, int id, const CUSTOM_PARAMID_INFO* infos, unsigned int num,
                                       unsigned int default_type) {
  if (infos == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    const std::vector<int> head = {pmi::kParamInfo, pmi::kCustomParams, pm, id};
    for (unsigned int i = 0; i < num; ++i) {
      const CUSTOM_PARAMID_INFO& in = infos[i];
      int rc = SetChecks(m_doc, head, in.has_check != 0, in.check_kind, in.ranges, in.range_count, in.allowed,
                         in.allowed_count, in.has_count_check != 0, in.count_check_kind, in.count_ranges,
                         in.count_range_count, in.empty_allowed);
      // The flag is tested first because a missing default entry is how a custom definition says
      // that it does not override the default.
      if (rc == 0 && in.has_default != 0) rc = SetDefault(m_doc, head, default_type, in.default_count, in.default_value);
      if (rc != 0) return rc;
    }
    return 0;
  });
}
