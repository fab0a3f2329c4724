// Readers of the two print-file bodies, written from the record layouts
// alone (no code shared with the writers). Both give back a page as halftone
// planes: one plane per ink of the line, every line `line_bytes` bytes with
// the first pixel in the most significant bits, as the halftone stage hands
// them to the writers.
//
// DTF body: per raster line and ink a line record (0x101, 4, file code), then
// optionally bit records: one-bit (0x201, W, W words) or two-bit high and
// low (0x401 / 0x402, W, W words); all fields little-endian 32-bit words;
// pixel p is bit p % 32 of word p / 32.
//
// UV body: per raster line and output ink one record of a fixed length.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zr::testkit {

struct FilePage {
  std::vector<int32_t> codes;                           // the file code (DTF) of each plane, line 0's order
  std::vector<std::vector<std::vector<uint8_t>>> planes;  // [ink][line] -> line bytes
  // Lines whose records carried bit data, per ink (DTF only).
  std::vector<std::vector<bool>> has_data;
};

// Reads `lines` raster lines of `inks` inks from the start of data. Every
// line must carry the same codes in the same order. `consumed` gets the
// bytes read; false with `error` set for a malformed body (a record of the
// wrong kind, a word count that does not fit the line, set bits past the
// line's pixels, an all-zero or repeated bit record, a body cut short).
// After the last line's last line record, a word that starts no bit record
// ends the body (a trailer may follow).
bool ReadDtfPage(const uint8_t* data, size_t size, int lines, int inks, int bits, size_t line_bytes,
                 FilePage& page, size_t& consumed, std::string& error);

// Finds the DTF body in a stream that holds other bytes around it (a
// command resource's header and trailer): the first place where a line
// record starts and the whole page reads. `offset` gets that place,
// `consumed` the body's size; false with the error met at the first
// line record when no place reads (or "no line record" when there is none).
bool FindDtfPage(const uint8_t* data, size_t size, int lines, int inks, int bits, size_t line_bytes,
                 FilePage& page, size_t& offset, size_t& consumed, std::string& error);

// Reads `lines` x `inks` records of `record_bytes` bytes; the planes hold the
// records' first `line_bytes` bytes, and the padding past them must be zero.
// `consumed` gets the bytes read; false with `error` set.
bool ReadUvPage(const uint8_t* data, size_t size, int lines, int inks, size_t record_bytes, size_t line_bytes,
                FilePage& page, size_t& consumed, std::string& error);

}  // namespace zr::testkit
