// Our own inflate (deflate stream decoding) for the page reader's PNG road.
// It can start at any bit of a stream, decode with a window that is not yet
// known (each byte before the start is then a marker naming its window
// position), stop at a chosen block boundary and be resumed later, also in
// the other output kind: so that one zlib stream can be cut into pieces
// decoded side by side and joined afterwards.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zrpng {

// A window position before a piece's start, as a 16-bit output symbol:
// kMarkerBase + i is the byte kWindow - i bytes before the piece's first.
constexpr uint32_t kWindow = 32768;
constexpr uint16_t kMarkerBase = 256;

// Decoding tables, looked up by the next bits of the stream (least
// significant first): a main table of 1 << kLitBits (kDistBits) entries,
// then the subtables of the codes longer than that. Each entry is 32 bits:
//   bits 0..5    the bits to drop: the code's (the rest of it, in a
//                subtable) and its extra bits; literals: all their codes';
//                a link: the main table's bits
//   bits 6..7    how many literals the entry holds (1 to 3; 0: none)
// Literals:
//   bits 8..31   the literals in order, eight bits each (unused ones zero)
// Anything else:
//   bits 8..11   the code's own bits, where its extra bits start; a link:
//                the subtable's index bits
//   bits 12..14  kExceptional (a link, the end of a block or no code),
//                kLink, kEndOfBlock
//   bits 16..31  the length or distance base, or the offset of the subtable
//                a link leads to
// Only the main literal/length table holds more than one literal an entry:
// as many as there are codes in its bits.
constexpr int kLitBits = 11, kDistBits = 8;
// The largest tables complete codes of up to 288 (32) symbols and 15 bits
// take with these main tables (zlib's `enough` 288 11 15, 32 8 15).
constexpr int kLitEntries = 2342, kDistEntries = 402;
constexpr uint32_t kLiterals = 0xC0u, kExceptional = 1u << 12, kLink = 1u << 13, kEndOfBlock = 1u << 14;

// Builds a table from code lengths as zlib accepts them: not
// over-subscribed, and complete unless the longest code has one bit. `lit`
// says which symbol meaning (literal/length or distance); `table` has room
// for kLitEntries (kDistEntries). False when the lengths are refused.
bool BuildTable(const uint8_t* lengths, int count, bool lit, uint32_t* table);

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

  // Decodes into out[pos...] while pos < limit, where out[floor..pos) is
  // what a back-reference may reach; the last match (or an entry's
  // literals) may end past the limit, and its copy write past its end, so
  // limit + 258 + 16 elements must be writable.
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
  // A dynamic block's codes (held here, so a copied state keeps its own).
  uint32_t lit_[kLitEntries] = {};
  uint32_t dist_[kDistEntries] = {};
};

// True when a block that is not the last one starts at `bit` and its header
// holds up under strict checks: a stored block whose LEN == ~NLEN, whose
// padding bits are zero and which fits in the data, or a dynamic block whose
// three codes are valid and whose literal/length code has an end of block.
bool ProbeBlockStart(const uint8_t* data, size_t size, uint64_t bit);

// The first bit in [from, to) where ProbeBlockStart holds, or UINT64_MAX.
uint64_t FindBlockStart(const uint8_t* data, size_t size, uint64_t from, uint64_t to);

}  // namespace zrpng
