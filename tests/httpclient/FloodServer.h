// A local server that floods its client, and the process's resident
// memory: the HTTP suites and the body-bound benchmark share them.
#pragma once
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

// A server on 127.0.0.1 that answers every request with a generated reply of
// a given size (the bytes are made piece by piece, never held whole), as a
// plain or chunked body, after optional filler header lines. Every wait is
// bounded and the server stops when the client goes.
// A listening socket on 127.0.0.1 (only) at a port the system picks.
inline int ListenOnLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  listen(fd, 8);
  return fd;
}

class FloodServer {
 public:
  struct Reply {
    std::uint64_t bodyBytes = 0;
    bool chunked = false;
    std::size_t fillerHeaderBytes = 0;
  };
  explicit FloodServer(Reply reply) : reply_(reply) {
    fd_ = ListenOnLoopback(port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~FloodServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  std::uint64_t BodyBytesSent() const { return sent_.load(); }
  // The byte at a position of the body.
  static char At(std::uint64_t i) { return static_cast<char>((i * 131 + i / 4096) & 0xFF); }

 private:
  bool SendAll(int c, const char* p, std::size_t n) {
    while (n > 0 && !stop_) {
      pollfd q{c, POLLOUT, 0};
      if (poll(&q, 1, 100) <= 0) continue;
      const ssize_t k = send(c, p, n, MSG_NOSIGNAL);
      if (k <= 0) return false;
      p += k;
      n -= static_cast<std::size_t>(k);
    }
    return n == 0;
  }
  void Serve(int c) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536 && !stop_) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 100) <= 0) continue;
      const ssize_t n = recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      request.append(buf, static_cast<std::size_t>(n));
    }
    std::string head = "HTTP/1.1 200 OK\r\n";
    head += reply_.chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(reply_.bodyBytes) + "\r\n";
    for (std::size_t i = 0; i < reply_.fillerHeaderBytes; i += 1024) head += "X-Fill: " + std::string(1014, 'f') + "\r\n";
    head += "\r\n";
    if (!SendAll(c, head.data(), head.size())) return;
    std::string piece;
    for (std::uint64_t at = 0; at < reply_.bodyBytes && !stop_;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(65536, reply_.bodyBytes - at));
      piece.clear();
      if (reply_.chunked) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        piece += size;
      }
      for (std::size_t i = 0; i < n; ++i) piece += At(at + i);
      if (reply_.chunked) piece += "\r\n";
      if (!SendAll(c, piece.data(), piece.size())) return;
      at += n;
      sent_ += n;
    }
    if (reply_.chunked) SendAll(c, "0\r\n\r\n", 5);
  }
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      Serve(c);
      close(c);
    }
  }

  Reply reply_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

// Resident memory in KiB from /proc: "VmRSS" now or "VmHWM" the peak.
inline long Kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field) + 1);
  return -1;
}

// Starts a new peak; false where the system cannot.
inline bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

