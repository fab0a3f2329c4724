// Hand-written ICC profile bytes for the reader's suites: a 128-byte header,
// the tag table and the tags, big-endian as the format stores them.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// Assembles a small ICC profile in memory from fields a test sets. Build sizes the whole buffer
// first, then fills in header, tag table and tag data in the order of `tags`, with Put32 for the
// 32-bit numbers. Signatures are copied as four bytes, so each string needs four characters,
// padding spaces included.
struct IccBytes {
  std::string device_class = "prtr";
  std::string colour_space = "CMYK";
  std::string pcs = "Lab ";
  uint8_t version[2] = {0x02, 0x10};
  std::vector<std::pair<std::string, std::vector<uint8_t>>> tags;

  static void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  std::vector<uint8_t> Build() const {
    // Tag data starts after the 4-byte count at 128 and 12 bytes per tag: two tags give 156.
    const size_t table = 132 + 12 * tags.size();
    size_t size = table;
    for (const auto& t : tags) size += (t.second.size() + 3) / 4 * 4;
    std::vector<uint8_t> b(size, 0);
    Put32(b, 0, static_cast<uint32_t>(size));
    std::memcpy(&b[4], "zrcm", 4);
    b[8] = version[0];
    b[9] = version[1];
    std::memcpy(&b[12], device_class.data(), 4);
    std::memcpy(&b[16], colour_space.data(), 4);
    std::memcpy(&b[20], pcs.data(), 4);
    b[24] = 0x07;
    b[25] = 0xE5;  // year 2021
    std::memcpy(&b[36], "acsp", 4);
    b[44] = 0x05;  // flag bits 0 and 2
    b[47] = 0x09;
    b[69] = 0x01;  // illuminant X integer 1
    Put32(b, 128, static_cast<uint32_t>(tags.size()));
    size_t at = table;
    for (size_t i = 0; i < tags.size(); ++i) {
      std::memcpy(&b[132 + 12 * i], tags[i].first.data(), 4);
      Put32(b, 136 + 12 * i, static_cast<uint32_t>(at));
      // The unpadded length goes here: 10 bytes of data are listed as 10 but occupy 12.
      Put32(b, 140 + 12 * i, static_cast<uint32_t>(tags[i].second.size()));
      std::memcpy(&b[at], tags[i].second.data(), tags[i].second.size());
      // Must round as the size sum does, or later tags would overrun the buffer.
      at += (tags[i].second.size() + 3) / 4 * 4;
    }
    return b;
  }
};
