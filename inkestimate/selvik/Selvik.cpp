/*
 * Drives an instance through jobs and pages. Public calls first ask the current state object for
 * permission, and a nonzero code goes back to the caller before the store or the calculator is
 * touched. Starting a job or page clears the matching totals, dot counts are added in between, and
 * ending it triggers the calculation. Parameters come from the resource file and can be replaced
 * through SetValue. Failures further down arrive as exceptions rather than codes.
 */
#include "inkestimate/selvik/Selvik.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "inkestimate/selvik/BuildInfo.h"
#include "inkestimate/selvik/Except.h"
#include "inkestimate/selvik/Logger.h"
#include "inkestimate/selvik/RscFileReader.h"

namespace selvik {

namespace {
constexpr std::int32_t kInvalidArgument = 2;

template <typename T>
void CopyOut(const ParamDict& dict, AnParamId id, void* out, std::int32_t* count) {
  // Null for an absent id and also for a value stored with another element type; both report a
  // count of 0.
  const std::vector<T>* v = dict.Find<T>(id);
  if (v == nullptr) {
    *count = 0;
    return;
  }
  if (out != nullptr) {
    const std::size_t room = *count < 0 ? 0 : static_cast<std::size_t>(*count);
    // With 5 elements stored and *count at 3, three are copied and *count becomes 5. A null out
    // copies nothing, so it serves to ask for the size.
    const std::size_t n = std::min(room, v->size());
    if (n > 0) std::memcpy(out, v->data(), n * sizeof(T));
  }
  // The stored number of elements, even when fewer were copied.
  *count = static_cast<std::int32_t>(std::min<std::size_t>(v->size(), INT32_MAX));
}
}  // namespace

SelvikImpl::SelvikImpl(std::string path) : path_(std::move(path)) {
  // The log starts first so that errors raised while loading can be recorded. The store must be
  // filled before the factory chooses a calculator from it.
  Logger::ResetDefaultLogger();
  dict_.Clear();
  const std::int32_t rc = RscLoader::Load(path_, dict_);
  if (rc != 0) throw Except(static_cast<std::uint32_t>(rc), "Fail to reset dict.");
  calculator_ = CalculatorFactory::CreateInstance(dict_);
  if (!calculator_) throw Except(0xFFFFFFFFu, "Fail to create calculator.");
}

// Values set by the caller are dropped along with the file's own. The store is cleared before
// loading, so a load that throws leaves it empty; the calculator object is kept.
std::int32_t SelvikImpl::Reset() {
  dict_.Clear();
  return RscLoader::Load(path_, dict_);
}

std::int32_t SelvikImpl::GetValue(AnParamId id, void* out, std::int32_t* count) const {
  // Answered from the build rather than the store. Without a buffer or room for one element it
  // still returns 0 and leaves *count as it was.
  if (id == ANIDS32_AN_VERSION) {
    if (out != nullptr && count != nullptr && *count >= 1) {
      const std::int32_t version = build::kVersion;
      std::memcpy(out, &version, sizeof version);
      *count = 1;
    }
    return 0;
  }
  if (count == nullptr) return kInvalidArgument;
  switch (ElementTypeOf(id)) {
    case 1:
    case 2:
    case 3: CopyOut<int>(dict_, id, out, count); break;
    case 4: CopyOut<char>(dict_, id, out, count); break;
    case 5: CopyOut<float>(dict_, id, out, count); break;
    case 6: CopyOut<double>(dict_, id, out, count); break;
    case 7: CopyOut<long long>(dict_, id, out, count); break;
    default: throw InvalidArgument("unknown paramid {0}.", id);
  }
  return 0;
}

Selvik::Selvik() : state_(SelvikState_Init::Instance()) {}
Selvik::~Selvik() = default;

std::int32_t Selvik::StartJob() {
  const std::int32_t rc = state_->StartJob(*this);
  if (rc == 0) impl_->Calc().ClearJob();
  return rc;
}

std::int32_t Selvik::EndJob() {
  const std::int32_t rc = state_->EndJob(*this);
  if (rc == 0) impl_->Calc().CalcInkAmountPerJob();
  return rc;
}

std::int32_t Selvik::StartPage() {
  const std::int32_t rc = state_->StartPage(*this);
  if (rc == 0) impl_->Calc().ClearPage();
  return rc;
}

std::int32_t Selvik::EndPage() {
  const std::int32_t rc = state_->EndPage(*this);
  if (rc == 0) impl_->Calc().CalcInkAmountPerPage();
  return rc;
}

std::int32_t Selvik::StartRepeatMode() { return state_->StartRepeatMode(*this); }
std::int32_t Selvik::EndRepeatMode() { return state_->EndRepeatMode(*this); }

std::int32_t Selvik::SetValue(AnParamId id, const void* data, std::int32_t count) {
  const std::int32_t rc = state_->SetValue(*this);
  if (rc != 0) return rc;
  // Here data and count are ignored; the id alone triggers the reload.
  if (id == ANIDS32_AN_PARAM_RESET) return impl_->Reset();
  // Widened as a signed number: a negative count cannot be stored (-1).
  impl_->Dict().SetParams(id, data, static_cast<std::uint64_t>(static_cast<std::int64_t>(count)));
  return 0;
}

std::int32_t Selvik::GetValue(AnParamId id, void* out, std::int32_t* count) {
  const std::int32_t rc = state_->GetValue(*this);
  if (rc != 0) return rc;
  return impl_->GetValue(id, out, count);
}

std::int32_t Selvik::AddDotCount(std::int32_t inkCount, const std::uint64_t* dots) {
  const std::int32_t rc = state_->AddDotCount(*this);
  if (rc != 0) return rc;
  // Null dots are refused just for a positive inkCount; with zero or less the call goes on to the
  // calculator.
  if (dots == nullptr && inkCount > 0) return kInvalidArgument;
  impl_->Calc().AddDotCount(inkCount, dots);
  return 0;
}

std::unique_ptr<Selvik> SelvikFactory::CreateInstance(const std::string& path) {
  std::unique_ptr<Selvik> instance(new Selvik());
  instance->impl_ = std::make_unique<SelvikImpl>(path);  // a failure destroys the half-built instance
  return instance;
}

}  // namespace selvik
