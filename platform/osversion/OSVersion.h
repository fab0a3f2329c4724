// Operating-system version and tick helpers shared by the printer tool, the
// spooler and the HTTP client library. The version is major * 10000 +
// minor * 100 + patch; versions reported in the 10.16 compatibility numbering
// (101600..109999) are raised by 8400 so that 10.16 compares as 11.0.
//
// Linux has no system-version file of the kind these programs read, so the
// value normally comes from the fallback that each build chooses
// (ZR_OSVERSION_FALLBACK): the tool's build and the HTTP library's build
// differ on purpose, and both link this one source.
#pragma once
#include <cstdint>
#include <string>

// Default location of the system-version property list.
extern const char* const kSystemVersionFile;

// Fallback of this build when the version file cannot be used.
std::int32_t OSVersionFallback();

// Chooses the version file that the first OSVersion call reads. Only takes
// effect before that call; tests and the simulated system use it.
void SetOSVersionFile(const std::string& path);

// The cached OS version; computed once per process, from any thread.
std::int32_t OSVersion();

// The version that OSVersion would compute from one file, uncached.
std::int32_t OSVersionFromFile(const std::string& path);

// major * 10000 + minor * 100 + patch, with the 10.16 raise.
std::int32_t ConstOSVersion(unsigned major, unsigned minor, unsigned patch);

// The 10.16 raise alone.
std::int32_t RaiseCompatVersion(std::int32_t version);

// Strict "major.minor[.patch]" parser; 0 for anything else.
std::int32_t GetIntValueBundleVersion(const char* text);

// The same for a UTF-8 string that must fit 32 bytes of Mac OS Roman text.
std::int32_t GetIntValueBundleVersionCFString(const std::string* text);

// Ticks of 1/60 s since one second before the first call (so the first call
// gives 60..119).
std::uint32_t XTickCount();

// Fills both caches; returns XTickCount.
std::uint32_t InitializePatchCarbonCore();

// Relative path of the communication plug-in bundle for this OS version.
const char* getKIOPath();
const char* KIOPathForVersion(std::int32_t version);
