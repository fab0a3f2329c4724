#include "render/derived/PrtInfoSetDerived.h"

#include <cstdlib>
#include <new>
#include <stdexcept>
#include "render/api/ZRHR_Types.h"

namespace {
constexpr int kNoTable = ZRHR_ERR_INTERNAL;

// Runs one operation over a store made for the set of this call: the hooks
// keep no state between calls, so one object serves any number of sets.
// Memory failures in the containers of an operation end that operation, never
// the caller.
template <class Op>
int Run(CPRTInfoSet& set, Op&& op) {
  try {
    CPrtInfoSetDerivedStore store(set);
    CDerivedParams derived(store);
    return op(derived);
  } catch (const std::bad_alloc&) {
    return ZRHR_ERR_MEMORY;
  } catch (const std::length_error&) {
    return ZRHR_ERR_MEMORY;
  }
}
}  // namespace

int CPrtInfoSetDerivedStore::StoreValue(PARAM_ID id, void* value, int count) {
  CPRTInfo* table = set_.GetPRTInfo();
  return table != nullptr ? table->SetValue(id, value, count, 0) : kNoTable;
}

int CPrtInfoSetDerivedStore::StorePointer(PARAM_ID id, void* buffer, int size) {
  CPRTInfo* table = set_.GetPRTInfo();
  const int rc = table != nullptr ? table->SetPointer(id, buffer, size) : kNoTable;
  // A refused buffer is not the table's: it must not leak.
  if (rc != 0) std::free(buffer);
  return rc;
}

int CPrtInfoSetDerivedStore::EnumConvInfo(std::vector<std::vector<CONVERTTABLE_INFO>>& groups) {
  CPrintModeControl* control = set_.GetPrintModeControl();
  return control != nullptr ? control->EnumConvInfo(groups) : kNoTable;
}

void CPrtInfoSetDerivedStore::SetMessage(const char* text) { set_.SetMessage("%s", text != nullptr ? text : ""); }

int CPrtInfoSetDerived::SetMdfArrary(CPRTInfoSet& set, int* array, int n, int kind) {
  return Run(set, [&](CDerivedParams& d) { return d.SetMdfArrary(array, n, kind); });
}

int CPrtInfoSetDerived::SetOneInkMdfRatio(CPRTInfoSet& set, int ratio, int ink_code) {
  return Run(set, [&](CDerivedParams& d) { return d.SetOneInkMdfRatio(ratio, ink_code); });
}

int CPrtInfoSetDerived::SetColorMDF(CPRTInfoSet& set, int ratio) {
  return Run(set, [&](CDerivedParams& d) { return d.SetColorMDF(ratio); });
}

int CPrtInfoSetDerived::CheckYCalibData(CPRTInfoSet& set, PARAM_ID id) {
  return Run(set, [&](CDerivedParams& d) { return d.CheckYCalibData(id); });
}

int CPrtInfoSetDerived::SetInternalParameters(CPRTInfoSet& set) {
  return Run(set, [](CDerivedParams& d) { return d.SetInternalParameters(); });
}

int CPrtInfoSetDerived::SetMWParameters(CPRTInfoSet& set, int layers) {
  return Run(set, [&](CDerivedParams& d) { return d.SetMWParameters(layers); });
}
