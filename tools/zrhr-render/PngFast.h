// The page reader's own PNG road for non-interlaced 8- and 16-bit grey, grey
// + alpha, RGB and RGBA pages: the IDAT chunks walked and checked, the one
// zlib stream decoded in pieces on a few threads (each piece from a guessed
// block start with an unknown window, joined in order once the piece before
// it ends exactly there), the rows unfiltered and handed out as RGB, band
// by band. Only a fixed number of pieces is decoded ahead of the reader.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/zrhr-render/PngInflate.h"

namespace zrpng {

struct ReadOptions {
  int threads = 0;         // decoding threads; 0: the processors', at most 8
  size_t piece_bytes = 0;  // compressed bytes a piece; 0: about 2 MB of rows each (one piece on one thread)
};

// A few worker threads running tasks in the order given. A task that no
// worker has taken yet when it is waited for runs on the waiting thread, so
// with no workers at all everything runs there.
class WorkPool {
 public:
  struct Task;
  using Ticket = std::shared_ptr<Task>;

  explicit WorkPool(int workers);
  ~WorkPool();
  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  // An urgent task goes before those waiting.
  Ticket Submit(std::function<void()> fn, bool urgent = false);
  void Wait(const Ticket& t);
  bool Done(const Ticket& t);
  // Drops the task if it has not started, else waits for it.
  void Cancel(const Ticket& t);
  int workers() const { return static_cast<int>(threads_.size()); }

 private:
  void Work();
  void RunHere(const Ticket& t, std::unique_lock<std::mutex>& lock);

  std::mutex mu_;
  std::condition_variable work_, done_;
  std::deque<Ticket> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Memory straight from the kernel, not cleared by us, in huge pages where
// the kernel gives them: a large buffer then costs few page faults.
class HugeBuffer {
 public:
  HugeBuffer() = default;
  explicit HugeBuffer(size_t bytes);
  ~HugeBuffer();
  HugeBuffer(HugeBuffer&& o) noexcept { *this = std::move(o); }
  HugeBuffer& operator=(HugeBuffer&& o) noexcept;
  HugeBuffer(const HugeBuffer&) = delete;
  HugeBuffer& operator=(const HugeBuffer&) = delete;
  void* get() const { return data_; }
  size_t size() const { return size_; }

 private:
  void Release();
  void* base_ = nullptr;  // the mapping; null for a small buffer from the heap
  size_t mapped_ = 0;
  void* data_ = nullptr;
  size_t size_ = 0;
};

struct ByteBuffer {
  HugeBuffer mem;
  explicit ByteBuffer(size_t size = 0) : mem(size) {}
  uint8_t* data() { return static_cast<uint8_t*>(mem.get()); }
  const uint8_t* data() const { return static_cast<const uint8_t*>(mem.get()); }
  size_t size() const { return mem.size(); }
  uint8_t operator[](size_t i) const { return data()[i]; }
};

// The decoded zlib stream of a PNG, handed out in runs of bytes in order.
class StreamDecoder {
 public:
  // `z` is the whole zlib stream; `expected` the decoded bytes the image
  // takes; the pool runs the pieces.
  StreamDecoder(ByteBuffer z, uint64_t expected, WorkPool& pool, size_t piece_bytes, int ahead);
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // An empty string and the next run of bytes (valid until the next call;
  // n == 0 once the stream has ended and its check value matched), else a
  // message.
  std::string Next(const uint8_t*& p, size_t& n);
  // Pieces joined at their guessed start and those decoded in sequence
  // after a guess did not hold (for tests and measurements).
  int joined() const { return joined_; }
  int resumed() const { return resumed_; }

 private:
  struct Piece;
  std::string Header();
  void Decode(size_t index);
  // Piece x on as bytes into its tail buffer (its window there), at most
  // `budget` of them; back-references reach tail[floor] at the lowest.
  void DecodeBytes(Piece& x, size_t floor, size_t budget);
  // Where piece i starts (UINT64_MAX: no block start was found after its
  // cut, so the piece before it goes on), looked for on first asking.
  uint64_t StartOf(size_t i);
  size_t NextPresent(size_t i);
  static void Resolve(Piece& piece);
  void Schedule(size_t from);
  void Drop(size_t index);
  // Symbol buffers of pieces done with, kept for the next ones (so their
  // pages are not mapped and cleared again).
  HugeBuffer TakeBuffer(size_t bytes);
  void GiveBuffer(HugeBuffer buffer);
  std::string Chain();
  std::string Finish(uint64_t end_bit);
  std::string Sequential(const uint8_t*& p, size_t& n);
  // In sequence from the stream's start, a step ahead on the pool: the
  // step after the one handed out is decoded while the reader works on it.
  std::string SequentialAhead(const uint8_t*& p, size_t& n);
  void Step(int k);

  ByteBuffer z_;
  uint64_t expected_ = 0;
  WorkPool& pool_;
  int ahead_ = 2;
  uint32_t max_distance_ = kWindow;
  size_t speculative_cap_ = 0;
  std::vector<std::unique_ptr<Piece>> pieces_;
  std::string failure_;
  bool ended_ = false, sequential_ = false;
  bool handing_ = false;  // piece hand_ was handed out by the last call
  bool tail_handed_ = false;  // and so were the bytes it ended in
  size_t hand_ = 0;   // the next piece to hand out
  size_t chain_ = 0;  // the next piece to be joined
  bool chain_open_ = true;  // the pieces before chain_ all ended at the next one's start
  std::vector<uint8_t> chain_window_;  // the last bytes before piece chain_
  uint64_t chain_total_ = 0;           // the bytes before piece chain_
  uint64_t produced_ = 0;  // bytes handed out
  uint32_t adler_ = 1;
  // Sequential decoding: the window, then the bytes decoded.
  Inflater seq_;
  std::vector<uint8_t> seq_buf_;
  size_t seq_pos_ = 0, seq_handed_ = 0;
  size_t seq_floor_ = 0;  // the first byte of seq_buf_ that is real
  Inflater::Stop seq_last_ = Inflater::Stop::kFull;
  size_t seq_target_ = 0;  // the piece whose start is looked for
  // Decoding ahead in sequence (one piece): two steps' bytes (the window
  // first), the one decoded next (the last one once it ended the stream),
  // the task decoding it, the bytes decoded so far.
  struct StepBytes {
    std::vector<uint8_t> buf;
    size_t pos = 0;
    Inflater::Stop last = Inflater::Stop::kFull;
    uint32_t adler = 1;
  };
  StepBytes steps_[2];
  int step_next_ = 0;
  WorkPool::Ticket step_task_;
  uint64_t seq_decoded_ = 0;
  int joined_ = 0, resumed_ = 0;
  size_t piece_bytes_ = 0;
  std::mutex spare_mu_, search_mu_;
  std::vector<HugeBuffer> spare_;
};

// The rows of a PNG whose header libpng has read, as RGB of its own bit
// depth.
class FastPng {
 public:
  FastPng();
  ~FastPng();
  // `fd` is the PNG file; an empty string on success, else a message.
  std::string Open(int fd, uint32_t width, uint32_t height, int depth, int color_type,
                   const ReadOptions& options);
  // Rows as RGB, `out_row` bytes each.
  std::string ReadRows(int rows, uint8_t* out, size_t out_row);
  // Whether the colour type and depth take this road.
  static bool Takes(int depth, int color_type, bool interlaced);
  const StreamDecoder* decoder() const { return decoder_.get(); }

 private:
  std::string NextRow(const uint8_t*& row);

  uint32_t width_ = 0, height_ = 0, next_ = 0;
  int channels_ = 0, sample_bytes_ = 1;
  size_t row_bytes_ = 0;  // a filtered row without its filter byte
  std::unique_ptr<WorkPool> pool_;
  std::unique_ptr<StreamDecoder> decoder_;
  std::vector<uint8_t> staging_, prev_, cur_;
  const uint8_t* run_ = nullptr;
  size_t run_left_ = 0;
  std::string failure_;
};

}  // namespace zrpng
