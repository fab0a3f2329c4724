/*
 * Turns print-file bytes back into halftone planes, indexed by ink and then line, and rejects
 * bodies that break the record layout. ReadDtfPage walks tagged records through a Cursor,
 * FindDtfPage tries it at each offset that looks like a line record, and ReadUvPage cuts records
 * of fixed length. Each reader clears the page and the consumed count first and sets the count
 * only on success. After a failed ReadDtfPage or ReadUvPage the page may hold the lines read so
 * far, and on success error is left untouched.
 */
#include "testkit/printfile/PrintFileReaders.h"

namespace zr::testkit {

namespace {

// Keeps at_ <= size_, so the subtraction in Word cannot wrap around.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Word(uint32_t& v) {
    if (size_ - at_ < 4) return false;
    v = 0;
    // Starts from the highest byte, so 01 02 00 00 gives 0x201 on a host of either byte order.
    for (int i = 3; i >= 0; --i) v = (v << 8) | data_[at_ + static_cast<size_t>(i)];
    at_ += 4;
    return true;
  }
  bool Peek(uint32_t& v) const {
    // Reads through a copy, which leaves the real position where it was.
    Cursor c = *this;
    return c.Word(v);
  }
  size_t at() const { return at_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Bit `pixel` of a record's words.
bool WordBit(const std::vector<uint32_t>& words, size_t pixel) { return (words[pixel / 32] >> (pixel % 32)) & 1u; }

bool AnySet(const std::vector<uint32_t>& words) {
  for (uint32_t v : words)
    if (v != 0) return true;
  return false;
}

bool ReadWords(Cursor& c, uint32_t count, std::vector<uint32_t>& words) {
  // Allocates before reading, so the caller has to check count first; ReadDtfPage accepts only the
  // word count that fits the line.
  words.assign(count, 0);
  for (uint32_t i = 0; i < count; ++i)
    if (!c.Word(words[i])) return false;
  return true;
}

}  // namespace

bool ReadDtfPage(const uint8_t* data, size_t size, int lines, int inks, int bits, size_t line_bytes,
                 FilePage& page, size_t& consumed, std::string& error) {
  consumed = 0;
  page = FilePage{};
  if (lines < 0 || inks < 1 || (data == nullptr && size != 0)) {
    error = "bad arguments";
    return false;
  }
  const bool one_bit = bits == 1;
  // A byte holds eight one-bit or four two-bit pixels; any value of bits other than 1 is taken as
  // two-bit. Five bytes give 40 pixels and two words, or 20 pixels and one word.
  const size_t pixels = one_bit ? line_bytes * 8 : line_bytes * 4;
  const uint32_t want_words = static_cast<uint32_t>((pixels + 31) / 32);
  page.planes.assign(static_cast<size_t>(inks), std::vector<std::vector<uint8_t>>(static_cast<size_t>(lines)));
  page.has_data.assign(static_cast<size_t>(inks), std::vector<bool>(static_cast<size_t>(lines), false));
  Cursor c(data, size);
  std::vector<uint32_t> high, low;
  auto fail = [&](const std::string& what, int line, int ink) {
    error = what + " at line " + std::to_string(line) + " ink " + std::to_string(ink) + " (offset " +
            std::to_string(c.at()) + ")";
    return false;
  };
  for (int y = 0; y < lines; ++y) {
    for (int k = 0; k < inks; ++k) {
      uint32_t kind = 0, four = 0, code = 0;
      if (!c.Word(kind) || !c.Word(four) || !c.Word(code)) return fail("body cut short", y, k);
      if (kind != 0x101 || four != 4) return fail("not a line record", y, k);
      if (y == 0)
        page.codes.push_back(static_cast<int32_t>(code));
      else if (page.codes[static_cast<size_t>(k)] != static_cast<int32_t>(code))
        return fail("code differs from line 0", y, k);
      std::vector<uint8_t>& out = page.planes[static_cast<size_t>(k)][static_cast<size_t>(y)];
      // A line record without bit records is valid and leaves the line all zero.
      out.assign(line_bytes, 0);
      // Bit records that belong to this line record.
      high.clear();
      low.clear();
      bool have_high = false, have_low = false;
      // After the page's last line record, a word that starts no bit record
      // ends the body: what follows is the file's trailer.
      const bool last = y == lines - 1 && k == inks - 1;
      // Peeks before reading, so the start of the next line record stays in place for the next
      // turn of the loop over the inks.
      for (;;) {
        uint32_t next = 0;
        if (!c.Peek(next)) break;
        if (next == 0x101) break;
        if (last && next != 0x201 && next != 0x401 && next != 0x402) break;
        uint32_t w = 0;
        c.Word(next);
        if (!c.Word(w)) return fail("bit record cut short", y, k);
        // Comes before the check of the kind, so a foreign word is mostly reported through its
        // word count.
        if (w != want_words) return fail("word count " + std::to_string(w), y, k);
        // The flags refuse a repeated record. In two-bit data a high record must come before the
        // low one, but either may stand alone.
        if (one_bit && next == 0x201 && !have_high) {
          if (!ReadWords(c, w, high)) return fail("bit data cut short", y, k);
          have_high = true;
        } else if (!one_bit && next == 0x401 && !have_high && !have_low) {
          if (!ReadWords(c, w, high)) return fail("bit data cut short", y, k);
          have_high = true;
        } else if (!one_bit && next == 0x402 && !have_low) {
          if (!ReadWords(c, w, low)) return fail("bit data cut short", y, k);
          have_low = true;
        } else {
          return fail("unexpected record " + std::to_string(next), y, k);
        }
      }
      page.has_data[static_cast<size_t>(k)][static_cast<size_t>(y)] = have_high || have_low;
      // Covers the filler bits of the last word too: with 40 pixels in two words, bits 40 to 63
      // must be zero.
      const size_t total = size_t{want_words} * 32;
      for (size_t p = 0; p < total; ++p) {
        const bool h = have_high && WordBit(high, p);
        const bool l = have_low && WordBit(low, p);
        if (!h && !l) continue;
        if (p >= pixels) return fail("set bit past the line", y, k);
        if (one_bit) {
          // Words count pixels from the lowest bit, planes from the highest: pixel 10 becomes 0x20
          // in byte 1.
          out[p / 8] = static_cast<uint8_t>(out[p / 8] | (0x80 >> (p % 8)));
        } else {
          const int value = (h ? 2 : 0) | (l ? 1 : 0);
          // Pixel 5 with both bits set has the value 3, shifted by 4, giving 0x30 in byte 1.
          out[p / 4] = static_cast<uint8_t>(out[p / 4] | (value << (6 - 2 * (p % 4))));
        }
      }
      // A record of nothing but zero words is not written.
      if ((have_high && !AnySet(high)) || (have_low && !AnySet(low))) return fail("all-zero bit record", y, k);
    }
  }
  consumed = c.at();
  return true;
}

bool FindDtfPage(const uint8_t* data, size_t size, int lines, int inks, int bits, size_t line_bytes,
                 FilePage& page, size_t& offset, size_t& consumed, std::string& error) {
  offset = consumed = 0;
  std::string first;
  // The test for eight bytes keeps size - 8 from wrapping. The search moves byte by byte, since
  // the bytes before the body can have any length.
  for (size_t at = 0; size >= 8 && at <= size - 8; ++at) {
    Cursor c(data + at, size - at);
    uint32_t kind = 0, four = 0;
    if (!c.Word(kind) || !c.Word(four) || kind != 0x101 || four != 4) continue;
    std::string why;
    if (ReadDtfPage(data + at, size - at, lines, inks, bits, line_bytes, page, consumed, why)) {
      offset = at;
      return true;
    }
    // Keeps the error of the earliest candidate. The offset inside why counts from that candidate,
    // so its own position is added.
    if (first.empty()) first = why + " (body from offset " + std::to_string(at) + ")";
  }
  page = FilePage{};
  consumed = 0;
  error = first.empty() ? "no line record" : first;
  return false;
}

bool ReadUvPage(const uint8_t* data, size_t size, int lines, int inks, size_t record_bytes, size_t line_bytes,
                FilePage& page, size_t& consumed, std::string& error) {
  consumed = 0;
  page = FilePage{};
  if (lines < 0 || inks < 1 || record_bytes < line_bytes || (data == nullptr && size != 0)) {
    error = "bad arguments";
    return false;
  }
  const size_t need = static_cast<size_t>(lines) * static_cast<size_t>(inks) * record_bytes;
  // Bytes beyond the page are accepted and not counted in consumed.
  if (size < need) {
    error = "body of " + std::to_string(size) + " bytes, page needs " + std::to_string(need);
    return false;
  }
  page.planes.assign(static_cast<size_t>(inks), std::vector<std::vector<uint8_t>>(static_cast<size_t>(lines)));
  size_t at = 0;
  for (int y = 0; y < lines; ++y)
    for (int k = 0; k < inks; ++k) {
      const uint8_t* r = data + at;
      page.planes[static_cast<size_t>(k)][static_cast<size_t>(y)].assign(r, r + line_bytes);
      // With records of 16 bytes and lines of 13, bytes 13 to 15 must be zero.
      for (size_t i = line_bytes; i < record_bytes; ++i)
        if (r[i] != 0) {
          error = "padding byte set at line " + std::to_string(y) + " ink " + std::to_string(k);
          return false;
        }
      at += record_bytes;
    }
  consumed = need;
  return true;
}

}  // namespace zr::testkit
