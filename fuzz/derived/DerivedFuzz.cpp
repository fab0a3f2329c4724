// The derived operations over host-given values: calibration data and media
// profile bytes, MDF arrays, ink lists and convert tables of any shape.
//
// Input: byte 0 selects the split point of the rest into calibration data
// and profile; the first 64 bytes of the rest also feed ink lists, MDF
// values and one convert table.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/derived/DerivedParams.h"
#include "testkit/params/FakePrtInfoSet.h"

namespace {

class Store : public IDerivedParamStore {
 public:
  zr::testkit::FakePrtInfoSet set;
  std::vector<std::vector<CONVERTTABLE_INFO>> groups;
  IPrtInfoSet& Set() override { return set; }
  int StoreValue(PARAM_ID id, void* value, int count) override { return set.SetValue(id, value, count, 0); }
  int StorePointer(PARAM_ID id, void* buffer, int size) override {
    const int rc = set.SetValue(id, buffer, size, 0);
    std::free(buffer);
    return rc;
  }
  int EnumConvInfo(std::vector<std::vector<CONVERTTABLE_INFO>>& out) override {
    out = groups;
    return 0;
  }
  void SetMessage(const char*) override {}
};

std::vector<int32_t> Ints(const uint8_t* p, size_t n) {
  std::vector<int32_t> v;
  for (size_t i = 0; i < n; ++i) v.push_back(static_cast<int8_t>(p[i]) % 8 == 0 ? -1 : p[i] % 12);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t* rest = data + 1;
  const size_t n = size - 1;
  const size_t split = n * data[0] / 255;

  Store store;
  CDerivedParams derived(store);
  store.set.SetBytes(1612, std::vector<uint8_t>(rest, rest + split));
  store.set.SetBytes(1622, std::vector<uint8_t>(rest + split, rest + n));
  const size_t small = n < 64 ? n : 64;
  // Non-empty lists only: the stand-in does not copy empty values.
  const size_t k = small / 4 + 1;
  store.set.SetInts(285, {static_cast<int32_t>(rest[0] % 5) - 2});
  store.set.SetInts(786, Ints(rest, k < 20 ? k : 20));
  store.set.SetInts(787, Ints(rest + small / 4, small / 8 + 1 < 20 ? small / 8 + 1 : 20));
  store.set.SetInts(1591, Ints(rest, k));
  store.set.SetInts(900, Ints(rest + small / 2, small / 4 + 1));
  store.set.SetInt(1623, 0);
  for (PARAM_ID id : {1555, 1592, 1593, 1594}) store.set.Declare(id, PRT_KIND_INT_ARRAY);

  derived.CheckYCalibData(1612);
  derived.CheckYCalibData(1622);

  std::vector<int32_t> mdf = Ints(rest, k);
  derived.SetMdfArrary(mdf.data(), static_cast<int>(mdf.size()), 1 + rest[0] % 2);
  derived.SetOneInkMdfRatio(rest[0], rest[n - 1] % 12);

  CONVERTTABLE_INFO table;
  table.conditions.push_back({900, Ints(rest, small / 3)});
  table.targets.push_back({901, Ints(rest + small / 3, small / 5)});
  store.groups = {{table}};
  derived.ConvertParamIDValue();
  return 0;
}
