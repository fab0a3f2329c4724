// One ink-consumption instance: its parameter store, its calculator and its
// place in the job and page state machine.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "inkestimate/selvik/AnParamId.h"
#include "inkestimate/selvik/Calculator.h"
#include "inkestimate/selvik/ParamDict.h"
#include "inkestimate/selvik/SelvikState.h"

namespace selvik {

class SelvikImpl {
 public:
  // Loads the resource file into an empty store and creates the calculator;
  // throws on failure.
  explicit SelvikImpl(std::string path);

  // Copies a stored value out; see Selvik::GetValue.
  std::int32_t GetValue(AnParamId id, void* out, std::int32_t* count) const;
  // Empties the store and loads the resource file again.
  std::int32_t Reset();

  ParamDict& Dict() { return dict_; }
  Calculator& Calc() { return *calculator_; }

 private:
  std::string path_;
  ParamDict dict_;
  std::unique_ptr<Calculator> calculator_;
};

class Selvik {
 public:
  Selvik();
  virtual ~Selvik();
  Selvik(const Selvik&) = delete;
  Selvik& operator=(const Selvik&) = delete;

  // Each asks the current state first; the calculator runs only after the
  // state accepted the call. Failures are exceptions of the library.
  std::int32_t StartJob();
  std::int32_t EndJob();
  std::int32_t StartPage();
  std::int32_t EndPage();
  std::int32_t StartRepeatMode();
  std::int32_t EndRepeatMode();
  std::int32_t SetValue(AnParamId id, const void* data, std::int32_t count);
  std::int32_t GetValue(AnParamId id, void* out, std::int32_t* count);
  std::int32_t AddDotCount(std::int32_t inkCount, const std::uint64_t* dots);

  SelvikState* State() const { return state_; }
  SelvikImpl& Impl() { return *impl_; }

 private:
  friend class SelvikState;
  friend class SelvikFactory;
  std::unique_ptr<SelvikImpl> impl_;
  SelvikState* state_;
};

class SelvikFactory {
 public:
  static std::unique_ptr<Selvik> CreateInstance(const std::string& path);
};

}  // namespace selvik
