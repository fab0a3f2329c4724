// The flat exported interface. No exception leaves it: the library's own
// exceptions become their code, anything else becomes -1.
#include "inkestimate/lib/AnApi.h"

#include <string>

#include "inkestimate/selvik/Except.h"
#include "inkestimate/selvik/Selvik.h"

namespace {

constexpr int32_t kInvalidArgument = 2;

// Runs the body and turns whatever it throws into a result code. Being noexcept, it also
// guarantees that a C host never sees an exception cross the boundary.
template <typename Body>
int32_t Translate(Body&& body) noexcept {
  try {
    return body();
  } catch (const selvik::Except& e) {
    // Converts the unsigned code to the signed result: 5 stays 5, while 0xFFFFFFFF, which the
    // calculators throw when a part has the wrong length, becomes -1.
    return static_cast<int32_t>(e.code());
  } catch (...) {
    return -1;
  }
}

// Runs an instance operation, or answers 2 for a null handle.
template <typename Op>
int32_t OnInstance(AnHandle handle, Op&& op) noexcept {
  if (handle == nullptr) return kInvalidArgument;
  return Translate([&] { return op(*static_cast<selvik::Selvik*>(handle)); });
}

}  // namespace

extern "C" {

int32_t AnCreateInstance(AnHandle* handle, const char* resourcePath) {
  if (handle == nullptr || resourcePath == nullptr) return kInvalidArgument;
  return Translate([&]() -> int32_t {
    // Copying the path is inside the lambda, so running out of memory there is also turned into
    // -1. The release below passes ownership to the host, which must return it through
    // AnDeleteInstance.
    auto instance = selvik::SelvikFactory::CreateInstance(std::string(resourcePath));
    *handle = instance.release();
    return 0;
  });
}

int32_t AnDeleteInstance(AnHandle handle) {
  // Deleting a null pointer does nothing, so no check is needed. The handle is dead afterwards and
  // must not be passed in again.
  delete static_cast<selvik::Selvik*>(handle);
  return 0;
}

int32_t AnStartJob(AnHandle h) { return OnInstance(h, [](selvik::Selvik& s) { return s.StartJob(); }); }
int32_t AnEndJob(AnHandle h) { return OnInstance(h, [](selvik::Selvik& s) { return s.EndJob(); }); }
int32_t AnStartPage(AnHandle h) { return OnInstance(h, [](selvik::Selvik& s) { return s.StartPage(); }); }
int32_t AnEndPage(AnHandle h) { return OnInstance(h, [](selvik::Selvik& s) { return s.EndPage(); }); }
int32_t AnStartRepeatMode(AnHandle h) {
  return OnInstance(h, [](selvik::Selvik& s) { return s.StartRepeatMode(); });
}
int32_t AnEndRepeatMode(AnHandle h) { return OnInstance(h, [](selvik::Selvik& s) { return s.EndRepeatMode(); }); }

int32_t AnSetValue(AnHandle h, AnParamId id, const void* data, int32_t count) {
  return OnInstance(h, [&](selvik::Selvik& s) { return s.SetValue(id, data, count); });
}

int32_t AnGetValue(AnHandle h, AnParamId id, void* data, int32_t* count) {
  return OnInstance(h, [&](selvik::Selvik& s) { return s.GetValue(id, data, count); });
}

int32_t AnAddDotCount(AnHandle h, int32_t inkCount, const unsigned long long* counts) {
  // uint64_t may be a different type of the same width, hence the cast below; the assertion stops
  // the build where the widths differ.
  static_assert(sizeof(unsigned long long) == sizeof(std::uint64_t));
  return OnInstance(h, [&](selvik::Selvik& s) {
    return s.AddDotCount(inkCount, reinterpret_cast<const std::uint64_t*>(counts));
  });
}

}  // extern "C"
