/*
 * Works out one operating-system version number per process, picks a plug-in path from it and
 * counts time in sixtieths of a second. OSVersion hands the chosen path to OSVersionFromFile,
 * which takes the ProductVersion string from the property list and has it parsed to a number, with
 * 0 replaced by the build's fallback. SetOSVersionFile must therefore run before the first
 * OSVersion, getKIOPath or InitializePatchCarbonCore.
 */
#include "platform/osversion/OSVersion.h"

#include <sys/time.h>

#include <mutex>
#include <optional>

#include "platform/plist/Plist.h"
#include "platform/textconv/TextConv.h"

#ifndef ZR_OSVERSION_FALLBACK
#error "each build of the version helper chooses its fallback"
#endif

const char* const kSystemVersionFile = "/System/Library/CoreServices/SystemVersion.plist";

namespace {

std::mutex g_fileMutex;
std::string g_versionFile = kSystemVersionFile;

std::once_flag g_versionOnce;
std::int32_t g_version = 0;

std::once_flag g_tickOnce;
long g_tickBase = 0;

}  // namespace

std::int32_t OSVersionFallback() { return ZR_OSVERSION_FALLBACK; }

void SetOSVersionFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_fileMutex);
  g_versionFile = path;
}

std::int32_t RaiseCompatVersion(std::int32_t version) {
  // 10.16 is 101600 and becomes 110000, while 10.15.7 is 101507 and stays. Raised values start at
  // 110000, outside the range, so a second raise changes nothing.
  if (version >= 101600 && version <= 109999) return version + 8400;
  return version;
}

std::int32_t ConstOSVersion(unsigned major, unsigned minor, unsigned patch) {
  const std::uint32_t v = major * 10000u + minor * 100u + patch;
  return RaiseCompatVersion(static_cast<std::int32_t>(v));
}

std::int32_t GetIntValueBundleVersion(const char* text) {
  if (text == nullptr) return 0;
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  if (length <= 2) return 0;
  std::int32_t parts[3] = {0, 0, 0};
  int index = 0;
  int digits = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      // Four digits for the first part and two for the others keep the result at 99,999,999 or
      // less, well inside 32 bits.
      const int limit = index == 0 ? 4 : 2;
      if (digits >= limit) return 0;
      parts[index] = parts[index] * 10 + (c - '0');
      ++digits;
    } else if (c == '.') {
      if (digits == 0 || index == 2) return 0;
      ++index;
      digits = 0;
    } else if (c == ' ' || c == '\t') {
      continue;
    } else {
      return 0;
    }
  }
  // At least one dot is needed and the last part must have digits, so "100" and "10." give 0.
  // "10.15.7" gives 100000 + 1500 + 7 = 101507.
  if (index < 1 || digits == 0) return 0;
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

std::int32_t GetIntValueBundleVersionCFString(const std::string* text) {
  if (text == nullptr) return 0;
  std::string roman;
  if (!zr::text::Convert(*text, zr::text::Encoding::Utf8, zr::text::Encoding::MacRoman, roman))
    return 0;
  // The text and its terminator must fit the 32-byte buffer of the platform call.
  if (roman.size() >= 32 || roman.find('\0') != std::string::npos) return 0;
  // The parser stops at the first zero byte, so without the test above text after an embedded zero
  // would be ignored instead of refused.
  return GetIntValueBundleVersion(roman.c_str());
}

std::int32_t OSVersionFromFile(const std::string& path) {
  std::int32_t value = 0;
  std::string error;
  if (std::optional<zr::plist::Value> root = zr::plist::ReadFile(path, &error)) {
    if (const zr::plist::Value* product = root->Find("ProductVersion");
        product != nullptr && product->IsString()) {
      value = GetIntValueBundleVersionCFString(&product->AsString());
    }
  }
  // Zero covers an unreadable file, a missing or non-string ProductVersion and refused text alike.
  // The fallback goes through the raise as well.
  if (value == 0) value = OSVersionFallback();
  return RaiseCompatVersion(value);
}

std::int32_t OSVersion() {
  std::call_once(g_versionOnce, [] {
    std::string path;
    {
      // Held only while the path is copied, so the file is read without the lock.
      std::lock_guard<std::mutex> lock(g_fileMutex);
      path = g_versionFile;
    }
    g_version = OSVersionFromFile(path);
  });
  return g_version;
}

std::uint32_t XTickCount() {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::call_once(g_tickOnce, [&] { g_tickBase = now.tv_sec - 1; });
  const std::uint32_t seconds = static_cast<std::uint32_t>(now.tv_sec - g_tickBase);
  // 3/50000 is 60/1000000 reduced: 500000 microseconds give 30 ticks and 999999 give 59. The
  // 32-bit count wraps after about 828 days.
  return seconds * 60u + static_cast<std::uint32_t>(now.tv_usec) * 3u / 50000u;
}

std::uint32_t InitializePatchCarbonCore() {
  OSVersion();
  return XTickCount();
}

const char* KIOPathForVersion(std::int32_t version) {
  return version < 110000 ? "KIO/HS/KIOP.plugin" : "KIO/BS/KIOP.plugin";
}

const char* getKIOPath() { return KIOPathForVersion(OSVersion()); }
