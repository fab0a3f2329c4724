// Version texts: the strict parser and the property-list path that feeds it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/osversion/OSVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::int32_t v = GetIntValueBundleVersion(text.c_str());
  if (v < 0 || v > 99999999) std::abort();
  const std::int32_t w = GetIntValueBundleVersionCFString(&text);
  if (w < 0 || w > 99999999) std::abort();
  return 0;
}
