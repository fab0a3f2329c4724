/*
 * Drives a YCALIB instance over one LUT and turns its codes into halftone-library results. Callers
 * create the instance, load the LUT, ink count, ink codes and tables through SetValue, set the
 * conversion table, then call GetValue twice: with a null buffer to run the steps and learn the
 * size, and with a buffer to copy the result. The steps run in a fixed order, calibration,
 * total-ink reduction and, under ZR_HTQ3, the op step, and the later ones start from the result
 * before them through ResetValueLUT. Reduction and op step work through callbacks that
 * YCALIB_Create makes with the wrapper as context, so member state set before that call steers
 * what they do.
 */
#include "halftone/ycalib/YCALIBWrapper.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "halftone/inkctl/TotalInkLimit.h"
#include "halftone/ycalib/YCALIBJobCtrl.h"

namespace {

// Several YCALIB codes share one result (0x20001 and 0x20003 both give 0x02000000), so a result
// cannot be mapped back to its code.
constexpr struct {
  std::uint32_t ycalib;
  std::int32_t result;
} kCodes[10] = {
    {0, 0},
    {0x7FFFFFFF, 0x7F000000},
    {0x10001, 0x09000000},
    {0x20001, 0x02000000},
    {0x20002, 0x0C000000},
    {0x20003, 0x02000000},
    {0x20004, 0x0C000000},
    {0x20005, 0x04000000},
    {0x20006, 0x0C000000},
    {0x30001, 0x0A000000},
};

constexpr std::uint8_t kKeptInk = 22;   // keeps its LUT values through the reduction
constexpr std::int32_t kKeptPointerInk = 200;
// Must equal the length of REDUCTION_INK_TABLE_STR::value; it also sizes the stack arrays in
// Total_Ink_Limit.
constexpr int kRecordValues = 16;
#if ZR_HTQ3
// A library ink code, compared with inkCodes_, whereas kOpLutInk below is a LUT ink code; the two
// numberings meet only in conv_.
constexpr std::int32_t kDivisorInk = 224;
// Same code as kKeptInk, so the ink that the op step recomputes is the one the reduction does not
// replay.
constexpr std::int32_t kOpLutInk = 22;
constexpr std::int32_t kErrNotFound = 0x0C000000;

// floor(x + 0.5), the rounding of the op step.
double RoundHalfUp(double x) { return std::floor(x + 0.5); }
#endif

// YCALIB_SetValue takes its data as an untyped pointer, so the compiler cannot check the
// callback's signature here.
const void* InkFunction() { return reinterpret_cast<const void*>(&total_ink_limit); }

}  // namespace

std::int32_t WYCALIB_ConvErrCode(std::uint32_t code) {
  for (const auto& c : kCodes)
    if (c.ycalib == code) return c.result;
  return YCALIB_Wrapper::kErrInternal;
}

// Also runs when no instance was ever created; YCALIB_DeleteInstance then gets the address of a
// null handle.
YCALIB_Wrapper::~YCALIB_Wrapper() { YCALIB_DeleteInstance(&handle_); }

int32_t YCALIB_Wrapper::CreateInstance(void* lut, uint32_t size, void* context) {
  // The edit layer hands the wrapper over as its interface; the ink value
  // function reads the context as the wrapper itself.
  if (context == static_cast<void*>(static_cast<ILutCalibration*>(this))) context = this;
  // The callbacks cast their context back to YCALIB_Wrapper, so a non-null context has to be a
  // wrapper.
  return WYCALIB_ConvErrCode(YCALIB_CreateInstance(&handle_, size, static_cast<unsigned char*>(lut), context));
}

int32_t YCALIB_Wrapper::DeleteInstance() { return WYCALIB_ConvErrCode(YCALIB_DeleteInstance(&handle_)); }

// Replaces the whole table; a count of 0 empties it and allows null arrays. The order of the
// entries matters, because CreateReductionInkTable registers its callback on the first one.
int32_t YCALIB_Wrapper::SetupConvertInkCodeTable(int32_t count, const int32_t* inkCodes, const uint8_t* lutInkCodes) {
  if (count < 0 || (count > 0 && (inkCodes == nullptr || lutInkCodes == nullptr))) return kErrParam;
  try {
    // Storage is replaced only when the count changes; otherwise the entries are overwritten in
    // place. A failed allocation leaves the table empty, which CreateReductionInkTable then
    // refuses.
    if (conv_.size() != static_cast<std::size_t>(count)) {
      std::vector<ConvEntry>().swap(conv_);
      conv_.resize(static_cast<std::size_t>(count));
    }
  } catch (const std::bad_alloc&) {
    std::vector<ConvEntry>().swap(conv_);
    return kErrMemory;
  }
  for (int32_t i = 0; i < count; ++i) conv_[static_cast<std::size_t>(i)] = {static_cast<uint32_t>(inkCodes[i]), lutInkCodes[i]};
  return 0;
}

// The size must match the ink count exactly, so id 7 has to be set before ids 3 to 6: with 4 inks
// only 16 bytes are accepted.
int32_t YCALIB_Wrapper::CopyData(std::vector<int32_t>& array, const void* data, int32_t size) {
  if (inkCount_ <= 0 || data == nullptr || size != 4 * inkCount_) return kErrSize;
  try {
    const auto* p = static_cast<const int32_t*>(data);
    // The copy is complete before the swap, so the array never holds a partial set; on a failed
    // allocation it is emptied.
    std::vector<int32_t> copy(p, p + inkCount_);
    array.swap(copy);
  } catch (const std::bad_alloc&) {
    std::vector<int32_t>().swap(array);
    return kErrMemory;
  }
  return 0;
}

int32_t YCALIB_Wrapper::SetValue(WYCALIBID id, int32_t size, void* data) {
  if (handle_ == nullptr) return kErrParam;
  switch (static_cast<int32_t>(id)) {
    case 0:
      if (data == nullptr) return kErrInput;
      if (size < 0) return kErrSize;
      return WYCALIB_ConvErrCode(YCALIB_SetValue(handle_, YCALIB_VALUE_LUT, 0, static_cast<unsigned>(size), data));
#if ZR_HTQ3
    case 1:
      if (data == nullptr || size < static_cast<int32_t>(sizeof(int32_t))) return kErrSize;
      // A ratio other than 0 is what makes GetValue run the op step.
      std::memcpy(&opRatio_, data, sizeof opRatio_);
      return 0;
    case 9: {
      // The op divisor: 5.0 when the entry of ink 224 (the first entry when
      // no ink has that code) is 0.0; any other entry leaves it as it is.
      if (inkCount_ <= 0 || data == nullptr) return kErrParam;
      if (size < 8 * inkCount_) return kErrSize;
      std::size_t at = 0;
      for (int32_t i = 0; i < inkCount_ && static_cast<std::size_t>(i) < inkCodes_.size(); ++i) {
        if (inkCodes_[static_cast<std::size_t>(i)] == kDivisorInk) {
          at = static_cast<std::size_t>(i);
          break;
        }
      }
      double entry = 0.0;
      std::memcpy(&entry, static_cast<const unsigned char*>(data) + 8 * at, sizeof entry);
      // GetLutOp refuses a divisor of 0.0, which is the initial value, so this assignment is what
      // lets the op step run.
      if (entry == 0.0) opDivisor_ = 5.0;
      return 0;
    }
#else
    case 1:
    case 9:
      return 0;
#endif
    case 2:
      // A null calibration counts as success and passes nothing on to the instance.
      if (data == nullptr) return 0;
      if (size < 0) return kErrSize;
      return WYCALIB_ConvErrCode(YCALIB_SetValue(handle_, YCALIB_VALUE_CALIB, 0, static_cast<unsigned>(size), data));
    case 3: return CopyData(duty_, data, size);
    case 4: return CopyData(gammaFirst_, data, size);
    case 5: return CopyData(gammaSecond_, data, size);
    case 6: return CopyData(inkCodes_, data, size);
    case 7:
      if (data == nullptr || size < static_cast<int32_t>(sizeof(int32_t))) return kErrSize;
      std::memcpy(&inkCount_, data, sizeof inkCount_);
      return 0;
    case 8: {
      // Needs the ink count (id 7) and then the ink codes (id 6) first, since the entry is found
      // by the position of ink 200 among the codes.
      if (inkCount_ <= 0 || data == nullptr || inkCodes_.size() < static_cast<std::size_t>(inkCount_)) return kErrParam;
      // One 64-bit entry per ink: a shorter array would be read past its end.
      if (size < 8 * inkCount_) return kErrSize;
      for (int32_t i = 0; i < inkCount_; ++i) {
        if (inkCodes_[static_cast<std::size_t>(i)] == kKeptPointerInk) {
          const unsigned char* entry = static_cast<const unsigned char*>(data) + 8 * static_cast<std::size_t>(i);
          std::memcpy(&kept_, entry, sizeof kept_);
#if ZR_HTQ3
          // The older generation reads that entry as the op value.
          std::memcpy(&opValue_, entry, sizeof opValue_);
#endif
          return 0;
        }
      }
      return kErrParam;
    }
    case 10:
      // The pointer is borrowed: the limit object must live until the last GetValue that runs the
      // reduction. Null switches the reduction off.
      limit_ = static_cast<CTotalInkLimit*>(data);
      return 0;
    default:
      return kErrParam;
  }
}

// Only id 0 can be read. With a null buffer the steps run and *size receives the last one's result
// size, or stays 0 when none applied; with a buffer nothing is recomputed.
int32_t YCALIB_Wrapper::GetValue(WYCALIBID id, int32_t* size, void* buffer) {
  if (handle_ == nullptr) return kErrParam;
  const int32_t i = static_cast<int32_t>(id);
  if (i == 7 || i >= 10 || i < 0) return kErrParam;
  if (i != 0 || size == nullptr) return kErrInput;
  if (buffer != nullptr) {
    // When no step has produced a result, the loaded LUT itself is returned instead.
    if (YCALIB_GetValue(handle_, YCALIB_VALUE_RESULT, size, buffer) == YCALIB_OK) return 0;
    return WYCALIB_ConvErrCode(YCALIB_GetValue(handle_, YCALIB_VALUE_LUT, size, buffer));
  }
  *size = 0;
  int calibSize = 0;
  // Asks only for the size, to learn whether calibration data was set; without it the step is
  // skipped rather than failing.
  if (YCALIB_GetValue(handle_, YCALIB_VALUE_CALIB, &calibSize, nullptr) == YCALIB_OK) {
    const int32_t r = GetLutCalib(size);
    if (r != 0) return r;
  }
  if (limit_ != nullptr) {
    const int32_t r = GetLutTotalInkLimit(size);
    if (r != 0) return r;
  }
#if ZR_HTQ3
  if (opRatio_ != 0) {
    const int32_t r = GetLutOp(size);
    if (r != 0) return r;
  }
#endif
  return 0;
}

int32_t YCALIB_Wrapper::GetLutCalib(int32_t* size) {
  int calibSize = 0;
  if (handle_ == nullptr || YCALIB_GetValue(handle_, YCALIB_VALUE_CALIB, &calibSize, nullptr) != YCALIB_OK)
    return kErrParam;
  std::uint32_t r = YCALIB_Create(handle_, 1);
  if (r != YCALIB_OK) {
    *size = 0;
    return WYCALIB_ConvErrCode(r);
  }
  int n = 0;
  r = YCALIB_GetValue(handle_, YCALIB_VALUE_RESULT, &n, nullptr);
  if (r != YCALIB_OK) return WYCALIB_ConvErrCode(r);
  *size = n;
  return 0;
}

// The two passes must run in this order: the first records the limited inks of each grid point,
// the second writes them into the LUT.
int32_t YCALIB_Wrapper::GetLutTotalInkLimit(int32_t* size) {
  if (handle_ == nullptr || limit_ == nullptr) return kErrParam;
  int32_t r = CreateReductionInkTable();
  if (r == 0) r = CreateReductionLut();
  if (r != 0) return r;
  int n = 0;
  const std::uint32_t q = YCALIB_GetValue(handle_, YCALIB_VALUE_RESULT, &n, nullptr);
  if (q != YCALIB_OK) return WYCALIB_ConvErrCode(q);
  *size = n;
  return 0;
}

// Makes the latest result the new input LUT, so that the next YCALIB_Create builds on it instead
// of on the LUT loaded first. With no result yet it succeeds and changes nothing.
int32_t YCALIB_Wrapper::ResetValueLUT() {
  int n = 0;
  if (YCALIB_GetValue(handle_, YCALIB_VALUE_RESULT, &n, nullptr) != YCALIB_OK || n <= 0) return 0;
  std::vector<std::uint8_t> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  std::uint32_t r = YCALIB_GetValue(handle_, YCALIB_VALUE_RESULT, &n, buffer.data());
  if (r == YCALIB_OK) r = YCALIB_SetValue(handle_, YCALIB_VALUE_LUT, 0, static_cast<unsigned>(n), buffer.data());
  return WYCALIB_ConvErrCode(r);
}

int32_t YCALIB_Wrapper::SetInkFunction(uint8_t lutInk, bool on) {
  // The function's address is itself the data argument; a null one removes the callback from that
  // ink.
  return WYCALIB_ConvErrCode(YCALIB_SetValue(handle_, YCALIB_VALUE_INK_FUNC, lutInk, 8, on ? InkFunction() : nullptr));
}

int32_t YCALIB_Wrapper::CreateReductionInkTable() {
  if (handle_ == nullptr || limit_ == nullptr) return kErrParam;
  // The records are indexed by the conversion table: without entries the
  // reduction has nothing to replay, and the LUT must stay as it is.
  if (conv_.empty()) return kErrParam;
  // The limit object keeps state between runs, so it is reset before the first grid point is
  // recorded.
  limit_->InitMaxDuty();
  // Set before YCALIB_Create, because the callback reads it to choose between 8-bit and 16-bit
  // handling.
  wide_ = static_cast<const CYCALIBJobCtrl*>(handle_)->TableWidth() == 2;
  // Mode 1 makes Total_Ink_Limit record, mode 0 makes it replay.
  mode_ = 1;
  recordCount_ = 0;
  std::vector<REDUCTION_INK_TABLE_STR>().swap(records_);
  int32_t r = ResetValueLUT();
  if (r != 0) return r;
  // One ink only: each callback appends a record for the whole grid point, so a second registered
  // ink would add duplicates and shift the indices used by the replay.
  r = SetInkFunction(conv_[0].lutInk, true);
  if (r != 0) return r;
  r = WYCALIB_ConvErrCode(YCALIB_Create(handle_, 2));
  if (r != 0) return r;
  SetInkFunction(conv_[0].lutInk, false);
  mode_ = 0;
  return 0;
}

int32_t YCALIB_Wrapper::CreateReductionLut() {
  if (handle_ == nullptr) return kErrParam;
  if (recordCount_ < 0 || static_cast<std::size_t>(recordCount_) > records_.size()) return kErrInternal;
  try {
    // One counter per LUT output channel, all starting at the first record; counters left from an
    // earlier run would read the wrong grid points.
    replay_.assign(conv_.size(), 0);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  mode_ = 0;
  int32_t r = ResetValueLUT();
  if (r != 0) return r;
  for (const ConvEntry& e : conv_) {
    // Without a callback this ink keeps its LUT value, although it was among the inks given to the
    // limit when recording.
    if (e.lutInk == kKeptInk) continue;
    r = SetInkFunction(e.lutInk, true);
    if (r != 0) return r;
  }
  r = WYCALIB_ConvErrCode(YCALIB_Create(handle_, 2));
  if (r != 0) return r;
  // The callbacks are removed so that a later YCALIB_Create, such as the op step's, does not
  // advance the replay counters past the records.
  for (const ConvEntry& e : conv_)
    if (e.lutInk != kKeptInk) SetInkFunction(e.lutInk, false);
  return 0;
}

int32_t YCALIB_Wrapper::Total_Ink_Limit(uint8_t inkCode, uint8_t inkCount, const uint8_t* inkCodes,
                                        const int32_t* values, int32_t* out) {
  if (inkCodes == nullptr || values == nullptr || out == nullptr) return 1;
  int idx = -1;
  for (int i = 0; i < inkCount; ++i) {
    if (inkCodes[i] == inkCode) {
      idx = i;
      break;
    }
  }
  // Succeeds without touching *out; total_ink_limit then delivers its own starting value, 0.
  if (idx < 0) return 0;
  if (limit_ == nullptr) {
    *out = values[idx];
    return 0;
  }
  // A record holds 16 values and the replay counters follow the conversion
  // table: a LUT with more outputs than either cannot be reduced.
  if (inkCount > kRecordValues || inkCount > conv_.size()) return 1;
  if (mode_ == 0) {
    if (static_cast<std::size_t>(idx) >= replay_.size()) return 1;
    // Each channel reads the records at its own pace, so the third call for channel 2 takes
    // records_[2].value[2]. This relies on the grid points coming in the same order as in the
    // recording pass.
    const int32_t c = replay_[static_cast<std::size_t>(idx)];
    if (c < 0 || static_cast<std::size_t>(c) >= records_.size()) return 1;
    *out = records_[static_cast<std::size_t>(c)].value[idx];
    ++replay_[static_cast<std::size_t>(idx)];
    return 0;
  }
  int limited[kRecordValues] = {};
  REDUCTION_INK_TABLE_STR record{};
  if (wide_) {
    // The limit works on 8-bit gradations: a 16-bit value goes in as its
    // nearest gradation, and only an ink the limit moved takes the limited
    // gradation back (widened); the others keep their full 16-bit value.
    int g[kRecordValues] = {};
    for (int i = 0; i < inkCount; ++i) {
      if (values[i] < 0 || values[i] > 0xFFFF) return 1;
      // Rounds to the nearest multiple of 257: 1000 becomes gradation 4. If the limit lowers it to
      // 3, the record holds 771; if it stays 4, the record keeps 1000 rather than 1028.
      g[i] = (values[i] + 128) / 257;
    }
    if (limit_->GetInkAmount(inkCount, inkCodes, g, limited, nullptr) != 0) return 1;
    for (int i = 0; i < inkCount; ++i) record.value[i] = limited[i] != g[i] ? limited[i] * 257 : values[i];
  } else {
    if (limit_->GetInkAmount(inkCount, inkCodes, values, limited, nullptr) != 0) return 1;
    for (int i = 0; i < inkCount; ++i) record.value[i] = limited[i];
  }
  try {
    records_.push_back(record);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  // The recording pass returns the ink's value unchanged, so the LUT is not altered until the
  // replay.
  ++recordCount_;
  *out = values[idx];
  return 0;
}

int32_t total_ink_limit(uint8_t inkCode, uint8_t inkCount, const uint8_t* inkCodes, const int32_t* values,
                        int32_t* out, void* context) {
  if (context == nullptr || out == nullptr) return 1;
  int32_t local = 0;
  if (static_cast<YCALIB_Wrapper*>(context)->Total_Ink_Limit(inkCode, inkCount, inkCodes, values, &local) != 0)
    return 1;
  *out = local;
  return 0;
}

#if ZR_HTQ3
// Needs the ink codes, duties and both gamma arrays to cover every ink, and a non-zero op value
// and divisor; otherwise it returns kErrParam before touching the LUT.
int32_t YCALIB_Wrapper::GetLutOp(int32_t* size) {
  const std::size_t n = inkCount_ > 0 ? static_cast<std::size_t>(inkCount_) : 0;
  if (handle_ == nullptr || size == nullptr || n == 0 || inkCodes_.size() < n || duty_.size() < n ||
      gammaFirst_.size() < n || gammaSecond_.size() < n || opValue_ == 0.0 || opDivisor_ == 0.0)
    return kErrParam;
  try {
    // Built aside and swapped in only when every ink's table initialized, so a failure keeps the
    // previous tables.
    std::vector<CDoubleGammaTable> tables(n);
    for (std::size_t i = 0; i < n; ++i) {
      const int r = tables[i].Initialize(gammaFirst_[i], gammaSecond_[i], 255);
      if (r != 0) return r;
    }
    opTables_.swap(tables);
  } catch (const std::bad_alloc&) {
    return kErrMemory;
  }
  int32_t r = ResetValueLUT();
  if (r != 0) return r;
  const void* function = reinterpret_cast<const void*>(&addtion_OP);
  r = WYCALIB_ConvErrCode(YCALIB_SetValue(handle_, YCALIB_VALUE_INK_FUNC, kOpLutInk, 8, function));
  if (r != 0) return r;
  r = WYCALIB_ConvErrCode(YCALIB_Create(handle_, 2));
  // Removed before the result is checked, so the callback does not stay registered after a failed
  // YCALIB_Create.
  YCALIB_SetValue(handle_, YCALIB_VALUE_INK_FUNC, kOpLutInk, 8, nullptr);
  if (r != 0) return r;
  int n_out = 0;
  const std::uint32_t q = YCALIB_GetValue(handle_, YCALIB_VALUE_RESULT, &n_out, nullptr);
  if (q != YCALIB_OK) return WYCALIB_ConvErrCode(q);
  *size = n_out;
  return 0;
}

// Maps each output channel in two steps, LUT code to library code through conv_, then library code
// to its index in inkCodes_. With an entry pairing library ink 7 with LUT ink 3, and 7 at index 2
// of inkCodes_, a channel of LUT ink 3 gets position 2.
int32_t YCALIB_Wrapper::BuildOpPositions(uint8_t inkCount, const uint8_t* inkCodes) {
  opPositionsBuilt_ = true;
  opPositionsFailed_ = 0;
  opInk_ = -1;
  try {
    opPositions_.assign(inkCount, -1);
  } catch (const std::bad_alloc&) {
    opPositionsFailed_ = kErrMemory;
    return kErrMemory;
  }
  // The library index of a LUT ink code: its conversion entry's library code
  // found among the ink codes.
  auto index_of = [&](uint8_t lutInk) -> int32_t {
    for (const ConvEntry& e : conv_) {
      if (e.lutInk != lutInk) continue;
      for (std::size_t i = 0; i < static_cast<std::size_t>(inkCount_) && i < inkCodes_.size(); ++i)
        if (static_cast<uint32_t>(inkCodes_[i]) == e.libraryInk) return static_cast<int32_t>(i);
      return -1;
    }
    return -1;
  };
  for (uint8_t j = 0; j < inkCount; ++j) {
    opPositions_[j] = index_of(inkCodes[j]);
    // One unmatched channel fails the whole table, and addtion_Optimizer then returns this code
    // for every grid point.
    if (opPositions_[j] < 0) opPositionsFailed_ = kErrNotFound;
  }
  opInk_ = index_of(static_cast<uint8_t>(kOpLutInk));
  if (opInk_ < 0) opPositionsFailed_ = kErrNotFound;
  return opPositionsFailed_;
}

// Adds up the other inks' amounts weighted by duty, scales the sum by ratio and op value, and
// converts it back with the op ink's own table. For one ink of amount 100 and duty 2048 the sum is
// 200; ratio 50, op value 1.0 and divisor 5.0 give 2 * 200 * 0.5 * 0.2 = 40, which Amount2Grad
// turns into the gradation.
int32_t YCALIB_Wrapper::addtion_Optimizer(uint8_t inkCount, const uint8_t* inkCodes, const int32_t* gradations,
                                          int32_t* out) {
  if (inkCodes == nullptr || gradations == nullptr || out == nullptr) return kErrParam;
  if (!opPositionsBuilt_) BuildOpPositions(inkCount, inkCodes);
  if (opPositionsFailed_ != 0) return opPositionsFailed_;
  // A later call with more channels than the table was built for, or tables
  // that GetLutOp did not build, cannot be served.
  if (inkCount > opPositions_.size() || static_cast<std::size_t>(opInk_) >= opTables_.size()) return kErrParam;
  int64_t sum = 0;
  for (uint8_t j = 0; j < inkCount; ++j) {
    // The op ink's present value does not feed into its own replacement.
    if (inkCodes[j] == kOpLutInk) continue;
    const std::size_t i = static_cast<std::size_t>(opPositions_[j]);
    if (i >= opTables_.size() || i >= duty_.size()) return kErrParam;
    const int64_t amount = opTables_[i].Grad2Amount(static_cast<unsigned char>(gradations[j] & 0xFF));
    // The duty factor in whole units: factors below 1024 add nothing.
    const int64_t d = duty_[i] / 1024;
    // Each ink is capped by itself before adding: amount 200 with duty 2048 contributes 255, not
    // 400.
    sum += std::clamp<int64_t>(amount * d, 0, 255);
  }
  const double v = RoundHalfUp(2.0 * static_cast<double>(sum) * (opRatio_ / 100.0) * (opValue_ / opDivisor_));
  // Held to 0..255 (a NaN op value counts as 0).
  const double held = v > 255.0 ? 255.0 : (v >= 0.0 ? v : 0.0);
  *out = static_cast<int32_t>(opTables_[static_cast<std::size_t>(opInk_)].Amount2Grad(static_cast<unsigned char>(held)));
  return 0;
}

int32_t addtion_OP(uint8_t inkCode, uint8_t inkCount, const uint8_t* inkCodes, const int32_t* gradations,
                   int32_t* out, void* context) {
  if (out == nullptr) return 0;
  int32_t value = 0;
  // A failed computation is written as gradation 0 and reported as success, so GetLutOp does not
  // learn of it through the callback's return value.
  if (inkCode == kOpLutInk && context != nullptr &&
      static_cast<YCALIB_Wrapper*>(context)->addtion_Optimizer(inkCount, inkCodes, gradations, &value) == 0) {
    *out = value;
    return 0;
  }
  *out = 0;
  return 0;
}
#endif
