#include "render/bindings/BindErrors.h"

#include <cstdio>

namespace {

// Rows in BoundLibrary order, columns in BindFailure order.
constexpr BindError kErrors[3][4] = {
    {{0x06100000, "HalftoneModule path = ZR_NULL\n"},
     {0x09100000, "new fail(Halftone Module)\n"},
     {0x06100000, "Halftone module path wrong [%s]\n"},
     {0x07100000, "Halftone module wrong [%s]\n"}},
    {{0x06200000, "MicroweaveModule path = ZR_NULL\n"},
     {0x09200000, "new fail(Microweave Module)\n"},
     {0x06200000, "Microweave module path wrong [%s]\n"},
     {0x07200000, "Microweave module wrong [%s]\n"}},
    // The ink driver's caller checks the path itself and logs nothing for it.
    {{0x0A000000, nullptr},
     {0x09C00000, "new fail(Ink consumption calculation module)\n"},
     {0x06C00000, "Ink consumption calculation module path wrong [%s]\n"},
     {0x07C00000, "Ink consumption calculation module wrong [%s]\n"}},
};

}  // namespace

BindError GetBindError(BoundLibrary library, BindFailure failure) {
  return kErrors[static_cast<int>(library)][static_cast<int>(failure)];
}

std::string FormatBindError(BoundLibrary library, BindFailure failure, const char* path) {
  const BindError e = GetBindError(library, failure);
  if (e.format == nullptr) return {};
  const char* p = path != nullptr ? path : "";
  const int n = std::snprintf(nullptr, 0, e.format, p);
  if (n <= 0) return {};
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), e.format, p);
  text.resize(static_cast<size_t>(n));
  return text;
}
