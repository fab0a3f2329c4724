/*
 * Fills a parameter table from a print-mode index and gives access to its values, adding the side
 * effects that single identifiers carry. Initialisation empties the table and the map of public
 * identifiers, refills both from the index's records, then lays module paths, ini values and the
 * current print mode's values over the defaults. Later writes go through SetValue, which picks out
 * the identifiers that need a load, a folder lookup or a derived computation and hands the others
 * straight to the table. Loading a print mode works on a saved copy's guarantee: if it fails, the
 * whole table goes back to its former state. Table and index control are shared through pointers,
 * and the small helpers rely on their callers having tested them for null.
 */
#include "render/params/PrtInfoSet.h"

#include "render/params/RepeatInkCode.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "tdff/support/FilePathCtrl.h"
#include "render/api/ZRHR_Types.h"

#ifndef ZR_RDQ7
// A build that does not set the switch is a non-Q7 build, and the extra handling of identifier 528
// further down is compiled in.
#define ZR_RDQ7 0
#endif

namespace {
constexpr int kOk = 0, kBuffer = ZRHR_ERR_BUFFER, kRefused = ZRHR_ERR_UNSUPPORTED, kArgument = ZRHR_ERR_ARGUMENT,
              kPmiFailed = ZRHR_ERR_PMI, kFile = ZRHR_ERR_FILE, kMemory = ZRHR_ERR_MEMORY, kParam = ZRHR_ERR_PARAM,
              kInternal = ZRHR_ERR_INTERNAL;
// Capacity of the stack buffer in FilteredRead. Negative entries count towards it too, because
// they are dropped only after the read.
constexpr int kFilteredRoom = 20;

// Keeps the top byte of a result code, so codes that carry detail in the low bits still compare
// equal to the plain ones: 0x02003200 becomes 0x02000000.
int ClassOf(int code) { return static_cast<int>(static_cast<unsigned int>(code) & 0xFF000000u); }

// One shared fallback object, built on first use. It keeps m_derived non-null, so the calls in
// SetValue and SetInternalParameters need no test.
IDerivedParameters& NoDerived() {
  static IDerivedParameters none;
  return none;
}

// {public, internal} pairs of the old numbering, sorted by internal identifier.
struct OldIdTable {
  // The size is exact: the eight groups give 4+9+15+20+12+22+18+11 = 111 pairs, and the two extra
  // ones make 113. Changing a group size means changing this number too.
  std::pair<int32_t, int32_t> pairs[113];
  int n = 0;
  OldIdTable() {
    const int per_group[9] = {0, 4, 9, 15, 20, 12, 22, 18, 11};
    for (int g = 1; g <= 8; ++g) {
      for (int i = 0; i < per_group[g]; ++i) {
        // The old numbering steps by 100 per group, the internal one by 256: group 3, index 2
        // pairs 302 with 770.
        pairs[n++] = {g * 100 + i, g * 256 + i};
        // The two irregular pairs are inserted right after the last regular one of their group.
        // 796 follows 782 and precedes 1024, so the list stays sorted for the binary search in
        // OldPublicId.
        if (g == 3 && i == per_group[3] - 1) pairs[n++] = {322, 796};
        if (g == 6 && i == per_group[6] - 1) pairs[n++] = {622, 1570};
      }
    }
  }
};
const OldIdTable& OldIds() {
  static const OldIdTable table;
  return table;
}

// A null result has two meanings, told apart by `ok`: an empty source leaves it true, a failed
// allocation makes it false. The copy comes from malloc because the table releases its buffers
// with free.
void* AllocCopy(const void* src, size_t bytes, bool* ok) {
  *ok = true;
  if (src == nullptr || bytes == 0) return nullptr;
  void* p = std::malloc(bytes);
  if (p == nullptr) {
    *ok = false;
    return nullptr;
  }
  std::memcpy(p, src, bytes);
  return p;
}

// Replaces an owned list of the element by a copy of the record's list.
template <class T>
bool ReplaceList(T** slot, int32_t* slot_count, const T* src, uint32_t count) {
  bool ok = true;
  void* fresh = AllocCopy(src, sizeof(T) * count, &ok);
  if (!ok) return false;
  // The old list is released only once the copy exists, so a failed allocation leaves list and
  // count as they were. An empty source ends as a null list with count 0, whatever count the
  // record gave.
  std::free(*slot);
  *slot = static_cast<T*>(fresh);
  *slot_count = fresh != nullptr ? static_cast<int32_t>(count) : 0;
  return true;
}

// Empties the value of an element whose default is about to be (re)applied.
void ResetValueSlot(ST_IDTABLE_ELEMENT* e) {
  e->scalar = 0;
  if (e->type == -4 || e->type == -3 || e->type == -1) {
    // The caller may have changed the type already, so an array entry can still point at its
    // embedded scalar, which must not go to free.
    if (e->value != &e->scalar) std::free(e->value);
    e->value = nullptr;
    // A count of -1 marks an array that was never set, as distinct from one set to zero elements.
    e->count = e->capacity = -1;
  } else {
    e->value = &e->scalar;
    e->count = e->capacity = 1;
  }
}

// A default holds default_count elements of the parameter's kind.
bool DefaultFits(int32_t kind, uint32_t default_count, uint32_t default_bytes) {
  // The product is formed in 64 bits so that a huge count cannot wrap and pass. With 4-byte
  // elements, a count of 3 needs 12 bytes, so 8 bytes are refused. A kind without an element size
  // passes here and is left to the calls that follow.
  const int size = CPRTInfo::ElementSize(kind);
  return size == 0 || uint64_t{default_count} * static_cast<uint64_t>(size) <= default_bytes;
}
}  // namespace

CPRTInfoSet::CPRTInfoSet() : m_derived(&NoDerived()) { std::memset(m_message, 0, sizeof m_message); }

CPRTInfoSet::~CPRTInfoSet() = default;

// Keeps the bare pointer without taking ownership: the object must outlive this set or be detached
// by passing null, which brings back the fallback.
void CPRTInfoSet::SetDerivedParameters(IDerivedParameters* derived) {
  m_derived = derived != nullptr ? derived : &NoDerived();
}

// Text longer than the buffer, such as a message with a long module path, is cut and still
// zero-terminated.
void CPRTInfoSet::SetMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_message, sizeof m_message, format, args);
  va_end(args);
}

// Binary search over the internal half of the pairs: 770 gives 302, while 783, just past group 3's
// regular entries, gives -1. The -1 later keeps the entry out of the public map and makes
// ConvertToPublicID refuse it.
ZRHR_PARAM_ID CPRTInfoSet::OldPublicId(PARAM_ID id) {
  const OldIdTable& t = OldIds();
  int lo = 0, hi = t.n - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    if (t.pairs[mid].second == id) return t.pairs[mid].first;
    if (t.pairs[mid].second < id) lo = mid + 1;
    else hi = mid - 1;
  }
  return -1;
}

// The result points into the table entry and must not outlive it; an unknown identifier gives an
// empty string, so the result can be printed without a test.
const char* CPRTInfoSet::NameOf(PARAM_ID id) {
  const ST_IDTABLE_ELEMENT* e = m_table != nullptr ? m_table->GetTableElementPtr(id) : nullptr;
  return e != nullptr ? e->name : "";
}

// Writes to the table directly with the host access check off, so none of the side effects in
// SetValue run. The table must be present.
int CPRTInfoSet::SetInt(PARAM_ID id, int32_t value) { return m_table->SetValue(id, &value, 1, 0); }

// ---------------------------------------------------------------- initialisation

int CPRTInfoSet::InitializeInternalParameter(const std::vector<ST_MODULE_PATH>* paths,
                                             const std::vector<ST_INI_VALUE>* ini) {
  if (m_table == nullptr || m_control == nullptr) return kInternal;
  try {
    // Null keeps the paths of the previous call, which is how the re-initialisation started by
    // parameter 257 gets them back.
    if (paths != nullptr && paths != &m_modulePaths) m_modulePaths = *paths;
  } catch (const std::bad_alloc&) {
    return kMemory;
  }
  m_control->ClearZrmcPmIndex();
  // The map has to be emptied along with the table, since InitializeParamIdInfo appends to it and
  // a second run would otherwise store each pair twice.
  m_publicMap.clear();
  m_table->CleanIDTable();
  int rc = m_table->SetupParamIDTable();
  if (rc != kOk) {
    SetMessage("Initialize Parameter Error! : SetupParamIDTable() failed.\n");
    return rc;
  }
  unsigned int num = 0, size = 0;
  rc = m_control->EnumParamIDInfo(nullptr, &num, &size);
  // This sizing call is meant to end with the buffer-too-small class. Any other class, even
  // success, or a size of zero means the index has no usable parameter records.
  if (ClassOf(rc) != kBuffer || size == 0) {
    SetMessage("Initialize Parameter Error! : EnumParamIDInfo() failed.\n");
    return kPmiFailed;
  }
  // Whole 64-bit words give the records 8-byte alignment, and the extra word rounds the size up:
  // 20 bytes become 3 words, or 24 bytes.
  std::unique_ptr<uint64_t[]> area(new (std::nothrow) uint64_t[size / 8 + 1]);
  if (!area) return kMemory;
  auto* infos = reinterpret_cast<PARAMID_INFO*>(area.get());
  rc = m_control->EnumParamIDInfo(infos, &num, &size);
  if (rc != kOk) {
    SetMessage("Initialize Parameter Error! : EnumParamIDInfo() failed.\n");
    return rc;
  }
  for (unsigned int i = 0; i < num; ++i) {
    if ((rc = InitializeParamIdInfo(static_cast<PARAM_ID>(infos[i].id), infos[i])) != kOk) return rc;
  }
  // Paths come after the records so that they replace the record defaults. The count includes the
  // terminating zero, and an empty path leaves the default in place.
  for (const ST_MODULE_PATH& p : m_modulePaths) {
    if (p.path.empty()) continue;
    rc = m_table->SetValue(p.id, p.path.c_str(), static_cast<int>(p.path.size() + 1), 0);
    if (rc != kOk) {
      SetMessage("Initialize Parameter Error! : SetValue(id=%Xh, path=%s) failed. id \n", static_cast<unsigned>(p.id),
                 p.path.c_str());
      return rc;
    }
  }
  if (ini != nullptr) {
    // Each ini entry is one 32-bit value. Coming last, it wins over the values set before it, but
    // the print mode loaded at the end can still replace it.
    for (const ST_INI_VALUE& v : *ini) {
      rc = m_table->SetValue(v.id, &v.value, 1, 0);
      if (rc != kOk) {
        SetMessage("Initialize Parameter Error! : SetValue(id=%Xh, value=%d) failed. id \n",
                   static_cast<unsigned>(v.id), v.value);
        return rc;
      }
    }
  }
  SetInt(260, CPRTInfo::ParamIdEnd());
  int available = 0;
  // The return code is ignored on purpose, because a call without a list can answer
  // buffer-too-small. The count decides: with no print mode there is nothing to load and the table
  // keeps its defaults.
  GetAvalablePrintMode(nullptr, &available);
  SetInt(259, available);
  if (available == 0) return kOk;
  int* pm = nullptr;
  // The mode number is copied into the call, so the load does not depend on the table entry the
  // pointer refers to.
  if (m_table->GetValue(258, reinterpret_cast<void**>(&pm), 0) == kOk && pm != nullptr) return SetPrintModeInfo(*pm);
  return kOk;
}

int CPRTInfoSet::InitializeParamIdInfo(PARAM_ID id, const PARAMID_INFO& info) {
  if (m_table == nullptr) return kInternal;
  ST_IDTABLE_ELEMENT* e = m_table->GetTableElementPtr(id);
  if (e == nullptr) {
    SetMessage("Initialize ParameterID Error! : Not found parameter id information in PMI resource. (id = %d) \n", id);
    return kRefused;
  }
  e->id = id;
  // The marker value means the record carries no public identifier of its own, and it is derived
  // from the internal one through the old numbering.
  e->public_id = info.public_id == pmi::kOldPublicId ? OldPublicId(id) : info.public_id;
  e->type = info.type;
  e->access = info.access;
  e->check_kind = info.check_kind;
  e->count_check_kind = info.count_check_kind;
  e->empty_allowed = info.empty_allowed;
  if (!ReplaceList(&e->ranges, &e->range_count, info.ranges, info.range_count) ||
      !ReplaceList(&e->allowed, &e->allowed_count, info.allowed, info.allowed_count) ||
      !ReplaceList(&e->count_ranges, &e->count_range_count, info.count_ranges, info.count_range_count)) {
    return kMemory;
  }
  if (info.name != nullptr) {
    // The scan is bounded in case the name has no terminator, and at most 49 characters are copied
    // to leave room for the zero in the 50-byte field.
    const size_t length = strnlen(info.name, pmi::kMaxNameLength);
    const size_t kept = std::min(length, sizeof e->name - 1);
    std::memcpy(e->name, info.name, kept);
    e->name[kept] = '\0';
    e->name_length = static_cast<int32_t>(length + 1);
  }
  // Must follow the assignment of the type, which decides between an empty array and the embedded
  // scalar, and must precede the writes of default and value below.
  ResetValueSlot(e);
  int rc = kOk;
  if (!DefaultFits(info.type, info.default_count, info.default_bytes)) {
    rc = kPmiFailed;  // a default shorter than its count claims is never read
  } else {
    rc = m_table->SetDefaultValue(id, info.default_value, static_cast<int>(info.default_count));
  }
  if (rc != kOk) {
    SetMessage("Initialize ParameterID Error! : Set default value(id = %s) failed.\n", e->name);
    return rc;
  }
  rc = m_table->SetValue(id, info.default_value, static_cast<int>(info.default_count), 0);
  // A default that fails the checks of its own record points to a bad index, so the refusal is
  // reported as an index error. Other codes, such as memory, pass unchanged.
  if (rc == kRefused) {
    SetMessage("Initialize ParameterID Error! : Set value(id = %s) failed.\n", e->name);
    rc = kPmiFailed;
  }
  // Public identifiers below 1 stay out of the map, so ConvertToInternalID does not find these
  // entries there.
  if (e->public_id >= 1) m_publicMap.emplace_back(e->public_id, id);
  return rc;
}

// ---------------------------------------------------------------- print modes

int CPRTInfoSet::SetPrintModeInfo(int pm) {
  if (pm < 0) return kRefused;
  if (m_table == nullptr || m_control == nullptr) return kInternal;
  // The table is restored as a whole when the print mode cannot be loaded:
  // parameters the new print mode touched and the old one does not hold
  // would otherwise keep the new values.
  CPRTInfo saved;
  // The copy is taken before anything changes; if it fails, the call ends with the table
  // untouched.
  if (saved.CopyFrom(*m_table) != kOk) return kMemory;
  const int rc = LoadPrintModeInfo(pm);
  if (rc != kOk) m_table->RestoreFrom(saved);
  return rc;
}

// The order matters: custom records can replace the checks and defaults of an entry, and the
// mode's values must then pass those new checks and override those defaults.
int CPRTInfoSet::LoadPrintModeInfo(int pm) {
  const int rc = ApplyCustomParameters(pm);
  return rc != kOk ? rc : ApplyPrintModeValues(pm);
}

int CPRTInfoSet::ApplyCustomParameters(int pm) {
  unsigned int num = 0, size = 0;
  int rc = m_control->EnumCustomParamIDInfo(pm, nullptr, &num, &size);
  // Success on a sizing call means there is nothing to fetch, and 0x3200 in the low 16 bits says
  // the same in whatever class it arrives.
  if (ClassOf(rc) == 0 || (rc & 0xFFFF) == 0x3200) return kOk;  // no custom parameters
  if (ClassOf(rc) != kBuffer) return rc;
  // An empty custom-parameter directory defines nothing; it is no failure.
  if (size == 0 || num == 0) return kOk;
  std::unique_ptr<uint64_t[]> area(new (std::nothrow) uint64_t[size / 8 + 1]);
  if (!area) return kMemory;
  auto* infos = reinterpret_cast<CUSTOM_PARAMID_INFO*>(area.get());
  if ((rc = m_control->EnumCustomParamIDInfo(pm, infos, &num, &size)) != kOk) return rc;
  for (unsigned int i = 0; i < num; ++i) {
    const CUSTOM_PARAMID_INFO& c = infos[i];
    const PARAM_ID id = static_cast<PARAM_ID>(c.id);
    ST_IDTABLE_ELEMENT* e = m_table->GetTableElementPtr(id);
    // An identifier of 0 means no parameter record has set up this entry, so it has no type for a
    // custom record to build on.
    if (e == nullptr || e->id == 0) return kPmiFailed;
    // Each flag covers one part of the entry: value checks, count checks or default. A part
    // without its flag keeps what the entry holds.
    if (c.has_check != 0) {
      e->check_kind = c.check_kind;
      if (!ReplaceList(&e->ranges, &e->range_count, c.ranges, c.range_count) ||
          !ReplaceList(&e->allowed, &e->allowed_count, c.allowed, c.allowed_count)) {
        return kPmiFailed;
      }
    }
    if (c.has_count_check != 0) {
      e->count_check_kind = c.count_check_kind;
      e->empty_allowed = c.empty_allowed;
      if (!ReplaceList(&e->count_ranges, &e->count_range_count, c.count_ranges, c.count_range_count))
        return kPmiFailed;
    }
    if (c.has_default != 0) {
      ResetValueSlot(e);
      // The element size comes from the kind already in the entry, as set by the parameter record.
      rc = DefaultFits(e->type, c.default_count, c.default_bytes)
               ? m_table->SetDefaultValue(id, c.default_value, static_cast<int>(c.default_count))
               : kPmiFailed;
      if (rc != kOk) {
        SetMessage("Initialize Custom Parameter Error! : Set default value(id = %s) failed.\n", e->name);
        return kPmiFailed;
      }
      rc = m_table->SetValue(id, c.default_value, static_cast<int>(c.default_count), 0);
      if (rc != kOk) {
        if (rc == kRefused) SetMessage("Initialize Custom Parameter Error! : Set value(id = %s) failed. \n", e->name);
        return kPmiFailed;
      }
    }
  }
  return kOk;
}

int CPRTInfoSet::ApplyPrintModeValues(int pm) {
  int num = 0, size = 0;
  int rc = m_control->EnumPmInfoValue(pm, nullptr, &num, &size);
  // Both success and buffer-too-small are normal answers to a sizing call; anything else ends the
  // load.
  if (ClassOf(rc) != 0 && ClassOf(rc) != kBuffer) {
    SetMessage("PMI Error! : EnumPmInfoValue() failed.\n");
    return rc;
  }
  // With no bytes to fetch, the sizing result is the answer: success means the mode defines no
  // values, while a buffer code without a size goes up as a failure.
  if (size <= 0) return rc;
  std::unique_ptr<uint64_t[]> area(new (std::nothrow) uint64_t[static_cast<size_t>(size) / 8 + 1]);
  if (!area) return kMemory;
  auto* infos = reinterpret_cast<PRINTMODE_INFO*>(area.get());
  if ((rc = m_control->EnumPmInfoValue(pm, infos, &num, &size)) != kOk) {
    SetMessage("PMI Error! : EnumPmInfoValue() failed.\n");
    return rc;
  }
  for (int i = 0; i < num; ++i) {
    const PRINTMODE_INFO& v = infos[i];
    const ST_IDTABLE_ELEMENT* e = m_table->GetTableElementPtr(v.id);
    // The value goes in before the default, so a value that fails its checks never becomes the one
    // a reset returns to.
    rc = m_table->SetValue(v.id, v.values, v.count, 0);
    if (rc != kOk) {
      if (rc != kRefused) return rc;
      // Without a table entry there is no name to print, so the message falls back to the
      // hexadecimal identifier.
      if (e != nullptr) SetMessage("PMI Error! : Set value(id = %s) failed.\n", e->name);
      else SetMessage("PMI Error! : Set value(id = %Xh) failed.\n", static_cast<unsigned>(v.id));
      return kPmiFailed;
    }
    // The print mode's value is also what a reset returns to.
    rc = m_table->SetDefaultValue(v.id, v.values, v.count);
    if (rc != kOk) {
      if (e != nullptr) SetMessage("PMI Error! : Set default value(id = %s) failed.\n", e->name);
      else SetMessage("PMI Error! : Set default value(id = %Xh) failed.\n", static_cast<unsigned>(v.id));
      return rc;
    }
  }
  return kOk;
}

// `count` carries the room in `list` on entry and the number of available modes on return. When
// parameter 308 holds a value, only modes whose 833 list contains it are counted; otherwise the
// index's own enumeration answers.
int CPRTInfoSet::GetAvalablePrintMode(int* list, int* count) {
  if (count == nullptr) return kArgument;
  if (m_table == nullptr || m_control == nullptr) return kInternal;
  const unsigned int total = m_control->GetPrintIndexNum();
  SetInt(259, static_cast<int32_t>(std::min<unsigned int>(total, INT32_MAX)));
  int spool_count = 0;
  int* spool = nullptr;
  const bool has_spool = m_table->GetValueNum(308, &spool_count, 0) == kOk && spool_count >= 1 &&
                         m_table->GetValue(308, reinterpret_cast<void**>(&spool), 0) == kOk && spool != nullptr;
  int rc = kOk;
  auto plain = [&] { return m_control->EnumPmIndex(list, *count, count); };
  if (!has_spool) {
    rc = plain();
  } else {
    const int room = *count;
    if (list != nullptr && room < 0) return kRefused;
    // The filter needs the complete list of modes, whatever room the caller has, so they are
    // collected here first.
    std::vector<int> all(total);
    int n = 0;
    rc = m_control->EnumPmIndex(all.data(), static_cast<int>(total), &n);
    if (rc != kOk && ClassOf(rc) != kBuffer && ClassOf(rc) != kRefused) {
      rc = plain();
    } else {
      int available = 0;
      for (int i = 0; i < n && i < static_cast<int>(all.size()); ++i) {
        int values[64];
        int k = 0;
        const int r = m_control->GetPmInfoValue(all[i], 833, values, 64, &k);
        bool ok = r != kOk;  // no 833 value: every spool type
        for (int j = 0; r == kOk && j < k && j < 64; ++j) ok = ok || values[j] == *spool;
        // An empty 833 list restricts nothing and is treated like a missing one.
        if (r == kOk && k == 0) ok = true;
        if (!ok) continue;
        // Counting goes on after the room is used up so that the caller learns the size needed:
        // with room for 2 and 3 matches, two are written, *count becomes 3 and the result is
        // buffer-too-small.
        if (list != nullptr && available < room) list[available] = all[i];
        ++available;
      }
      *count = available;
      rc = list == nullptr ? kBuffer : (available > room ? kBuffer : kOk);
    }
  }
  SetInt(259, *count);
  return rc;
}

// ---------------------------------------------------------------- values

int CPRTInfoSet::Store(PARAM_ID id, void* value, int count, int check) {
  return m_table->SetValue(id, value, count, check);
}

// Applies the host's write refusal and the value checks without storing anything. Used where a
// write has an expensive or lasting effect that must not start for a value the table would refuse.
int CPRTInfoSet::PreCheck(PARAM_ID id, void* value, int count, int check) {
  const ST_IDTABLE_ELEMENT* e = m_table->GetTableElementPtr(id);
  if (e == nullptr || (check != 0 && (e->access & 1) != 0)) return kRefused;
  return m_table->CheckValue(id, value, count);
}

// Cuts text that is too long instead of refusing it. With a maximum of 8 and a count of 12, the
// first 8 bytes are copied, the last of them becomes zero, and 7 characters plus terminator are
// stored.
int CPRTInfoSet::StoreJobInfo(PARAM_ID id, void* value, int count) {
  int longest = 0;
  if (value != nullptr && m_table->GetMaxLength(id, &longest) == kOk && longest >= 1 && longest < count) {
    std::vector<char> cut(static_cast<const char*>(value), static_cast<const char*>(value) + longest);
    cut[static_cast<size_t>(longest) - 1] = '\0';
    return m_table->SetValue(id, cut.data(), longest, 0);
  }
  return m_table->SetValue(id, value, count, 0);
}

int CPRTInfoSet::SetValue(PARAM_ID id, void* value, int count, int check) {
  // Any message left afterwards therefore belongs to this call.
  ClearMessage();
  if (m_table == nullptr) return kInternal;
  int rc = kOk;
  switch (id) {
    // Acts as a command and is not stored: non-zero rebuilds the whole table with the remembered
    // module paths and no ini values, zero does nothing.
    case 257: {
      if (value == nullptr || count == 0) return kArgument;
      if (count != 1) return kRefused;
      int32_t v;
      std::memcpy(&v, value, 4);
      return v != 0 ? InitializeInternalParameter(nullptr, nullptr) : kOk;
    }
    case 258: {
      if (value == nullptr || count == 0) return kArgument;
      // Refused values never start a load.
      if ((rc = PreCheck(id, value, count, check)) != kOk) return rc;
      int32_t pm;
      std::memcpy(&pm, value, 4);
      // The number is stored only after the mode has loaded, so a failed load leaves 258 naming
      // the mode whose values are in the table.
      if ((rc = SetPrintModeInfo(pm)) != kOk) return rc;
      return Store(id, value, count, check);
    }
    case 1042: {
      const char* folder = nullptr;
      if (value != nullptr && count >= 1) {
        // The folder is used as a C string from here on, so a zero byte must lie within the given
        // count. A null value or a count below 1 leaves `folder` null, which makes SetZmrcPath
        // clear the index.
        if (std::memchr(value, 0, static_cast<size_t>(count)) == nullptr) return kRefused;
        folder = static_cast<const char*>(value);
      }
      if ((rc = PreCheck(id, value, count, check)) != kOk) return rc;
      if ((rc = SetZmrcPath(folder)) != kOk) return rc;
      return Store(id, value, count, check);
    }
    case 1079: {
      int32_t v = 0;
      if (value != nullptr && count >= 1) std::memcpy(&v, value, 4);
      // Only a non-zero value depends on parameter 835 being present and non-zero; switching back
      // to 0 skips this test.
      if (v != 0) {
        int* available = nullptr;
        if (m_table->GetValue(835, reinterpret_cast<void**>(&available), 0) != kOk || available == nullptr ||
            *available == 0) {
          return kRefused;
        }
      }
      return Store(id, value, count, check);
    }
    case 1280: case 1281: case 1282: case 1283: case 1284: case 1285:
      return StoreJobInfo(id, value, count);
    case 1299: {
      // The companion is set under the caller's access rights, like 1299.
      if ((rc = Store(1295, value, count, check)) != kOk) return rc;
      // If 1299 itself is refused, the companion is set to 0 so that it does not stay on alone.
      if ((rc = Store(id, value, count, check)) != kOk) SetInt(1295, 0);
      return rc;
    }
    case 1302: {
      if ((rc = Store(id, value, count, check)) != kOk) return rc;
      // The count less one leaves out the terminating zero: a 5-character text passed with count 6
      // puts 5 into 2344.
      if (count >= 1) SetInt(2344, count - 1);
      return StoreJobInfo(id, value, count);
    }
    case 1549: {
      const auto* b = static_cast<const uint8_t*>(value);
      // Recognises a block wrapped in an extra two-byte head and stores it without that head. For
      // 20 0A 20 08 01 the second bytes differ by 10 - 8 = 2, the size of the head, so storing
      // starts at 20 08 with a count lower by 2. The minimum count of 6 keeps the byte tests
      // inside the buffer.
      if (b != nullptr && count >= 6 && b[0] == 0x20 && b[2] == 0x20 && b[4] == 1 && b[1] - b[3] == 2) {
        return Store(id, static_cast<uint8_t*>(value) + 2, count - 2, check);
      }
      return Store(id, value, count, check);
    }
    case 1555: {
      // The ratio array follows the raw one; its result is not the caller's.
      m_derived->SetMdfArrary(*this, static_cast<int*>(value), value != nullptr ? count : 0, 2);
      rc = Store(id, value, count, check);
      if (value != nullptr) m_derived->SetOneInkMdfRatio(*this, 100, 224);
      return rc;
    }
    case 1591: {
      // Unlike 1555, the derived step decides here: if it fails, the raw array is not stored. A
      // null value is passed on with count 0 and skips the ratio step.
      rc = m_derived->SetMdfArrary(*this, static_cast<int*>(value), value != nullptr ? count : 0, 1);
      if (rc == kOk) rc = Store(id, value, count, check);
      if (value != nullptr) m_derived->SetOneInkMdfRatio(*this, 100, 224);
      return rc;
    }
    case 1592: case 1593: case 1594: {
      if (value == nullptr || count == 0) return kArgument;
      int32_t ratio;
      std::memcpy(&ratio, value, 4);
      // The ratio is applied before it is stored, so a ratio the derived step rejects never
      // reaches the table. 1593 works on 218 and 1594 on 219.
      rc = id == 1592 ? m_derived->SetColorMDF(*this, ratio)
                      : m_derived->SetOneInkMdfRatio(*this, ratio, id == 1593 ? 218 : 219);
      if (rc != kOk) return rc;
      return Store(id, value, count, check);
    }
    case 1612: case 1622:
      if ((rc = Store(id, value, count, check)) != kOk) return rc;
      // The check receives only the set and the identifier, not the data, so the new value has to
      // be in the table first.
      return m_derived->CheckYCalibData(*this, id);
    default:
      return Store(id, value, count, check);
  }
}

// Hands out the table's own view of the value. Lists that GetValueWriteBack filters still contain
// their negative entries here.
int CPRTInfoSet::GetValue(PARAM_ID id, void** value, int check) {
  if (m_table == nullptr) return kInternal;
  return m_table->GetValue(id, value, check);
}

bool CPRTInfoSet::IsFilteredList(PARAM_ID id) const { return id == 518 || id == 519 || id == 786 || id == 787; }

// Copies a list without its negative entries: {3, -1, 5} is delivered as {3, 5} with *count 2. A
// null buffer or too little room gives buffer-too-small, with *count set to the filtered number.
int CPRTInfoSet::FilteredRead(PARAM_ID id, void* buffer, int* count, int check) {
  if (count == nullptr) return kParam;
  int32_t list[kFilteredRoom];
  int n = kFilteredRoom;
  // A list of more than 20 entries answers 0x02000000 here, *count untouched.
  const int rc = m_table->GetValueWriteBack(id, list, &n, check);
  if (rc != kOk) return rc;
  int kept = 0;
  for (int i = 0; i < n; ++i) kept += list[i] >= 0 ? 1 : 0;
  if (buffer == nullptr || *count < kept) {
    *count = kept;
    return kBuffer;
  }
  auto* out = static_cast<int32_t*>(buffer);
  for (int i = 0, k = 0; i < n; ++i)
    if (list[i] >= 0) out[k++] = list[i];
  *count = kept;
  return kOk;
}

int CPRTInfoSet::FilteredCount(PARAM_ID id, int* count, int check) {
  if (count == nullptr) return kParam;
  // The -1 tells two equal result codes apart. FilteredRead answers buffer-too-small both for this
  // sizing call, where it sets n, and for a list beyond its own capacity, where n stays -1 and the
  // code is passed on.
  int n = -1;
  const int rc = FilteredRead(id, nullptr, &n, check);
  if (n < 0) return rc;  // the list itself could not be read
  *count = n;
  return kOk;
}

int CPRTInfoSet::SetInternalParameters() {
  const int r = m_derived->SetInternalParameters(*this);
#if ZR_RDQ3
  // Runs only after the derived step has succeeded; the helper passes over lists that hold no
  // value.
  if (r == kOk)
    for (PARAM_ID id : {518, 519, 520, 786, 787, 789}) SetRepeatInkCode(id);
#endif
  return r;
}

void CPRTInfoSet::SetRepeatInkCode(int* values, int count) { zr::params::MarkRepeatInkCodes(values, count); }

// Works in place on the table's buffer, so the value checks do not run again and pointers handed
// out earlier see the change.
void CPRTInfoSet::SetRepeatInkCode(PARAM_ID id) {
  if (m_table == nullptr) return;
  int count = 0;
  void* values = nullptr;
  if (m_table->GetValueNum(id, &count, 0) != kOk || count < 1) return;
  if (m_table->GetValue(id, &values, 0) != kOk || values == nullptr) return;
  int kind = 0;
  // Only a list of 32-bit values is an ink-code list.
  if (m_table->GetType(id, &kind) != kOk || (kind != -1 && kind != 1 && kind != 2)) return;
  SetRepeatInkCode(static_cast<int*>(values), count);
}

int CPRTInfoSet::GetValueNum(PARAM_ID id, int* count, int check) {
  if (m_table == nullptr) return kInternal;
  // Only host calls get the filtered count. Internal callers, with `check` zero, see the number of
  // stored elements, negative ones included.
  if (check != 0 && IsFilteredList(id)) return FilteredCount(id, count, check);
  const int rc = m_table->GetValueNum(id, count, check);
#if !ZR_RDQ7
  if (check != 0 && id == 528 && rc != kOk) return FilteredCount(id, count, check);
#endif
  return rc;
}

int CPRTInfoSet::GetValueWriteBack(PARAM_ID id, void* buffer, int* count, int check) {
  if (m_table == nullptr) return kInternal;
  // The filter applies here whatever `check` is, so the number copied can be lower than an
  // internal GetValueNum reports.
  if (IsFilteredList(id)) return FilteredRead(id, buffer, count, check);
  const int rc = m_table->GetValueWriteBack(id, buffer, count, check);
#if !ZR_RDQ7
  if (id == 528 && rc != kOk && ClassOf(rc) != kBuffer) return FilteredRead(id, buffer, count, check);
#endif
  return rc;
}

int CPRTInfoSet::CheckValue(PARAM_ID id, void* value, int count) {
  if (m_table == nullptr) return kInternal;
  return m_table->CheckValue(id, value, count);
}

// Returns a value the table accepts unchanged and pulls others to the nearest bound: with limits
// 10 and 50, 70 becomes 50. Without a table or known limits the value comes back as it is.
int CPRTInfoSet::CheckRenge(PARAM_ID id, int value) {
  if (m_table == nullptr || m_table->CheckValue(id, &value, 1) == kOk) return value;
  int lo = 0, hi = 0;
  if (m_table->GetMinMaxValue(id, &lo, &hi) != kOk) return value;
  // std::clamp requires the upper bound not to be below the lower one; the inner max guarantees
  // that.
  return std::clamp(value, lo, std::max(lo, hi));
}

int CPRTInfoSet::ResetValue(PARAM_ID id, int check) {
  if (m_table == nullptr) return kInternal;
  int rc = m_table->ResetValue(id, check);
  if (rc != kOk) return rc;
  // Resetting the table entry alone would leave the loaded index or print mode out of step with
  // it, so both identifiers repeat the action a write has. A null folder clears the index.
  if (id == 1042) {
    char* folder = nullptr;
    m_table->GetValue(1042, reinterpret_cast<void**>(&folder), 0);
    return SetZmrcPath(folder);
  }
  if (id == 258) {
    int* pm = nullptr;
    if (m_table->GetValue(258, reinterpret_cast<void**>(&pm), 0) == kOk && pm != nullptr) return SetPrintModeInfo(*pm);
  }
  return kOk;
}

int CPRTInfoSet::GetType(PARAM_ID id, int* kind) {
  if (m_table == nullptr) return kInternal;
  return m_table->GetType(id, kind);
}

int CPRTInfoSet::ConvertToInternalID(ZRHR_PARAM_ID public_id, PARAM_ID* id) {
  if (id == nullptr) return kParam;
  // The first matching pair wins if two records share a public identifier.
  for (const auto& [pub, internal] : m_publicMap) {
    if (pub == public_id) {
      *id = internal;
      return kOk;
    }
  }
#if !ZR_RDQ7
  // Reached only when the map has no pair for 528, so an entry defined by the index takes
  // precedence.
  if (public_id == 528) {
    *id = 786;
    return kOk;
  }
#endif
  return kRefused;
}

int CPRTInfoSet::ConvertToPublicID(PARAM_ID id, ZRHR_PARAM_ID* public_id) {
  if (public_id == nullptr) return kParam;
  const ST_IDTABLE_ELEMENT* e = m_table != nullptr ? m_table->GetTableElementPtr(id) : nullptr;
  if (e == nullptr || e->id == 0 || e->public_id < 0) return kRefused;
  *public_id = e->public_id;
  return kOk;
}

// Reads from the index, not the table, so another print mode can be queried without loading it.
int CPRTInfoSet::GetPrintModeValue(int print_mode, PARAM_ID id, void* buffer, int capacity, int* num) {
  if (m_control == nullptr) return kInternal;
  return m_control->GetPmInfoValue(print_mode, static_cast<int>(id), buffer, capacity, num);
}

int CPRTInfoSet::CheckIntentValue(int intent) {
  if (m_table == nullptr || m_control == nullptr) return kInternal;
  int* pm = nullptr;
  if (m_table->GetValue(258, reinterpret_cast<void**>(&pm), 0) != kOk || pm == nullptr) return kRefused;
  unsigned int count = 0;
  int rc = m_control->GetSupportIntent(*pm, nullptr, 0, &count);
  // The upper limit keeps a wrong count in the index from causing a huge allocation. Failures of
  // the two index queries are all reported as a refused value.
  if (ClassOf(rc) != kBuffer || count == 0 || count > 4096) return kRefused;
  std::vector<int> intents(count);
  if (m_control->GetSupportIntent(*pm, intents.data(), count, &count) != kOk) return kRefused;
  return std::find(intents.begin(), intents.end(), intent) != intents.end() ? kOk : kRefused;
}

int CPRTInfoSet::SetZmrcPath(const char* folder) {
  if (m_control == nullptr || m_table == nullptr) return kInternal;
  int rc = kOk;
  if (folder == nullptr) {
    m_control->ClearZrmcPmIndex();
  } else {
    CZRMCFilePathCtrl paths;
    std::string file;
    if (paths.Initialize(folder) != 1 || paths.GetFilePath(0, file) != 1) {
      rc = kFile;
    } else {
      rc = m_control->LoadPmIndex(nullptr, file.c_str());
    }
  }
  // Refreshed on failure as well, because clearing or loading may have changed the number of
  // modes. This is the index's total, without the filter GetAvalablePrintMode applies.
  SetInt(259, static_cast<int32_t>(std::min<unsigned int>(m_control->GetPrintIndexNum(), INT32_MAX)));
  return rc;
}

// Failure is silent: the outputs keep the 0 and null set first. A returned name points into the
// table entry.
void CPRTInfoSet::LookupForLog(ZRHR_PARAM_ID public_id, int* kind, const char** name) {
  *kind = 0;
  *name = nullptr;
  PARAM_ID id = 0;
  if (ConvertToInternalID(public_id, &id) != kOk) return;
  const ST_IDTABLE_ELEMENT* e = m_table->GetTableElementPtr(id);
  if (e == nullptr) return;
  *kind = e->type;
  *name = e->name;
}

// Callback form for libraries that hold only an untyped context, which must be a CPRTInfoSet. The
// call is passed on with the inner table as context, since that is what the table's callback
// expects. Without a set or table, the outputs given are cleared and the result is 0.
int CPRTInfoSet::ElementReferenceValue(void* context, PARAM_ID id, void** value, int* element_size, int* kind) {
  auto* set = static_cast<CPRTInfoSet*>(context);
  if (set == nullptr || set->m_table == nullptr) {
    if (value != nullptr) *value = nullptr;
    if (element_size != nullptr) *element_size = 0;
    if (kind != nullptr) *kind = 0;
    return 0;
  }
  return CPRTInfo::ElementReferenceValue(set->m_table, id, value, element_size, kind);
}

