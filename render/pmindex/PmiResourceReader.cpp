/*
 * Answers queries about print-mode items, parameter definitions and convert tables from entries
 * held in memory, so that a whole directory is read at once instead of tag by tag. The first query
 * of a kind fills its cache, later ones search it, and Clear empties them all. Item and
 * custom-definition caches hold one print mode at a time and are read again when another is asked
 * for. Definitions and convert entries stay raw in the cache: they are decoded and checked on each
 * query, so a malformed one shows up then and not while loading.
 */
#include "render/pmindex/PmiResourceReader.h"

#include <cstring>

// The older container's by-path reads take a path bound: 1 for the path that
// is only the end mark, 10 for the tag paths below an entry point.
#if ZR_TDFFQ3
#define ZR_PMI_BOUND(n) , (n)
#else
// The macro brings its own comma, so a call written as "all ZR_PMI_BOUND(1), list" becomes "all ,
// (1), list" with the bound and "all , list" minus the extra argument without it.
#define ZR_PMI_BOUND(n)
#endif

namespace {
constexpr int E = TDFF_PATH_END;

// Takes exactly one element of either 4-byte integer type and copies its bits, so an unsigned
// 0xFFFFFFFF arrives as -1. On failure *v keeps its earlier value.
int EntryInt(const CEntryData& e, int32_t* v) {
  if (e.GetCount() != 1 || !PmiIsIntType(e.GetType()) || e.GetByteSize() < 4) return TDFF_ERR_FILE;
  std::memcpy(v, e.GetValuePtr(), 4);
  return 0;
}

int EntryInts(const CEntryData& e, std::vector<int32_t>* v) {
  // An empty entry is a valid empty list whatever its type, so this test has to come before the
  // type check.
  if (e.GetCount() == 0) {
    v->clear();
    return 0;
  }
  // The product is taken in 64 bits: a count of 0x40000001 times 4 would wrap to 4 in 32 bits,
  // pass the size test and lead to a huge copy.
  if (!PmiIsIntType(e.GetType()) || e.GetByteSize() < uint64_t{e.GetCount()} * 4) return TDFF_ERR_FILE;
  v->assign(e.GetCount(), 0);
  std::memcpy(v->data(), e.GetValuePtr(), size_t{e.GetCount()} * 4);
  return 0;
}

// Runs to the end on purpose: when a tag occurs twice, the later entry wins. The result points
// into the vector and is good only until that vector changes.
const CEntryData* FindLast(const std::vector<CEntryData>& v, int tag) {
  const CEntryData* found = nullptr;
  for (const CEntryData& e : v)
    if (e.GetTag() == tag) found = &e;
  return found;
}
}  // namespace

CPmiResourceReader::CPmiResourceReader() { CPmiResourceReader::Clear(); }

CPmiResourceReader::~CPmiResourceReader() = default;

void CPmiResourceReader::Clear() {
  CPmIndexTdff::Clear();
  m_params.clear();
  m_customs.clear();
  m_customPm = -1;
  m_conv.clear();
  // -1 marks that no print mode is held. Without this reset LoadPmiInfo would take a repeated pm
  // for a hit and answer from the emptied lists.
  m_entriesPm = m_entriesHt = m_entriesMc = -1;
  m_pmEntries.clear();
  m_htEntries.clear();
  m_mcEntries.clear();
  m_pmList.clear();
  m_pmListBuilt = false;
}

// ---------------------------------------------------------------- print modes

int CPmiResourceReader::BuildPmList() {
  const int dir[] = {pmi::kPrintModeArea, pmi::kPrintModes, E};
  unsigned int entries = 0;
  int rc = m_doc.GetEntryCount(dir, &entries, nullptr);
  if (rc != 0) return rc;
  m_pmListBuilt = true;
  for (unsigned int i = 0; i < entries; ++i) {
    int tag = 0;
    if ((rc = m_doc.EnumTag(dir, static_cast<int>(i), &tag, nullptr, nullptr, nullptr)) != 0) return rc;
    // A path ends at -1, so such a tag placed in mp below would cut the path short.
    if (tag < 0) return TDFF_ERR_UNKNOWN;
    const int mp[] = {pmi::kPrintModeArea, pmi::kPrintModes, tag, pmi::kCountryMask, E};
    int32_t mask = 0;
    // A print mode whose country mask cannot be read is kept; otherwise it needs a bit in common
    // with the selected mask. With m_country 0x4, a mask of 0x6 stays and 0x3 is dropped; a mask
    // of 0 is dropped under every selection.
    if (ReadInt(mp, nullptr, &mask) != 0 || (static_cast<uint32_t>(mask) & m_country) != 0) m_pmList.push_back(tag);
  }
  return 0;
}

// n counts positions in the country-filtered list, not in the directory: if three of five print
// modes pass the filter, n runs from 0 to 2 and 3 gives TDFF_ERR_PARAM.
int CPmiResourceReader::EnumPmIndex(int n, int* pm) {
  if (pm == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    int rc = 0;
    if (!m_pmListBuilt) rc = BuildPmList();
    if (m_pmList.empty()) return rc != 0 ? rc : static_cast<int>(TDFF_ERR_UNKNOWN);
    if (n < 0 || static_cast<size_t>(n) >= m_pmList.size()) return TDFF_ERR_PARAM;
    *pm = m_pmList[static_cast<size_t>(n)];
    return rc;
  });
}

int CPmiResourceReader::LoadPmiInfo(int pm) {
  // The second test keeps a request for pm -1 from matching the "nothing held" mark.
  if (pm == m_entriesPm && m_entriesPm >= 0) return 0;
  int rc = GetPmItemEntryPoint(pm);
  if (rc != 0) return rc;
  if (m_pmPoint.directory == nullptr) return TDFF_ERR_UNKNOWN;
  // The marks are dropped before anything is read and m_entriesPm is set again only at the very
  // end, so a load that fails halfway is never taken for a hit and the next call reads afresh.
  m_entriesPm = m_entriesHt = m_entriesMc = -1;
  m_pmEntries.clear();
  m_htEntries.clear();
  m_mcEntries.clear();
  ++m_pmLoads;
  const int all[] = {E};
  // A path of only the end mark stands for the directory at the entry point itself, so one call
  // fetches all its entries. GetPmItemEntryPoint has to run first, as it sets the points used
  // here.
  if ((rc = m_doc.GetValueAll(all ZR_PMI_BOUND(1), m_pmEntries, &m_pmPoint)) != 0) {
    m_pmEntries.clear();
    return rc;
  }
  // A print mode without a set leaves that level empty: nothing of the print
  // mode read before is searched.
  if (m_htPoint.directory != nullptr) {
    if ((rc = m_doc.GetValueAll(all ZR_PMI_BOUND(1), m_htEntries, &m_htPoint)) != 0) {
      m_pmEntries.clear();
      m_htEntries.clear();
      return rc;
    }
    m_entriesHt = m_cacheHt;
  }
  if (m_mcPoint.directory != nullptr) {
    if ((rc = m_doc.GetValueAll(all ZR_PMI_BOUND(1), m_mcEntries, &m_mcPoint)) != 0) {
      m_pmEntries.clear();
      m_htEntries.clear();
      m_mcEntries.clear();
      return rc;
    }
    m_entriesMc = m_cacheMc;
  }
  m_entriesPm = pm;
  return 0;
}

int CPmiResourceReader::GetPmItemInfo(int pm, int tag, unsigned int* type, unsigned int* count, void* buffer,
                                      unsigned int capacity) {
  if (type == nullptr || count == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    int rc = LoadPmiInfo(pm);
    if (rc != 0) return rc;
    // A tag in the print mode itself hides the same tag in its sets, and the halftone set hides
    // the media set. Ink-reduction sets are not searched.
    const CEntryData* e = FindLast(m_pmEntries, tag);
    if (e == nullptr) e = FindLast(m_htEntries, tag);
    if (e == nullptr) e = FindLast(m_mcEntries, tag);
    if (e == nullptr) return TDFF_ERR_NOTSUPPORT;
    *type = e->GetType();
    *count = e->GetCount();
    // A null buffer is a size query. An entry without elements has nothing left to fetch, so it
    // succeeds at once.
    if (buffer == nullptr) return e->GetCount() == 0 ? 0 : static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER);
    // Capacity counts elements while the copy below counts bytes: for three 4-byte integers the
    // caller passes at least 3 and provides 12 bytes.
    if (capacity < e->GetCount()) return TDFF_ERR_INSUFFICENT_BUFFER;
    if (e->GetByteSize() != 0) std::memcpy(buffer, e->GetValuePtr(), e->GetByteSize());
    return 0;
  });
}

// ---------------------------------------------------------------- definitions

int CPmiResourceReader::ToParts(const ENTRY_INFO& info, bool custom, DefParts* d) {
  *d = DefParts{};
  d->id = info.id;
  d->public_id = pmi::kOldPublicId;
  // Tells a missing count-check entry from one that holds 0; only the missing one triggers the
  // fallback after the loop.
  bool count_check_seen = false;
  for (const CEntryData& e : info.entries) {
    int rc = 0;
    switch (e.GetTag()) {
      // Kind, access, public identifier and name belong to parameter definitions only; in a custom
      // definition these entries are skipped without being checked.
      case pmi::kDefKind: if (!custom) rc = EntryInt(e, &d->type); break;
      case pmi::kDefAccess: if (!custom) rc = EntryInt(e, &d->access); break;
      case pmi::kDefPublicId: if (!custom) rc = EntryInt(e, &d->public_id); break;
      case pmi::kDefCheckKind: rc = EntryInt(e, &d->check_kind); break;
      case pmi::kDefCountCheckKind:
        rc = EntryInt(e, &d->count_check_kind);
        count_check_seen = true;
        break;
      case pmi::kDefEmptyAllowed: rc = EntryInt(e, &d->empty_allowed); break;
      case pmi::kDefRanges: rc = EntryInts(e, &d->ranges); break;
      case pmi::kDefAllowed: rc = EntryInts(e, &d->allowed); break;
      case pmi::kDefCountRanges: rc = EntryInts(e, &d->count_ranges); break;
      case pmi::kDefName:
        if (custom) break;
        if (e.GetCount() != 0 && TdffTypeSize(e.GetType()) != 1) return TDFF_ERR_FILE;
        // An empty name entry carries no value buffer at all.
        if (e.GetValuePtr() != nullptr && e.GetByteSize() != 0) {
          // The length stops at the first zero or at the entry's end, so a name stored without its
          // zero is not read past its bytes. Five bytes holding "Gain" and a zero give four
          // characters.
          d->name.assign(static_cast<const char*>(e.GetValuePtr()),
                         strnlen(static_cast<const char*>(e.GetValuePtr()), e.GetByteSize()));
        } else {
          d->name.clear();
        }
        d->has_name = true;
        break;
      case pmi::kDefDefault:
        // The default is kept as raw bytes with its type, because the kind it must fit may come
        // later in the entry list; CheckParts compares them once everything is gathered.
        d->default_type = e.GetType();
        d->default_count = e.GetCount();
        if (e.GetValuePtr() != nullptr && e.GetByteSize() != 0) {
          d->default_bytes.assign(static_cast<const uint8_t*>(e.GetValuePtr()),
                                  static_cast<const uint8_t*>(e.GetValuePtr()) + e.GetByteSize());
        } else {
          d->default_bytes.clear();
        }
        break;
      default:
        break;
    }
    if (rc != 0) return rc;
  }
  // Without a count-check entry the sign of the kind decides whether an empty value is allowed: -3
  // gives 1, 3 gives 0. This replaces whatever an empty-allowed entry had set.
  if (!custom && !count_check_seen) {
    d->count_check_kind = 0;
    d->empty_allowed = d->type < 0 ? 1 : 0;
  }
  // The flags follow from the kinds, not from the lists: ranges with a check kind of 0 still leave
  // has_check false.
  d->has_check = d->check_kind != 0;
  d->has_count_check = d->count_check_kind != 0;
  d->has_default = d->default_count != 0;
  if (!d->has_default) {
    d->default_bytes.clear();
    d->default_count = 0;
  }
  return CheckParts(*d, !custom);
}

int CPmiResourceReader::LoadDefinitions(bool custom, int pm, std::vector<ENTRY_INFO>* out) {
  // The identifiers first (size query, then the list), then every
  // definition's directory in one read each.
  auto enum_ids = [&](int* ids, unsigned int capacity, unsigned int* count) {
    return custom ? EnumCustomParamID(pm, ids, capacity, count) : EnumParamID(ids, capacity, count);
  };
  unsigned int n = 0;
  int rc = enum_ids(nullptr, 0, &n);
  // A null buffer is expected to give this code along with the count. Any other result is passed
  // on with *out untouched, which both callers have empty at this point.
  if (rc != static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER)) return rc;
  if (n == 0) {
    out->clear();
    return 0;
  }
  // Bounds the count before memory is reserved for it: an image of 1600 bytes may claim up to 100
  // identifiers, and 101 is refused.
  if (uint64_t{n} * 16 > m_imageSize) return TDFF_ERR_FILE;
  std::vector<int> ids(n);
  if ((rc = enum_ids(ids.data(), n, &n)) != 0) return rc;
  ENTRY_POINT point;
  const int params[] = {pmi::kParamInfo, pmi::kParams, E};
  const int customs[] = {pmi::kParamInfo, pmi::kCustomParams, pm, E};
  if ((rc = m_doc.GetEntryPoint(custom ? customs : params, &point)) != 0) return rc;
  std::vector<ENTRY_INFO> cache(n);
  for (unsigned int i = 0; i < n; ++i) {
    cache[i].id = ids[i];
    // Directories are read by position and paired with ids[i], so this relies on the identifier
    // list being in directory order.
    if ((rc = m_doc.GetValueAll(static_cast<int>(i), cache[i].entries, &point)) != 0) return rc;
  }
  *out = std::move(cache);
  return 0;
}

int CPmiResourceReader::LoadParamIDInfo() { return LoadDefinitions(false, 0, &m_params); }

int CPmiResourceReader::LoadCustomParamIDInfo(int pm) {
  // Emptied first so that a failed load cannot leave another print mode's definitions behind under
  // a valid mark.
  m_customs.clear();
  m_customPm = -1;
  const int rc = LoadDefinitions(true, pm, &m_customs);
  if (rc == 0) m_customPm = pm;
  return rc;
}

namespace {
// Sizing and filling of records from a definition cache; one body for
// parameters and custom parameters.
template <class Info, class Fill>
int FillFromCache(const std::vector<CPmiResourceReader::ENTRY_INFO>& cache, bool custom, Info* infos,
                  unsigned int* num, unsigned int* size, bool with_name, Fill&& fill,
                  int (*to_parts)(const CPmiResourceReader::ENTRY_INFO&, bool, CPmIndexTdff::DefParts*)) {
  // Every definition is decoded before any output is written, so one malformed definition fails
  // the whole enumeration and leaves *num, *size and the records as they were.
  std::vector<CPmIndexTdff::DefParts> parts(cache.size());
  uint64_t need = uint64_t{sizeof(Info)} * cache.size();
  for (size_t i = 0; i < cache.size(); ++i) {
    const int rc = to_parts(cache[i], custom, &parts[i]);
    if (rc != 0) return rc;
    need += CPmIndexTdff::AreaSize(parts[i], with_name);
  }
  if (need > UINT32_MAX) return TDFF_ERR_FILE;
  *num = static_cast<unsigned int>(cache.size());
  const unsigned int given = *size;
  *size = static_cast<unsigned int>(need);
  // Count and size are already reported here, so the caller can allocate and call again. A null
  // record pointer gets this code even when the cache is empty and the size is 0.
  if (infos == nullptr || given < need) return TDFF_ERR_INSUFFICENT_BUFFER;
  // The areas start behind the last record and fill moves the cursor on: with two records whose
  // areas take 12 and 8 bytes, the second area begins 12 bytes after the first.
  unsigned char* cursor = reinterpret_cast<unsigned char*>(infos + cache.size());
  for (size_t i = 0; i < cache.size(); ++i) fill(parts[i], &infos[i], &cursor);
  return 0;
}
}  // namespace

int CPmiResourceReader::EnumParamIDInfo(PARAMID_INFO* infos, unsigned int* num, unsigned int* size) {
  if (num == nullptr || size == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    // An empty cache counts as not loaded, so a file without definitions is asked again on each
    // call.
    if (m_params.empty()) {
      const int rc = LoadParamIDInfo();
      if (rc != 0) return rc;
    }
    return FillFromCache(m_params, false, infos, num, size, true, &CPmIndexTdff::FillParam, &ToParts);
  });
}

int CPmiResourceReader::EnumCustomParamIDInfo(int pm, CUSTOM_PARAMID_INFO* infos, unsigned int* num,
                                              unsigned int* size) {
  if (num == nullptr || size == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    if (m_customs.empty() || m_customPm != pm) {
      const int rc = LoadCustomParamIDInfo(pm);
      if (rc != 0) return rc;
    }
    return FillFromCache(m_customs, true, infos, num, size, false, &CPmIndexTdff::FillCustom, &ToParts);
  });
}

namespace {
template <class Info>
int OneFromCache(const std::vector<CPmiResourceReader::ENTRY_INFO>& cache, bool custom, int id, Info* info,
                 unsigned int* size, bool with_name, void (*fill)(const CPmIndexTdff::DefParts&, Info*, unsigned char**),
                 int (*to_parts)(const CPmiResourceReader::ENTRY_INFO&, bool, CPmIndexTdff::DefParts*)) {
  // The first definition with the identifier is used, and only that one is decoded; malformed
  // neighbours do not disturb a single read as they do an enumeration.
  for (const auto& e : cache) {
    if (e.id != id) continue;
    CPmIndexTdff::DefParts d;
    const int rc = to_parts(e, custom, &d);
    return rc != 0 ? rc : CPmIndexTdff::LayOut(d, with_name, info, size, nullptr, fill);
  }
  // Not held: it needs nothing, and nothing is written.
  *size = 0;
  // With a record supplied the result is success even though the record is untouched, so the
  // caller must look for a *size of 0 to learn that the definition does not exist.
  return info == nullptr ? static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER) : 0;
}
}  // namespace

int CPmiResourceReader::GetParamIDInfo(int id, PARAMID_INFO* info, unsigned int* size) {
  if (size == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    if (m_params.empty()) {
      const int rc = LoadParamIDInfo();
      if (rc != 0) return rc;
    }
    return OneFromCache(m_params, false, id, info, size, true, &CPmIndexTdff::FillParam, &ToParts);
  });
}

int CPmiResourceReader::GetCustomParamIDInfo(int pm, int id, CUSTOM_PARAMID_INFO* info, unsigned int* size) {
  if (size == nullptr) return TDFF_ERR_PARAM;
  return TdffGuard([&]() -> int {
    // The print mode has to match as well, since the same identifier may be defined differently
    // for another one.
    if (m_customs.empty() || m_customPm != pm) {
      const int rc = LoadCustomParamIDInfo(pm);
      if (rc != 0) return rc;
    }
    return OneFromCache(m_customs, true, id, info, size, false, &CPmIndexTdff::FillCustom, &ToParts);
  });
}

// ---------------------------------------------------------------- convert tables

int CPmiResourceReader::LoadConvTableInfo() {
  unsigned int tables = 0;
  int rc = GetConvertTableNum(&tables);
  if (rc != 0) return rc;
  if (tables == 0) return 0;
  if (uint64_t{tables} * 16 > m_imageSize) return TDFF_ERR_FILE;
  std::vector<std::vector<CONV_ENTRY_INFO>> cache(tables);
  for (unsigned int i = 0; i < tables && rc == 0; ++i) {
    ENTRY_POINT point;
    // Tables are addressed by their number, the index itself being the tag, whereas the infos
    // inside a table have tags of their own that must be enumerated.
    const int tp[] = {pmi::kConvertTables, static_cast<int>(i), E};
    unsigned int infos = 0;
    const int all[] = {E};
    if ((rc = m_doc.GetEntryPoint(tp, &point)) != 0) break;
    if ((rc = m_doc.GetEntryCount(all, &infos, &point)) != 0) break;
    if (uint64_t{infos} * 16 > m_imageSize) {
      rc = TDFF_ERR_FILE;
      break;
    }
    cache[i].resize(infos);
    for (unsigned int j = 0; j < infos; ++j) {
      int tag = 0;
      rc = m_doc.EnumTag(all, static_cast<int>(j), &tag, nullptr, nullptr, &point);
      // Here this code means that the entries ended before the reported count. With a count of 5
      // and the code at j = 3, the table keeps infos 0 to 2 and loading goes on.
      if (rc == static_cast<int>(TDFF_ERR_NOTSUPPORT)) {
        cache[i].resize(j);
        rc = 0;
        break;
      }
      // This leaves only the inner loop; the rc test in the outer loop's condition then stops the
      // remaining tables.
      if (rc != 0) break;
      CONV_ENTRY_INFO& info = cache[i][j];
      info.tag = tag;
      const int cp[] = {tag, pmi::kConditions, E}, gp[] = {tag, pmi::kTargets, E};
      if ((rc = m_doc.GetValueAll(cp ZR_PMI_BOUND(10), info.conditions, &point)) != 0) break;
      if ((rc = m_doc.GetValueAll(gp ZR_PMI_BOUND(10), info.targets, &point)) != 0) break;
    }
  }
  if (rc != 0) return rc;
  // The cache is replaced only after every table was read, so a failure leaves no partial set in
  // m_conv.
  m_conv = std::move(cache);
  return 0;
}

int CPmiResourceReader::CopyConvInfo(const std::vector<CEntryData>& entries, std::vector<CONVERT_ELEMENT>& elements) {
  elements.assign(entries.size(), CONVERT_ELEMENT{});
  for (size_t k = 0; k < entries.size(); ++k) {
    elements[k].id = entries[k].GetTag();
    const int rc = EntryInts(entries[k], &elements[k].values);
    if (rc != 0) {
      // An entry that is neither empty nor a list of 4-byte integers voids the whole list, so no
      // half-converted elements reach the caller.
      elements.clear();
      return rc;
    }
  }
  return 0;
}

int CPmiResourceReader::EnumConvInfo(std::vector<std::vector<CONVERTTABLE_INFO>>& tables) {
  tables.clear();
  return TdffGuard([&]() -> int {
    if (m_conv.empty()) {
      const int rc = LoadConvTableInfo();
      if (rc != 0) return rc;
    }
    // The result is indexed by table, then by info, and holds copies independent of the cache.
    // After an error it may be partly filled, so use it only when 0 is returned.
    tables.resize(m_conv.size());
    for (size_t i = 0; i < m_conv.size(); ++i) {
      tables[i].resize(m_conv[i].size());
      for (size_t j = 0; j < m_conv[i].size(); ++j) {
        int rc = CopyConvInfo(m_conv[i][j].conditions, tables[i][j].conditions);
        if (rc == 0) rc = CopyConvInfo(m_conv[i][j].targets, tables[i][j].targets);
        if (rc != 0) return rc;
      }
    }
    return 0;
  });
}
