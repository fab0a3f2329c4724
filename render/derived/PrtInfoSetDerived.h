// The derived-parameter operations installed into a parameter set:
//
//   CPRTInfoSet set;
//   CPrtInfoSetDerived derived;            // outlives the set's use of it
//   set.SetDerivedParameters(&derived);
//
// Each call works on the set it is given: reads and range clamps through the
// set, stores straight into the set's table, convert tables from the set's
// print-mode control, texts into the set's message. Without a table or a
// control the operations that need them answer 0x7F000000.
#pragma once
#include "render/derived/DerivedParams.h"
#include "render/params/DerivedParameters.h"
#include "render/params/PrtInfoSet.h"

// IDerivedParamStore over one parameter set.
class CPrtInfoSetDerivedStore : public IDerivedParamStore {
 public:
  explicit CPrtInfoSetDerivedStore(CPRTInfoSet& set) : set_(set) {}
  IPrtInfoSet& Set() override { return set_; }
  int StoreValue(PARAM_ID id, void* value, int count) override;
  int StorePointer(PARAM_ID id, void* buffer, int size) override;
  int EnumConvInfo(std::vector<std::vector<CONVERTTABLE_INFO>>& groups) override;
  void SetMessage(const char* text) override;

 private:
  CPRTInfoSet& set_;
};

class CPrtInfoSetDerived : public IDerivedParameters {
 public:
  int SetMdfArrary(CPRTInfoSet& set, int* array, int n, int kind) override;
  int SetOneInkMdfRatio(CPRTInfoSet& set, int ratio, int ink_code) override;
  int SetColorMDF(CPRTInfoSet& set, int ratio) override;
  int CheckYCalibData(CPRTInfoSet& set, PARAM_ID id) override;
  int SetInternalParameters(CPRTInfoSet& set) override;
  int SetMWParameters(CPRTInfoSet& set, int layers) override;
};
