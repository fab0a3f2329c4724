// Little-endian bytes as the model resources lay them out, for the test
// kit's writers of both generations' model resources.
#pragma once
#include <cstdint>
#include <vector>

namespace zr::testkit {

struct LeBytes {
  std::vector<std::uint8_t> b;
  void u8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v & 0xFF)); }
  void u16(unsigned v) {
    u8(v);
    u8(v >> 8);
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void i16(int v) { u16(static_cast<unsigned>(v) & 0xFFFF); }
  void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
  void raw(const std::vector<std::uint8_t>& x) { b.insert(b.end(), x.begin(), x.end()); }
  void u16s(const std::vector<std::uint16_t>& v) {
    for (auto x : v) u16(x);
  }
  void u32s(const std::vector<std::uint32_t>& v) {
    for (auto x : v) u32(x);
  }
};

}  // namespace zr::testkit
