/*
 * Holds a table of typed parameters, grouped by the high byte of their identifier and indexed by
 * the low byte. SetupParamIDTable must build the groups first; an entry then answers value calls
 * only once it has a valid kind. A write resolves the identifier, checks access, count and element
 * values, and only then stores, so a value refused by a check leaves the old one in place. Scalars
 * live inside their element, while arrays, limits and defaults are malloc'd blocks the element
 * owns. CopyFrom takes a deep snapshot of the table, and RestoreFrom moves it back while keeping
 * live array buffers where they fit.
 */
#include "render/params/PrtInfo.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "render/debuglog/DebugLog.h"
#include "tdff/support/OSFile.h"
#include "render/api/ZRHR_Types.h"

#ifndef ZR_RDQ7
#define ZR_RDQ7 0
#endif

namespace {
#if ZR_RDQ7
constexpr int kGroupCount[CPRTInfo::kGroups] = {0, 60, 20, 91, 69, 37, 130, 25, 11, 61};
// One past the last identifier: group 9 starts at 9 * 256 = 2304 and has 61 entries, so it ends at
// 2364. Resolve lets 2365 pass this bound but refuses it by its index.
constexpr int32_t kIdBound = 2365;
#else
constexpr int kGroupCount[CPRTInfo::kGroups] = {0, 62, 22, 110, 90, 46, 141, 30, 11, 72};
// Same rule as in the other build: 2304 + 72 = 2376. Changing the size of the last group means
// changing this bound too.
constexpr int32_t kIdBound = 2376;
#endif

constexpr int kOk = 0, kBuffer = ZRHR_ERR_BUFFER, kRefused = ZRHR_ERR_UNSUPPORTED, kArgument = ZRHR_ERR_ARGUMENT, kFile = ZRHR_ERR_FILE,
              kMemory = ZRHR_ERR_MEMORY, kParam = ZRHR_ERR_PARAM, kPointer = ZRHR_ERR_RESOURCE, kKind = ZRHR_ERR_INTERNAL;

// Array kinds keep their value in a separate heap block and scalar kinds keep it in the element.
// Every allocation and free below depends on this split; a kind in neither set is refused as
// invalid.
bool IsArray(int32_t kind) { return kind == -4 || kind == -3 || kind == -1; }
bool IsScalar(int32_t kind) { return kind == 1 || kind == 2; }
bool ValidKind(int32_t kind) { return IsArray(kind) || IsScalar(kind); }

// Copy of n bytes into a new malloc'd block (null for n 0); false when memory fails.
bool Duplicate(const void* src, size_t n, void** out) {
  *out = nullptr;
  // A missing list counts as a successful copy with a null result, so callers can tell it from a
  // failed allocation.
  if (src == nullptr || n == 0) return true;
  void* p = std::malloc(n);
  if (p == nullptr) return false;
  std::memcpy(p, src, n);
  *out = p;
  return true;
}

// Widens one element to 32 bits for the range and list checks. Bytes are unsigned and characters
// signed, so the byte 0xFF is compared as 255 in kind -3 and as -1 in kind -4.
int32_t ElementAt(const ST_IDTABLE_ELEMENT* e, const void* value, int i) {
  if (e->type == -3) return static_cast<const uint8_t*>(value)[i];
  if (e->type == -4) return static_cast<const int8_t*>(value)[i];
  int32_t v;
  // Copied bytewise because the caller's buffer need not be aligned for a 32-bit read.
  std::memcpy(&v, static_cast<const unsigned char*>(value) + 4 * static_cast<size_t>(i), 4);
  return v;
}
}  // namespace

CPRTInfo::~CPRTInfo() { CleanIDTable(); }

int CPRTInfo::GroupCount(int group) { return group >= 0 && group < kGroups ? kGroupCount[group] : 0; }
int32_t CPRTInfo::IdBound() { return kIdBound; }
int32_t CPRTInfo::ParamIdEnd() { return kIdBound + 1; }

int CPRTInfo::ElementSize(int32_t kind) {
  if (kind == -4 || kind == -3) return 1;
  if (kind == -1 || kind == 1 || kind == 2) return 4;
  return 0;
}

// Only the high byte of first selects the group; the entry count is end - first, and entries are
// numbered from 0.
int CPRTInfo::SetupParamIDCategory(int32_t first, int32_t end) {
  const int group = (first >> 8) & 0xFF;
  if (group >= kGroups || end < first) return kRefused;
  // Releases the entry array but not the buffers its entries own, so those must be gone already.
  // SetupParamIDTable sees to that by calling CleanIDTable first.
  std::free(m_group[group]);
  m_group[group] = nullptr;
  m_count[group] = 0;
  const int n = end - first;
  if (n == 0) return kOk;
  // Zeroed entries have kind 0, which the value calls reject until a real kind is filled in.
  m_group[group] = static_cast<ST_IDTABLE_ELEMENT*>(std::calloc(static_cast<size_t>(n), sizeof(ST_IDTABLE_ELEMENT)));
  if (m_group[group] == nullptr) return kMemory;
  m_count[group] = n;
  return kOk;
}

int CPRTInfo::SetupParamIDTable() {
  CleanIDTable();
  // Group 0 stays empty, so identifiers below 256 never resolve. If an allocation fails, the
  // groups built so far remain and the later ones are empty.
  for (int g = 1; g < kGroups; ++g) {
    const int rc = SetupParamIDCategory(g * 256, g * 256 + kGroupCount[g]);
    if (rc != kOk) return rc;
  }
  return kOk;
}

void CPRTInfo::FreeElement(ST_IDTABLE_ELEMENT* e) {
  // A scalar's value pointer aims into the element itself and must not reach free.
  if (e->value != &e->scalar) std::free(e->value);
  std::free(e->ranges);
  std::free(e->allowed);
  std::free(e->count_ranges);
  std::free(e->default_value);
  // Clearing the pointers makes a second release of the same element harmless.
  std::memset(static_cast<void*>(e), 0, sizeof *e);
}

void CPRTInfo::CleanIDTable() {
  for (int g = 0; g < kGroups; ++g) {
    for (int i = 0; i < m_count[g]; ++i) FreeElement(&m_group[g][i]);
    std::free(m_group[g]);
    m_group[g] = nullptr;
    m_count[g] = 0;
  }
}

ST_IDTABLE_ELEMENT* CPRTInfo::Resolve(PARAM_ID id) {
  // A negative identifier would otherwise pass the bound and alias a group
  // through its low bits.
  if (id < 0 || id > kIdBound) return nullptr;
  // For example 1555 is 0x613, which gives group 6 and index 19. The index test also refuses the
  // unused identifiers between the end of one group and the start of the next.
  const int group = (id >> 8) & 0xFF, index = id & 0xFF;
  if (group >= kGroups || index >= m_count[group] || m_group[group] == nullptr) return nullptr;
  return &m_group[group][index];
}

ST_IDTABLE_ELEMENT* CPRTInfo::GetTableElementPtr(PARAM_ID id) { return Resolve(id); }

int CPRTInfo::GetType(PARAM_ID id, int* kind) {
  if (kind == nullptr) return kParam;
  const ST_IDTABLE_ELEMENT* e = Resolve(id);
  if (e == nullptr) return kRefused;
  *kind = e->type;
  return kOk;
}

// Hands out the element's own storage, not a copy. The pointer goes stale when a later write needs
// a larger buffer or the table is rebuilt. Access bit 2 blocks reads, but only when check is
// non-zero.
int CPRTInfo::GetValue(PARAM_ID id, void** out, int check) {
  if (out == nullptr) return kParam;
  ST_IDTABLE_ELEMENT* e = Resolve(id);
  if (e == nullptr || (check != 0 && (e->access & 2) != 0)) return kRefused;
  if (!ValidKind(e->type)) return kKind;
  *out = e->count >= 1 ? e->value : nullptr;
  return kOk;
}

int CPRTInfo::GetValueNum(PARAM_ID id, int* out, int check) {
  if (out == nullptr) return kParam;
  ST_IDTABLE_ELEMENT* e = Resolve(id);
  if (e == nullptr || (check != 0 && (e->access & 2) != 0)) return kRefused;
  if (!ValidKind(e->type)) return kKind;
  *out = e->count;
  return kOk;
}

// On entry *count is the buffer's capacity in elements; on return it is the count written or
// needed. A buffer that is too small receives nothing, not even a part.
int CPRTInfo::GetValueWriteBack(PARAM_ID id, void* buffer, int* count, int check) {
  if (count == nullptr) return kArgument;
  ST_IDTABLE_ELEMENT* e = Resolve(id);
  if (e == nullptr || *count < 0 || (check != 0 && (e->access & 2) != 0)) return kRefused;
  if (!ValidKind(e->type)) return kKind;
  const int n = std::max(e->count, 0);  // an array never set reads as empty
  if (buffer == nullptr) {
    *count = n;
    // An empty value needs no second call, so its size query already reports success.
    return n != 0 ? kBuffer : kOk;
  }
  if (*count < n) {
    *count = n;
    return kBuffer;
  }
  if (IsScalar(e->type)) {
    std::memcpy(buffer, &e->scalar, 4);
    *count = 1;
    return kOk;
  }
  if (n > 0) std::memcpy(buffer, e->value, static_cast<size_t>(n) * static_cast<size_t>(ElementSize(e->type)));
  *count = n;
  return kOk;
}

// Tests every element against the entry's rule; an unknown check kind accepts everything.
int CPRTInfo::ElementCheck(const ST_IDTABLE_ELEMENT* e, const void* value, int count) {
  if (value == nullptr) return kArgument;
  switch (e->check_kind) {
    case 1:
      if (count < 1) return kOk;
      // An entry that asks for a range check but has no ranges refuses every value.
      if (e->ranges == nullptr || e->range_count <= 0) return kRefused;
      for (int i = 0; i < count; ++i) {
        const int32_t v = ElementAt(e, value, i);
        bool in = false;
        // One matching range is enough and both ends belong to it: with ranges 0 to 2 and 10 to
        // 12, the value 11 passes and 5 is refused.
        for (int r = 0; r < e->range_count && !in; ++r) in = v >= e->ranges[r].min && v <= e->ranges[r].max;
        if (!in) return kRefused;
      }
      return kOk;
    case 2:
      if (count < 1) return kOk;
      if (e->allowed == nullptr || e->allowed_count <= 0) return kRefused;
      for (int i = 0; i < count; ++i) {
        const int32_t v = ElementAt(e, value, i);
        if (std::find(e->allowed, e->allowed + e->allowed_count, v) == e->allowed + e->allowed_count) return kRefused;
      }
      return kOk;
    case 3:
      // Only strings name files; the caller made sure the text ends within it.
      if (e->type != -4) return kKind;
      return IsFile(static_cast<const char*>(value)) ? kOk : kFile;
    default:
      return kOk;
  }
}

int CPRTInfo::ArrayCheck(const ST_IDTABLE_ELEMENT* e, const void* value, int count) {
  if (count < 0) return kRefused;
  // Emptiness is decided by this flag alone; the count ranges are not consulted for it.
  if (value == nullptr || count == 0) return e->empty_allowed != 0 ? kOk : kRefused;
  if (e->count_check_kind == 1) {
    bool in = false;
    for (int r = 0; e->count_ranges != nullptr && r < e->count_range_count && !in; ++r)
      in = count >= e->count_ranges[r].min && count <= e->count_ranges[r].max;
    if (!in) return kRefused;
  }
  // The terminator is looked for before anything reads the text as a string
  // (the file check would otherwise run past an unterminated value).
  if (e->type == -4 && std::memchr(value, 0, static_cast<size_t>(count)) == nullptr) return kRefused;
  return ElementCheck(e, value, count);
}

// Stores without checking, so callers validate first, except ResetValue, which stores a default as
// it is.
int CPRTInfo::StoreArray(ST_IDTABLE_ELEMENT* e, const void* value, int count) {
  if (value == nullptr || count == 0) {
    // The buffer and its capacity are kept for the next write; readers get null while the count is
    // 0.
    e->count = 0;
    return kOk;
  }
  const size_t bytes = static_cast<size_t>(count) * static_cast<size_t>(ElementSize(e->type));
  // Reusing the buffer keeps its address, so pointers from GetValue stay usable. With capacity 8,
  // storing 5 elements leaves the capacity at 8 and only lowers the count.
  if (e->value != nullptr && e->capacity >= count) {
    // The value may come from this very buffer (a read handed back).
    std::memmove(e->value, value, bytes);
  } else {
    void* fresh = std::malloc(bytes);
    if (fresh == nullptr) {
      // When memory fails the old value is dropped as well, leaving a consistent empty entry.
      std::free(e->value);
      e->value = nullptr;
      e->count = 0;
      e->capacity = 0;
      return kMemory;
    }
    std::memcpy(fresh, value, bytes);  // copied before the old buffer goes
    std::free(e->value);
    e->value = fresh;
    e->capacity = count;
  }
  e->count = count;
  return kOk;
}

int CPRTInfo::SetValue(PARAM_ID id, const void* value, int count, int check) {
  ST_IDTABLE_ELEMENT* e = Resolve(id);
  if (e == nullptr || (check != 0 && (e->access & 1) != 0)) return kRefused;
  if (IsArray(e->type)) {
    const int rc = ArrayCheck(e, value, count);
    return rc != kOk ? rc : StoreArray(e, value, count);
  }
  if (!IsScalar(e->type)) return kKind;
  if (value == nullptr || count == 0) return kArgument;
  if (count != 1) return kRefused;
  // The check sees the caller's raw number, before a BOOL is reduced to 0 or 1. A BOOL limited to
  // the range 0 to 1 therefore refuses 5 instead of storing it as 1.
  const int rc = ElementCheck(e, value, 1);
  if (rc != kOk) return rc;
  int32_t v;
  std::memcpy(&v, value, 4);
  e->scalar = e->type == 2 ? (v != 0 ? 1 : 0) : v;
  e->value = &e->scalar;
  e->count = e->capacity = 1;
  return kOk;
}

// Applies the same value rules as SetValue but stores nothing and ignores the access bits.
int CPRTInfo::CheckValue(PARAM_ID id, const void* value, int count) {
  ST_IDTABLE_ELEMENT* e = Resolve(id);
  if (e == nullptr) return kRefused;
  if (IsArray(e->type)) return ArrayCheck(e, value, count);
  if (!IsScalar(e->type)) return kKind;
  if (value == nullptr || count == 0) return kArgument;
  if (count != 1) return kRefused;
  return ElementCheck(e, value, 1);
}

// Replaces the default without checking it against the entry's limits. A null value or a count
// below 1 removes the default.
int CPRTInfo::SetDefaultValue(PARAM_ID id, const void* value, int count) {
  ST_IDTABLE_ELEMENT* e = Resolve(id);
  if (e == nullptr) return kRefused;
  if (!ValidKind(e->type)) return kKind;
  void* fresh = nullptr;
  if (value != nullptr && count > 0 &&
      !Duplicate(value, static_cast<size_t>(count) * static_cast<size_t>(ElementSize(e->type)), &fresh)) {
    return kMemory;
  }
  // Freed only after the copy: the new default may be the old one.
  std::free(e->default_value);
  e->default_value = fresh;
  e->default_count = fresh != nullptr ? count : 0;
  return kOk;
}

int CPRTInfo::ResetValue(PARAM_ID id, int check) {
  ST_IDTABLE_ELEMENT* e = Resolve(id);
  if (e == nullptr || (check != 0 && (e->access & 1) != 0)) return kRefused;
  // An array without a default becomes empty, even where SetValue would refuse an empty value.
  if (IsArray(e->type)) return StoreArray(e, e->default_value, e->default_value != nullptr ? e->default_count : 0);
  if (!IsScalar(e->type)) return kKind;
  // A scalar without a default keeps its current value, and the call still succeeds.
  if (e->default_value != nullptr && e->default_count >= 1) {
    int32_t v;
    std::memcpy(&v, e->default_value, 4);
    e->scalar = e->type == 2 ? (v != 0 ? 1 : 0) : v;
  }
  return kOk;
}

// The entry takes ownership of the buffer, which must come from malloc because it is freed later.
// The size is in elements, and the contents are not checked.
int CPRTInfo::SetPointer(PARAM_ID id, void* buffer, int size) {
  ST_IDTABLE_ELEMENT* e = Resolve(id);
  if (e == nullptr) return kRefused;
  if (IsScalar(e->type)) return kPointer;
  if (!IsArray(e->type)) return kKind;
  if (buffer == nullptr || size < 0) return kParam;
  // Handing back the current buffer only changes its count and capacity; freeing it here would
  // leave the entry pointing at released memory.
  if (buffer != e->value) std::free(e->value);
  e->value = buffer;
  e->count = e->capacity = size;
  return kOk;
}

// Gives the outer limits over all ranges, gaps included: 0 to 2 with 10 to 12 yields 0 and 12,
// although 5 would fail a range check.
int CPRTInfo::GetMinMaxValue(PARAM_ID id, int* min, int* max) {
  if (min == nullptr || max == nullptr) return kParam;
  ST_IDTABLE_ELEMENT* e = Resolve(id);
  if (e == nullptr) return kRefused;
  if ((e->type != 1 && e->type != -1) || e->ranges == nullptr || e->range_count < 1) return kArgument;
  int lo = INT_MAX, hi = INT_MIN;
  for (int r = 0; r < e->range_count; ++r) {
    lo = std::min(lo, e->ranges[r].min);
    hi = std::max(hi, e->ranges[r].max);
  }
  *min = lo;
  *max = hi;
  return kOk;
}

int CPRTInfo::GetMaxLength(PARAM_ID id, int* length) {
  if (length == nullptr) return kParam;
  ST_IDTABLE_ELEMENT* e = Resolve(id);
  if (e == nullptr) return kRefused;
  // The result is the largest permitted element count, not the current one; entries without count
  // ranges have no answer.
  if (e->count_ranges == nullptr || e->count_range_count < 1) return kArgument;
  int hi = INT_MIN;
  for (int r = 0; r < e->count_range_count; ++r) hi = std::max(hi, e->count_ranges[r].max);
  *length = hi;
  return kOk;
}

int CPRTInfo::DumpIDTable(CDebugLog* log, int with_names) {
  if (log == nullptr) return kArgument;
  COSFile* file = log->DumpOpenTableFile();
  if (file == nullptr) return kFile;
  int rc = kOk;
  log->DumpSTR("[ParamID]", file);
  log->DumpCR(file);
  for (int g = 0; g < kGroups && rc == kOk; ++g) {
    for (int i = 0; i < m_count[g] && rc == kOk; ++i) {
      const ST_IDTABLE_ELEMENT& e = m_group[g][i];
      // Identifier 0 marks a slot that was never described.
      if (e.id == 0) continue;
      if (!ValidKind(e.type)) {
        // Setting rc ends both loops, yet the file is still closed below before the code is
        // returned.
        rc = kKind;
        break;
      }
      log->DumpSTR(e.id < 0x10 ? "   " : e.id < 0x100 ? "  " : e.id < 0x1000 ? " " : "", file);
      log->DumpSINT32x(&e.id, 1, file);
      if (with_names == 1) {
        log->DumpSTR(e.name, file);
        char pad[48];
        // Fills names to a 41-character column: a name of 30 gets 11 spaces, and a longer one than
        // 41 still gets one.
        const int n = e.name_length > 41 ? 1 : 41 - e.name_length;
        std::memset(pad, ' ', static_cast<size_t>(n));
        pad[n] = '\0';
        log->DumpSTR(pad, file);
      }
      const int n = std::max(e.count, 0);
      switch (e.type) {
        case -4: {
          log->DumpSTR("[STR*    ] ", file);
          if (n > 0) {
            // Stored strings end within their count; dump no further than it.
            char text[1024];
            const size_t len = strnlen(static_cast<const char*>(e.value), static_cast<size_t>(n));
            const size_t cut = std::min(len, sizeof text - 1);
            std::memcpy(text, e.value, cut);
            text[cut] = '\0';
            log->DumpSTR(text, file);
          }
          break;
        }
        case -3:
          log->DumpSTR("[UINT08* ] ", file);
          log->DumpUINT8(static_cast<const unsigned char*>(n > 0 ? e.value : nullptr), n, file);
          break;
        case -1:
          log->DumpSTR("[SINT32* ] ", file);
          log->DumpSINT32(static_cast<const int*>(n > 0 ? e.value : nullptr), n, file);
          break;
        case 1:
          log->DumpSTR("[SINT32  ] ", file);
          log->DumpSINT32(&e.scalar, 1, file);
          break;
        case 2:
          log->DumpSTR("[BOOL    ] ", file);
          log->DumpSTR(e.scalar == 1 ? "ZR_TRUE" : "ZR_FALSE", file);
          break;
      }
      log->DumpCR(file);
    }
  }
  log->DumpCloseFile(file);
  return rc;
}

// Callback form of a read, with the table passed as context. It returns the element count, or 0 on
// failure, and ignores the access bits.
int CPRTInfo::ElementReferenceValue(void* context, PARAM_ID id, void** value, int* element_size, int* kind) {
  if (value == nullptr || element_size == nullptr || kind == nullptr) return 0;
  *value = nullptr;
  *element_size = 0;
  *kind = 0;
  if (context == nullptr) return 0;
  const ST_IDTABLE_ELEMENT* e = static_cast<CPRTInfo*>(context)->Resolve(id);
  if (e == nullptr || (!ValidKind(e->type) && e->type != -2)) return 0;
  *kind = e->type;
  *element_size = (e->type == -1 || e->type == 1) ? 4 : 1;
  // A known but empty entry still reports its kind and element size, unlike an unknown identifier.
  if (e->count < 1) return 0;
  *value = e->value;
  return e->count;
}

int CPRTInfo::ElementSetingValue(void* context, PARAM_ID id, void* value, int count) {
  if (context == nullptr) return count;
  // Returns the whole count when stored and 0 when refused, so a write of count 0 looks the same
  // either way. The access bits do not apply.
  return static_cast<CPRTInfo*>(context)->SetValue(id, value, count, 0) == kOk ? count : 0;
}

// ---------------------------------------------------------------- snapshots

namespace {
bool CopyElement(const ST_IDTABLE_ELEMENT& from, ST_IDTABLE_ELEMENT* to) {
  *to = from;
  // The borrowed pointers are cleared before anything is allocated. If a copy fails halfway,
  // cleaning up then frees only the new element's own blocks and not those of the source.
  to->ranges = nullptr;
  to->allowed = nullptr;
  to->count_ranges = nullptr;
  to->default_value = nullptr;
  to->value = IsScalar(from.type) ? &to->scalar : nullptr;
  bool ok = Duplicate(from.ranges, sizeof(RANGE_INFO) * static_cast<size_t>(std::max(from.range_count, 0)),
                      reinterpret_cast<void**>(&to->ranges)) &&
            Duplicate(from.allowed, 4 * static_cast<size_t>(std::max(from.allowed_count, 0)),
                      reinterpret_cast<void**>(&to->allowed)) &&
            Duplicate(from.count_ranges, sizeof(RANGE_INFO) * static_cast<size_t>(std::max(from.count_range_count, 0)),
                      reinterpret_cast<void**>(&to->count_ranges)) &&
            Duplicate(from.default_value,
                      static_cast<size_t>(std::max(from.default_count, 0)) *
                          static_cast<size_t>(CPRTInfo::ElementSize(from.type)),
                      &to->default_value);
  if (ok && IsArray(from.type) && from.value != nullptr && from.capacity > 0) {
    // Copies the full capacity rather than the count, so the capacity taken over with the element
    // matches the new block.
    ok = Duplicate(from.value, static_cast<size_t>(from.capacity) * static_cast<size_t>(CPRTInfo::ElementSize(from.type)),
                   &to->value);
  } else if (!IsScalar(from.type) && !IsArray(from.type)) {
    to->value = nullptr;
  }
  return ok;
}
}  // namespace

// Clears this table first, so other must be a different object. On failure this table ends up
// empty.
int CPRTInfo::CopyFrom(const CPRTInfo& other) {
  CleanIDTable();
  for (int g = 0; g < kGroups; ++g) {
    if (other.m_count[g] == 0) continue;
    m_group[g] = static_cast<ST_IDTABLE_ELEMENT*>(
        std::calloc(static_cast<size_t>(other.m_count[g]), sizeof(ST_IDTABLE_ELEMENT)));
    if (m_group[g] == nullptr) {
      CleanIDTable();
      return kMemory;
    }
    // Set before the elements are copied so that CleanIDTable also reaches a partly copied group;
    // entries not yet copied are zero and free nothing.
    m_count[g] = other.m_count[g];
    for (int i = 0; i < m_count[g]; ++i) {
      if (!CopyElement(other.m_group[g][i], &m_group[g][i])) {
        CleanIDTable();
        return kMemory;
      }
    }
  }
  return kOk;
}

// Moves the snapshot back and leaves saved empty. It allocates nothing, so it cannot fail for lack
// of memory.
void CPRTInfo::RestoreFrom(CPRTInfo& saved) {
  for (int g = 0; g < kGroups; ++g) {
    if (m_count[g] != saved.m_count[g]) continue;  // a different table: nothing to map
    for (int i = 0; i < m_count[g]; ++i) {
      ST_IDTABLE_ELEMENT& live = m_group[g][i];
      ST_IDTABLE_ELEMENT& old = saved.m_group[g][i];
      ST_IDTABLE_ELEMENT next = old;  // takes over the saved element's buffers
      void* live_buffer = IsArray(live.type) ? live.value : nullptr;
      const int32_t live_capacity = IsArray(live.type) ? live.capacity : 0;
      // With a live capacity of 8 and 5 saved elements, the values return to the live buffer and
      // its address survives. If the live buffer is too small, the saved one replaces it and older
      // pointers go stale.
      if (IsArray(old.type) && live_buffer != nullptr && live_capacity >= std::max(old.count, 0)) {
        // Values go back into the buffer that readers may still point at.
        if (old.count > 0) {
          std::memcpy(live_buffer, old.value,
                      static_cast<size_t>(old.count) * static_cast<size_t>(ElementSize(old.type)));
        }
        std::free(old.value);
        next.value = live_buffer;
        next.capacity = live_capacity;
        // Keeps the free below from releasing the buffer that was just taken over.
        live_buffer = nullptr;
      }
      std::free(live_buffer);
      std::free(live.ranges);
      std::free(live.allowed);
      std::free(live.count_ranges);
      std::free(live.default_value);
      live = next;
      // The copied pointer still aims at the scalar inside the saved element, which is about to be
      // cleared.
      if (IsScalar(live.type)) live.value = &live.scalar;
      // The live element owns these buffers now; without clearing, the final CleanIDTable would
      // free them a second time.
      std::memset(static_cast<void*>(&old), 0, sizeof old);
    }
  }
  saved.CleanIDTable();
}
