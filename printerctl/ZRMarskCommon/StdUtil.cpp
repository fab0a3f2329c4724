/*
 * Gathers helpers for paths, formatting, time stamps, files, unit conversion, text encodings and
 * URL escaping. They are mostly independent functions; the state they share is the module folder
 * override, which is guarded by a mutex and read by GetModuleDirMac, the source of GetModuleDir's
 * answer. The encoding functions go through two local helpers, one for byte strings and one for
 * UTF-16, and both turn a failed conversion into an empty result.
 */
#include "printerctl/ZRMarskCommon/StdUtil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/textconv/TextConv.h"

namespace ZRMarsk::StdUtil {
namespace {

// Position of the separator that ends the folder part: the last "\" when
// there is one, else the last "/".
std::string::size_type LastSeparator(const std::string& path) {
  // A backslash wins even when a slash follows it: "a\b/c" splits after "a\".
  const auto back = path.rfind('\\');
  return back != std::string::npos ? back : path.rfind('/');
}

std::string Two(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

LocalTime Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so both are shifted to calendar values.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

std::string GetFileName(const std::string& path) {
  const auto pos = LastSeparator(path);
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string GetCurrentPath(const std::string& path) {
  const auto pos = LastSeparator(path);
  // The separator stays on the folder part, and a path without one comes back whole, not empty.
  return pos == std::string::npos ? path : path.substr(0, pos + 1);
}

std::string GetModuleDir() {
  std::string dir;
  StdUtilMac::GetModuleDirMac(dir);
  return dir;
}

std::string NormalizationPath(const std::string& path) {
  // Removes one separator at most: "a//" becomes "a/", and "/" becomes empty.
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) return path.substr(0, path.size() - 1);
  return path;
}

std::string RenameExt(const std::string& ext, const std::string& path) {
  // Only a dot inside the last component starts an extension; a dot in a
  // folder name must not cut the path there.
  const auto sep = path.find_last_of("/\\");
  const auto dot = path.rfind('.');
  // With ".txt", "/a.b/c" has its dot at 2 and its separator at 4, so it becomes "/a.b/c.txt";
  // "/a/b.c" is cut at the dot and becomes "/a/b.txt".
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return path + ext;
  return path.substr(0, dot) + ext;
}

std::string GetExtension(const std::string& path) {
  const auto dot = path.rfind('.');
  return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string Format(const char* format, ...) {
  if (format == nullptr) return {};
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  // The first vsnprintf uses up args, so the copy for a possible second pass must be made before
  // it.
  va_copy(again, args);
  char small[512];
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string out;
  if (needed < 0) {
    va_end(again);
    return out;
  }
  // The needed length leaves out the terminating zero, so 511 characters fit the buffer and 512 do
  // not.
  if (static_cast<std::size_t>(needed) < sizeof small) {
    out.assign(small, static_cast<std::size_t>(needed));
  } else {
    // One extra byte gives vsnprintf room for its terminating zero; the last resize drops it
    // again.
    out.resize(static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(needed));
  }
  va_end(again);
  return out;
}

bool IsTag(const std::string& text, const std::string& tag) {
  return tag.empty() || text.find(tag) != std::string::npos;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  // Folders are ruled out first because opening one for reading can succeed on Linux. The open
  // that follows shows that the file can be read.
  if (stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  std::ifstream f(path, std::ios::in | std::ios::binary);
  return f.is_open();
}

std::string& StringReplace(std::string& text, const char* from, const char* to) {
  // An empty search text would match at every position and the loop below would never end.
  if (text.empty() || from == nullptr || from[0] == '\0' || to == nullptr || std::strcmp(from, to) == 0)
    return text;
  const std::size_t fromLen = std::strlen(from);
  const std::size_t toLen = std::strlen(to);
  std::size_t pos = 0;
  while ((pos = text.find(from, pos, fromLen)) != std::string::npos) {
    text.replace(pos, fromLen, to, toLen);
    // Steps over the inserted text, so replacing "a" with "aa" ends and the new text is not
    // searched again.
    pos += toLen;
  }
  return text;
}

bool FileCopy(const std::string& source, const std::string& destination) {
  std::ifstream in(source, std::ios::in | std::ios::binary);
  if (!in.is_open()) return false;
  std::ofstream out(destination, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out.is_open()) return false;
  std::vector<char> buffer(1048576);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last block is usually short: that read puts the stream in a failed state but still
    // delivers bytes, so the count, not the state, decides what is written.
    const std::streamsize got = in.gcount();
    if (got <= 0) break;
    out.write(buffer.data(), got);
  }
  return true;
}

// Month and day are padded to two digits: 5 March 2024 gives "20240305".
std::string DateStr(const LocalTime& t) { return std::to_string(t.year) + Two(t.month) + Two(t.day); }
std::string TimeStr(const LocalTime& t) { return Two(t.hour) + Two(t.minute) + Two(t.second); }
std::string DateTimeStr(const LocalTime& t) { return DateStr(t) + TimeStr(t); }
std::string DateStr() { return DateStr(Now()); }
std::string TimeStr() { return TimeStr(Now()); }
std::string DateTimeStr() { return DateTimeStr(Now()); }

// Reads one decimal number per line and keeps its low eight bits, so 256 is stored as 0 and -1 as
// 255. A file that cannot be opened gives a table of zeros, and the result is still true.
bool GetLUT(const std::string& path, std::uint8_t* table, std::int32_t count) {
  if (table == nullptr || count <= 0) return true;
  std::ifstream in(path);
  if (!in.is_open()) {
    std::memset(table, 0, static_cast<std::size_t>(count));
    return true;
  }
  std::int32_t i = 0;
  while (i < count) {
    std::string line;
    const bool got = static_cast<bool>(std::getline(in, line));
    const long long v = got ? std::strtoll(line.c_str(), nullptr, 10) : 0;
    table[i++] = static_cast<std::uint8_t>(v & 0xFF);
    // In a file shorter than the table, entries beyond the stopping point keep what the caller had
    // in them.
    if (!got || in.eof()) break;
  }
  return true;
}

}  // namespace ZRMarsk::StdUtil

namespace ZRMarsk::StdUtilMac {
namespace {
std::mutex g_dirMutex;
std::string g_dirOverride;
}  // namespace

void SetModuleDirForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_dirMutex);
  g_dirOverride = folder;
}

void GetModuleDirMac(std::string& out) {
  {
    // The lock covers only the override, and is released before the executable's path is looked
    // up.
    std::lock_guard<std::mutex> lock(g_dirMutex);
    if (!g_dirOverride.empty()) {
      out = g_dirOverride;
      if (out.back() != '/') out += '/';
      return;
    }
  }
  std::vector<char> buf(4096);
  // readlink writes no terminating zero, so its return value sets the length. If it fails, exe
  // stays empty and the folder becomes "./".
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  std::string exe = n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
  const auto slash = exe.rfind('/');
  out = slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

}  // namespace ZRMarsk::StdUtilMac

namespace ZRMarsk::CalcUtil {
namespace {
// A resolution of 0 counts as 72, which also keeps the divisions below away from zero.
float Res(std::int32_t r) { return static_cast<float>(r == 0 ? 72 : r); }
}  // namespace

float PixelToInch(float pixels, std::int32_t r) { return pixels / Res(r); }
float PixelToMM(float pixels, std::int32_t r) { return (pixels / Res(r)) * 25.4f; }
float InchToPixel(float inches, std::int32_t r) { return Res(r) * inches; }
float MMToPixel(float mm, std::int32_t r) { return Res(r) * (mm / 25.4f); }
float PointToPixel(float points, std::int32_t r) { return Res(r) * ((points * 0.3528f) / 25.4f); }
// This factor is rounded as well: 300 pixels at 300 give about 71.999 points, so do not compare
// round trips for equality.
float PixelToPoint(float pixels, std::int32_t r) { return ((pixels / Res(r)) * 25.4f) * 2.8346f; }
}  // namespace ZRMarsk::CalcUtil

namespace ZRMarsk::TextConv {
namespace {
using zr::text::Encoding;

std::string Bytes(const std::string& text, Encoding from, Encoding to) {
  std::string out;
  // The flag can be dropped because a failed Convert leaves out cleared. Callers cannot tell that
  // from the conversion of an empty text.
  zr::text::Convert(text, from, to, out);
  return out;
}

std::u16string Wide(const std::string& text, Encoding from) {
  std::string bytes;
  std::u16string out;
  if (zr::text::Convert(text, from, Encoding::Utf16LE, bytes)) zr::text::BytesLEToU16(bytes, out);
  return out;
}
}  // namespace

std::string MultiByteToUTF8(const std::string& t) { return Bytes(t, Encoding::ShiftJis, Encoding::Utf8); }
std::u16string MultiByteToUTF16(const std::string& t) { return Wide(t, Encoding::ShiftJis); }
std::string UTF8ToMultiByte(const std::string& t) { return Bytes(t, Encoding::Utf8, Encoding::ShiftJis); }
std::u16string UTF8ToUTF16(const std::string& t) { return Wide(t, Encoding::Utf8); }
std::string UTF16ToMultiByte(const std::u16string& t) {
  return Bytes(zr::text::U16ToBytesLE(t), Encoding::Utf16LE, Encoding::ShiftJis);
}
std::string UTF16ToUTF8(const std::u16string& t) {
  return Bytes(zr::text::U16ToBytesLE(t), Encoding::Utf16LE, Encoding::Utf8);
}
}  // namespace ZRMarsk::TextConv

std::string URLEncoder::encode(const char* text) {
  if (text == nullptr) return {};
  return encode(std::string(text));
}

// Escapes every byte, letters and digits included: "A" becomes "%41". The output is therefore
// exactly three times as long as the input.
std::string URLEncoder::encode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // c is unsigned, so the shift gives 0 to 15 even for bytes above 0x7F: 0xE3 becomes "%E3".
  for (unsigned char c : text) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}
