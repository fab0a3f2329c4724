// The status word of a finished print, from its result and what the printer
// reported; and the texts shown for keys (status words, titles) from the
// spooler's strings file.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zrspool {

// None for a failure the printer did not describe (status or error -1).
std::optional<std::string> JobStatusWithBSErr(std::int64_t result, std::int64_t status, std::int64_t error);

// "key" = "text"; lines. A key without a text shows as the key itself.
class Strings {
 public:
  Strings() = default;
  explicit Strings(const std::string& path);
  std::string Text(const std::string& key) const;

 private:
  std::map<std::string, std::string> texts_;
};

}  // namespace zrspool
