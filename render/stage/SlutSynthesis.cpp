#include "render/stage/SlutSynthesis.h"

#include <zlib.h>

#include <cstring>

#include "render/api/ZRHR_Types.h"

namespace zr::stage {
namespace {

constexpr uint32_t kLut3 = 0x1010, kLut4 = 0x1030, kSecondLut = 0x103A;
constexpr uint32_t kDitherNumber = 0x40000, kDitherMatrix = 0x40010;
constexpr int kSectionMax = 255;
// Where a LUT section keeps the CRC-32 of its block, from the section start.
constexpr uint32_t kHashAt = 20;

uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// What the synthesis needs of one block, found by a walk that stays inside it.
struct Layout {
  uint32_t first_id = 0, first_size = 0;  // first section, header included
  int64_t number_at = -1;                 // data of the dither-number section
  int64_t matrix_at = -1;                 // first dither-matrix section
  uint32_t matrix_size = 0;               // header included
};

bool Walk(const SlutSource& b, Layout* l) {
  if (b.data == nullptr) return false;
  uint64_t at = 0;
  for (int n = 0;; ++n) {
    if (at + 8 > b.size) return false;  // no closing header
    const uint32_t id = Get32(b.data + at), len = Get32(b.data + at + 4);
    if (id == 0) return true;
    if (at + 8 + len > b.size) return false;  // crosses the block's end
    if (n == 0) {
      l->first_id = id;
      l->first_size = len + 8;
    }
    if (id == kDitherNumber && l->matrix_at < 0) l->number_at = static_cast<int64_t>(at) + 8;
    if (id == kDitherMatrix && l->matrix_at < 0) {
      if (n >= kSectionMax) return false;
      l->matrix_at = static_cast<int64_t>(at);
      l->matrix_size = len + 8;
    }
    at += 8 + uint64_t{len};
  }
}

bool IsLut(uint32_t id) { return id == kLut3 || id == kLut4 || id == kSecondLut; }

}  // namespace

int SynthesizeSlutBlock(const std::vector<SlutSource>& blocks, const SlutOptions& o, std::vector<uint8_t>* out) {
  const int S = o.layers;
  if (out == nullptr || S < 1 || static_cast<int>(blocks.size()) <= S) return ZRHR_ERR_PARAM;
  std::vector<Layout> l(blocks.size());
  for (int k = 0; k <= S; ++k)
    if (!Walk(blocks[static_cast<size_t>(k)], &l[static_cast<size_t>(k)]) || l[static_cast<size_t>(k)].matrix_at < 0)
      return ZRHR_ERR_PARAM;
  const Layout& base = l[static_cast<size_t>(S)];
  const SlutSource& b = blocks[static_cast<size_t>(S)];
  const uint64_t P = static_cast<uint64_t>(base.matrix_at);
  const uint64_t T = b.size - P - base.matrix_size;
  if (P < 1 || T < 1 || base.number_at < 0 || static_cast<uint64_t>(base.number_at) + 5 > P) return ZRHR_ERR_PARAM;
  // The second LUT goes only in front of a 4-dimensional base LUT: any other
  // base would leave reserved bytes that read as a closing header.
  uint64_t X = 0;
  const uint8_t* second = nullptr;
  if (o.insert_second_lut && base.first_id == kLut4) {
    if (static_cast<int>(blocks.size()) <= S + 1) return ZRHR_ERR_PARAM;
    Layout s{};
    if (!Walk(blocks[static_cast<size_t>(S) + 1], &s) || s.first_size == 0) return ZRHR_ERR_PARAM;
    X = s.first_size;
    second = blocks[static_cast<size_t>(S) + 1].data;
  }
  uint64_t length = X + P + T;
  for (int k = 0; k < S; ++k) length += l[static_cast<size_t>(k)].matrix_size;
  if (length > 0x7FFFFFFFu) return ZRHR_ERR_PARAM;
  std::vector<uint8_t> r;
  try {
    r.resize(length);
  } catch (...) {
    return ZRHR_ERR_MEMORY;
  }
  std::memcpy(r.data() + X, b.data, P);
  if (base.first_id == kLut4) {
    if (o.conversion_is_second_lut) {
      Put32(r.data() + X, kSecondLut);
    } else if (X > 0) {
      std::memcpy(r.data(), b.data, base.first_size);
      std::memcpy(r.data() + base.first_size, second, X);
      Put32(r.data() + base.first_size, kSecondLut);
    }
  }
  r[X + static_cast<uint64_t>(base.number_at) + 4] = static_cast<uint8_t>(S);
  uint64_t at = X + P;
  for (int k = 0; k < S; ++k) {
    const Layout& m = l[static_cast<size_t>(k)];
    std::memcpy(r.data() + at, blocks[static_cast<size_t>(k)].data + m.matrix_at, m.matrix_size);
    Put32(r.data() + at, kDitherMatrix + static_cast<uint32_t>(k));
    at += m.matrix_size;
  }
  std::memcpy(r.data() + at, b.data + P + base.matrix_size, T);
  // The LUT section's CRC-32 covers the whole block, its own field as zeros.
  if (IsLut(Get32(r.data())) && Get32(r.data() + 4) + 8 >= kHashAt + 4) {
    Put32(r.data() + kHashAt, 0);
    Put32(r.data() + kHashAt, static_cast<uint32_t>(crc32(0L, r.data(), static_cast<uInt>(r.size()))));
  }
  out->swap(r);
  return ZRHR_OK;
}

}  // namespace zr::stage
