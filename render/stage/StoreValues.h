// Reading values of the parameter store the way the stage and the writers
// need them: a missing value, a count below 1 or a null pointer all read as
// "no value".
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "render/params/IPrtInfoSet.h"

namespace zr::stage {

// The first int32 of a parameter; false when it has no value.
inline bool ReadIntParam(IPrtInfoSet* prt, PARAM_ID id, int32_t* value) {
  int n = 0;
  void* p = nullptr;
  if (prt == nullptr || prt->GetValueNum(id, &n, 0) != ZRHR_OK || n < 1) return false;
  if (prt->GetValue(id, &p, 0) != ZRHR_OK || p == nullptr) return false;
  std::memcpy(value, p, sizeof(int32_t));
  return true;
}

// All int32 values of a parameter; empty when it has none.
inline std::vector<int32_t> ReadIntsParam(IPrtInfoSet* prt, PARAM_ID id) {
  int n = 0;
  void* p = nullptr;
  if (prt == nullptr || prt->GetValueNum(id, &n, 0) != ZRHR_OK || n < 1) return {};
  if (prt->GetValue(id, &p, 0) != ZRHR_OK || p == nullptr) return {};
  const int32_t* v = static_cast<const int32_t*>(p);
  return std::vector<int32_t>(v, v + n);
}

// A path (string) parameter, empty when absent.
inline std::string ReadPathParam(IPrtInfoSet* prt, PARAM_ID id) {
  int n = 0;
  void* p = nullptr;
  if (prt == nullptr || prt->GetValueNum(id, &n, 0) != ZRHR_OK || n < 1 || prt->GetValue(id, &p, 0) != ZRHR_OK ||
      p == nullptr)
    return {};
  const char* text = static_cast<const char*>(p);
  return std::string(text, strnlen(text, static_cast<size_t>(n)));
}

}  // namespace zr::stage
