// A parameter store initialised from a generated print-mode index, as the
// rendering instance builds it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/params/PrtInfoSet.h"
#include "testkit/pmindex/PmIndexModel.h"

namespace paramstest {

// Parameters the suites add to the reference model (free identifiers of group
// 9 that both builds have).
enum : PARAM_ID {
  kRanges = 2350,   // int array, ranges {0,10} {20,30}
  kText3 = 2351,    // string, counts 1..3
  kAllowed = 2352,  // int, allowed 1, 2, 3
  kFlag = 2353,     // bool
  kFile = 2354,     // string naming an existing file
  kBytes = 2355,    // bytes, counts 2..4, never empty
  kReadOnly = 2356, // int, host may not write
  kWriteOnly = 2346 // int, host may not read
};

inline zr::testkit::PmIndexModel TestModel() {
  using namespace zr::testkit;
  PmIndexModel m = SampleModel();
  m.params.push_back(IntArrayParam(kRanges, "T_RANGES").Ranges({{0, 10}, {20, 30}}).Public(9050));
  m.params.push_back(StringParam(kText3, "T_TEXT3").Counts({{1, 3}}, true).Public(9051));
  m.params.push_back(IntParam(kAllowed, "T_ALLOWED", 1).Allowed({1, 2, 3}).Public(9052));
  m.params.push_back(BoolParam(kFlag, "T_FLAG", false).Public(9053));
  m.params.push_back(StringParam(kFile, "T_FILE").FileCheck().Counts({{1, 1024}}, true).Public(9054));
  m.params.push_back(BytesParam(kBytes, "T_BYTES", {1, 2}).Counts({{2, 4}}, false).Public(9055));
  m.params.push_back(IntParam(kReadOnly, "T_READ_ONLY", 0).Access(1).Public(9056));
  m.params.push_back(IntParam(kWriteOnly, "T_WRITE_ONLY", 0).Access(2).Public(9046));
#if !ZR_RDQ7
  m.params.push_back(IntParam(2375, "T_LAST", 0).Public(9075));
#endif
  return m;
}

struct Store {
  CPRTInfo table;
  CPrintModeControl control;
  CPRTInfoSet set;
  int rc = -1;

  explicit Store(const zr::testkit::PmIndexModel& model, const std::vector<ST_MODULE_PATH>* paths = nullptr,
                 const std::vector<ST_INI_VALUE>* ini = nullptr)
      : Store(zr::testkit::BuildPmIndex(model), paths, ini) {}
  explicit Store(const std::vector<unsigned char>& image, const std::vector<ST_MODULE_PATH>* paths = nullptr,
                 const std::vector<ST_INI_VALUE>* ini = nullptr) {
    load_rc = control.LoadPmIndex(image.data(), static_cast<unsigned int>(image.size()), nullptr, 0);
    set.SetPRTInfo(&table);
    set.SetPrintModeControl(&control);
    rc = set.InitializeInternalParameter(paths, ini);
  }
  int Int(PARAM_ID id) {
    int v = -12345, n = 1;
    set.GetValueWriteBack(id, &v, &n, 0);
    return v;
  }
  std::vector<int> Ints(PARAM_ID id, int check = 0) {
    int n = 0;
    set.GetValueWriteBack(id, nullptr, &n, check);
    std::vector<int> v(static_cast<size_t>(n));
    set.GetValueWriteBack(id, v.data(), &n, check);
    v.resize(static_cast<size_t>(n));
    return v;
  }
  std::string Text(PARAM_ID id) {
    char* p = nullptr;
    set.GetValue(id, reinterpret_cast<void**>(&p), 0);
    return p != nullptr ? std::string(p) : std::string();
  }
  int SetInt(PARAM_ID id, int v, int check = 1) { return set.SetValue(id, &v, 1, check); }
  int load_rc = -1;
};

}  // namespace paramstest
