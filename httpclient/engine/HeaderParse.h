// Parsing of what a server sends before the body: status lines, header
// lines and authentication challenges. Everything here takes untrusted
// bytes.
#pragma once
#include <string>
#include <string_view>

namespace zrhttp {

// "HTTP/1.x 200 Reason" -> 200; false for anything else.
bool ParseStatusLine(std::string_view line, int& code);

// "Name: value" with the line end removed and the value trimmed; false for
// lines without a valid field name.
bool ParseHeaderLine(std::string_view line, std::string& name, std::string& value);

// True when a WWW-Authenticate value offers the Basic scheme among its
// comma-separated challenges.
bool OffersBasic(std::string_view challenges);

bool EqualsNoCase(std::string_view a, std::string_view b);

std::string Base64(std::string_view bytes);

bool ValidUtf8(std::string_view text);

}  // namespace zrhttp
