// The parameter table of a rendering instance: one typed entry per internal
// identifier (PARAM_ID: group in bits 8..15, index in bits 0..7), with the
// value checks, host access and default that the print-mode index defines.
//
// Results are rendering result codes: 0; 0x02000000 buffer too small (or null
// on a sizing call); 0x03000000 identifier outside the table, refused access
// or a value that fails its checks; 0x04000000 a required value or count
// pointer is null; 0x06000000 a file-kind value names no existing file;
// 0x09000000 memory; 0x0A000000 a required output pointer is null;
// 0x0C000000 a pointer handed to a scalar entry; 0x7F000000 no valid kind.
// `check` non-zero means the call comes from the host and applies `access`.
//
// Buffers the table owns (values, check lists, defaults) come from malloc;
// SetPointer takes over a malloc'd buffer.
//
// Group sizes differ in the Q7 build (ZR_RDQ7=1); see GroupCount.
#pragma once
#include <cstdint>

#include "render/api/ZRHR_Types.h"
#include "render/pmindex/PmIndexTypes.h"

class CDebugLog;

struct ST_IDTABLE_ELEMENT {
  int32_t type;  // -4 string, -3 bytes, -1 int32 array, 1 int32, 2 boolean
  int32_t access;  // bit 0 refuses host writes, bit 1 host reads
  int32_t id;      // 0: never initialised
  int32_t public_id;
  char name[50];
  int32_t name_length;  // length + 1
  int32_t check_kind;   // 1 ranges, 2 allowed values, 3 existing file
  RANGE_INFO* ranges;
  int32_t range_count;
  int32_t* allowed;
  int32_t allowed_count;
  int32_t count_check_kind;
  RANGE_INFO* count_ranges;
  int32_t count_range_count;
  int32_t empty_allowed;
  int32_t scalar;
  void* value;  // arrays: owned buffer; scalars: &scalar
  int32_t count;  // -1: array never set
  int32_t capacity;
  void* default_value;
  int32_t default_count;
};

class CPRTInfo {
 public:
  static constexpr int kGroups = 10;

  CPRTInfo() = default;
  ~CPRTInfo();
  CPRTInfo(const CPRTInfo&) = delete;
  CPRTInfo& operator=(const CPRTInfo&) = delete;

  // Build figures: entries of a group, the highest identifier value
  // operations consider, and the value parameter 260 takes.
  static int GroupCount(int group);
  static int32_t IdBound();
  static int32_t ParamIdEnd();

  int SetupParamIDTable();
  int SetupParamIDCategory(int32_t first, int32_t end);
  void CleanIDTable();
  ST_IDTABLE_ELEMENT* GetTableElementPtr(PARAM_ID id);

  int GetType(PARAM_ID id, int* kind);
  int GetValue(PARAM_ID id, void** out, int check);
  int GetValueNum(PARAM_ID id, int* out, int check);
  int GetValueWriteBack(PARAM_ID id, void* buffer, int* count, int check);
  int SetValue(PARAM_ID id, const void* value, int count, int check);
  int CheckValue(PARAM_ID id, const void* value, int count);
  int SetDefaultValue(PARAM_ID id, const void* value, int count);
  int ResetValue(PARAM_ID id, int check);
  int SetPointer(PARAM_ID id, void* buffer, int size);
  int GetMinMaxValue(PARAM_ID id, int* min, int* max);
  int GetMaxLength(PARAM_ID id, int* length);
  int DumpIDTable(CDebugLog* log, int with_names);

  // Value callbacks of the halftone and microweave libraries.
  static int ElementReferenceValue(void* context, PARAM_ID id, void** value, int* element_size, int* kind);
  static int ElementSetingValue(void* context, PARAM_ID id, void* value, int count);

  // Deep copy of every entry (for restoring the table after a failed change).
  int CopyFrom(const CPRTInfo& other);
  // Back to the state of `saved`; values are restored into the live buffers
  // where they fit, so pointers handed out before stay valid.
  void RestoreFrom(CPRTInfo& saved);

  // Element size of a kind in the table (0 for no valid kind).
  static int ElementSize(int32_t kind);
  static void FreeElement(ST_IDTABLE_ELEMENT* e);

 private:
  ST_IDTABLE_ELEMENT* Resolve(PARAM_ID id);
  int ArrayCheck(const ST_IDTABLE_ELEMENT* e, const void* value, int count);
  int ElementCheck(const ST_IDTABLE_ELEMENT* e, const void* value, int count);
  int StoreArray(ST_IDTABLE_ELEMENT* e, const void* value, int count);

  ST_IDTABLE_ELEMENT* m_group[kGroups] = {};
  int m_count[kGroups] = {};
};
