// What the components of the rendering plug-in read and write through the
// instance's parameter store. The store (CPRTInfoSet) implements it; component
// tests use a small in-memory stand-in (testkit/params/FakePrtInfoSet.h).
//
// Results are rendering result codes: 0 success; 0x02000000 caller's buffer too
// small (or null on a sizing call); 0x03000000 identifier outside the table,
// refused access or a value that fails its checks; 0x04000000 required value or
// count pointer null; 0x0A000000 required output pointer null; 0x7F000000 the
// entry has no valid kind. `check` is non-zero when the call comes from the host.
#pragma once
#include "render/api/ZRHR_Types.h"

// Value kinds of the parameter table.
enum PRT_VALUE_KIND : int32_t {
  PRT_KIND_STRING = -4,
  PRT_KIND_BYTES = -3,
  PRT_KIND_INT_ARRAY = -1,
  PRT_KIND_INT = 1,
  PRT_KIND_BOOL = 2,
};

class IPrtInfoSet {
 public:
  virtual ~IPrtInfoSet() = default;

  virtual int SetValue(PARAM_ID id, void* value, int count, int check) = 0;
  // *value points into the store's own storage (null while the count is 0).
  virtual int GetValue(PARAM_ID id, void** value, int check) = 0;
  virtual int GetValueNum(PARAM_ID id, int* count, int check) = 0;
  // Size query convention: a null buffer or too small *count gives the needed
  // count in *count and 0x02000000.
  virtual int GetValueWriteBack(PARAM_ID id, void* buffer, int* count, int check) = 0;
  virtual int CheckValue(PARAM_ID id, void* value, int count) = 0;
  // The value, clamped into the parameter's overall range when it fails.
  virtual int CheckRenge(PARAM_ID id, int value) = 0;
  virtual int ResetValue(PARAM_ID id, int check) = 0;
  virtual int GetType(PARAM_ID id, int* kind) = 0;
  // Public to internal identifier and back.
  virtual int ConvertToInternalID(ZRHR_PARAM_ID public_id, PARAM_ID* id) = 0;
  virtual int ConvertToPublicID(PARAM_ID id, ZRHR_PARAM_ID* public_id) = 0;
  // 0 when the selected print mode supports the colour-reproduction intent.
  virtual int CheckIntentValue(int intent) = 0;

  // Added for the page-record holder: one item of a given print mode as the
  // print-mode index holds it (not the current value of the store), through
  // the store's print-mode control. Same arguments and results as the
  // control's GetPmInfoValue; 0x7F000000 while no print-mode control is
  // attached, which is also what a store without one answers by default.
  virtual int GetPrintModeValue(int /*print_mode*/, PARAM_ID /*id*/, void* /*buffer*/,
                                int /*capacity*/, int* /*num*/) {
    return ZRHR_ERR_INTERNAL;
  }
};
