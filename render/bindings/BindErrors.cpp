/*
 * Looks up the result code and log text for a library and a failure in one constant table, and
 * fills the library path into the text. FormatBindError takes its entry from GetBindError, so code
 * and text cannot come from different rows.
 */
#include "render/bindings/BindErrors.h"

#include <cstdio>
#include "render/api/ZRHR_Types.h"

namespace {

// Rows in BoundLibrary order, columns in BindFailure order.
constexpr BindError kErrors[3][4] = {
    {{int{ZRHR_ERR_FILE} | ZRHR_MOD_HALFTONE, "HalftoneModule path = ZR_NULL\n"},
     {int{ZRHR_ERR_MEMORY} | ZRHR_MOD_HALFTONE, "new fail(Halftone Module)\n"},
     {int{ZRHR_ERR_FILE} | ZRHR_MOD_HALFTONE, "Halftone module path wrong [%s]\n"},
     {int{ZRHR_ERR_READ} | ZRHR_MOD_HALFTONE, "Halftone module wrong [%s]\n"}},
    {{int{ZRHR_ERR_FILE} | ZRHR_MOD_PRINTDATA, "MicroweaveModule path = ZR_NULL\n"},
     {int{ZRHR_ERR_MEMORY} | ZRHR_MOD_PRINTDATA, "new fail(Microweave Module)\n"},
     {int{ZRHR_ERR_FILE} | ZRHR_MOD_PRINTDATA, "Microweave module path wrong [%s]\n"},
     {int{ZRHR_ERR_READ} | ZRHR_MOD_PRINTDATA, "Microweave module wrong [%s]\n"}},
    // The ink driver's caller checks the path itself and logs nothing for it.
    {{ZRHR_ERR_PARAM, nullptr},
     {int{ZRHR_ERR_MEMORY} | ZRHR_MOD_INK, "new fail(Ink consumption calculation module)\n"},
     {int{ZRHR_ERR_FILE} | ZRHR_MOD_INK, "Ink consumption calculation module path wrong [%s]\n"},
     {int{ZRHR_ERR_READ} | ZRHR_MOD_INK, "Ink consumption calculation module wrong [%s]\n"}},
};

}  // namespace

BindError GetBindError(BoundLibrary library, BindFailure failure) {
  // The enum values are the indexes, unchecked, so a new enumerator or a changed order needs the
  // same change in kErrors.
  return kErrors[static_cast<int>(library)][static_cast<int>(failure)];
}

std::string FormatBindError(BoundLibrary library, BindFailure failure, const char* path) {
  const BindError e = GetBindError(library, failure);
  if (e.format == nullptr) return {};
  const char* p = path != nullptr ? path : "";
  // With a null buffer snprintf only measures, giving the length without the terminator. Formats
  // without %s ignore the extra argument.
  const int n = std::snprintf(nullptr, 0, e.format, p);
  if (n <= 0) return {};
  // One byte more for the terminator that snprintf writes; the resize below drops it again.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), e.format, p);
  text.resize(static_cast<size_t>(n));
  return text;
}
