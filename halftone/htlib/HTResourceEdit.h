// Rewrites the colour-conversion tables (LUT resources) that the engines read
// when the host asks for printer calibration, a total ink limit or an op
// ratio. Every other resource passes through unchanged. Each listed LUT is
// rewritten once and kept in a cache record that lives in the host's
// parameter store (parameter 1627), so that every halftone-library instance of
// one rendering instance serves the same rewritten tables.
//
// The cache record is shared by instances that run on different threads:
// every access to it, from fetching it to storing a new LUT in it, runs under
// one lock of the library.
#pragma once
#include <cstdint>

#include "halftone/htlib/HTParam.h"

class CHTResourceBase;
class CTotalInkLimit;

// One cached resource: identifier, byte size, data (new[]).
struct HTPARAMDATASET {
  int32_t id;
  uint32_t size;
  uint8_t* data;
};

// The edit values handed to calibration. Arrays are new[] and hold ink_num
// entries.
struct ResourceEditParam {
  uint32_t ink_num;
  uint32_t* ink_order;
  uint32_t mdf_num;
  uint32_t* mdf;
  uint32_t reserved_num;
  uint32_t* reserved;
  uint32_t* dg0;
  uint32_t* dg255;
#if ZR_HTQ3
  // Per-ink op values (one double per ink, the entry of ink 200 being the op
  // value), not owned. No step of the library fills it: without it a
  // non-zero op ratio edits without the op step.
  const double* op_values;
#endif
  uint32_t first_lut_id;
  uint32_t lut_value;
};

// The calibration resource: points into the host's calibration data.
struct ConvertScreeningData {
  uint32_t size;
  uint8_t* data;
};

inline constexpr int kEditLutSlots = 16;

// The cache record stored as parameter 1627.
struct htm_convert_screening_st {
  uint32_t flag;             // the older generation: the op ratio; else 0
  uint32_t total_ink_limit;  // 0xFFFFFFFF: none
#if ZR_HTQ3
  uint32_t value_1613;       // parameter 1613, when present
  uint32_t reserved;
#endif
  ResourceEditParam edit;
  int32_t lut_num;
  HTPARAMDATASET lut[kEditLutSlots];
  ConvertScreeningData screening;
};

class CHTResourceEdit {
 public:
  static constexpr int kMaxInk = 16;
  static constexpr int kCalibHeaderSize = 768;
  static constexpr uint32_t kNoLimit = 0xFFFFFFFFu;

  CHTResourceEdit(CHTResourceBase* base, const CHTParam& param);
  // Clears the shared cache and the host's parameter 1627.
  ~CHTResourceEdit();
  CHTResourceEdit(const CHTResourceEdit&) = delete;
  CHTResourceEdit& operator=(const CHTResourceEdit&) = delete;

  void* GetResource(int id, uint32_t* size);
  void* GetResource(int type, int id, uint32_t* size);
  // Cached LUTs stay; anything else goes back to the base source.
  void ReleaseResource(void* data);

  // Edit values from the module controller's first engine run. Counts of 0
  // or null arrays are ignored; more inks than the layer holds give
  // 0x0A000000 and change nothing.
  int32_t SetDoubleGamma(int count, const int32_t* dg0, const int32_t* dg255);
  int32_t SetInkOrder(int count, const uint8_t* order);
  // Without a count and values every ink's MDF returns to 1024.
  int32_t SetMdf(int count, const int32_t* mdf);
  void SetTotalInkLimitObj(CTotalInkLimit* limit) { m_limit = limit; }

  // Tests on a parameter set.
  static bool IsEnableCalib(const CHTParam& param);
  static uint32_t GetTotalInkLimit(const CHTParam& param);
  static int32_t GetGeometicMode(const CHTParam& param);
  static int32_t GetOpRatio(const CHTParam& param);
  static bool IsEnableEditResource(const CHTParam& param);

  // Differences between the values this layer was built for and a new set.
  bool DifferenceYCalibHeader(const CHTParam& param) const;
  bool DifferenceTotalInkLimit(const CHTParam& param) const;
  bool DifferenceMdf(const CHTParam& param) const;
  bool DifferenceOpRatio(const CHTParam& param) const;

  // Rewrites one LUT into *out (whose old data is freed): a plain copy
  // without calibration and limit, else through the calibration.
  static int32_t EditColorConvertTable(HTPARAMDATASET* out, const HTPARAMDATASET& source,
                                       const ResourceEditParam& edit, const ConvertScreeningData& screening,
                                       uint32_t total_ink_limit, CTotalInkLimit* limit, const CHTParam& param);
  // Frees the cached LUTs and the edit arrays of a record and forgets the
  // calibration resource; null is ignored.
  static void ClearRecord(htm_convert_screening_st* record);

  int GetInkNum() const { return m_inkNum; }
  const int32_t* GetMdf() const { return m_mdf; }

 private:
  // The calibration block's head (parameter 1612) as the layer holds it.
  static void CalibHeader(const CHTParam& param, uint8_t (&header)[kCalibHeaderSize]);
  bool IsEditLut(int id) const;
  // The host's record (made and stored on first need); null on failure with
  // *code set.
  htm_convert_screening_st* GetResInfo(int32_t* code);
  int32_t SetResInfoEditParam(htm_convert_screening_st* record) const;
  void StoreRecord(htm_convert_screening_st* record) const;
  void* ServeLocked(int type, int id, uint32_t* size);

  CHTParam m_param;
  CHTResourceBase* m_base;
  bool m_usedRecord = false;
  uint8_t m_calibHeader[kCalibHeaderSize];
  int32_t m_inkNum = 0;
  int32_t m_dg0[kMaxInk];
  int32_t m_dg255[kMaxInk];
  uint8_t m_inkOrder[kMaxInk];
  int32_t m_mdf[kMaxInk];
  CTotalInkLimit* m_limit = nullptr;
};

#if ZR_HTQ3
static_assert(sizeof(ResourceEditParam) == 80, "the older generation's edit parameters");
static_assert(sizeof(htm_convert_screening_st) == 376, "the older generation's cache record");
#endif
