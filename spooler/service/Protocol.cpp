/*
 * Converts requests and LIST replies between their structures and the text sent over the socket.
 * FormatRequest and ParseRequest mirror each other and share one rule for which path bytes are
 * escaped, so a path comes back byte for byte. Parsing a request gives a whole valid request or
 * nothing, while parsing a LIST reply keeps what arrived and says whether it is complete.
 */
#include "spooler/service/Protocol.h"

namespace zrspool {
namespace {

// The digit limit also keeps the sum from overflowing. On a bad character the digits read so far
// stay in value, so it counts only when the result is true.
bool ParseNumber(std::string_view text, std::size_t maxDigits, std::size_t& value) {
  if (text.empty() || text.size() > maxDigits) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The percent sign is included so that a literal one cannot be read as the start of an escape.
// Spaces and bytes from 0x80 up travel as they are.
bool Escaped(unsigned char c) { return c < 0x20 || c == 0x7F || c == '%'; }

std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = Hex(text[i + 1]), lo = Hex(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // "%0A" gives 0 and 10, hence a line feed; "%41" gives "A", which needs no escape and is
    // refused below.
    const char c = static_cast<char>(hi << 4 | lo);
    // Only what the sender had to escape is escaped: one spelling per path.
    if (c == '\0' || !Escaped(static_cast<unsigned char>(c))) return std::nullopt;
    out += c;
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<Request> ParseRequest(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  // Room for the line end: whatever parses formats back within the bound.
  if (line.size() >= kMaxRequestBytes) return std::nullopt;
  for (char c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  // Only the first space separates, so "OPEN /a b" keeps the path "/a b".
  const std::size_t space = line.find(' ');
  const std::string_view verb = line.substr(0, space);
  const std::string_view arg = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  Request r;
  if (verb == "LIST" || verb == "QUIT") {
    // Even a trailing space after these verbs is refused.
    if (space != std::string_view::npos) return std::nullopt;
    r.kind = verb == "LIST" ? Request::Kind::List : Request::Kind::Quit;
    return r;
  }
  if (verb == "OPEN") {
    std::optional<std::string> path = Unescape(arg);
    if (!path || path->empty() || (*path)[0] != '/') return std::nullopt;
    r.kind = Request::Kind::Open;
    r.path = std::move(*path);
    return r;
  }
  if (verb == "PRINT" || verb == "CANCEL" || verb == "REMOVE") {
    // Rows count from 1 and the service subtracts 1 for its index, so 0 would wrap around.
    if (!ParseNumber(arg, 6, r.row) || r.row < 1) return std::nullopt;
    r.kind = verb == "PRINT" ? Request::Kind::Print : verb == "CANCEL" ? Request::Kind::Cancel : Request::Kind::Remove;
    return r;
  }
  return std::nullopt;
}

std::string FormatRequest(const Request& r) {
  static const char kHex[] = "0123456789ABCDEF";
  switch (r.kind) {
    case Request::Kind::Open: {
      std::string line = "OPEN ";
      for (unsigned char c : r.path) {
        if (c == '\0') return {};
        if (Escaped(c)) {
          line += '%';
          line += kHex[c >> 4];
          line += kHex[c & 15];
        } else {
          line += static_cast<char>(c);
        }
      }
      line += '\n';
      // Measured after escaping, which triples a byte: 4090 plain path bytes just fit, with 5 for
      // the verb and space and 1 for the line feed.
      return line.size() > kMaxRequestBytes ? std::string() : line;
    }
    case Request::Kind::List: return "LIST\n";
    case Request::Kind::Print: return "PRINT " + std::to_string(r.row) + "\n";
    case Request::Kind::Cancel: return "CANCEL " + std::to_string(r.row) + "\n";
    case Request::Kind::Remove: return "REMOVE " + std::to_string(r.row) + "\n";
    case Request::Kind::Quit: return "QUIT\n";
  }
  return {};
}

ListReply ParseListReply(std::string_view reply) {
  ListReply l;
  const std::size_t end = reply.find('\n');
  if (end == std::string_view::npos || reply.substr(0, 3) != "OK " ||
      !ParseNumber(reply.substr(3, end - 3), 12, l.announced))
    return l;
  std::string_view rest = reply.substr(end + 1);
  // Only whole lines count; a cut last line is not shown.
  const std::size_t last = rest.rfind('\n');
  rest = last == std::string_view::npos ? std::string_view() : rest.substr(0, last + 1);
  for (char c : rest) l.received += c == '\n' ? 1 : 0;
  l.rows = std::string(rest);
  // The count alone is not enough: "OK 1", a full row and then a cut one has the announced number,
  // but the leftover bytes make the sizes differ.
  l.complete = l.received == l.announced && end + 1 + rest.size() == reply.size();
  return l;
}

// The caller must end each row with its only line feed, or the reader's count will not match.
std::string FormatListReply(std::size_t rows, std::string_view lines) {
  return "OK " + std::to_string(rows) + "\n" + std::string(lines);
}

}  // namespace zrspool
