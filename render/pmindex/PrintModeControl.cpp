/*
 * Answers print-mode queries from two index readers and turns their container codes into plug-in
 * codes. CPMIndexTable picks the reader by print-mode number and works in container codes;
 * CPrintModeControl checks arguments, calls the table inside Guard and converts what comes back.
 * Loading runs in two passes: CheckFormat tries the bytes in a throwaway table, and only then does
 * the control's own m_table load them. Queries depend on whatever the last load left in m_table.
 * Most lists follow a two-call pattern: a call with no buffer reports the size, a second one fills
 * it.
 */
#include "render/pmindex/PrintModeControl.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "halftone/api/ZrhrException.h"
#include "render/api/ZRHR_Types.h"
#include "tdff/support/OSFile.h"

namespace {
constexpr int kInsufficient = static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER);
constexpr int kBufferShort = 0x02603100;  // buffer too short, detail: insufficient buffer
constexpr int kNotAnItem = 0x03603200;    // not supported, detail: not found
const char* const kSignatures[] = {"PMID", "ZRMI", "JAR", "YRSP", "MWR"};

// Every operation of the control answers with a code: a carried code, the
// memory class for exhausted memory, the internal class for anything else.
template <class F>
int Guard(F&& f) noexcept {
  try {
    return f();
  } catch (const ZrhrException& e) {
    return static_cast<int>(e.GetCode());
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  } catch (...) {
    // Guard is noexcept, so an exception that got past this clause would end the program through
    // std::terminate.
    return ZRHR_ERR_INTERNAL;
  }
}

// Keeps the top byte, the class, and drops module and detail: 0x03603200 becomes 0x03000000.
// Callers compare classes this way because converted codes also carry module and detail bits.
int ClassOf(int code) { return static_cast<int>(static_cast<unsigned int>(code) & 0xFF000000u); }

// Reads one 32-bit integer item of a print mode through a reader.
int ReadIntItem(CPmIndexTdff& reader, int pm, int tag, int32_t* value) {
  // The type is known only after the read, so the buffer leaves room for an entry wider than the
  // four bytes finally copied. The capacity of 1 passed below counts values, not bytes.
  alignas(8) unsigned char one[16] = {};
  unsigned int type = 0, count = 0;
  const int rc = reader.GetPmItemInfo(pm, tag, &type, &count, one, 1);
  if (rc != 0) return rc;
  // A list or a non-integer item is treated as a damaged index, because callers use the value as a
  // single number.
  if (count != 1 || !PmiIsIntType(type)) return TDFF_ERR_FILE;
  std::memcpy(value, one, 4);
  return 0;
}

// A count with the top bit set, such as an error code returned in place of a count, is taken as 0,
// so a reader that cannot count adds nothing to the totals.
int AsCount(unsigned int n) { return static_cast<int>(n) < 0 ? 0 : static_cast<int>(n); }
}  // namespace

int ConvertHrErrorCode(unsigned int code) {
  if (code == 0) return 0;
  int cls;
  // The low byte takes no part in choosing the class, but it survives in the result because the
  // whole code is ORed in below. Codes outside the listed groups become internal errors.
  switch (code & 0xFFFFFF00u) {
    case TDFF_ERR_FILE: cls = ZRHR_ERR_PMI; break;
    case TDFF_ERR_FILE_OPEN: cls = ZRHR_ERR_FILE; break;
    case TDFF_ERR_FILE_READ: cls = ZRHR_ERR_READ; break;
    case TDFF_ERR_FILE_WRITE: cls = ZRHR_ERR_WRITE; break;
    case TDFF_ERR_ALLOC_MEM: cls = ZRHR_ERR_MEMORY; break;
    case TDFF_ERR_PARAM: cls = ZRHR_ERR_PARAM; break;
    case TDFF_ERR_INSUFFICENT_BUFFER: cls = ZRHR_ERR_BUFFER; break;
    case TDFF_ERR_NOTSUPPORT: cls = ZRHR_ERR_UNSUPPORTED; break;
    default: cls = ZRHR_ERR_INTERNAL; break;
  }
  return static_cast<int>(code | static_cast<unsigned int>(cls | ZRHR_MOD_PMINDEX));
}

// ---------------------------------------------------------------- table

int CPMIndexTable::LoadAddMedia(int rc) {
  // Takes the result of the add-media load, so that a failed load and a failed comparison share
  // the same cleanup. Both indexes must carry the same model code: an unreadable code answers a
  // read error, two different codes a file error.
  if (rc == 0) {
    unsigned int main_code = 0, add_code = 0;
    if (m_main.GetModelCode(&main_code) != 0 || m_addMedia.GetModelCode(&add_code) != 0) rc = TDFF_ERR_FILE_READ;
    else if (main_code != add_code) rc = TDFF_ERR_FILE;
  }
  // A refused add-media index leaves none behind.
  if (rc != 0) m_addMedia.Clear();
  return rc;
}

// A null path leaves that side as it is. The main index goes first because LoadAddMedia compares
// the add-media model code with the main index held at that moment; if the main load fails, the
// add-media reader is not touched.
int CPMIndexTable::LoadPmIndex(const char* main_path, const char* add_media_path) {
  if (main_path != nullptr) {
    const int rc = m_main.Load(main_path, 0);
    if (rc != 0) return rc;
  }
  if (add_media_path == nullptr) return 0;
  return LoadAddMedia(m_addMedia.Load(add_media_path, 0));
}

int CPMIndexTable::LoadPmIndex(unsigned char const* main_buffer, unsigned int main_size,
                               unsigned char const* add_media_buffer, unsigned int add_media_size) {
  // The readers keep copies of their own; the buffers are only read.
  if (main_buffer != nullptr) {
    const int rc = m_main.Load(const_cast<unsigned char*>(main_buffer), main_size, 0);
    if (rc != 0) return rc;
  }
  if (add_media_buffer == nullptr) return 0;
  return LoadAddMedia(m_addMedia.Load(const_cast<unsigned char*>(add_media_buffer), add_media_size, 0));
}

void CPMIndexTable::ClearZrmcPmIndex() { m_addMedia.Clear(); }

int CPMIndexTable::GetSignature(char* buffer, unsigned int* size) { return m_main.GetSignature(buffer, size); }

int CPMIndexTable::EnumPublicPmItem(int* buffer, unsigned int capacity, unsigned int* count) {
  return m_main.EnumPublicPmItem(buffer, capacity, count);
}

int CPMIndexTable::EnumPmItem(int* buffer, unsigned int capacity, unsigned int* count) {
  return m_main.EnumPmItem(buffer, capacity, count);
}

unsigned int CPMIndexTable::GetPrintIndexNum() {
  // Both terms are at most INT_MAX, so their sum still fits an unsigned int. The control tests the
  // total against INT_MAX before it uses it as an int.
  return static_cast<unsigned int>(AsCount(m_main.GetPmIndexNum()) + AsCount(m_addMedia.GetPmIndexNum()));
}

// Numbers the two indexes as one list, main entries first. With 3 main and 2 add-media print
// modes, n = 4 is not below 3 and asks the add-media reader for its entry 1.
int CPMIndexTable::EnumPmIndex(int n, int* pm) {
  const int m = AsCount(m_main.GetPmIndexNum());
  return n < m ? m_main.EnumPmIndex(n, pm) : m_addMedia.EnumPmIndex(n - m, pm);
}

// Probes with no buffer. An insufficient-buffer answer means the item has values; success with
// count 0 means it is there but empty. Both count as existing, so an empty add-media item hides
// the one of the base print mode.
bool CPMIndexTable::ExistPmItem(CPmIndexTdff* reader, int pm, int tag) {
  if (reader == nullptr) return false;
  unsigned int type = 0, count = 0;
  const int rc = reader->GetPmItemInfo(pm, tag, &type, &count, nullptr, 0);
  return rc == kInsufficient || (rc == 0 && count == 0);
}

int CPMIndexTable::BasePm(int pm, int* base) { return ReadIntItem(m_addMedia, pm, pmi::kBasePrintMode, base); }

int CPMIndexTable::GetPmItemInfo(int pm, int tag, unsigned int* type, unsigned int* count, void* buffer,
                                 unsigned int capacity) {
  if (pm <= pmi::kMainPmLimit) return m_main.GetPmItemInfo(pm, tag, type, count, buffer, capacity);
  // The probe decides which index answers before the caller's buffer is involved. An
  // insufficient-buffer result from the add-media reader therefore goes back to the caller and
  // does not lead to the base print mode.
  if (ExistPmItem(&m_addMedia, pm, tag)) return m_addMedia.GetPmItemInfo(pm, tag, type, count, buffer, capacity);
  int base = 0;
  const int rc = BasePm(pm, &base);
  if (rc != 0) return rc;
  return m_main.GetPmItemInfo(base, tag, type, count, buffer, capacity);
}

int CPMIndexTable::GetSupportIntent(int pm, int* intents, unsigned int capacity, unsigned int* count) {
  // The qualified call bypasses virtual dispatch and runs the CPmIndexTdff version, so an override
  // added to CPmiResourceReader would have no effect here.
  if (pm <= pmi::kMainPmLimit) return m_main.CPmIndexTdff::GetSupportIntent(pm, intents, capacity, count);
  if (ExistPmItem(&m_addMedia, pm, pmi::kIntentItem))
    return m_addMedia.CPmIndexTdff::GetSupportIntent(pm, intents, capacity, count);
  int base = 0;
  const int rc = BasePm(pm, &base);
  if (rc != 0) return rc;
  return m_main.CPmIndexTdff::GetSupportIntent(base, intents, capacity, count);
}

int CPMIndexTable::EnumCustomParamIDInfo(int pm, CUSTOM_PARAMID_INFO* infos, unsigned int* num, unsigned int* size) {
  if (pm <= pmi::kMainPmLimit) return m_main.EnumCustomParamIDInfo(pm, infos, num, size);
  int rc = m_addMedia.EnumCustomParamIDInfo(pm, infos, num, size);
  // Only the not-supported code leads on to the base print mode. Other results, insufficient
  // buffer among them, are final, so a sizing call and the filling call after it are answered by
  // the same index.
  if (rc != static_cast<int>(TDFF_ERR_NOTSUPPORT)) return rc;
  int base = 0;
  if ((rc = BasePm(pm, &base)) != 0) return rc;
  return m_main.EnumCustomParamIDInfo(base, infos, num, size);
}

int CPMIndexTable::EnumConvInfo(std::vector<std::vector<CONVERTTABLE_INFO>>& tables) {
  return m_main.EnumConvInfo(tables);
}

int CPMIndexTable::EnumParamIDInfo(PARAMID_INFO* infos, unsigned int* num, unsigned int* size) {
  return m_main.EnumParamIDInfo(infos, num, size);
}

// ---------------------------------------------------------------- control

int CPrintModeControl::LoadPmIndex(const char* main_path, const char* add_media_path) {
  // Both files are read completely before the buffer overload is called, so a file that cannot be
  // read leaves m_table unchanged.
  return Guard([&]() -> int {
    std::vector<unsigned char> buffers[2];
    const char* paths[2] = {main_path, add_media_path};
    for (int i = 0; i < 2; ++i) {
      if (paths[i] == nullptr) continue;
      const unsigned int length = COSFile::GetLength(paths[i]);
      COSFile file(paths[i], 6);
      if (!file.Open()) return ZRHR_ERR_FILE;
      // Read takes and returns an int, so a longer file could not be requested or compared in one
      // call. The test follows Open, which lets a file that cannot be opened answer with the file
      // class whatever length was reported.
      if (length > INT_MAX) return ZRHR_ERR_MEMORY;
      buffers[i].assign(length, 0);
      if (length != 0 && file.Read(buffers[i].data(), static_cast<int>(length)) != static_cast<int>(length)) {
        return ZRHR_ERR_FILE;
      }
    }
    // An empty file still counts as given, so that its check refuses it.
    static const unsigned char kEmpty = 0;
    // Null has to keep meaning "not given". The data pointer of an empty vector may itself be
    // null, which would make an empty file look like an absent one.
    auto source = [&](int i) -> const unsigned char* {
      if (paths[i] == nullptr) return nullptr;
      return buffers[i].empty() ? &kEmpty : buffers[i].data();
    };
    return LoadPmIndex(source(0), static_cast<unsigned int>(buffers[0].size()), source(1),
                       static_cast<unsigned int>(buffers[1].size()));
  });
}

int CPrintModeControl::LoadPmIndex(unsigned char const* main_buffer, unsigned int main_size,
                                   unsigned char const* add_media_buffer, unsigned int add_media_size) {
  return Guard([&]() -> int {
    if (main_buffer != nullptr) {
      // CheckFormat returns a bare class with the module bits clear, so the module can simply be
      // ORed in. A refused main index returns before m_table is changed.
      const int r = CheckFormat(main_buffer, main_size, PMI_KIND_MAIN);
      if (r != 0) return r | ZRHR_MOD_PMFORMAT;
    }
    if (add_media_buffer != nullptr) {
      const int r = CheckFormat(add_media_buffer, add_media_size, PMI_KIND_ADD_MEDIA);
      if (r != 0) {
        // A refused add-media index also removes the one loaded earlier. The main index is not
        // loaded in this case, even though it passed its own check, and the former one stays.
        m_table.ClearZrmcPmIndex();
        return r | ZRHR_MOD_PMFORMAT;
      }
    }
    // The signature checks do not compare model codes between the two indexes; that happens in
    // this load, so it can still fail after both checks passed.
    return ConvertHrErrorCode(
        static_cast<unsigned int>(m_table.LoadPmIndex(main_buffer, main_size, add_media_buffer, add_media_size)));
  });
}

template <class Source>
int CPrintModeControl::CheckFormatOf(Source&& load, int kind) {
  // The source is loaded into a temporary table, so a probe does not disturb m_table. ClassOf
  // wraps the whole Guard, which reduces codes from exceptions to a bare class too.
  return ClassOf(Guard([&]() -> int {
    auto table = std::make_unique<CPMIndexTable>();
    int rc = load(*table);
    if (rc != 0) return ConvertHrErrorCode(static_cast<unsigned int>(rc));
    // The bounds match the five entries of kSignatures, and kind indexes that array below. A new
    // signature needs this upper limit raised with it.
    if (kind < 0 || kind > 4) return 0;
    unsigned int length = 0;
    rc = table->GetSignature(nullptr, &length);
    // With no buffer the expected answer is insufficient buffer plus the length. Anything else
    // means there is no usable signature.
    if (rc != kInsufficient || length == 0) return ZRHR_ERR_READ;
    // One byte more than the reported length holds the terminator set below, which strcmp relies
    // on.
    std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
    if (!text) return ZRHR_ERR_MEMORY;
    rc = table->GetSignature(text.get(), &length);
    if (rc != 0) return ConvertHrErrorCode(static_cast<unsigned int>(rc));
    text[length] = '\0';
    return std::strcmp(text.get(), kSignatures[kind]) == 0 ? 0 : ZRHR_ERR_READ;
  }));
}

int CPrintModeControl::CheckFormat(const char* path, int kind) {
  if (path == nullptr) return ZRHR_ERR_ARGUMENT;
  // The source is loaded on the main side whatever its kind, so an add-media index can be tested
  // alone, without a model-code comparison.
  return CheckFormatOf([&](CPMIndexTable& t) { return t.LoadPmIndex(path, nullptr); }, kind);
}

int CPrintModeControl::CheckFormat(unsigned char const* buffer, unsigned int size, int kind) {
  if (buffer == nullptr) return ZRHR_ERR_ARGUMENT;
  return CheckFormatOf([&](CPMIndexTable& t) { return t.LoadPmIndex(buffer, size, nullptr, 0); }, kind);
}

int CPrintModeControl::EnumPmIndex(int* pm, int capacity, int* num) {
  if (num == nullptr) return ZRHR_ERR_ARGUMENT;
  if (capacity < 0) return ZRHR_ERR_UNSUPPORTED;
  return Guard([&]() -> int {
    const unsigned int n = m_table.GetPrintIndexNum();
    if (n > INT_MAX) return ZRHR_ERR_INTERNAL;
    // An index without print modes answers the count 0 with its refusal.
    *num = static_cast<int>(n);
    if (n < 1) return ZRHR_ERR_INTERNAL;
    // The count is already stored at this point. With 3 print modes and capacity 2 the caller gets
    // num = 3 and this code, nothing is written to pm, and it can retry with enough room.
    if (pm == nullptr || *num > capacity) return kBufferShort;
    for (int i = 0; i < *num; ++i) {
      const int rc = ConvertHrErrorCode(static_cast<unsigned int>(m_table.EnumPmIndex(i, &pm[i])));
      if (rc != 0) return rc;
    }
    return 0;
  });
}

int CPrintModeControl::EnumPublicPmInfoID(int* ids, int capacity, int* num) {
  if (num == nullptr) return ZRHR_ERR_ARGUMENT;
  if (capacity < 0) return ZRHR_ERR_UNSUPPORTED;
  return Guard([&] {
    unsigned int count = 0;
    // The capacity was checked for negative values first; cast to unsigned, -1 would pass for a
    // huge buffer. The count is handed out even when the call fails, so that the caller can size
    // its array.
    const int rc = m_table.EnumPublicPmItem(ids, static_cast<unsigned int>(capacity), &count);
    *num = static_cast<int>(count);
    return ConvertHrErrorCode(static_cast<unsigned int>(rc));
  });
}

int CPrintModeControl::GetPmInfoValue(int pm, int id, void* value, int capacity, int* num) {
  if (num == nullptr) return ZRHR_ERR_ARGUMENT;
  if (capacity < 0) return ZRHR_ERR_UNSUPPORTED;
  return Guard([&]() -> int {
    unsigned int type = 0, count = 0;
    int rc = m_table.GetPmItemInfo(pm, id, &type, &count, nullptr, 0);
    // The type is tested before the return code, so a lookup that reports none of these three
    // types answers kNotAnItem whatever its own code was, and num stays untouched.
    if (type != TDFF_TYPE_SINT32 && type != TDFF_TYPE_UINT32 && type != TDFF_TYPE_STR) return kNotAnItem;
    if (count > INT_MAX) return kNotAnItem;
    *num = static_cast<int>(count);
    // Insufficient buffer is the normal answer of the probe when there are values to fetch. An
    // empty item ends here with success and num = 0.
    if (rc != kInsufficient) return ConvertHrErrorCode(static_cast<unsigned int>(rc));
    rc = m_table.GetPmItemInfo(pm, id, &type, &count, value, static_cast<unsigned int>(capacity));
    *num = static_cast<int>(count);
    return ConvertHrErrorCode(static_cast<unsigned int>(rc));
  });
}

int CPrintModeControl::GetPublicPmInfoValue(int pm, int id, void* value, int capacity, int* num) {
  if (num == nullptr) return ZRHR_ERR_ARGUMENT;
  if (capacity < 0) return ZRHR_ERR_UNSUPPORTED;
  return Guard([&]() -> int {
    unsigned int count = 0;
    int rc = ConvertHrErrorCode(static_cast<unsigned int>(m_table.EnumPublicPmItem(nullptr, 0, &count)));
    // The probe must fail for want of a buffer. Success or another class means there is no list to
    // search, and the item is not looked up.
    if (ClassOf(rc) != ZRHR_ERR_BUFFER || count == 0) return ZRHR_ERR_INTERNAL;
    std::vector<int> items(count);
    rc = ConvertHrErrorCode(static_cast<unsigned int>(m_table.EnumPublicPmItem(items.data(), count, &count)));
    if (rc != 0) return rc;
    for (int item : items)
      if (item == id) return GetPmInfoValue(pm, id, value, capacity, num);
    return kNotAnItem;
  });
}

int CPrintModeControl::GetSupportIntent(int pm, int* intents, unsigned int capacity, unsigned int* count) {
  return Guard([&] {
    return ConvertHrErrorCode(static_cast<unsigned int>(m_table.GetSupportIntent(pm, intents, capacity, count)));
  });
}

int CPrintModeControl::EnumConvInfo(std::vector<std::vector<CONVERTTABLE_INFO>>& tables) {
  return Guard([&] { return ConvertHrErrorCode(static_cast<unsigned int>(m_table.EnumConvInfo(tables))); });
}

int CPrintModeControl::EnumParamIDInfo(PARAMID_INFO* infos, unsigned int* num, unsigned int* size) {
  return Guard([&] { return ConvertHrErrorCode(static_cast<unsigned int>(m_table.EnumParamIDInfo(infos, num, size))); });
}

int CPrintModeControl::EnumCustomParamIDInfo(int pm, CUSTOM_PARAMID_INFO* infos, unsigned int* num,
                                             unsigned int* size) {
  return Guard([&] {
    return ConvertHrErrorCode(static_cast<unsigned int>(m_table.EnumCustomParamIDInfo(pm, infos, num, size)));
  });
}

// The item list comes from the main index for add-media print modes as well; the values are then
// fetched per item with the fallback to the base print mode.
int CPrintModeControl::EnumPmInfoValue(int pm, PRINTMODE_INFO* infos, int* num, int* size) {
  return Guard([&]() -> int {
    unsigned int count = 0;
    int rc = m_table.EnumPmItem(nullptr, 0, &count);
    if (count == 0) return ConvertHrErrorCode(static_cast<unsigned int>(rc));
    std::vector<int> items(count);
    rc = m_table.EnumPmItem(items.data(), count, &count);
    if (rc != 0) return ConvertHrErrorCode(static_cast<unsigned int>(rc));
    return EnumPmInfoValueSub(pm, infos, num, size, items.data(), static_cast<int>(count));
  });
}

int CPrintModeControl::EnumPmInfoValueSub(int pm, PRINTMODE_INFO* infos, int* num, int* size, const int* items,
                                          int count) {
  if (num == nullptr || size == nullptr || items == nullptr || count <= 0) return ZRHR_ERR_PARAM;
  // The caller's buffer size has to be saved now, because *size is later overwritten with the size
  // needed.
  const int available = *size;
  *num = count;
  struct Collected {
    int id;
    std::vector<int32_t> values;
  };
  std::vector<Collected> collected;
  int stop = 0;
  uint64_t values_total = 0;
  for (int i = 0; i < count; ++i) {
    int c = 0;
    int rc = GetPmInfoValue(pm, items[i], nullptr, 0, &c);
    // The sizing call passes no buffer, so the buffer class is the usual answer for an item with
    // values and is no failure. Other classes stop the collection.
    if (ClassOf(rc) != 0 && ClassOf(rc) != ZRHR_ERR_BUFFER) {
      stop = rc;
      break;
    }
    Collected one{items[i], {}};
    if (c > 0) {
      one.values.assign(static_cast<size_t>(c), 0);
      if ((rc = GetPmInfoValue(pm, items[i], one.values.data(), c, &c)) != 0) {
        stop = rc;
        break;
      }
    }
    values_total += one.values.size();
    collected.push_back(std::move(one));
  }
  // Room is counted for all records, even if collecting stopped early. Where a record takes 24
  // bytes, 2 items with 3 values in total need 2 * 24 + 3 * 4 = 60 bytes. The 64-bit sum is tested
  // before it is narrowed to int.
  const uint64_t need = uint64_t{sizeof(PRINTMODE_INFO)} * static_cast<uint64_t>(count) + values_total * 4;
  if (need > INT_MAX) return ZRHR_ERR_MEMORY;
  *size = static_cast<int>(need);
  // The failure is reported only after num and size are set; size then covers just the values
  // gathered before the stop.
  if (stop != 0) return stop;
  if (infos == nullptr || available < *size) return kBufferShort;
  // The values start right behind the last record, inside the caller's buffer. The records point
  // into that same block, so copying it elsewhere leaves the pointers aimed at the old place.
  int32_t* cursor = reinterpret_cast<int32_t*>(infos + count);
  for (size_t i = 0; i < collected.size(); ++i) {
    infos[i].id = collected[i].id;
    infos[i].count = static_cast<int32_t>(collected[i].values.size());
    infos[i].values = collected[i].values.empty() ? nullptr : cursor;
    if (!collected[i].values.empty()) std::memcpy(cursor, collected[i].values.data(), collected[i].values.size() * 4);
    cursor += collected[i].values.size();
  }
  return 0;
}
