// Requests to the spooler service over its socket: one line each, answered
// by "OK" or "ERR <reason>" and, for LIST, one line per row.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zrspool {

struct Request {
  enum class Kind { Open, List, Print, Cancel, Remove, Quit };
  Kind kind = Kind::List;
  std::string path;     // Open: absolute job-file path
  std::size_t row = 0;  // Print/Cancel/Remove: row number from 1
};

constexpr std::size_t kMaxRequestBytes = 4096;

// Nullopt for anything that is not exactly one well-formed request.
std::optional<Request> ParseRequest(std::string_view line);
std::string FormatRequest(const Request& request);

}  // namespace zrspool
