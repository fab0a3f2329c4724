/*
 * Formats a timestamped line for a message that passes the level filter and appends it to a log
 * file shared by the process. Starting a new log opens the next file outside the lock, then swaps
 * stream and path together under it, so writers see a matching pair. Once switched on, logging
 * stays on, and without an open stream lines are dropped.
 */
#include "inkestimate/selvik/Logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <system_error>

#include <boost/filesystem.hpp>

namespace selvik {

namespace filesystem {
bool exists(const std::string& path) { return boost::filesystem::exists(boost::filesystem::path(path)); }
}  // namespace filesystem

std::unique_ptr<std::FILE, Logger::FileCloser> Logger::s_ofs;
int Logger::s_filter = static_cast<int>(LogLevel::info);
const std::map<int, std::string> Logger::LEVEL_STR = {{0, "trace"}, {1, "debug"}, {2, "info"},
                                                      {3, "warn"},  {4, "error"}, {5, "fatal"}};
std::atomic<bool> Logger::s_on{false};

namespace {
// One lock for the stream: instances on several threads share the log, and a
// new instance replaces the file while others may be writing.
std::mutex& LogMutex() {
  static std::mutex m;
  return m;
}
std::string s_currentFile;
}  // namespace

std::string Logger::Directory() {
  const char* env = std::getenv(kDirectoryEnv);
  return (env != nullptr && *env != '\0') ? std::string(env) : std::string(kDefaultDirectory);
}

std::string Logger::GetLogTime() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string Logger::CurrentFile() {
  std::lock_guard<std::mutex> lock(LogMutex());
  return s_currentFile;
}

void Logger::ResetDefaultLogger() {
  try {
    const std::string dir = Directory();
    // Without the folder an earlier log, if there is one, stays in use.
    if (!filesystem::exists(dir)) return;
    std::string stamp;
    // "2031-04-05 06:07:08" becomes "20310405_060708". Two instances started within one second
    // share a path, and append mode keeps both sets of lines.
    for (char c : GetLogTime()) {
      if (c == '-' || c == ':') continue;
      stamp += (c == ' ') ? '_' : c;
    }
    const std::string path = (boost::filesystem::path(dir) / ("selvik_log_" + stamp + ".log")).string();
    // The folder may be shared: owner-only, appended, never through a link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    std::unique_ptr<std::FILE, FileCloser> file;
    if (fd >= 0) {
      file.reset(::fdopen(fd, "a"));
      // On success the stream owns the descriptor and closes it; on failure nothing else would.
      if (!file) ::close(fd);
    }
    std::lock_guard<std::mutex> lock(LogMutex());
    // The move closes the previous stream, which the lock keeps free of writers meanwhile.
    s_ofs = std::move(file);  // a file that cannot be opened simply receives nothing
    s_currentFile = s_ofs ? path : std::string();
    s_on.store(true, std::memory_order_release);
  } catch (...) {
    std::cerr << "Faile to initialize logger." << std::endl;
  }
}

void Logger::Write(LogLevel level, const std::string& body) {
  std::string line;
  try {
    auto text = LEVEL_STR.find(static_cast<int>(level));
    line = fmt::format("[{}] [{}] {}\n", GetLogTime(), text != LEVEL_STR.end() ? text->second : "", body);
  } catch (...) {
    return;
  }
  std::lock_guard<std::mutex> lock(LogMutex());
  if (!s_ofs) return;
  std::fwrite(line.data(), 1, line.size(), s_ofs.get());
  // Flushed per line, so the text survives an abrupt end of the process.
  std::fflush(s_ofs.get());
}

}  // namespace selvik
