// Requests to the spooler service over its socket: one line each, sent
// whole and followed by the end of the client's sending side, answered by
// "OK" or "ERR <reason>"; LIST is answered "OK <rows>" and one line per
// row. The path of OPEN travels percent-escaped ("%" and control bytes as
// %XX), so no byte of it can end or split the line.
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

// Nullopt for anything that is not exactly one well-formed request (a
// malformed escape included).
std::optional<Request> ParseRequest(std::string_view line);
// The request's line; empty when it cannot be sent (a path holding a zero
// byte, or a line longer than the service reads).
std::string FormatRequest(const Request& request);

// A LIST reply: its rows, and whether it holds as many as its first line
// announces (false also for a reply that is no LIST reply).
struct ListReply {
  bool complete = false;
  std::size_t announced = 0;
  std::string rows;  // the row lines received, each ending in a line feed
  std::size_t received = 0;
};
ListReply ParseListReply(std::string_view reply);
std::string FormatListReply(std::size_t rows, std::string_view lines);

}  // namespace zrspool
