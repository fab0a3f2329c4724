// Building parameter stores and catching the library's failures in tests.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "inkestimate/selvik/Except.h"
#include "inkestimate/selvik/ParamDict.h"

namespace inktest {

struct Store {
  selvik::ParamDict dict;
  Store& I(AnParamId id, std::vector<int> v) {
    dict.SetParams<int>(id, v.data(), v.size());
    return *this;
  }
  Store& D(AnParamId id, std::vector<double> v) {
    dict.SetParams<double>(id, v.data(), v.size());
    return *this;
  }
};

struct Failure {
  int code = 0;
  std::string message;
};

// Code and message as an exported function would report them.
inline Failure Catch(const std::function<void()>& body) {
  Failure f;
  try {
    body();
  } catch (const selvik::Except& e) {
    f.code = static_cast<int>(e.code());
    f.message = e.what();
  } catch (...) {
    f.code = -1;
  }
  return f;
}

}  // namespace inktest
