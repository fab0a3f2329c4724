// Our own inflate (deflate stream decoding) for the page reader's PNG road.
// It can start at any bit of a stream, decode with a window that is not yet
// known (each byte before the start is then a marker naming its window
// position), stop at a chosen block boundary and be resumed later, also in
// the other output kind: so that one zlib stream can be cut into pieces
// decoded side by side and joined afterwards.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrpng {

// A window position before a piece's start, as a 16-bit output symbol:
// kMarkerBase + i is the byte kWindow - i bytes before the piece's first.
constexpr uint32_t kWindow = 32768;
constexpr uint16_t kMarkerBase = 256;

// One decoding table entry: a literal, a length or distance base with its
// extra bits, the end of a block, a link to a second-level table, or no code.
struct HuffEntry {
  uint16_t value = 0;
  uint8_t bits = 0;   // bits the code takes (a link: the first level's bits)
  uint8_t kind = 0;   // kind << 4 | extra bits (a link: second level's bits)
};

struct HuffTable {
  static constexpr int kLitBits = 10, kDistBits = 8;
  std::vector<HuffEntry> entries;
  int first_bits = 0;
  // Builds from code lengths as zlib accepts them: not over-subscribed, and
  // complete unless the longest code has one bit. `lit` says which symbol
  // meaning (literal/length or distance). False when the lengths are refused.
  bool Build(const uint8_t* lengths, int count, bool lit);
};

class Inflater {
 public:
  enum class Stop {
    kArrived,  // at a block boundary exactly at the stop bit
    kPassed,   // at the first block boundary after the stop bit
    kFull,     // the output reached its limit (in a block or between blocks)
    kEnd,      // the final block ended
    kError,
  };

  // Decodes `data` (size bytes) from bit `bit` (a block start). Distances
  // reach at most `max_distance` bytes back.
  void Start(const uint8_t* data, size_t size, uint64_t bit, uint32_t max_distance);

  // Decodes into out[pos...] while pos < limit (limit + 258 + 16 elements
  // must be writable), where out[floor..pos) is what a back-reference may reach.
  // Stops at the first block boundary at or after `stop_bit` as well. The
  // state carries over to the next call (of either output kind).
  template <class T>
  Stop Run(T* out, size_t floor, size_t& pos, size_t limit, uint64_t stop_bit);

  uint64_t bit() const { return bitpos_; }
  bool in_block() const { return in_block_; }
  // The lowest output index a back-reference reached (from the last Start).
  size_t lowest_reach() const { return lowest_reach_; }
  const char* error() const { return error_; }

 private:
  bool ReadHeader();
  template <class T>
  bool Huffman(T* out, size_t floor, size_t& pos, size_t limit);
  template <class T>
  bool Stored(T* out, size_t& pos, size_t limit);
  bool Fail(const char* why) {
    error_ = why;
    return false;
  }

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint64_t bitpos_ = 0;
  uint32_t max_distance_ = kWindow;
  bool in_block_ = false, final_ = false, done_ = false;
  int type_ = 0;
  uint32_t stored_left_ = 0;
  size_t lowest_reach_ = SIZE_MAX;
  const char* error_ = nullptr;
  HuffTable lit_, dist_;  // a dynamic block's codes
};

// True when a block that is not the last one starts at `bit` and its header
// holds up under strict checks: a stored block whose LEN == ~NLEN, whose
// padding bits are zero and which fits in the data, or a dynamic block whose
// three codes are valid and whose literal/length code has an end of block.
bool ProbeBlockStart(const uint8_t* data, size_t size, uint64_t bit);

// The first bit in [from, to) where ProbeBlockStart holds, or UINT64_MAX.
uint64_t FindBlockStart(const uint8_t* data, size_t size, uint64_t from, uint64_t to);

}  // namespace zrpng
