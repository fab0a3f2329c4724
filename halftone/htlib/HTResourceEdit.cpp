/*
 * Applies calibration, ink limiting and, in the older generation, the op ratio to the colour
 * tables the engines load, and keeps the results in a record held by the host under parameter
 * 1627. A request first looks in that record, then loads the table from the base source, and edits
 * it only if its identifier is listed and some edit is in force. With a limit or an op ratio, the
 * ink count, order, mdf and double gamma values must be set before the first such request. The
 * Difference tests compare a new parameter set with what the layer holds.
 */
#include "halftone/htlib/HTResourceEdit.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "halftone/api/HTIF_Records.h"
#include "halftone/calibfile/YCalibFile.h"
#include "halftone/htlib/HTGeneration.h"
#include "halftone/htlib/HTResourceSource.h"
#include "halftone/htlib/LutCalibration.h"
#include "halftone/inkctl/TotalInkLimit.h"

namespace {

// Of these only kEditCache is written through the host's setter; the others are just read.
enum : PARAM_ID {
  kSpoolType = 308,
  kPrinterInks = 786,
  kOpRatio = 820,
  kGeometricMode = 1079,
  kMdf = 1555,
  kConvInkCodes = 1596,
  kCalibData = 1612,
  kParam1613 = 1613,
  kLutIds1 = 1616,
  kLutIds2 = 1617,
  kLutIds3 = 1618,
  kLutValue = 1619,
  kCalibSwitch = 1623,
  kInkOrder = 1626,
  kEditCache = 1627,
  kTotalInkLimit = 1628,
};

// One lock for every edit layer of the process: the cache record is shared
// by all library instances of a rendering instance, and two of them must not
// create it twice, fill one slot twice or free what the other reads.
std::mutex g_editMutex;

// A borrowed view into the host's storage, which must not be freed. The count is in elements, so
// the byte length is count times element. Non-null data means at least one element.
struct Bytes {
  const uint8_t* data = nullptr;
  int32_t count = 0;  // elements
  int32_t element = 0;
};

Bytes Get(const CHTParam& param, PARAM_ID id) {
  Bytes b;
  void* value = nullptr;
  if (param.GetValue(id, &value, &b.count, &b.element) != HTIF_OK || value == nullptr || b.count < 1) return Bytes{};
  b.data = static_cast<const uint8_t*>(value);
  return b;
}

// An int32 list parameter; empty when absent or of narrower elements.
Bytes GetInts(const CHTParam& param, PARAM_ID id) {
  Bytes b = Get(param, id);
  return b.element == 4 ? b : Bytes{};
}

// The index is not checked: callers keep it below the count of a view from GetInts. The copy
// avoids an unaligned read.
int32_t IntAt(const Bytes& b, int32_t i) {
  int32_t v;
  std::memcpy(&v, b.data + 4 * i, 4);
  return v;
}

// CHTResourceController::IsNeedDualInitialize tests the same four types, so a change here has to
// be made there as well.
bool IsFullColourType(int32_t data_type) {
  return data_type == -2 || data_type == -1 || data_type == 1 || data_type == 2;
}

// Returns null when memory runs out. The array belongs to the caller and is released with
// FreeArray.
uint32_t* NewCopy(const int32_t* values, int32_t n) {
  auto* a = new (std::nothrow) uint32_t[static_cast<size_t>(n)];
  if (a != nullptr) {
    for (int32_t i = 0; i < n; ++i) a[i] = static_cast<uint32_t>(values[i]);
  }
  return a;
}

void FreeArray(uint32_t*& a) {
  delete[] a;
  a = nullptr;
}

}  // namespace

// The constructor and DifferenceYCalibHeader both use this, so the held head and the new one are
// cut and padded alike and memcmp can compare them whole. The 64-bit product keeps a large count
// from overflowing.
void CHTResourceEdit::CalibHeader(const CHTParam& param, uint8_t (&header)[kCalibHeaderSize]) {
  // The block's first bytes, all of a shorter block, zeros after them.
  std::memset(header, 0, sizeof header);
  const Bytes calib = Get(param, kCalibData);
  const int64_t bytes = int64_t{calib.count} * calib.element;
  if (calib.data != nullptr && bytes > 0) {
    std::memcpy(header, calib.data, static_cast<size_t>(bytes < kCalibHeaderSize ? bytes : kCalibHeaderSize));
  }
}

CHTResourceEdit::CHTResourceEdit(CHTResourceBase* base, const CHTParam& param) : m_param(param), m_base(base) {
  CalibHeader(m_param, m_calibHeader);
  std::memset(m_dg0, 0, sizeof m_dg0);
  std::memset(m_dg255, 0, sizeof m_dg255);
  std::memset(m_inkOrder, 0, sizeof m_inkOrder);
  // 1024 stands for no mdf given: SetMdf goes back to it for empty input, and DifferenceMdf
  // expects it when the host has no mdf parameter.
  for (int32_t& v : m_mdf) v = 1024;
}

CHTResourceEdit::~CHTResourceEdit() {
  // A layer that never obtained the record leaves it alone, since other instances may still be
  // using it.
  if (!m_usedRecord) return;
  std::lock_guard<std::mutex> lock(g_editMutex);
  void* value = nullptr;
  int32_t num = 0, element = 0;
  // The record is fetched again instead of being remembered, because another layer may have
  // removed it. Its arrays are freed before the parameter is dropped; afterwards nothing would
  // point to them.
  if (m_param.GetValue(kEditCache, &value, &num, &element) == HTIF_OK && value != nullptr &&
      int64_t{num} * element >= static_cast<int64_t>(sizeof(htm_convert_screening_st))) {
    ClearRecord(static_cast<htm_convert_screening_st*>(value));
  }
  m_param.SetValue(kEditCache, nullptr, 0);
}

// Frees the LUTs and edit arrays, which this code allocated with new[]. The screening pointer is
// only forgotten, not deleted. Every table handed out from the record is invalid after this.
void CHTResourceEdit::ClearRecord(htm_convert_screening_st* record) {
  if (record == nullptr) return;
  record->screening.size = 0;
  record->screening.data = nullptr;
  for (HTPARAMDATASET& slot : record->lut) {
    if (slot.data == nullptr) continue;
    delete[] slot.data;
    slot.data = nullptr;
    slot.size = 0;
  }
  record->lut_num = 0;
  ResourceEditParam& e = record->edit;
  if (e.ink_order != nullptr) e.ink_num = 0;
  FreeArray(e.ink_order);
  if (e.mdf != nullptr) e.mdf_num = 0;
  FreeArray(e.mdf);
  FreeArray(e.reserved);
  FreeArray(e.dg0);
  FreeArray(e.dg255);
}

// ---------------------------------------------------------------- edit values

int32_t CHTResourceEdit::SetDoubleGamma(int count, const int32_t* dg0, const int32_t* dg255) {
  if (count == 0 || dg0 == nullptr || dg255 == nullptr) return HTIF_OK;
  if (count < 0 || count > kMaxInk) return HTIF_ERR_PARAM;
  // The three setters share this count and the last call wins. SetResInfoEditParam copies that
  // many entries from all four arrays, so the calls must agree: 6 double gammas followed by 4 mdf
  // values would leave only 4 inks in the record.
  m_inkNum = count;
  std::memcpy(m_dg0, dg0, sizeof(int32_t) * static_cast<size_t>(count));
  std::memcpy(m_dg255, dg255, sizeof(int32_t) * static_cast<size_t>(count));
  return HTIF_OK;
}

int32_t CHTResourceEdit::SetInkOrder(int count, const uint8_t* order) {
  if (count == 0 || order == nullptr) return HTIF_OK;
  if (count < 0 || count > kMaxInk) return HTIF_ERR_PARAM;
  m_inkNum = count;
  std::memcpy(m_inkOrder, order, static_cast<size_t>(count));
  return HTIF_OK;
}

int32_t CHTResourceEdit::SetMdf(int count, const int32_t* mdf) {
  // Unlike the other two setters, empty input here is not ignored: it restores the neutral values,
  // so an earlier mdf does not linger. The ink count stays as it was.
  if (count == 0 || mdf == nullptr) {
    for (int32_t& v : m_mdf) v = 1024;
    return HTIF_OK;
  }
  if (count < 0 || count > kMaxInk) return HTIF_ERR_PARAM;
  m_inkNum = count;
  std::memcpy(m_mdf, mdf, sizeof(int32_t) * static_cast<size_t>(count));
  return HTIF_OK;
}

// ---------------------------------------------------------------- tests

bool CHTResourceEdit::IsEnableCalib(const CHTParam& param) {
  return Get(param, kCalibData).count > 0 && param.GetInt(kCalibSwitch, 0) != 0;
}

uint32_t CHTResourceEdit::GetTotalInkLimit(const CHTParam& param) {
  const ZRHR_IMAGE_INFO* image = param.GetImageInfo();
  // The current generation keeps ink-amount jobs of spool type 5 unlimited.
  if (!HtGeneration::kOlder && image != nullptr && image->data_type == ZRHR_DATA_INK &&
      param.GetInt(kSpoolType, 0) == 5) {
    return kNoLimit;
  }
  void* value = nullptr;
  int32_t num = 0;
  // This call only establishes that the parameter is present. GetInt then reads it, because it
  // also copes with one-byte elements.
  if (param.GetValue(kTotalInkLimit, &value, &num) != HTIF_OK || value == nullptr || num < 1) return kNoLimit;
  return static_cast<uint32_t>(param.GetInt(kTotalInkLimit, -1));
}

int32_t CHTResourceEdit::GetGeometicMode(const CHTParam& param) { return param.GetInt(kGeometricMode, 0); }

int32_t CHTResourceEdit::GetOpRatio(const CHTParam& param) {
  const Bytes b = Get(param, kOpRatio);
  return b.data != nullptr ? b.data[0] : 0;
}

// A missing image does not prevent editing, but one of another data type does. Calibration alone
// is enough. Otherwise, in the current generation, a limit of 250 gives true with geometric mode 0
// and false with mode 1.
bool CHTResourceEdit::IsEnableEditResource(const CHTParam& param) {
  const ZRHR_IMAGE_INFO* image = param.GetImageInfo();
  if (image != nullptr && !IsFullColourType(image->data_type)) return false;
  if (IsEnableCalib(param)) return true;
  // The older generation edits for the op ratio where the current one asks
  // that the geometric mode be off.
  if (HtGeneration::kOlder) return GetTotalInkLimit(param) != kNoLimit || GetOpRatio(param) != 0;
  if (GetTotalInkLimit(param) == kNoLimit) return false;
  return GetGeometicMode(param) <= 0;
}

// The head is taken as at construction: a block shorter than the head is
// compared by its own bytes (taken as none at all, an unchanged short block
// differed from the one held at every re-initialisation).
bool CHTResourceEdit::DifferenceYCalibHeader(const CHTParam& param) const {
  uint8_t header[kCalibHeaderSize];
  CalibHeader(param, header);
  return std::memcmp(header, m_calibHeader, kCalibHeaderSize) != 0;
}

bool CHTResourceEdit::DifferenceMdf(const CHTParam& param) const {
  const Bytes mdf = GetInts(param, kMdf);
  if (mdf.data != nullptr) {
    // More values than the layer holds cannot all match.
    if (mdf.count > kMaxInk) return true;
    for (int32_t i = 0; i < mdf.count; ++i) {
      if (IntAt(mdf, i) != m_mdf[i]) return true;
    }
    return false;
  }
  // Without an mdf parameter, as many values as there are printer inks must still be 1024: for 6
  // inks, entries 0 to 5 are checked and the rest ignored.
  const int32_t inks = Get(param, kPrinterInks).count;
  for (int32_t i = 0; i < inks && i < kMaxInk; ++i) {
    if (m_mdf[i] != 1024) return true;
  }
  return false;
}

bool CHTResourceEdit::DifferenceTotalInkLimit(const CHTParam& param) const {
  // The held limit comes from the limit object, and none counts as no limit. If 200 is held, a new
  // 200 with the same mdf is no difference, while 220 or a missing parameter is.
  const uint32_t held = m_limit != nullptr ? static_cast<uint32_t>(m_limit->GetTotalInkLimit()) : kNoLimit;
  void* value = nullptr;
  int32_t num = 0;
  if (param.GetValue(kTotalInkLimit, &value, &num) == HTIF_OK && value != nullptr && num >= 1) {
    return static_cast<uint32_t>(param.GetInt(kTotalInkLimit, -1)) != held || DifferenceMdf(param);
  }
  return held != kNoLimit;
}

bool CHTResourceEdit::DifferenceOpRatio(const CHTParam& param) const {
  const Bytes b = Get(param, kOpRatio);
  if (b.data == nullptr) return false;
  // No earlier ratio is held for comparison here, so a non-zero one counts as a difference each
  // time. A ratio of zero still needs the mdf check, and an absent one reports none.
  if (b.data[0] != 0) return true;
  return DifferenceMdf(param);
}

// The identifier must appear in one of the three lists and an edit must be in force as well. The
// op ratio counts only when the host also gives an ink order.
bool CHTResourceEdit::IsEditLut(int id) const {
  bool listed = false;
  for (PARAM_ID list : {kLutIds1, kLutIds2, kLutIds3}) {
    const Bytes ids = GetInts(m_param, list);
    for (int32_t i = 0; i < ids.count && !listed; ++i) listed = IntAt(ids, i) == id;
    if (listed) break;
  }
  if (!listed) return false;
  if (IsEnableCalib(m_param)) return true;
  if (GetOpRatio(m_param) != 0 && Get(m_param, kInkOrder).count != 0) return true;
  return static_cast<int32_t>(GetTotalInkLimit(m_param)) >= 0;
}

// ---------------------------------------------------------------- cache record

htm_convert_screening_st* CHTResourceEdit::GetResInfo(int32_t* code) {
  auto host_record = [&]() -> htm_convert_screening_st* {
    void* value = nullptr;
    int32_t num = 0, element = 0;
    if (m_param.GetValue(kEditCache, &value, &num, &element) != HTIF_OK || value == nullptr) return nullptr;
    // A value too small for the record is treated as absent, so the cast cannot lead to reads past
    // its end.
    if (int64_t{num} * element < static_cast<int64_t>(sizeof(htm_convert_screening_st))) return nullptr;
    return static_cast<htm_convert_screening_st*>(value);
  };
  // Asked anew on every request: another instance's layer may have cleared
  // the parameter (and the host freed the record) since the last one.
  htm_convert_screening_st* record = host_record();
  if (record == nullptr) {
    auto local = std::unique_ptr<htm_convert_screening_st>(new (std::nothrow) htm_convert_screening_st());
    if (local == nullptr) {
      *code = HTIF_ERR_MEMORY;
      return nullptr;
    }
    local->flag = 0;
#if ZR_HTQ3
    // The older generation keeps the op ratio and parameter 1613 in the
    // record as well.
    local->flag = static_cast<uint32_t>(GetOpRatio(m_param));
    const Bytes value_1613 = Get(m_param, kParam1613);
    if (value_1613.data != nullptr) local->value_1613 = static_cast<uint32_t>(m_param.GetInt(kParam1613, 0));
#endif
    // The limit is fixed when the record is created. Tables edited later take it from the record,
    // also when another instance's layer asks for them.
    local->total_ink_limit = GetTotalInkLimit(m_param);
    const Bytes calib = Get(m_param, kCalibData);
    if (calib.data != nullptr) {
      CYCalibFile file;
      file.SetCalibDataPtr(calib.data, static_cast<int>(int64_t{calib.count} * calib.element));
      unsigned char* resource = nullptr;
      int size = 0;
      // If the calibration file yields no resource, the screening stays empty and no calibration
      // step is run on the tables.
      if (file.GetCalibResource(&resource, &size) == 0 && resource != nullptr && size > 0) {
        local->screening.data = resource;
        local->screening.size = static_cast<uint32_t>(size);
      }
    }
    const int32_t n = static_cast<int32_t>(sizeof(htm_convert_screening_st));
    // The setter returns the number it stored, so anything but the full size is a failure. The
    // local record is freed at the end of this block, which is why the host's own storage is
    // fetched again and used from here on.
    if (m_param.SetValue(kEditCache, local.get(), n) != n) {
      *code = HTIF_ERR_PARAM;
      return nullptr;
    }
    record = host_record();
    if (record == nullptr) {
      *code = HTIF_ERR_PARAM;
      return nullptr;
    }
  }
  // Tells the destructor that this layer has to clear the record.
  m_usedRecord = true;
  return record;
}

void CHTResourceEdit::StoreRecord(htm_convert_screening_st* record) const {
  // The record is edited in the host's own storage; handing the host its own
  // bytes back would be a copy onto itself. Only a host that handed out a
  // copy gets the edited record stored.
  void* value = nullptr;
  int32_t num = 0;
  if (m_param.GetValue(kEditCache, &value, &num) == HTIF_OK && value == record) return;
  m_param.SetValue(kEditCache, record, static_cast<int32_t>(sizeof(htm_convert_screening_st)));
}

int32_t CHTResourceEdit::SetResInfoEditParam(htm_convert_screening_st* record) const {
  ResourceEditParam& e = record->edit;
  const uint32_t limit = GetTotalInkLimit(m_param);
  if (limit != kNoLimit || GetOpRatio(m_param) != 0) {
    // No setter has delivered values yet. Failing here makes the request return null, where going
    // on would produce a table edited with an ink count of 0.
    if (m_inkNum == 0) return HTIF_ERR_INTERNAL;
    // This runs for each newly edited table, so the arrays of the table before are released first.
    // The counts go to 0 with them and are raised again only when all four copies exist.
    FreeArray(e.ink_order);
    FreeArray(e.mdf);
    FreeArray(e.dg0);
    FreeArray(e.dg255);
    e.ink_num = e.mdf_num = 0;
    // The order is held as bytes, while the record keeps 32-bit values, so it is widened before
    // copying.
    int32_t order[kMaxInk];
    for (int32_t i = 0; i < m_inkNum; ++i) order[i] = m_inkOrder[i];
    e.ink_order = NewCopy(order, m_inkNum);
    e.mdf = NewCopy(m_mdf, m_inkNum);
    e.dg0 = NewCopy(m_dg0, m_inkNum);
    e.dg255 = NewCopy(m_dg255, m_inkNum);
    if (e.ink_order == nullptr || e.mdf == nullptr || e.dg0 == nullptr || e.dg255 == nullptr) {
      FreeArray(e.ink_order);
      FreeArray(e.mdf);
      FreeArray(e.dg0);
      FreeArray(e.dg255);
      return HTIF_ERR_MEMORY;
    }
    e.ink_num = e.mdf_num = static_cast<uint32_t>(m_inkNum);
    FreeArray(e.reserved);
    e.reserved_num = 0;
  }
  const Bytes first = GetInts(m_param, kLutIds1);
  e.first_lut_id = first.data != nullptr ? static_cast<uint32_t>(IntAt(first, 0)) : 0;
  e.lut_value = static_cast<uint32_t>(m_param.GetInt(kLutValue, 0));
  return HTIF_OK;
}

// Builds the edited table for one cache slot. Values are handed to a calibration object, which
// then returns the finished LUT. The source buffer is only read, and the result in out is a new
// array owned by the slot.
int32_t CHTResourceEdit::EditColorConvertTable(HTPARAMDATASET* out, const HTPARAMDATASET& source,
                                               const ResourceEditParam& edit, const ConvertScreeningData& screening,
                                               uint32_t total_ink_limit, CTotalInkLimit* limit,
                                               const CHTParam& param) {
  if (out == nullptr || source.size == 0 || source.data == nullptr) return HTIF_ERR_PARAM;
  const bool has_screening = screening.size != 0 || screening.data != nullptr;
  const bool has_limit = total_ink_limit != kNoLimit;
#if ZR_HTQ3
  int32_t op_ratio = GetOpRatio(param);
  const bool op_step = HtGeneration::kOpStep && op_ratio != 0 && edit.op_values != nullptr;
#else
  const bool op_step = false;
#endif
  if (!has_screening && !has_limit && !op_step) {
    // Even an unedited table is copied: the caller releases the base buffer afterwards, and
    // ClearRecord deletes slot data with delete[].
    auto* copy = new (std::nothrow) uint8_t[source.size];
    if (copy == nullptr) return HTIF_ERR_MEMORY;
    std::memcpy(copy, source.data, source.size);
    delete[] out->data;
    out->id = source.id;
    out->size = source.size;
    out->data = copy;
    return HTIF_OK;
  }
  if (has_limit || op_step) {
    if (edit.ink_num == 0 || edit.mdf_num == 0 || edit.ink_order == nullptr || edit.mdf == nullptr ||
        edit.dg0 == nullptr || edit.dg255 == nullptr) {
      return HTIF_ERR_PARAM;
    }
    // The limit object comes with the edit values; without it the limit
    // would silently not be applied.
    if (has_limit && limit == nullptr) return HTIF_ERR_INTERNAL;
  }
  // Size and pointer must be both set or both empty; a half-filled screening block is rejected.
  if ((screening.size == 0) != (screening.data == nullptr)) return HTIF_ERR_PARAM;

  std::unique_ptr<ILutCalibration> calib(NewLutCalibration());
  if (calib == nullptr) return HTIF_ERR_MEMORY;
  int32_t r = calib->CreateInstance(source.data, source.size, calib.get());
  if (r != HTIF_OK) {
    calib->DeleteInstance();
    return r;
  }
  // Wrapped in a lambda so that every early return still reaches DeleteInstance below.
  auto run = [&]() -> int32_t {
    if (has_limit || op_step) {
      const Bytes codes = GetInts(param, kConvInkCodes);
      const Bytes order = Get(param, kInkOrder);
      // The conversion's ink codes and the ink order are paired entry by entry, so the table is
      // set up only when their counts are equal and the order has one-byte elements. Otherwise the
      // step is skipped without an error.
      if (codes.data != nullptr && order.data != nullptr && codes.count == order.count && order.element == 1) {
        int32_t t = calib->SetupConvertInkCodeTable(codes.count, reinterpret_cast<const int32_t*>(codes.data),
                                                    order.data);
        if (t != HTIF_OK) return t;
      }
      uint32_t ink_num = edit.ink_num;
      // In bytes: 6 inks give 24 here, and 48 for the op values below, which are doubles.
      const int32_t array_bytes = static_cast<int32_t>(sizeof(uint32_t) * edit.ink_num);
      const struct {
        WYCALIBID id;
        int32_t size;
        void* data;
      } values[] = {
          {WYCALIB_INK_NUM, static_cast<int32_t>(sizeof ink_num), &ink_num},
          {WYCALIB_INK_ORDER, array_bytes, edit.ink_order},
          {WYCALIB_MDF, static_cast<int32_t>(sizeof(uint32_t) * edit.mdf_num), edit.mdf},
          {WYCALIB_DG0, array_bytes, edit.dg0},
          {WYCALIB_DG255, array_bytes, edit.dg255},
      };
      for (const auto& v : values) {
        const int32_t t = calib->SetValue(v.id, v.size, v.data);
        if (t != HTIF_OK) return t;
      }
#if ZR_HTQ3
      if (op_step) {
        // The op values go to both identifiers: 8 takes the op value, 9 the
        // divisor.
        void* op_values = const_cast<double*>(edit.op_values);
        const int32_t op_bytes = static_cast<int32_t>(sizeof(double) * edit.ink_num);
        int32_t t = calib->SetValue(WYCALIB_OP_RATIO, static_cast<int32_t>(sizeof op_ratio), &op_ratio);
        if (t == HTIF_OK) t = calib->SetValue(WYCALIB_OP_VALUE, op_bytes, op_values);
        if (t == HTIF_OK) t = calib->SetValue(WYCALIB_OP_DIVISOR, op_bytes, op_values);
        if (t != HTIF_OK) return t;
      }
#endif
      if (has_limit) {
        // The object itself is passed by address, and the size given is that of the pointer, not
        // of the object.
        const int32_t t = calib->SetValue(WYCALIB_TOTAL_INK_LIMIT, static_cast<int32_t>(sizeof limit), limit);
        if (t != HTIF_OK) return t;
      }
    }
    if (has_screening) {
      const int32_t t = calib->SetValue(WYCALIB_CALIB_RESOURCE, static_cast<int32_t>(screening.size), screening.data);
      if (t != HTIF_OK) return t;
    }
    int32_t size = 0;
    // The first call, without a buffer, asks for the size; the second fills a buffer of that size.
    int32_t t = calib->GetValue(WYCALIB_LUT, &size, nullptr);
    if (t != HTIF_OK) return t;
    if (size <= 0) return HTIF_ERR_INTERNAL;
    // The slot may still hold data from an attempt that failed late. It is emptied before the
    // allocation, so a failure cannot leave a pointer to freed memory in the shared record.
    delete[] out->data;
    out->data = nullptr;
    out->size = 0;
    auto* data = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (data == nullptr) return HTIF_ERR_MEMORY;
    t = calib->GetValue(WYCALIB_LUT, &size, data);
    if (t != HTIF_OK) {
      delete[] data;
      return t;
    }
    out->id = source.id;
    out->size = static_cast<uint32_t>(size);
    out->data = data;
    return HTIF_OK;
  };
  r = run();
  const int32_t d = calib->DeleteInstance();
  // An error from the edit takes precedence over one from the clean-up.
  return r != HTIF_OK ? r : d;
}

// ---------------------------------------------------------------- serving

void* CHTResourceEdit::GetResource(int id, uint32_t* size) { return GetResource(kHTResourceDirTag, id, size); }

void* CHTResourceEdit::GetResource(int type, int id, uint32_t* size) {
  if (size == nullptr || m_base == nullptr) return nullptr;
  // Held for the whole request, so that looking up, editing and storing a table are one step for
  // all instances.
  std::lock_guard<std::mutex> lock(g_editMutex);
  try {
    return ServeLocked(type, id, size);
  } catch (...) {
    // The engines call through a C interface, which an exception must not cross, so failure is
    // reported as null.
    return nullptr;
  }
}

// The caller must hold g_editMutex. It is not recursive, so this must not call the public
// GetResource or ReleaseResource; base buffers go back through m_base directly.
void* CHTResourceEdit::ServeLocked(int type, int id, uint32_t* size) {
  int32_t code = HTIF_OK;
  htm_convert_screening_st* record = GetResInfo(&code);
  if (record == nullptr) return nullptr;
  *size = 0;
  // The count comes from host storage and is used as an index, so it is clamped first. With 3
  // cached tables, slots 0 to 2 are searched, a new one goes into slot 3 and the count becomes 4.
  const int32_t cached = record->lut_num < 0 ? 0 : (record->lut_num > kEditLutSlots ? kEditLutSlots : record->lut_num);
  for (int32_t i = 0; i < cached; ++i) {
    if (record->lut[i].id == id && record->lut[i].data != nullptr) {
      *size = record->lut[i].size;
      return record->lut[i].data;
    }
  }
  uint32_t base_size = 0;
  void* base = m_base->GetResource(type, id, &base_size);
  if (base == nullptr) return nullptr;
  if (base_size == 0) {
    m_base->ReleaseResource(base);
    return nullptr;
  }
  // An unlisted table is handed out as the base source's own buffer. ReleaseResource later finds
  // it in no slot and returns it there.
  if (!IsEditLut(id)) {
    StoreRecord(record);
    *size = base_size;
    return base;
  }
  // Every slot taken: the LUT cannot be kept, and an edited table that is
  // not kept could not be told apart from the base source's buffers.
  if (cached >= kEditLutSlots) {
    m_base->ReleaseResource(base);
    return nullptr;
  }
  code = SetResInfoEditParam(record);
  if (code == HTIF_OK) {
    const HTPARAMDATASET source{id, base_size, static_cast<uint8_t*>(base)};
    code = EditColorConvertTable(&record->lut[cached], source, record->edit, record->screening,
                                 record->total_ink_limit, m_limit, m_param);
  }
  // Released only now because the source view above points into this buffer. It goes back on
  // success and on failure alike.
  m_base->ReleaseResource(base);
  if (code != HTIF_OK) return nullptr;
  // Raised only after a successful edit, so a failed slot is not found by later requests and is
  // used again by the next edit.
  record->lut_num = cached + 1;
  StoreRecord(record);
  *size = record->lut[cached].size;
  return record->lut[cached].data;
}

void CHTResourceEdit::ReleaseResource(void* data) {
  if (data == nullptr || m_base == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(g_editMutex);
    void* value = nullptr;
    int32_t num = 0, element = 0;
    if (m_param.GetValue(kEditCache, &value, &num, &element) == HTIF_OK && value != nullptr &&
        int64_t{num} * element >= static_cast<int64_t>(sizeof(htm_convert_screening_st))) {
      const auto* record = static_cast<const htm_convert_screening_st*>(value);
      for (const HTPARAMDATASET& slot : record->lut) {
        // A cached table belongs to the record and may be in use by other instances, so releasing
        // it does nothing; ClearRecord frees it later.
        if (slot.data != nullptr && slot.data == data) return;
      }
    }
  }
  // Reached for buffers that are in no slot, after the lock has been given up.
  m_base->ReleaseResource(data);
}
