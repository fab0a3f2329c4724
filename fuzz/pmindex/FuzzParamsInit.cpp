// A parameter store initialised from a fuzzed print-mode index: definitions,
// custom parameters and print-mode values from outside reach the table.
#include <cstddef>
#include <cstdint>

#include "render/params/PrtInfoSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CPrintModeControl control;
  if (control.LoadPmIndex(data, static_cast<unsigned int>(size), nullptr, 0) != 0) return 0;
  CPRTInfo table;
  CPRTInfoSet set;
  set.SetPRTInfo(&table);
  set.SetPrintModeControl(&control);
  if (set.InitializeInternalParameter(nullptr, nullptr) != 0) return 0;
  int pms[8];
  int num = 0;
  control.EnumPmIndex(pms, 8, &num);
  for (int i = 0; i < num && i < 8; ++i) set.SetValue(258, &pms[i], 1, 1);
  int intent = 0;
  set.CheckIntentValue(intent);
  for (PARAM_ID id : {786, 787, 518, 1280, 1549}) {
    int buffer[32];
    int count = 32;
    set.GetValueWriteBack(id, buffer, &count, 1);
  }
  return 0;
}
