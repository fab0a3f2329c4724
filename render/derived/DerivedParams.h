// Parameters the parameter set keeps consistent with others or derives from
// others:
// - the MDF arrays (ratios in percent in 1591, raw values with 1024 = 100 % in
//   1555, one value per ink of the print mode's ink list 786) and the special
//   ratios 1592 (mean of the colour inks, list 787), 1593 (ink 218) and 1594
//   (ink 219);
// - at page start, the print-mode index's convert tables and the two memory
//   blocks 1585 and 1586 (inline data 1551/1553 or the files named by
//   1550/1552);
// - the check of calibration data (1612) against the media profile (1622),
//   leaving the status in 1623;
// - the microweave parameter block 2314 from the halftone resource file (264).
//
// Every store made here goes straight to the parameter table: a derived value
// must not run the set-level rules again (setting 1591 updates 1555, whose
// rule would update 1591 ...).
//
// Results are rendering result codes: 0 success; 0x02000000 buffer too small;
// 0x03000000 refused value; 0x05000000 a refused convert-table store;
// 0x06000000 file not opened; 0x07000000 empty or short file; 0x09000000 no
// memory; 0x7F000000 a value the operation needs is missing; container
// failures keep their code in the detail bits under module 0x60.
#pragma once
#include <cstdint>
#include <vector>

#include "render/derived/MdfScale.h"
#include "render/params/IPrtInfoSet.h"
#include "render/pmindex/PmIndexTypes.h"

// What the derived operations need of the parameter set besides its ordinary
// reads: table-level stores, the convert tables of the print-mode index and
// the set's message.
class IDerivedParamStore {
 public:
  virtual ~IDerivedParamStore() = default;
  // Reads (the filtered list reads included) and CheckRenge.
  virtual IPrtInfoSet& Set() = 0;
  // The table's SetValue without host flag and without set-level rules.
  virtual int StoreValue(PARAM_ID id, void* value, int count) = 0;
  // Hands a malloc'd buffer of size elements to an array parameter. The
  // buffer is the store's in every case: it frees it when refusing it.
  virtual int StorePointer(PARAM_ID id, void* buffer, int size) = 0;
  virtual int EnumConvInfo(std::vector<std::vector<CONVERTTABLE_INFO>>& groups) = 0;
  // Replaces the set's message (the text the instance reports).
  virtual void SetMessage(const char* text) = 0;
};

class CDerivedParams {
 public:
  // Identifiers this code gives a role.
  enum : PARAM_ID {
    kHtResourcePath = 264,
    kUsesMicroweave = 277,
    kCalibChannels = 285,
    kResolutionX = 512,
    kResolutionY = 513,
    kPaperCondition = 783,
    kPaperWidth = 784,
    kPaperHeight = 785,
    kInkList = 786,
    kColorInkList = 787,
    kMwLayers = 791,
    kMwVariant = 1044,
    kBlockAPath = 1550,
    kBlockAInline = 1551,
    kBlockBPath = 1552,
    kBlockBInline = 1553,
    kMdfRaw = 1555,
    kBlockA = 1585,
    kBlockB = 1586,
    kMdfRatio = 1591,
    kMdfColorRatio = 1592,
    kMdfRatio218 = 1593,
    kMdfRatio219 = 1594,
    kCalibData = 1612,
    kProfileData = 1622,
    kCalibStatus = 1623,
    kMwBlock = 2314,
  };
  static constexpr int kMaxListInks = 20;  // filtered ink lists hold at most this many
  static constexpr int kMdfFullRatio = 100;
  static constexpr int kMdfFullRaw = 1024;
  static constexpr int kMdfKindRatio = 1;  // SetMdfArrary: ratios in, raw array out
  static constexpr int kMdfKindRaw = 2;    // raw values in, ratio array out
  static constexpr int kMwDirectory = 0x40000019;
  static constexpr int kMwResourceOneLayer = 0x400012BC;
  static constexpr int kMwResourceVariant0 = 0x400012BD;
  static constexpr int kMwResourceVariant1 = 0x400012BE;

  explicit CDerivedParams(IDerivedParamStore& store) : store_(store) {}

  // MDF ------------------------------------------------------------------
  // Converts n values of kind 1 (ratios) into the raw array 1555 or of kind 2
  // (raw values) into the ratio array 1591, each clamped into the target's
  // range; a null array or n = 0 empties the target. Then the special ratios
  // follow (from the given ratios for kind 1, from the stored 1591 for kind 2).
  // The target store's result.
  int SetMdfArrary(const int* array, int n, int kind);
  // 1592, 1593 and 1594 from ratios in the order of list 786; with no ratios
  // the stored 1591 is used, and an empty 1591 changes nothing. The stores'
  // own results are not reported; a list that cannot be read is.
  int UpdateSpecialMdfRatio(const int* ratios, int n);
  // One value per ink of list 786: the target's current value there (or def
  // where it has none), replaced by values[i] for the ink codes[i].
  int CreateMdfArray(const int* values, const int* codes, int n, std::vector<int32_t>& out, PARAM_ID target,
                     int def);
  // One ink's ratio in 1591 and its raw value in 1555.
  int SetOneInkMdfRatio(int ratio, int ink_code);
  // Every colour ink (list 787) at the ratio, in 1591 and 1555.
  int SetColorMDF(int ratio);

  // Page start -------------------------------------------------------------
  // Convert tables, then memory blocks 1585 and 1586; the first failure.
  int SetInternalParameters();
  // The convert-table pass: in every group the first table whose conditions
  // hold is applied.
  int ConvertParamIDValue();
  // Applies one table; *applied (may be null) becomes 1.
  int ConvertParamIDValue(const CONVERTTABLE_INFO& table, int* applied);
  // *result = 1 when every condition of the table holds. A condition value of
  // -1 matches the rest of the current value; a current value that is empty
  // matches; one that cannot be read does not.
  int CheckConvertCondition(const CONVERTTABLE_INFO& table, int* result);
  // The whole file named by the string parameter path_id into the array
  // parameter target; no path resets the target to its default.
  int ReadFileToMemory(PARAM_ID target, PARAM_ID path_id);

  // Calibration ------------------------------------------------------------
  // Run after 1612 or 1622 was stored: may the calibration data be used with
  // the media profile? Leaves the status in 1623.
  int CheckYCalibData(PARAM_ID id);

  // Microweave -------------------------------------------------------------
  // The microweave parameter block for a layer count into 2314, when the print
  // mode uses microweave parameters (277).
  int SetMWParameters(int layers);
  // The block with the resource identifier from the halftone resource file,
  // by the size-query convention: a null buffer or too small *size gives the
  // byte size in *size and the container's buffer code (class 0x02).
  int GetIracResource(int resource_id, unsigned char* buffer, int* size);

 private:
  // Reads a parameter's elements widened to int32 (bytes unsigned, string
  // characters signed).
  int ReadElements(PARAM_ID id, std::vector<int32_t>& out);
  int ReadInt(PARAM_ID id, int32_t* value);
  // A filtered ink list (at most kMaxListInks entries, negative ones dropped).
  int ReadInkList(PARAM_ID id, std::vector<int32_t>& out);
  int StoreInt(PARAM_ID id, int32_t value) { return store_.StoreValue(id, &value, 1); }
  int StoreMdfPair(const std::vector<int32_t>& ratio_values, const std::vector<int32_t>& codes);
  int CopyMemoryBlock(PARAM_ID target, PARAM_ID inline_id, PARAM_ID path_id);
  int ApplyPaperSize(const CONVERTTABLE_INFO& table);
  int StoreTarget(const CONVERT_ELEMENT& target);
  static bool IsPaperSizeForm(const CONVERTTABLE_INFO& table);

  IDerivedParamStore& store_;
};
