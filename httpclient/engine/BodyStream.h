// The streamed request body: a bounded ring between the caller's thread
// (writer) and the transfer (reader). The writer never blocks; it takes what
// fits. Each write stays one piece for the reader, so every piece goes out
// as one chunk of the body.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace zrhttp {

class BodyStream {
 public:
  static constexpr std::size_t kCapacity = 65536;

  BodyStream() : ring_(kCapacity) {}

  // Writer side.
  std::size_t Space() const;
  // Takes min(n, Space()) bytes as one piece; returns how many.
  std::size_t Write(const std::uint8_t* data, std::size_t n);
  // The body is complete: the reader gets the end after the last piece.
  void Finish();
  // The body is cut: the reader fails, so the transfer cannot end it as if
  // it were whole.
  void Abort();
  bool Opened() const;
  bool Aborted() const;
  // The reader may go on: data waits, or the body ended or was cut.
  bool Readable() const;

  // Reader side.
  enum class Result { Data, Empty, End, Aborted };
  Result Read(std::uint8_t* out, std::size_t max, std::size_t& got);
  void MarkOpened();

 private:
  mutable std::mutex mu_;
  std::vector<std::uint8_t> ring_;
  std::size_t head_ = 0;  // next byte to read
  std::size_t used_ = 0;
  std::deque<std::size_t> pieces_;
  bool finished_ = false;
  bool aborted_ = false;
  bool opened_ = false;
};

}  // namespace zrhttp
