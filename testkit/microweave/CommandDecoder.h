// A reader of the microweave library's raster command stream, written from
// the command table alone (it shares no code with the library's encoder).
// It parses every command, undoes PackBits, tracks the vertical and
// horizontal position and rebuilds, per colour, the dots that the stream
// prints:
//
//   zr::testkit::mw::CommandDecoder d;
//   d.nozzle_pitch = 2;   // rasters between the lines of one image
//   d.repeat = 1;         // input dots per printed dot step
//   ASSERT_TRUE(d.Feed(bytes)) << d.error;
//   d.dots[colour]        // {raster, dot, value} of every non-zero dot
#pragma once
#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace zr::testkit::mw {

struct DecodedCommand {
  std::string name;  // "resolution", "print-method", "setup", "dot-size", "transfer", "vmove",
                     // "hpos", "color-mono", "cr", "image"
  std::vector<std::uint8_t> params;
  std::int64_t value = 0;  // move, position, mode
};

struct DecodedImage {
  int colour = 0;
  int mode = 0;  // 0 raw, 1 PackBits, 4 multi raw, 5 multi PackBits
  int bits = 1;
  int bytes_per_line = 0;
  int lines = 0;
  int head = -1;  // multi-row heads only
  std::uint32_t total = 0;
  std::int64_t vpos = 0;
  std::int64_t hpos = 0;
  std::vector<std::vector<std::uint8_t>> rows;
};

// PackBits decoding of `in` until `want` bytes are out; false on a code that
// runs past the input or the wanted size. `used` gets the input bytes taken.
bool UnpackBits(const std::uint8_t* in, std::size_t n, std::size_t want, std::vector<std::uint8_t>& out,
                std::size_t& used);

class CommandDecoder {
 public:
  int nozzle_pitch = 1;
  int repeat = 1;
  int hpos_dots = 1;  // dots per horizontal-position unit
  // Reads image heads by the older generation's table: a 9-byte head has
  // mode 0 or 1, a 14-byte head mode 4 or 5 with head byte 0, bits per dot
  // are 1 or 2, and the total of a raw 14-byte head is its lines' bytes.
  bool older_heads = false;
  // When set, each decoded image is handed to it and dropped: `commands`,
  // `images`, `dots`, `head_dots` and `dot_count` stay empty, so a page's
  // stream is read in the memory of one image rather than of every dot.
  std::function<void(const DecodedImage&)> on_image;

  // Parses a stream (may be fed in pieces as long as a piece holds whole
  // commands with their data). False with `error` set on a malformed stream.
  bool Feed(const std::vector<std::uint8_t>& bytes);
  // Bytes of the last Feed taken as whole commands (all of them unless it
  // failed; nothing of the command it failed on is kept): a stream that
  // arrives cut anywhere can be fed again from there once more has come.
  // `taken` counts them over every Feed, so error texts give offsets in the
  // whole stream.
  std::size_t fed = 0, taken = 0;

  std::vector<DecodedCommand> commands;
  std::vector<DecodedImage> images;
  std::int64_t vpos = 0;
  std::int64_t hpos = 0;
  // colour -> {raster, dot, value}
  std::map<int, std::set<std::tuple<std::int64_t, std::int64_t, int>>> dots;
  // {head of multi-row images (-1 otherwise), colour} -> {raster, dot, value}
  std::map<std::pair<int, int>, std::set<std::tuple<std::int64_t, std::int64_t, int>>> head_dots;
  std::size_t dot_count = 0;  // every printed dot, so a dot printed twice shows
  std::string error;

  // Calls f(raster, dot, value) for every non-zero dot of `img` where this
  // decoder's pitch, repeat and position unit place it.
  template <typename F>
  void ForEachDot(const DecodedImage& img, F&& f) const {
    const int bits = img.bits == 3 ? 2 : img.bits;
    const int perByte = 8 / bits;
    for (std::size_t line = 0; line < img.rows.size(); ++line) {
      const std::int64_t raster = img.vpos + static_cast<std::int64_t>(line) * nozzle_pitch;
      const auto& row = img.rows[line];
      for (std::size_t b = 0; b < row.size(); ++b)
        // Straight from one non-zero dot to the next: most bytes of a page
        // hold few dots.
        for (unsigned left = row[b]; left != 0;) {
          const int k = std::countl_zero(static_cast<std::uint8_t>(left)) / bits;
          if (k >= perByte) break;  // bits below the last dot of the byte
          const int shift = 8 - bits * (k + 1);
          const int v = static_cast<int>(left >> shift) & ((1 << bits) - 1);
          left &= ~(((1u << bits) - 1) << shift);
          if (v != 0) f(raster, img.hpos * hpos_dots + (static_cast<std::int64_t>(b) * perByte + k) * repeat, v);
        }
    }
  }

 private:
  bool Parse(const std::uint8_t* p, std::size_t n);
  bool Image(const std::uint8_t* p, std::size_t n, std::size_t& at);
  void Print(const DecodedImage& img);

  // The rows an image handed to on_image is read into, kept for the next.
  DecodedImage scratch_;
  std::vector<std::uint8_t> scratch_all_;
};

// DTF records as the encoder sends them: {u32 kind, pointer, u32 0}.
struct DtfEvent {
  std::uint32_t kind;
  std::int32_t move = 0;               // 0x10
  std::uint16_t head_index = 0;        // 0x11
  std::uint16_t sub_index = 0;
  std::int32_t hpos = 0;
  std::uint32_t small = 0, medium = 0, large = 0;
  std::uint8_t nozzle_area = 0, colour = 0;
  std::uint8_t last_pass = 0;          // 0x12
};
// Reads one 24-byte record (the pointed-to data must still be alive).
bool ReadDtfRecord(const std::uint8_t* rec, std::size_t n, DtfEvent& ev);

}  // namespace zr::testkit::mw
