#include "testkit/stublibs/StubControl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Control {
  bool loaded = false;
  std::map<std::string, long long> values;
  std::map<std::string, std::vector<uint8_t>> bytes;
  std::map<std::string, int> calls;
  std::string log;
  std::string log_file;
};

// Not recursive: code holding it must not call another Stub_ function.
std::mutex g_mutex;
Control g_control;

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// "key=value" entries; malformed ones are skipped rather than half-applied.
void ParseScript(const char* text, std::map<std::string, long long>& out) {
  std::string s = text;
  size_t at = 0;
  // The last entry sets end to s.size(), so at becomes one past it and the loop ends.
  while (at <= s.size()) {
    size_t end = s.find_first_of(";,", at);
    if (end == std::string::npos) end = s.size();
    const std::string entry = s.substr(at, end - at);
    const size_t eq = entry.find('=');
    // Without '=' the key stays empty, which also keeps eq + 1 below from being computed from
    // npos.
    const std::string key = eq == std::string::npos ? std::string() : Trimmed(entry.substr(0, eq));
    if (!key.empty()) {
      const std::string number = Trimmed(entry.substr(eq + 1));
      char* stop = nullptr;
      errno = 0;
      // Base 0 reads "0x10" as 16 and "010" as 8. errno is cleared first because strtoll sets it
      // on overflow but does not clear it on success.
      const long long v = std::strtoll(number.c_str(), &stop, 0);
      if (!number.empty() && errno == 0 && stop != nullptr && *stop == '\0') out[key] = v;
    }
    at = end + 1;
  }
}

// Caller holds the mutex.
Control& Loaded() {
  if (!g_control.loaded) {
    g_control.loaded = true;
    if (const char* script = std::getenv("ZR_STUB_SCRIPT")) ParseScript(script, g_control.values);
    if (const char* file = std::getenv("ZR_STUB_LOG")) g_control.log_file = file;
  }
  return g_control;
}

}  // namespace

extern "C" {

void Stub_Reset(void) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // Also drops the loaded flag, so the next line reads the environment again. The log file on disk
  // keeps its earlier lines.
  g_control = Control();
  Loaded();
}

void Stub_Set(const char* key, long long value) {
  if (key == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Loading first lets this value override the environment's; loading afterwards would reverse
  // that.
  Loaded().values[key] = value;
}

void Stub_SetBytes(const char* key, const void* data, int size) {
  if (key == nullptr) return;
  std::lock_guard<std::mutex> lock(g_mutex);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  Loaded().bytes[key] = p != nullptr && size > 0 ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
}

const uint8_t* Stub_GetBytes(const char* key, int* size) {
  if (size != nullptr) *size = 0;
  if (key == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto it = Loaded().bytes.find(key);
  if (it == Loaded().bytes.end()) return nullptr;
  if (size != nullptr) *size = static_cast<int>(it->second.size());
  // Used by the caller after the lock is gone. Adding other keys does not move these bytes, as
  // std::map nodes stay in place.
  return it->second.data();
}

long long Stub_Get(const char* key, long long fallback) {
  if (key == nullptr) return fallback;
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto& values = Loaded().values;
  const auto it = values.find(key);
  return it == values.end() ? fallback : it->second;
}

long long Stub_Add(const char* key, long long delta) {
  if (key == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Adding under one lock keeps concurrent counts, such as "HTIF.live", from losing updates.
  return Loaded().values[key] += delta;
}

int32_t Stub_Enter(const char* name, const char* detail) {
  if (name == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  Control& c = Loaded();
  // Counted before the lookup, so the first call matches "name@1".
  const int n = ++c.calls[name];
  std::string line = name;
  if (detail != nullptr && detail[0] != '\0') {
    line += ' ';
    line += detail;
  }
  line += '\n';
  c.log += line;
  if (!c.log_file.empty()) {
    if (FILE* f = std::fopen(c.log_file.c_str(), "a")) {
      std::fputs(line.c_str(), f);
      std::fclose(f);
    }
  }
  // Presence decides, not the value: with F=5 and F@2=0, three calls of F return 5, 0, 5.
  auto it = c.values.find(std::string(name) + "@" + std::to_string(n));
  if (it == c.values.end()) it = c.values.find(name);
  return it == c.values.end() ? 0 : static_cast<int32_t>(it->second);
}

int Stub_Calls(const char* name) {
  if (name == nullptr) return 0;
  std::lock_guard<std::mutex> lock(g_mutex);
  const auto& calls = Loaded().calls;
  const auto it = calls.find(name);
  return it == calls.end() ? 0 : it->second;
}

int Stub_CopyLog(char* buffer, int size) {
  std::lock_guard<std::mutex> lock(g_mutex);
  const std::string& log = Loaded().log;
  if (buffer != nullptr && size > 0) {
    // One byte is kept for the terminator: a 10-byte log with size 5 copies 4 bytes and still
    // returns 10, so a full copy needs the result plus one.
    const size_t n = log.size() < static_cast<size_t>(size) - 1 ? log.size() : static_cast<size_t>(size) - 1;
    std::memcpy(buffer, log.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int>(log.size());
}

}  // extern "C"
