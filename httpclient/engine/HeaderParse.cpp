/*
 * Turns response header text into status codes, name/value pairs and a yes or no on Basic, using
 * plain ASCII comparisons that ignore the locale. The transfer tries each line as a status line
 * first and as a field second, and on a 401 passes the WWW-Authenticate values to OffersBasic.
 * ParseHeaderLine also vets the fields a caller wants to send. Base64 and the UTF-8 check go to
 * the text codec.
 */
#include "httpclient/engine/HeaderParse.h"

#include "platform/textconv/Codec.h"

#include <vector>

namespace zrhttp {
namespace {

bool IsTchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The transfer hands over header lines with their line end still on, so CR and LF go here too.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

bool ParseStatusLine(std::string_view line, int& code) {
  line = Trim(line);
  // "HTTP/1.1 200" is exactly 12 characters, so a missing reason is accepted and the indexes up to
  // 11 stay in range.
  if (line.size() < 12 || line.substr(0, 7) != "HTTP/1." || (line[7] != '0' && line[7] != '1') || line[8] != ' ')
    return false;
  // From here code is overwritten even when the result is false, so check the result before using
  // it.
  code = 0;
  for (int i = 9; i < 12; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    code = code * 10 + (line[i] - '0');
  }
  // A fourth digit is refused: "HTTP/1.1 2000" fails here.
  if (line.size() > 12 && line[12] != ' ') return false;
  return code >= 100;
}

bool ParseHeaderLine(std::string_view line, std::string& name, std::string& value) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  // A space is no token character, so "Host : x" is rejected rather than stored under a name with
  // a trailing blank.
  for (std::size_t i = 0; i < colon; ++i)
    if (!IsTchar(line[i])) return false;
  name.assign(line.substr(0, colon));
  value.assign(Trim(line.substr(colon + 1)));
  return true;
}

bool OffersBasic(std::string_view s) {
  // Split at commas outside quoted strings; an element that begins with a
  // token not followed by "=" starts a challenge and names its scheme.
  std::size_t i = 0;
  while (i <= s.size()) {
    std::size_t end = i;
    bool quoted = false;
    while (end < s.size()) {
      const char c = s[end];
      if (quoted) {
        // Skipping the escaped character keeps \" from closing the string early.
        if (c == '\\' && end + 1 < s.size()) ++end;
        else if (c == '"') quoted = false;
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        break;
      }
      ++end;
    }
    std::string_view element = Trim(s.substr(i, end - i));
    std::size_t t = 0;
    while (t < element.size() && IsTchar(element[t])) ++t;
    if (t > 0) {
      std::string_view rest = element.substr(t);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      // An auth-param ("name = value") is no scheme; a token68 never starts with "=".
      const bool isParam = !rest.empty() && rest.front() == '=';
      // In Digest realm="a, Basic b", Basic realm="x" the quoted comma does not split, so the
      // elements name Digest and then Basic, and the second one matches.
      if (!isParam && EqualsNoCase(element.substr(0, t), "basic")) return true;
    }
    if (end >= s.size()) break;
    i = end + 1;
  }
  return false;
}

std::string Base64(std::string_view bytes) { return zr::text::Base64Encode(bytes); }

bool ValidUtf8(std::string_view text) { return zr::text::ValidUtf8(text); }

}  // namespace zrhttp
