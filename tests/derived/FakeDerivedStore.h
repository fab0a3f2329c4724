// The derived operations over the in-memory parameter store: table-level
// stores are the stand-in's SetValue, CheckRenge clamps into per-identifier
// ranges the test gives, and the convert tables come from the test.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "render/derived/DerivedParams.h"
#include "testkit/params/FakePrtInfoSet.h"

class RangedFakeSet : public zr::testkit::FakePrtInfoSet {
 public:
  void SetRange(PARAM_ID id, int lo, int hi) { ranges_[id] = {lo, hi}; }
  int CheckRenge(PARAM_ID id, int value) override {
    auto it = ranges_.find(id);
    if (it == ranges_.end()) return value;
    return std::clamp(value, it->second.first, it->second.second);
  }
  // An empty value copies nothing (the stand-in would hand memcpy a null
  // source).
  int GetValueWriteBack(PARAM_ID id, void* buffer, int* count, int check) override {
    int n = 0;
    if (buffer != nullptr && count != nullptr && GetValueNum(id, &n, check) == 0 && n == 0) {
      *count = 0;
      return 0;
    }
    return FakePrtInfoSet::GetValueWriteBack(id, buffer, count, check);
  }

 private:
  std::map<PARAM_ID, std::pair<int, int>> ranges_;
};

class FakeDerivedStore : public IDerivedParamStore {
 public:
  RangedFakeSet set;
  std::vector<std::vector<CONVERTTABLE_INFO>> groups;
  int enum_result = 0;
  std::string message;
  int pointer_stores = 0;

  IPrtInfoSet& Set() override { return set; }
  int StoreValue(PARAM_ID id, void* value, int count) override { return set.SetValue(id, value, count, 0); }
  int StorePointer(PARAM_ID id, void* buffer, int size) override {
    ++pointer_stores;
    const int rc = set.SetValue(id, buffer, size, 0);
    std::free(buffer);
    return rc;
  }
  int EnumConvInfo(std::vector<std::vector<CONVERTTABLE_INFO>>& out) override {
    out = groups;
    return enum_result;
  }
  void SetMessage(const char* text) override { message = text; }

  // Current elements of a parameter: int32 for int kinds, bytes for byte kinds.
  template <class T>
  std::vector<T> Values(PARAM_ID id) {
    int n = 0;
    set.GetValueWriteBack(id, nullptr, &n, 0);
    std::vector<T> v(static_cast<size_t>(std::max(n, 0)));
    if (n > 0) set.GetValueWriteBack(id, v.data(), &n, 0);
    return v;
  }
  std::vector<int32_t> Ints(PARAM_ID id) { return Values<int32_t>(id); }
  std::vector<uint8_t> Bytes(PARAM_ID id) { return Values<uint8_t>(id); }
};
