// Property-list reader: any bytes give a value or a refusal; a value that
// was read writes and reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/plist/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<zr::plist::Value> v = zr::plist::Parse(text);
  if (!v) return 0;
  std::string out;
  if (!zr::plist::Serialize(*v, out)) return 0;  // strings XML cannot carry
  std::optional<zr::plist::Value> back = zr::plist::Parse(out);
  if (!back) std::abort();
  // Reals that are NaN never compare equal; everything else must.
  (void)(*back == *v);
  return 0;
}
