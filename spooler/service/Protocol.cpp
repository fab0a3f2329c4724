#include "spooler/service/Protocol.h"

namespace zrspool {
namespace {

bool ParseRow(std::string_view text, std::size_t& row) {
  if (text.empty() || text.size() > 6) return false;
  row = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    row = row * 10 + static_cast<std::size_t>(c - '0');
  }
  return row >= 1;
}

}  // namespace

std::optional<Request> ParseRequest(std::string_view line) {
  if (line.size() > kMaxRequestBytes) return std::nullopt;
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  for (char c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  const std::size_t space = line.find(' ');
  const std::string_view verb = line.substr(0, space);
  const std::string_view arg = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  Request r;
  if (verb == "LIST" || verb == "QUIT") {
    if (space != std::string_view::npos) return std::nullopt;
    r.kind = verb == "LIST" ? Request::Kind::List : Request::Kind::Quit;
    return r;
  }
  if (verb == "OPEN") {
    if (arg.empty() || arg[0] != '/') return std::nullopt;
    r.kind = Request::Kind::Open;
    r.path = std::string(arg);
    return r;
  }
  if (verb == "PRINT" || verb == "CANCEL" || verb == "REMOVE") {
    if (!ParseRow(arg, r.row)) return std::nullopt;
    r.kind = verb == "PRINT" ? Request::Kind::Print : verb == "CANCEL" ? Request::Kind::Cancel : Request::Kind::Remove;
    return r;
  }
  return std::nullopt;
}

std::string FormatRequest(const Request& r) {
  switch (r.kind) {
    case Request::Kind::Open: return "OPEN " + r.path + "\n";
    case Request::Kind::List: return "LIST\n";
    case Request::Kind::Print: return "PRINT " + std::to_string(r.row) + "\n";
    case Request::Kind::Cancel: return "CANCEL " + std::to_string(r.row) + "\n";
    case Request::Kind::Remove: return "REMOVE " + std::to_string(r.row) + "\n";
    case Request::Kind::Quit: return "QUIT\n";
  }
  return "\n";
}

}  // namespace zrspool
