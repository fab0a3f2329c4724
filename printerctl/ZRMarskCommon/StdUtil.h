// Path, string, time-stamp and file helpers of the utility library; paths
// and texts are byte strings.
#pragma once
#include <cstdint>
#include <string>

namespace ZRMarsk::StdUtil {

std::string GetFileName(const std::string& path);
std::string GetCurrentPath(const std::string& path);
std::string GetModuleDir();
std::string NormalizationPath(const std::string& path);
// Replaces the extension of the path's last component (its last "." after
// the last separator); appends when that component has none.
std::string RenameExt(const std::string& ext, const std::string& path);
std::string GetExtension(const std::string& path);
// printf-style formatting into a new text of whatever length it needs.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool IsTag(const std::string& text, const std::string& tag);
bool IsFile(const std::string& path);
std::string& StringReplace(std::string& text, const char* from, const char* to);
bool FileCopy(const std::string& source, const std::string& destination);
std::string DateStr();
std::string TimeStr();
std::string DateTimeStr();
bool GetLUT(const std::string& path, std::uint8_t* table, std::int32_t count);

// The same stamps for a given local time (the functions above use now).
struct LocalTime {
  int year, month, day, hour, minute, second;
};
std::string DateStr(const LocalTime& t);
std::string TimeStr(const LocalTime& t);
std::string DateTimeStr(const LocalTime& t);

}  // namespace ZRMarsk::StdUtil

namespace ZRMarsk::StdUtilMac {
// The program folder with a trailing "/".
void GetModuleDirMac(std::string& out);
// Tests and the simulated system point the program folder elsewhere; an
// empty text returns to the executable's folder.
void SetModuleDirForTesting(const std::string& folder);
}  // namespace ZRMarsk::StdUtilMac

namespace ZRMarsk::CalcUtil {
float PixelToInch(float pixels, std::int32_t resolution);
float PixelToMM(float pixels, std::int32_t resolution);
float InchToPixel(float inches, std::int32_t resolution);
float MMToPixel(float millimetres, std::int32_t resolution);
float PointToPixel(float points, std::int32_t resolution);
float PixelToPoint(float pixels, std::int32_t resolution);
}  // namespace ZRMarsk::CalcUtil

namespace ZRMarsk::TextConv {
// Empty when the text cannot be read in its encoding or the target cannot
// hold one of its characters. Wide text is UTF-16 code units.
std::string MultiByteToUTF8(const std::string& text);
std::u16string MultiByteToUTF16(const std::string& text);
std::string UTF8ToMultiByte(const std::string& text);
std::u16string UTF8ToUTF16(const std::string& text);
std::string UTF16ToMultiByte(const std::u16string& text);
std::string UTF16ToUTF8(const std::u16string& text);
}  // namespace ZRMarsk::TextConv

class URLEncoder {
 public:
  static std::string encode(const char* text);
  static std::string encode(const std::string& text);
};
