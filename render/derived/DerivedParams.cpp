/*
 * Derives parameter values from other parameters of the same store and writes them back to it. The
 * read helpers fetch values as int lists or single ints; the rest computes ink ratios, applies
 * convert tables, loads memory blocks, rates calibration data and fetches the microweave block. At
 * page start SetInternalParameters runs the convert tables first and then fills the two blocks.
 * Results travel as return codes, with 0 for success, and a failure part way leaves the values
 * stored before it in place.
 */
#include "render/derived/DerivedParams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "halftone/calibfile/YCalibFile.h"
#include "render/pmindex/PrintModeControl.h"
#include "tdff/container/TdffData.h"
#include "tdff/support/OSFile.h"
#include "render/api/ZRHR_Types.h"

namespace {

constexpr int kOk = 0;
constexpr int kBufferSmall = ZRHR_ERR_BUFFER;
constexpr int kRefused = ZRHR_ERR_UNSUPPORTED;
constexpr int kStoreRefused = ZRHR_ERR_PMI;
constexpr int kOpenFailed = ZRHR_ERR_FILE;
constexpr int kReadFailed = ZRHR_ERR_READ;
constexpr int kNoMemory = ZRHR_ERR_MEMORY;
constexpr int kMissing = ZRHR_ERR_INTERNAL;

// Keeps the top byte of a code, so that codes differing in their lower 24 bits compare as one
// class: 0x81000005 becomes 0x81000000.
constexpr int ClassOf(int code) { return static_cast<int>(static_cast<unsigned int>(code) & 0xFF000000u); }

bool Contains(const std::vector<int32_t>& list, int32_t v) { return std::find(list.begin(), list.end(), v) != list.end(); }

// Resizes without letting an allocation failure escape.
template <class T>
bool Resize(std::vector<T>& v, size_t n) {
  // On failure the vector keeps its old size and contents. A length_error means n is beyond what
  // the vector can ever hold.
  try {
    v.resize(n);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace

// ---------------------------------------------------------------- reads

int CDerivedParams::ReadElements(PARAM_ID id, std::vector<int32_t>& out) {
  // Works in two passes: a call without a buffer asks for the count, a second one fetches the
  // values. A parameter without values gives kOk and an empty list, so callers must test for empty
  // separately from failure.
  out.clear();
  IPrtInfoSet& set = store_.Set();
  int kind = 0;
  int rc = set.GetType(id, &kind);
  if (rc != kOk) return rc;
  int count = 0;
  rc = set.GetValueWriteBack(id, nullptr, &count, 0);
  // The count query has no buffer, so a "buffer too small" answer is expected here and still
  // delivers the count.
  if (rc != kOk && rc != kBufferSmall) return rc;
  if (count <= 0) return kOk;
  if (kind == PRT_KIND_STRING || kind == PRT_KIND_BYTES) {
    std::vector<uint8_t> bytes;
    if (!Resize(bytes, static_cast<size_t>(count))) return kNoMemory;
    int got = count;
    if ((rc = set.GetValueWriteBack(id, bytes.data(), &got, 0)) != kOk) return rc;
    // The returned count is held to the size of the buffer, so the copy loop cannot run past it.
    got = std::clamp(got, 0, count);
    if (!Resize(out, static_cast<size_t>(got))) return kNoMemory;
    for (int k = 0; k < got; ++k) {
      // Byte 0xFF becomes 255 for a bytes parameter but -1 for a string, whose elements are
      // widened as signed chars.
      out[k] = kind == PRT_KIND_BYTES ? static_cast<int32_t>(bytes[k])
                                      : static_cast<int32_t>(static_cast<signed char>(bytes[k]));
    }
    return kOk;
  }
  if (!Resize(out, static_cast<size_t>(count))) return kNoMemory;
  int got = count;
  if ((rc = set.GetValueWriteBack(id, out.data(), &got, 0)) != kOk) {
    // Drops the zeros that Resize put in, so a failed read does not look like a list of values.
    out.clear();
    return rc;
  }
  out.resize(static_cast<size_t>(std::clamp(got, 0, count)));
  return kOk;
}

// Fetches the first element through the store's own pointer. The parameter must hold 32-bit
// elements, since the count is checked but not the kind. On failure *value is left alone, so a
// default set by the caller survives.
int CDerivedParams::ReadInt(PARAM_ID id, int32_t* value) {
  void* p = nullptr;
  int count = 0;
  int rc = store_.Set().GetValueNum(id, &count, 0);
  if (rc == kOk) rc = store_.Set().GetValue(id, &p, 0);
  if (rc != kOk) return rc;
  if (p == nullptr || count < 1) return kMissing;
  std::memcpy(value, p, sizeof *value);
  return kOk;
}

int CDerivedParams::ReadInkList(PARAM_ID id, std::vector<int32_t>& out) {
  int32_t list[kMaxListInks];
  int n = kMaxListInks;
  out.clear();
  const int rc = store_.Set().GetValueWriteBack(id, list, &n, 0);
  if (rc != kOk) return rc;
  n = std::clamp(n, 0, static_cast<int>(kMaxListInks));
  // Negative entries are dropped and later ones move up: {5, -1, 7} becomes {5, 7}. Callers that
  // pair inks with ratios by position count in this shortened list.
  for (int k = 0; k < n; ++k)
    if (list[k] >= 0) out.push_back(list[k]);
  return kOk;
}

// ---------------------------------------------------------------- MDF

int CDerivedParams::SetMdfArrary(const int* array, int n, int kind) {
  if (kind != kMdfKindRatio && kind != kMdfKindRaw) return kRefused;
  if (n < 0) return kRefused;
  // The target is the opposite form: given ratios are stored as raw values and given raw values as
  // ratios. The array as passed in is not stored here.
  const PARAM_ID target = kind == kMdfKindRatio ? kMdfRaw : kMdfRatio;
  int rc;
  // No array, or an empty one, stores an empty value in the other form.
  if (array == nullptr || n == 0) {
    rc = store_.StoreValue(target, nullptr, 0);
  } else {
    std::vector<int32_t> converted;
    if (!Resize(converted, static_cast<size_t>(n))) return kNoMemory;
    for (int k = 0; k < n; ++k) {
      const int v = kind == kMdfKindRatio ? ConvertMdfRatio2Raw(array[k]) : ConvertMdfRaw2Ratio(array[k]);
      converted[k] = store_.Set().CheckRenge(target, v);
    }
    // For raw input this store has to come before the update below, which then gets no array and
    // reads the new ratios back from kMdfRatio.
    rc = store_.StoreValue(target, converted.data(), n);
  }
  // The special ratios are a courtesy to the host: a list that cannot be read
  // leaves them as they were without failing the array itself.
  if (kind == kMdfKindRatio)
    UpdateSpecialMdfRatio(array, array != nullptr ? n : 0);
  else
    UpdateSpecialMdfRatio(nullptr, 0);
  return rc;
}

// Works out the colour inks' mean ratio and the ratios of inks 218 and 219. Ratios belong to the
// ink list by position; without an array the stored kMdfRatio list is used, and if that is empty
// nothing changes.
int CDerivedParams::UpdateSpecialMdfRatio(const int* ratios, int n) {
  std::vector<int32_t> stored;
  if (ratios == nullptr || n <= 0) {
    const int rc = ReadElements(kMdfRatio, stored);
    if (rc != kOk) return rc;
    if (stored.empty()) return kOk;
    // `stored` is declared outside this block so that the pointer stays valid for the walk below.
    ratios = stored.data();
    n = static_cast<int>(stored.size());
  }
  std::vector<int32_t> inks;
  std::vector<int32_t> colors;
  int rc = ReadInkList(kInkList, inks);
  if (rc == kOk) rc = ReadInkList(kColorInkList, colors);
  if (rc != kOk) return rc;

  long long color_sum = 0;
  int ratio218 = kMdfFullRatio;
  int ratio219 = kMdfFullRatio;
  bool seen218 = false;
  bool seen219 = false;
  // The two lists may differ in length; only positions present in both are used.
  const size_t walk = std::min(inks.size(), static_cast<size_t>(n));
  for (size_t k = 0; k < walk; ++k) {
    if (Contains(colors, inks[k])) color_sum += ratios[k];
    // The first entry of the ink counts if it is listed twice. An ink that is not found keeps
    // kMdfFullRatio.
    if (inks[k] == 218 && !seen218) ratio218 = ratios[k], seen218 = true;
    if (inks[k] == 219 && !seen219) ratio219 = ratios[k], seen219 = true;
  }
  IPrtInfoSet& set = store_.Set();
  // Without colour inks there is no mean: 1592 keeps its value.
  if (!colors.empty()) {
    // A mean of int values stays within the int range.
    const double mean = static_cast<double>(color_sum) / static_cast<double>(colors.size());
    // Adding 0.5 before the cast rounds to the nearest value for ratios of 0 or more: 100, 90 and
    // 82 over three colour inks give 90.67, stored as 91. The divisor is the length of the colour
    // list.
    StoreInt(kMdfColorRatio, set.CheckRenge(kMdfColorRatio, static_cast<int>(mean + 0.5)));
  }
  StoreInt(kMdfRatio218, set.CheckRenge(kMdfRatio218, ratio218));
  StoreInt(kMdfRatio219, set.CheckRenge(kMdfRatio219, ratio219));
  return kOk;
}

// Builds a list with one entry per ink from a sparse set of code and value pairs. Each ink starts
// from its current value, or from `def` where the current list is too short, and a matching code
// then replaces it. With inks {1, 2, 3}, current {80}, def 100 and value 50 for code 2, the result
// is {80, 50, 100}.
int CDerivedParams::CreateMdfArray(const int* values, const int* codes, int n, std::vector<int32_t>& out,
                                   PARAM_ID target, int def) {
  out.clear();
  std::vector<int32_t> inks;
  std::vector<int32_t> current;
  int rc = ReadInkList(kInkList, inks);
  if (rc != kOk) return rc;
  // A target that cannot be read is taken as holding no values.
  if (ReadElements(target, current) != kOk) current.clear();
  out.resize(inks.size());
  for (size_t k = 0; k < inks.size(); ++k) {
    out[k] = k < current.size() ? current[k] : def;
    for (int i = 0; values != nullptr && codes != nullptr && i < n; ++i)
      if (codes[i] == inks[k]) out[k] = values[i];
  }
  return kOk;
}

// Updates the ratio list and the raw list together so that both describe the same change, each
// filled up from its own current values. ratio_values needs at least one entry per code, as the
// count is taken from codes. If the raw store fails, the new ratios are already in place.
int CDerivedParams::StoreMdfPair(const std::vector<int32_t>& ratio_values, const std::vector<int32_t>& codes) {
  const int n = static_cast<int>(codes.size());
  std::vector<int32_t> raw_values(ratio_values.size());
  std::transform(ratio_values.begin(), ratio_values.end(), raw_values.begin(), ConvertMdfRatio2Raw);
  std::vector<int32_t> full;
  int rc = CreateMdfArray(ratio_values.data(), codes.data(), n, full, kMdfRatio, kMdfFullRatio);
  if (rc == kOk) rc = store_.StoreValue(kMdfRatio, full.data(), static_cast<int>(full.size()));
  if (rc != kOk) return rc;
  rc = CreateMdfArray(raw_values.data(), codes.data(), n, full, kMdfRaw, kMdfFullRaw);
  if (rc == kOk) rc = store_.StoreValue(kMdfRaw, full.data(), static_cast<int>(full.size()));
  return rc;
}

// Inks other than ink_code keep their current values through CreateMdfArray.
int CDerivedParams::SetOneInkMdfRatio(int ratio, int ink_code) { return StoreMdfPair({ratio}, {ink_code}); }

int CDerivedParams::SetColorMDF(int ratio) {
  std::vector<int32_t> colors;
  const int rc = ReadInkList(kColorInkList, colors);
  if (rc != kOk) return rc;
  // One copy of the ratio per colour ink, to give StoreMdfPair lists of equal length.
  return StoreMdfPair(std::vector<int32_t>(colors.size(), ratio), colors);
}

// ---------------------------------------------------------------- page start

int CDerivedParams::SetInternalParameters() {
  // The tables can store to any parameter, including the inline and path parameters that the two
  // copies read, so they must run first.
  int rc = ConvertParamIDValue();
  if (rc == kOk) rc = CopyMemoryBlock(kBlockA, kBlockAInline, kBlockAPath);
  if (rc == kOk) rc = CopyMemoryBlock(kBlockB, kBlockBInline, kBlockBPath);
  return rc;
}

int CDerivedParams::CopyMemoryBlock(PARAM_ID target, PARAM_ID inline_id, PARAM_ID path_id) {
  int count = 0;
  void* data = nullptr;
  IPrtInfoSet& set = store_.Set();
  // Inline data wins over the file. If it is absent, empty or unreadable, the path parameter
  // decides.
  if (set.GetValueNum(inline_id, &count, 0) == kOk && count >= 1 && set.GetValue(inline_id, &data, 0) == kOk &&
      data != nullptr) {
    return store_.StoreValue(target, data, count);
  }
  return ReadFileToMemory(target, path_id);
}

int CDerivedParams::ReadFileToMemory(PARAM_ID target, PARAM_ID path_id) {
  std::vector<int32_t> chars;
  int rc = ReadElements(path_id, chars);
  if (rc != kOk) return rc;
  std::string path;
  for (int32_t c : chars) {
    // The stored path may carry its terminator or more after it; the name ends at the first zero.
    if (c == 0) break;
    path.push_back(static_cast<char>(c));
  }
  // No path is not an error: the target is reset so that it does not keep a block from an earlier
  // page.
  if (path.empty()) return store_.Set().ResetValue(target, 0);

  // Only a regular file is read: opening a pipe or a device would block or
  // never end.
  if (IsFile(path.c_str()) != 1) return kOpenFailed;
  COSFile file(path.c_str(), 6);
  if (file.Open() == 0) return kOpenFailed;
  std::error_code ec;
  const std::uintmax_t length = std::filesystem::file_size(path, ec);
  if (ec || length == 0) return kReadFailed;
  // Read and StorePointer take the size as an int.
  if (length > static_cast<std::uintmax_t>(0x7FFFFFFF)) return kNoMemory;
  const int size = static_cast<int>(length);
  auto* buffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size)));
  if (buffer == nullptr) return kNoMemory;
  // A short read counts as failure, so a partly filled block is not stored.
  if (file.Read(buffer, size) != size) {
    std::free(buffer);
    return kReadFailed;
  }
  file.Close();
  // The buffer is handed over to the store: from here on this method does not free it, whatever
  // the result.
  return store_.StorePointer(target, buffer, size);
}

// ---------------------------------------------------------------- convert tables

int CDerivedParams::ConvertParamIDValue() {
  // Each group is a list of alternatives: the first table whose conditions hold is applied and the
  // rest of the group is skipped. Conditions are read from the store when their table is reached,
  // so a group can depend on what an earlier one stored.
  std::vector<std::vector<CONVERTTABLE_INFO>> groups;
  int rc = store_.EnumConvInfo(groups);
  if (rc != kOk) return rc;
  for (const auto& group : groups) {
    for (const auto& table : group) {
      int holds = 0;
      if ((rc = CheckConvertCondition(table, &holds)) != kOk) return rc;
      if (holds == 0) continue;
      if ((rc = ConvertParamIDValue(table, nullptr)) != kOk) return rc;
      break;
    }
  }
  return kOk;
}

int CDerivedParams::CheckConvertCondition(const CONVERTTABLE_INFO& table, int* result) {
  if (result == nullptr) return ZRHR_ERR_PARAM;
  *result = 0;
  std::vector<int32_t> current;
  for (size_t i = 0; i < table.conditions.size(); ++i) {
    const CONVERT_ELEMENT& cond = table.conditions[i];
    // A condition whose value cannot be read counts as met; only the
    // table's last condition makes its read failure the table's result.
    const int rc = ReadElements(cond.id, current);
    if (rc != kOk) {
      if (i + 1 == table.conditions.size()) return rc;
      continue;
    }
    // The value is compared as far as both it and the condition go; -1 in
    // the condition ends the comparison as a match.
    const size_t common = std::min(current.size(), cond.values.size());
    // The condition {3, -1, 5} accepts the value {3, 8, 7}, and {3, 4} accepts {3}, because only
    // one element is common. An empty value is therefore accepted by any condition.
    for (size_t k = 0; k < common; ++k) {
      if (cond.values[k] == -1) break;
      // One mismatch settles the table: the call succeeds with *result still 0.
      if (cond.values[k] != current[k]) return kOk;
    }
  }
  *result = 1;
  // Also reached by a table without conditions, which therefore holds.
  return kOk;
}

// The order of the targets matters: with height before width the table counts as an ordinary one,
// and its values are stored without the resolution scaling of ApplyPaperSize.
bool CDerivedParams::IsPaperSizeForm(const CONVERTTABLE_INFO& table) {
  return table.conditions.size() == 1 && table.conditions[0].id == kPaperCondition && table.targets.size() == 2 &&
         table.targets[0].id == kPaperWidth && table.targets[1].id == kPaperHeight;
}

int CDerivedParams::ApplyPaperSize(const CONVERTTABLE_INFO& table) {
  for (const CONVERT_ELEMENT& target : table.targets) {
    int32_t current = 0;
    int rc = ReadInt(target.id, &current);
    if (rc != kOk) return rc;
    // A size that is already set, 1 or more, takes precedence over the table.
    if (current >= 1) continue;
    int32_t resolution = 0;
    rc = ReadInt(target.id == kPaperWidth ? kResolutionX : kResolutionY, &resolution);
    if (rc != kOk) return rc;
    if (target.values.empty()) return kMissing;
    // The table value counts in 360ths, scaled by the resolution of its axis: 2976 at 720 gives
    // 5952. The product is formed in 64 bits because it can exceed an int before the division,
    // which drops any fraction.
    const long long size = static_cast<long long>(resolution) * target.values[0] / 360;
    if (size > 0x7FFFFFFFLL || size < -0x7FFFFFFFLL - 1) return kStoreRefused;
    rc = StoreInt(target.id, static_cast<int32_t>(size));
    // A refused size is reported with the same code as one outside the int range.
    if (rc == kRefused) return kStoreRefused;
    if (rc != kOk) return rc;
  }
  return kOk;
}

int CDerivedParams::StoreTarget(const CONVERT_ELEMENT& target) {
  const std::vector<int32_t>& values = target.values;
  if (values.size() > 0x7FFFFFFFu) return kNoMemory;
  const int count = static_cast<int>(values.size());
  // A target without values stores an empty value, before the kind is looked up.
  if (count == 0) return store_.StoreValue(target.id, nullptr, 0);
  int kind = 0;
  // An unreadable kind is treated as int-wide. Passing the int list for a byte-wide parameter
  // would make the store take the bytes of the first ints as separate elements.
  if (store_.Set().GetType(target.id, &kind) == kOk && (kind == PRT_KIND_STRING || kind == PRT_KIND_BYTES)) {
    // Byte-wide parameters take one byte per table value.
    std::vector<uint8_t> bytes(values.begin(), values.end());
    // Each value keeps its low 8 bits, so 300 is stored as 44 and -1 as 255.
    return store_.StoreValue(target.id, bytes.data(), count);
  }
  return store_.StoreValue(target.id, const_cast<int32_t*>(values.data()), count);
}

int CDerivedParams::ConvertParamIDValue(const CONVERTTABLE_INFO& table, int* applied) {
  // Cleared first, so that it reads 1 only after all targets went through. The pointer is
  // optional; the group walk passes none.
  if (applied != nullptr) *applied = 0;
  int rc = kOk;
  if (IsPaperSizeForm(table)) {
    rc = ApplyPaperSize(table);
  } else {
    for (const CONVERT_ELEMENT& target : table.targets)
      if ((rc = StoreTarget(target)) != kOk) break;
  }
  if (rc == kOk && applied != nullptr) *applied = 1;
  return rc;
}

// ---------------------------------------------------------------- calibration

int CDerivedParams::CheckYCalibData(PARAM_ID id) {
  // `id` selects which fault is refused: unusable calibration data fails the call only for
  // kCalibData, and an unusable profile only for kProfileData. With another id the same faults end
  // in kOk with status 0.
  IPrtInfoSet& set = store_.Set();
  // Stored up front so that every early return below leaves the status at 0 instead of an older
  // result.
  StoreInt(kCalibStatus, 0);
  char text[CYCalibFile::kMessageSize];
  CYCalibFile calib;
  const auto report = [&]() {
    // Emptied beforehand, so the message is a valid string even if GetDebugMes writes nothing.
    text[0] = '\0';
    calib.GetDebugMes(text, sizeof text);
    store_.SetMessage(text);
  };

  void* data = nullptr;
  int data_size = 0;
  bool have_calib = false;
  if (set.GetValueNum(kCalibData, &data_size, 0) == kOk && data_size >= 1 &&
      set.GetValue(kCalibData, &data, 0) == kOk && data != nullptr) {
    calib.SetCalibDataPtr(static_cast<const unsigned char*>(data), data_size);
    if (calib.IsExistCalibData() != 0) {
      have_calib = true;
    } else if (id == kCalibData) {
      report();
      return kRefused;
    }
  }

  void* profile = nullptr;
  int profile_size = 0;
  if (set.GetValueNum(kProfileData, &profile_size, 0) != kOk || profile_size < 1 ||
      set.GetValue(kProfileData, &profile, 0) != kOk || profile == nullptr) {
    // Without a profile there is nothing to rate the calibration data against, so the status stays
    // 0 without an error.
    return kOk;
  }
  const auto* profile_bytes = static_cast<const unsigned char*>(profile);

  std::vector<int32_t> channels;
  // An unreadable channel list counts as empty, which leaves both flags below at 0.
  if (ReadElements(kCalibChannels, channels) != kOk) channels.clear();
  // The sign of a channel entry is ignored, and the flags do not exclude each other: {1, -2} sets
  // both.
  const int cmyk = std::any_of(channels.begin(), channels.end(), [](int32_t v) { return v == 2 || v == -2; });
  const int rgb = std::any_of(channels.begin(), channels.end(), [](int32_t v) { return v == 1 || v == -1; });
  if (calib.IsExistProfileData(profile_bytes, profile_size, cmyk, rgb) == 0) {
    if (id == kProfileData) {
      report();
      return kRefused;
    }
    return kOk;
  }
  if (have_calib) {
    const int status = calib.GetEffectiveStatus(profile_bytes, profile_size);
    StoreInt(kCalibStatus, status);
    // Status 0 leaves a message for the host, but the call still succeeds.
    if (status == 0) report();
  }
  return kOk;
}

// ---------------------------------------------------------------- microweave

int CDerivedParams::GetIracResource(int resource_id, unsigned char* buffer, int* size) {
  // Follows the ask-then-fetch pattern: with no buffer, or one that is too small, *size receives
  // the bytes needed and the code says so; otherwise the buffer is filled and *size is what was
  // written. Each call loads the resource file again.
  if (size == nullptr) return ZRHR_ERR_PARAM;
  std::vector<int32_t> chars;
  if (ReadElements(kHtResourcePath, chars) != kOk) return kMissing;
  std::string path;
  for (int32_t c : chars) {
    if (c == 0) break;
    path.push_back(static_cast<char>(c));
  }
  if (path.empty()) return kMissing;

  CTdffData doc;
  int rc = doc.Load(path.c_str(), 0);
  if (rc != 0) return ConvertHrErrorCode(static_cast<unsigned int>(rc));
  const int tag_path[] = {kMwDirectory, resource_id, TDFF_PATH_END};
  unsigned int type = 0;
  unsigned int count = 0;
  rc = doc.GetValue(tag_path, &type, &count, nullptr, 0);
  // The query passes no buffer, so "insufficient buffer" is the normal answer here and type and
  // count are still used.
  if (rc != 0 && rc != TDFF_ERR_INSUFFICENT_BUFFER) return ConvertHrErrorCode(static_cast<unsigned int>(rc));
  // Computed in 64 bits, as element size times count may not fit the int used for sizes here.
  const std::uint64_t bytes = TdffValueBytes(type, count);
  if (bytes > 0x7FFFFFFFu) return kNoMemory;
  const int needed = static_cast<int>(bytes);
  // A null buffer gets this answer even when the resource is empty and 0 bytes are needed.
  if (buffer == nullptr || *size < needed) {
    *size = needed;
    return ConvertHrErrorCode(TDFF_ERR_INSUFFICENT_BUFFER);
  }
  if (needed > 0) {
    // The capacity passed here is in elements, while the check against *size above was in bytes.
    rc = doc.GetValue(tag_path, &type, &count, buffer, count);
    if (rc != 0) return ConvertHrErrorCode(static_cast<unsigned int>(rc));
  }
  *size = needed;
  return kOk;
}

int CDerivedParams::SetMWParameters(int layers) {
  int32_t uses = 0;
  // With microweave off, or its switch unreadable, there is nothing to prepare and that is a
  // success.
  if (ReadInt(kUsesMicroweave, &uses) != kOk || uses == 0) return kOk;
  int32_t served = 1;
  if (ReadInt(kMwLayers, &served) != kOk) served = 1;
  if (served == 0) served = 1;
  // 0 means one layer on both sides, so a stored 0 agrees with a request for 1. Any other
  // difference is refused below.
  if (layers == 0) layers = 1;
  if (served != layers) return kRefused;

  int resource = kMwResourceOneLayer;
  if (layers >= 2) {
    int32_t variant = -1;
    // With two or more layers the variant picks the resource and has no default: a missing value,
    // or one other than 0 or 1, is an error.
    if (ReadInt(kMwVariant, &variant) != kOk || (variant != 0 && variant != 1)) return kMissing;
    resource = variant == 0 ? kMwResourceVariant0 : kMwResourceVariant1;
  }

  int size = 0;
  int rc = GetIracResource(resource, nullptr, &size);
  // The sizing call is expected to end in the buffer class; only its class is compared, since the
  // converted code may carry more detail.
  if (rc != kOk && ClassOf(rc) != kBufferSmall) return rc;
  std::vector<unsigned char> block;
  if (!Resize(block, static_cast<size_t>(size))) return kNoMemory;
  if (size > 0 && (rc = GetIracResource(resource, block.data(), &size)) != kOk) return rc;
  // An empty resource stores an empty value, so a block from an earlier call does not remain.
  return store_.StoreValue(kMwBlock, size > 0 ? block.data() : nullptr, size);
}
