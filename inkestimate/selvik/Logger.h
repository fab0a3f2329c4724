// Process-wide diagnostic log of the ink-consumption library. It is on only
// after an instance was created while the log folder exists; it writes through
// its own file under a lock and never touches the process's standard streams.
#pragma once
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace selvik {

enum class LogLevel { trace = 0, debug = 1, info = 2, warn = 3, error = 4, fatal = 5 };

namespace filesystem {
// True when the path is present, whatever its kind; file-system errors throw.
bool exists(const std::string& path);
}  // namespace filesystem

class Logger {
 public:
  // The default folder; the environment variable ZRAN_LOG_DIR replaces it.
  static constexpr const char* kDefaultDirectory = "/usr/local/selvik_log";
  static constexpr const char* kDirectoryEnv = "ZRAN_LOG_DIR";

  Logger() = delete;

  // Starts a new log file when the log folder exists; never throws.
  static void ResetDefaultLogger();

  template <typename... Args>
  static void Log(LogLevel level, std::string_view format, const Args&... args) {
    if (!IsEnabled(level)) return;
    std::string body;
    try {
      body = fmt::format(fmt::runtime(format), args...);
    } catch (...) {
      return;  // a log line must never fail the caller
    }
    Write(level, body);
  }

  // Local time as YYYY-MM-DD HH:MM:SS.
  static std::string GetLogTime();
  static std::string Directory();
  // Path of the file now written, empty while logging is off.
  static std::string CurrentFile();
  static bool IsEnabled(LogLevel level) {
    return s_on.load(std::memory_order_acquire) && static_cast<int>(level) >= s_filter;
  }

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  static std::unique_ptr<std::FILE, FileCloser> s_ofs;
  static int s_filter;
  static const std::map<int, std::string> LEVEL_STR;

 private:
  static void Write(LogLevel level, const std::string& body);
  static std::atomic<bool> s_on;
};

}  // namespace selvik
