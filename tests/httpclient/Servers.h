// Local servers of the HTTP suites, on 127.0.0.1 only: the Python server
// (plain or TLS) that logs what arrived on the wire, and a raw socket
// server that answers with canned bytes. Every wait here is bounded.
#pragma once
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <strings.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/httpclient/FloodServer.h"

struct WireRecord {
  std::string method, path, version, sha256;
  long length = 0;
  bool chunkedBody = false;
  std::vector<long> chunks;
  bool complete = false;
  std::vector<std::pair<std::string, std::string>> headers;

  // Values of a field, by name without regard to case.
  std::vector<std::string> Field(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) out.push_back(v);
    return out;
  }
};

class TempFolder {
 public:
  TempFolder() {
    std::string t = (std::filesystem::temp_directory_path() / "zrhttp.XXXXXX").string();
    path_ = mkdtemp(t.data());
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& n) const { return path_ + "/" + n; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The certificates are made once per test program.
inline const TempFolder& Certificates() {
  static TempFolder folder;
  static const bool made = [] {
    const std::string cmd =
        std::string("bash '") + ZR_SOURCE_DIR + "/tests/httpclient/make_certs.sh' '" + folder.path() + "'";
    return std::system(cmd.c_str()) == 0;
  }();
  if (!made) std::abort();
  return folder;
}

class PyServer {
 public:
  // cert: empty for plain HTTP, else good/other/expired/self.
  explicit PyServer(const std::string& cert = "", const std::string& credentials = "user:secret") {
    log_ = dir_ / "wire.log";
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    std::vector<std::string> args = {"python3", std::string(ZR_SOURCE_DIR) + "/tests/httpclient/http_server.py",
                                     "--log", log_, "--credentials", credentials};
    if (!cert.empty()) {
      args.insert(args.end(), {"--cert", Certificates() / (cert + ".pem"), "--key", Certificates() / (cert + ".key")});
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("python3", argv.data());
      _exit(127);
    }
    close(fds[1]);
    // The first line is the port; wait at most 10 s for it.
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      if (poll(&p, 1, 100) > 0) {
        char buf[64];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<std::size_t>(n));
      }
    }
    close(fds[0]);
    port_ = std::atoi(line.c_str());
  }
  ~PyServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  int port() const { return port_; }
  std::string Url(const std::string& path, bool tls = false) const {
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The requests logged so far; waits up to 5 s for at least `atLeast`.
  std::vector<WireRecord> Records(std::size_t atLeast = 0) const {
    std::vector<WireRecord> out;
    for (int i = 0; i < 100; ++i) {
      out = Read();
      if (out.size() >= atLeast) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return out;
  }

 private:
  std::vector<WireRecord> Read() const {
    std::vector<WireRecord> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string part;
      while (std::getline(ss, part, '\t')) f.push_back(part);
      if (f.size() < 7) continue;
      WireRecord r;
      r.method = f[0];
      r.path = f[1];
      r.version = f[2];
      r.sha256 = f[3];
      r.length = std::atol(f[4].c_str());
      r.chunkedBody = f[5] != "-";
      if (r.chunkedBody) {
        std::stringstream cs(f[5]);
        while (std::getline(cs, part, ',')) r.chunks.push_back(std::atol(part.c_str()));
      }
      r.complete = f[6] == "1";
      for (std::size_t i = 7; i < f.size(); ++i) {
        const auto colon = f[i].find(": ");
        if (colon != std::string::npos) r.headers.emplace_back(f[i].substr(0, colon), f[i].substr(colon + 2));
      }
      out.push_back(std::move(r));
    }
    return out;
  }

  TempFolder dir_;
  std::string log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Accepts connections and answers each with canned bytes (read nothing more
// when `drain` is false, so a streamed body backs up).
class RawServer {
 public:
  RawServer(std::string reply, bool drain = true) : reply_(std::move(reply)), drain_(drain) {
    fd_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~RawServer() { StopAndCollect(); }
  // Stops the server and gives what the kept connections had sent.
  std::string StopAndCollect() {
    if (!stopped_) {
      stopped_ = true;
      stop_ = true;
      thread_.join();
      close(fd_);
    }
    return received_;
  }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void Run() {
    std::vector<int> open;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      // Read the request head (bounded), then answer.
      std::string head;
      char buf[4096];
      for (int i = 0; i < 100 && head.find("\r\n\r\n") == std::string::npos; ++i) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 50) <= 0) continue;
        const ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      if (!reply_.empty()) send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      if (drain_) close(c);
      else {
        received_ += head;
        open.push_back(c);  // kept open and unread until the server stops
      }
    }
    for (int c : open) {
      char buf[65536];
      for (int i = 0; i < 10000; ++i) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 200) <= 0) break;
        const ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        received_.append(buf, static_cast<std::size_t>(n));
      }
      close(c);
    }
  }

  std::string reply_;
  bool drain_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  bool stopped_ = false;
  std::string received_;
  std::thread thread_;
};
