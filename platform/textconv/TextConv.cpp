#include "platform/textconv/TextConv.h"

#include <iconv.h>

#include <cerrno>

namespace zr::text {
namespace {

const char* IconvName(Encoding e) {
  switch (e) {
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf16LE: return "UTF-16LE";
    case Encoding::ShiftJis: return "SHIFT_JIS";
    case Encoding::MacRoman: return "MACINTOSH";
  }
  return "UTF-8";
}

class Converter {
 public:
  Converter(Encoding from, Encoding to) : cd_(iconv_open(IconvName(to), IconvName(from))) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

namespace {

bool ConvertRaw(std::string_view in, Encoding from, Encoding to, std::string& out);

// Shift_JIS text is read with the ASCII range as ASCII: the bytes 0x5C and
// 0x7E are the backslash and the tilde (paths, printer names), not the yen
// sign and the overline of JIS X 0201, which the converter would give. So
// those two characters have no Shift_JIS form here.
const std::string_view kYen = "\xC2\xA5", kOverline = "\xE2\x80\xBE";

void ReplaceAll(std::string& text, std::string_view from, char to) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, from.size(), from) == 0) {
      out += to;
      i += from.size();
    } else {
      out += text[i++];
    }
  }
  text.swap(out);
}

}  // namespace

bool Convert(std::string_view in, Encoding from, Encoding to, std::string& out) {
  out.clear();
  if (from == to || (from != Encoding::ShiftJis && to != Encoding::ShiftJis)) return ConvertRaw(in, from, to, out);
  // Through UTF-8, where the two ASCII characters are put right.
  std::string utf8;
  if (from == Encoding::Utf8) utf8 = std::string(in);
  else if (!ConvertRaw(in, from, Encoding::Utf8, utf8)) return false;
  if (from == Encoding::ShiftJis) {
    ReplaceAll(utf8, kYen, '\\');
    ReplaceAll(utf8, kOverline, '~');
    if (to == Encoding::Utf8) {
      out = std::move(utf8);
      return true;
    }
    return ConvertRaw(utf8, Encoding::Utf8, to, out);
  }
  // To Shift_JIS: the converter writes the backslash and the tilde as the
  // single bytes 0x5C and 0x7E already; the yen sign and the overline would
  // come out as the same bytes and read back as the other characters.
  if (utf8.find(kYen) != std::string::npos || utf8.find(kOverline) != std::string::npos) return false;
  return ConvertRaw(utf8, Encoding::Utf8, Encoding::ShiftJis, out);
}

namespace {

bool ConvertRaw(std::string_view in, Encoding from, Encoding to, std::string& out) {
  out.clear();
  Converter conv(from, to);
  if (!conv.ok()) return false;
  // A UTF-16 source must hold whole code units.
  if (from == Encoding::Utf16LE && in.size() % 2 != 0) return false;
  std::string result;
  result.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  std::size_t produced = 0;
  for (;;) {
    char* dst = result.data() + produced;
    std::size_t dstLeft = result.size() - produced;
    // The final call with a null source flushes any shift state.
    const std::size_t r = srcLeft > 0 ? iconv(conv.get(), &src, &srcLeft, &dst, &dstLeft)
                                      : iconv(conv.get(), nullptr, nullptr, &dst, &dstLeft);
    produced = result.size() - dstLeft;
    if (r != static_cast<std::size_t>(-1)) {
      // glibc counts irreversible conversions; with no transliteration
      // requested any such count still means a character was not kept.
      if (r > 0) return false;
      if (srcLeft == 0) break;
      continue;
    }
    if (errno == E2BIG) {
      result.resize(result.size() * 2);
      continue;
    }
    return false;  // EILSEQ: unconvertible or invalid; EINVAL: truncated input
  }
  result.resize(produced);
  out = std::move(result);
  return true;
}

}  // namespace

std::string U16ToBytesLE(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

bool BytesLEToU16(std::string_view bytes, std::u16string& out) {
  out.clear();
  if (bytes.size() % 2 != 0) return false;
  out.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return true;
}

}  // namespace zr::text
