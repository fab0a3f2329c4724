#include "tools/zrhr-render/StreamCheck.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <system_error>

#include <sys/mman.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zr::host {
namespace {

// 3 bits a dot are read as 2, as the decoder reads them.
int DotBits(int bits) { return bits == 3 ? 2 : bits; }

// The stripe of kBlockRows rasters that `raster` is in, rounded down.
std::int64_t Stripe(std::int64_t raster) {
  constexpr std::int64_t rows = ColourGrid::kBlockRows;
  return raster >= 0 ? raster / rows : -((-(raster + 1)) / rows) - 1;
}

}  // namespace

const DotTable& DotTableFor(int bits) {
  static const std::array<DotTable, 9> tables = [] {
    std::array<DotTable, 9> t{};
    for (int bits = 1; bits <= 8; ++bits) {
      const int per = 8 / bits;
      for (unsigned b = 0; b < 256; ++b) {
        std::uint8_t v[8] = {}, m[8] = {};
        int c = 0;
        for (int k = 0; k < per; ++k) {
          v[k] = static_cast<std::uint8_t>((b >> (8 - bits * (k + 1))) & ((1u << bits) - 1));
          m[k] = v[k] != 0 ? 0xFF : 0;
          c += v[k] != 0;
        }
        std::memcpy(&t[static_cast<std::size_t>(bits)].value[b], v, 8);
        std::memcpy(&t[static_cast<std::size_t>(bits)].nonzero[b], m, 8);
        t[static_cast<std::size_t>(bits)].count[b] = static_cast<std::uint8_t>(c);
      }
    }
    return t;
  }();
  return tables[static_cast<std::size_t>(bits)];
}

// Large pages of memory, where the system has them.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

namespace {

// Cell x of a packed row: two bits, the first cell of a byte highest.
int CellAt(const std::uint8_t* row, std::size_t x) { return (row[x >> 2] >> (6 - 2 * (x & 3))) & 3; }
void SetCell(std::uint8_t* row, std::size_t x, int v) {
  row[x >> 2] = static_cast<std::uint8_t>(row[x >> 2] | (v << (6 - 2 * (x & 3))));
}

// A packed row's first `width` cells, a byte each.
void Unpack(const std::uint8_t* row, std::size_t width, std::uint8_t* out) {
  for (std::size_t x = 0; x < width; ++x) out[x] = static_cast<std::uint8_t>(CellAt(row, x));
}

// Cell x of a one-bit row: the first cell of a byte in its high bit.
bool BitAt(const std::uint8_t* row, std::size_t x) { return ((row[x >> 3] >> (7 - (x & 7))) & 1u) != 0; }
void SetBit(std::uint8_t* row, std::size_t x) {
  row[x >> 3] = static_cast<std::uint8_t>(row[x >> 3] | (0x80u >> (x & 7)));
}
void UnpackOnes(const std::uint8_t* row, std::size_t width, std::uint8_t* out) {
  for (std::size_t x = 0; x < width; ++x) out[x] = BitAt(row, x) ? 1 : 0;
}

// A word's bytes in memory, the first byte highest (the order of the cells).
template <typename W>
W Big(W w) {
  if constexpr (sizeof(W) == 8)
    return __builtin_bswap64(w);
  else if constexpr (sizeof(W) == 4)
    return __builtin_bswap32(w);
  else
    return __builtin_bswap16(w);
}
template <typename W>
W LoadBig(const std::uint8_t* p) {
  W w;
  std::memcpy(&w, p, sizeof w);
  return Big(w);
}
template <typename W>
void StoreBig(std::uint8_t* p, W w) {
  w = Big(w);
  std::memcpy(p, &w, sizeof w);
}
std::uint32_t Load32(const std::uint8_t* p) { return LoadBig<std::uint32_t>(p); }
void Store32(std::uint8_t* p, std::uint32_t w) { StoreBig(p, w); }
std::uint64_t Load64(const std::uint8_t* p) { return LoadBig<std::uint64_t>(p); }
void Store64(std::uint8_t* p, std::uint64_t w) { StoreBig(p, w); }

std::uint16_t Load16(const std::uint8_t* p) { return LoadBig<std::uint16_t>(p); }
void Store16(std::uint8_t* p, std::uint16_t w) { StoreBig(p, w); }

// Set bits of a word, without the library call a processor-neutral build
// makes of the builtin.
std::size_t Ones(std::uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555u;
  v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::size_t>((v * 0x0101010101010101u) >> 56);
}

// One-bit dots as two-bit cells: bit k of a byte becomes cell k's value 1.
const std::array<std::uint16_t, 256>& OneBitCells() {
  static const std::array<std::uint16_t, 256> t = [] {
    std::array<std::uint16_t, 256> c{};
    for (unsigned b = 0; b < 256; ++b)
      for (int k = 0; k < 8; ++k)
        if ((b >> (7 - k)) & 1u) c[b] = static_cast<std::uint16_t>(c[b] | (1u << (14 - 2 * k)));
    return c;
  }();
  return t;
}

// The bytes of a one-bit row as two-bit cells of value 1, its cells spread
// over twice the bytes (as OneBitCells does a byte).
void SpreadOnes(const std::uint8_t* row, std::size_t bytes, std::uint8_t* out) {
  const auto& ones = OneBitCells();
  for (std::size_t b = 0; b < bytes; ++b) Store16(out + 2 * b, ones[row[b]]);
}

// Whether the one-bit row `row` (`width` cells) holds the values packed two
// bits a cell in `packed` ((width + 3) / 4 bytes, none read past them): each
// of the row's bytes spread to two bits a cell must be packed's next two.
bool OnesHold(const std::uint8_t* row, std::size_t width, const std::uint8_t* packed) {
  const std::size_t bytes = (width + 3) / 4;
  std::size_t j = 0;
#if defined(__SSE2__)
  // Eight bytes of the row at once: each in a 16-bit lane twice, the high
  // nibble into the lane's first byte and the low into its second, and
  // each nibble's four bits spread to the low bits of four cells.
  const __m128i lo_nibble = _mm_set1_epi16(0x000F), hi_nibble = _mm_set1_epi16(0x0F00);
  const __m128i pairs = _mm_set1_epi8(0x33), singles = _mm_set1_epi8(0x55);
  for (; j + 16 <= bytes; j += 16) {
    const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + j / 2));
    const __m128i twice = _mm_unpacklo_epi8(r, r);
    __m128i c = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(twice, 4), lo_nibble), _mm_and_si128(twice, hi_nibble));
    c = _mm_and_si128(_mm_or_si128(c, _mm_slli_epi16(c, 2)), pairs);
    c = _mm_and_si128(_mm_or_si128(c, _mm_slli_epi16(c, 1)), singles);
    const __m128i want = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + j));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(c, want)) != 0xFFFF) return false;
  }
#endif
  const auto& ones = OneBitCells();
  for (; j < bytes; ++j) {
    const std::uint16_t cells = ones[row[j / 2]];
    if (static_cast<std::uint8_t>(j % 2 == 0 ? cells >> 8 : cells) != packed[j]) return false;
  }
  return true;
}

// One-bit dots into a one-bit row (see ColourGrid::FillOne): `n` bytes of
// them or'd in from cell x on; the cells that were empty. Where the
// processor counts a word's set bits itself, it does so here.
template <bool Counts>
inline __attribute__((always_inline)) std::size_t OrOnesBody(std::uint8_t* row, std::size_t x, const std::uint8_t* p,
                                                             std::size_t n) {
  const auto ones = [](std::uint64_t v) {
    if constexpr (Counts)
      return static_cast<std::size_t>(__builtin_popcountll(v));
    else
      return Ones(v);
  };
  // The cells' offset below a row byte's top bit; the shifts by one and
  // then the rest give 0, not an undefined shift, at an offset of 0.
  const int down = static_cast<int>(x & 7);
  std::size_t cells = 0, b = 0;
  std::uint8_t* at = row + (x >> 3);
  for (; b + 8 <= n; b += 8, at += 8) {
    const std::uint64_t dots = Load64(p + b);
    if (dots == 0) continue;
    const std::uint64_t old0 = Load64(at), old1 = Load64(at + 8);
    const std::uint64_t under = old0 << down | (old1 >> 1) >> (63 - down);
    cells += ones(dots & ~under);
    Store64(at, old0 | dots >> down);
    Store64(at + 8, old1 | (dots << 1) << (63 - down));
  }
  for (; b < n; ++b, ++at) {
    if (p[b] == 0) continue;
    const std::uint16_t old = Load16(at);
    const auto dots = static_cast<std::uint16_t>(p[b] << (8 - down));
    cells += ones(static_cast<std::uint16_t>(dots & ~old));
    Store16(at, static_cast<std::uint16_t>(old | dots));
  }
  return cells;
}

std::size_t OrOnesPlain(std::uint8_t* row, std::size_t x, const std::uint8_t* p, std::size_t n) {
  return OrOnesBody<false>(row, x, p, n);
}

using OrOnesFn = std::size_t (*)(std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t);

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("popcnt"))) std::size_t OrOnesCounted(std::uint8_t* row, std::size_t x, const std::uint8_t* p,
                                                            std::size_t n) {
  return OrOnesBody<true>(row, x, p, n);
}
OrOnesFn ChooseOrOnes() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") ? &OrOnesCounted : &OrOnesPlain;
}
#else
OrOnesFn ChooseOrOnes() { return &OrOnesPlain; }
#endif

std::size_t OrOnes(std::uint8_t* row, std::size_t x, const std::uint8_t* p, std::size_t n) {
  static const OrOnesFn fn = ChooseOrOnes();
  return fn(row, x, p, n);
}

}  // namespace

void ColourGrid::Unmap::operator()(std::uint8_t* p) const { ::munmap(p, size); }

ColourGrid::ColourGrid(int width, int height, int bits)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      one_(bits == 1),
      made_(static_cast<std::size_t>(height_), kNone),
      blocks_(static_cast<std::size_t>(height_)) {
  if (width_ == 0 || height_ == 0) return;
  // A 16-byte window read or written from a row's last whole group of
  // cells reaches eight bytes past its last cell's byte.
  stride_ = (static_cast<std::size_t>(width_) + (one_ ? 7 : 3)) / (one_ ? 8 : 4) + 8;
  const std::size_t bytes = stride_ * static_cast<std::size_t>(height_);
  // Mapped a large page over, so that the cells can start on a boundary of one.
  const std::size_t size = bytes + kLargePage;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  map_ = std::unique_ptr<std::uint8_t, Unmap>(static_cast<std::uint8_t*>(p), Unmap{size});
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  cells_ = static_cast<std::uint8_t*>(p) + ((kLargePage - at % kLargePage) % kLargePage);
  // Only advice: without large pages the grid works the same.
  ::madvise(cells_, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
}

std::uint8_t* ColourGrid::MakeRow(std::size_t y) {
  made_[y] = one_ ? kOne : kPacked;
  // The mapping comes zeroed; the row is written before it is ever read,
  // as reading an untouched page maps the shared zero page and the first
  // write to it then costs every processor a flush.
  std::uint8_t* row = MappedAt(y);
  std::memset(row, 0, stride_);
  return row;
}

std::uint8_t* ColourGrid::PackedRow(std::size_t y) {
  if (made_[y] == kPacked) return PackedAt(y);
  if (!one_) return MakeRow(y);
  // With room for a window's reach past the last cell, as in the mapping.
  const std::size_t bytes = (static_cast<std::size_t>(width_) + 3) / 4 + 8;
  auto row = std::make_unique<std::uint8_t[]>(bytes);  // zeroed
  if (made_[y] == kOne) SpreadOnes(MappedAt(y), (static_cast<std::size_t>(width_) + 7) / 8, row.get());
  made_[y] = kPacked;
  blocks_[y] = std::move(row);
  return blocks_[y].get();
}

std::uint8_t* ColourGrid::Widen(std::size_t y) {
  if (made_[y] == kWide) return blocks_[y].get();
  auto row = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(width_));  // zeroed
  if (made_[y] == kPacked) Unpack(PackedAt(y), static_cast<std::size_t>(width_), row.get());
  if (made_[y] == kOne) UnpackOnes(MappedAt(y), static_cast<std::size_t>(width_), row.get());
  made_[y] = kWide;
  blocks_[y] = std::move(row);
  return blocks_[y].get();
}

bool ColourGrid::Values(int y, std::uint8_t* out) const {
  const auto i = static_cast<std::size_t>(y);
  const auto w = static_cast<std::size_t>(width_);
  switch (made_[i]) {
    case kNone: return false;
    case kOne: UnpackOnes(MappedAt(i), w, out); return true;
    case kWide: std::memcpy(out, blocks_[i].get(), w); return true;
    default: Unpack(PackedAt(i), w, out); return true;
  }
}

bool ColourGrid::Holds(int y, const std::uint8_t* values, const std::uint8_t* packed) const {
  const auto i = static_cast<std::size_t>(y);
  const auto w = static_cast<std::size_t>(width_);
  switch (made_[i]) {
    case kNone: return std::all_of(values, values + w, [](std::uint8_t v) { return v == 0; });
    case kOne: return packed != nullptr && OnesHold(MappedAt(i), w, packed);
    case kWide: return std::memcmp(blocks_[i].get(), values, w) == 0;
    default: return packed != nullptr && std::memcmp(PackedAt(i), packed, (w + 3) / 4) == 0;
  }
}

bool ColourGrid::PackValues(const std::uint8_t* values, int width, std::uint8_t* out) {
  const auto w = static_cast<std::size_t>(std::max(width, 0));
  std::memset(out, 0, (w + 3) / 4);
  for (std::size_t x = 0; x < w; ++x) {
    if (values[x] > 3) return false;
    SetCell(out, x, values[x]);
  }
  return true;
}

void ColourGrid::Add(std::int64_t raster, std::int64_t dot, int v, Tally& t) {
  if (raster >= 0 && raster < height_ && dot >= 0 && dot < width_) {
    const auto y = static_cast<std::size_t>(raster);
    const auto x = static_cast<std::size_t>(dot);
    if (made_[y] == kNone) MakeRow(y);
    if (made_[y] == kOne) {
      std::uint8_t* row = MappedAt(y);
      if (BitAt(row, x)) {
        if (v != 1) t.others.insert({raster, dot, v});
        return;
      }
      // A 0 or a 1 on an empty cell as a two-bit cell takes it; a 2 or a 3
      // makes the row two bits a cell, anything else a byte a cell, below.
      if (v == 0 || v == 1) {
        if (v == 1) SetBit(row, x);
        ++t.cells;
        return;
      }
      if (v <= 3) PackedRow(y);
    }
    if (made_[y] == kPacked) {
      const int cell = CellAt(PackedAt(y), x);
      if (cell == 0 && v <= 3) {
        SetCell(PackedAt(y), x, v);
        ++t.cells;
        return;
      }
      if (cell == v) return;
      if (cell != 0) {
        t.others.insert({raster, dot, v});
        return;
      }
    }
    std::uint8_t& cell = Widen(y)[x];
    if (cell == 0) {
      cell = static_cast<std::uint8_t>(v);
      ++t.cells;
      return;
    }
    if (cell == v) return;
  }
  t.others.insert({raster, dot, v});
}

void ColourGrid::AddSlow(std::int64_t raster, std::int64_t first, std::int64_t step, const std::uint8_t* p,
                         std::size_t b0, std::size_t b1, int bits, Tally& t) {
  const int per = 8 / bits;
  for (std::size_t b = b0; b < b1; ++b)
    for (int k = 0; k < per; ++k) {
      const int v = (p[b] >> (8 - bits * (k + 1))) & ((1 << bits) - 1);
      if (v != 0) Add(raster, first + (static_cast<std::int64_t>(b) * per + k) * step, v, t);
    }
}

// Dots of 1 or 2 bits into a packed row. A row's cells lie at one bit
// offset within their bytes whatever the dot, so the dots of 4 (1 bit) or 8
// (2 bits) input bytes make one 64-bit group of cells that goes into a
// 16-byte window of the row at once where every cell under a dot is still
// empty; else, and for the last bytes, a byte of them at a time, cell by
// cell where a cell under a dot already holds one, as Add would.
template <int Bits>
void ColourGrid::FillPacked(std::size_t y, std::size_t x, const std::uint8_t* p, std::size_t n, Tally& t) {
  const auto& ones = OneBitCells();
  constexpr int per = 8 / Bits, g = 2 * per;  // cells and their bits a byte
  std::uint8_t* row = made_[y] == kPacked ? PackedAt(y) : nullptr;
  // Returns the cells given a value.
  const auto bytewise = [&](std::size_t b, std::size_t end, std::size_t at_x) {
    std::size_t cells = 0;
    for (; b < end; ++b, at_x += per) {
      const std::uint8_t byte = p[b];
      if (byte == 0) continue;
      if (row == nullptr) row = PackedRow(y);
      const std::uint32_t group = Bits == 1 ? ones[byte] : byte;
      // Both bits of every cell holding a dot.
      const std::uint32_t dots = ((group | group >> 1) & 0x55555555u) * 3u;
      const int shift = 32 - g - 2 * static_cast<int>(at_x & 3);
      std::uint8_t* at = row + (at_x >> 2);
      const std::uint32_t old = Load32(at);
      if ((old & (dots << shift)) == 0) {
        Store32(at, old | group << shift);
        cells += Ones(dots) / 2;
        continue;
      }
      for (int k = 0; k < per; ++k) {
        const int v = static_cast<int>(group >> (g - 2 - 2 * k)) & 3;
        if (v == 0) continue;
        const std::size_t c = at_x + static_cast<std::size_t>(k);
        const int cell = CellAt(row, c);
        if (cell == 0) {
          SetCell(row, c, v);
          ++cells;
        } else if (cell != v) {
          t.others.insert({static_cast<std::int64_t>(y), static_cast<std::int64_t>(c), v});
        }
      }
    }
    return cells;
  };
  constexpr std::size_t step = Bits == 1 ? 4 : 8;  // input bytes to 64 bits of cells
  // The group goes in below the window's top byte by the cells' offset.
  const int down = 2 * static_cast<int>(x & 3);
  std::size_t cells = 0, b = 0;
  for (; b + step <= n; b += step, x += step * per) {
    std::uint64_t group, dots;
    std::size_t count;
    if constexpr (Bits == 1) {
      std::uint32_t in;
      std::memcpy(&in, p + b, 4);
      if (in == 0) continue;
      group = std::uint64_t{ones[p[b]]} << 48 | std::uint64_t{ones[p[b + 1]]} << 32 |
              std::uint64_t{ones[p[b + 2]]} << 16 | ones[p[b + 3]];
      dots = group * 3u;
      count = Ones(in);
    } else {
      group = Load64(p + b);
      if (group == 0) continue;
      const std::uint64_t any = (group | group >> 1) & 0x5555555555555555u;
      dots = any * 3u;
      count = Ones(any);
    }
    if (row == nullptr) row = PackedRow(y);
    std::uint8_t* at = row + (x >> 2);
    const unsigned __int128 old = static_cast<unsigned __int128>(Load64(at)) << 64 | Load64(at + 8);
    if ((old & static_cast<unsigned __int128>(dots) << (64 - down)) != 0) {
      cells += bytewise(b, b + step, x);
      continue;
    }
    const unsigned __int128 now = old | static_cast<unsigned __int128>(group) << (64 - down);
    Store64(at, static_cast<std::uint64_t>(now >> 64));
    Store64(at + 8, static_cast<std::uint64_t>(now));
    cells += count;
  }
  cells += bytewise(b, n, x);
  t.cells += cells;
}

// One-bit dots into a one-bit row: 8 input bytes are 64 cells at one bit
// offset in a 16-byte window of the row, or'd in whether or not some cells
// already hold a dot, as a cell holding one already holds the value 1 and a
// dot on it is thus neither a cell given a value nor another dot; only the
// cells that were empty are counted. The last bytes go a byte at a time. A
// row not made yet is made by the first byte with a dot.
void ColourGrid::FillOne(std::size_t y, std::size_t x, const std::uint8_t* p, std::size_t n, Tally& t) {
  if (made_[y] != kOne) {
    std::size_t skip = 0;
    while (skip + 8 <= n && Load64(p + skip) == 0) skip += 8;
    while (skip < n && p[skip] == 0) ++skip;
    if (skip == n) return;
    MakeRow(y);
    p += skip;
    n -= skip;
    x += 8 * skip;
  }
  t.cells += OrOnes(MappedAt(y), x, p, n);
}

// Dots of any width into a row of a byte a cell, a byte of them at a time
// through the table of their values.
template <int PerByte>
void ColourGrid::FillWide(std::size_t y, std::size_t x, const std::uint8_t* p, std::size_t n, int bits, Tally& t) {
  const DotTable& table = DotTableFor(bits);
  std::uint8_t* row = made_[y] == kWide ? blocks_[y].get() : nullptr;
  std::size_t cells = 0;
  for (std::size_t b = 0; b < n; ++b, x += PerByte) {
    const std::uint8_t byte = p[b];
    if (table.count[byte] == 0) continue;
    if (row == nullptr) row = Widen(y);
    std::uint64_t old = 0;
    std::memcpy(&old, row + x, PerByte);
    if ((old & table.nonzero[byte]) == 0) {
      // Only empty cells get a value: the common case, a byte's dots at once.
      old |= table.value[byte];
      std::memcpy(row + x, &old, PerByte);
      cells += table.count[byte];
      continue;
    }
    std::uint8_t v[8];
    std::memcpy(v, &table.value[byte], 8);
    for (int k = 0; k < PerByte; ++k) {
      if (v[k] == 0) continue;
      std::uint8_t& cell = row[x + static_cast<std::size_t>(k)];
      if (cell == 0) {
        cell = v[k];
        ++cells;
      } else if (cell != v[k]) {
        t.others.insert({static_cast<std::int64_t>(y), static_cast<std::int64_t>(x) + k, v[k]});
      }
    }
  }
  t.cells += cells;
}

void ColourGrid::AddRow(std::int64_t raster, std::int64_t first, std::int64_t step, const std::uint8_t* p,
                        std::size_t n, int bits, Tally& t) {
  if (bits < 1 || bits > 8 || n == 0) return;
  bits = DotBits(bits);
  const int per = 8 / bits;
  if (step != 1 || raster < 0 || raster >= height_) {
    AddSlow(raster, first, step, p, 0, n, bits, t);
    return;
  }
  // The bytes whose every dot is on the grid: first + b * per >= 0 and
  // first + (b + 1) * per <= width.
  const auto whole = static_cast<std::int64_t>(n);
  std::int64_t b0 = first >= 0 ? 0 : (-first + per - 1) / per;
  std::int64_t b1 = first >= width_ ? 0 : (width_ - first) / per;
  b0 = std::min(b0, whole);
  b1 = std::clamp(b1, b0, whole);
  AddSlow(raster, first, 1, p, 0, static_cast<std::size_t>(b0), bits, t);
  const auto y = static_cast<std::size_t>(raster);
  const auto x = static_cast<std::size_t>(first + b0 * per);
  const std::uint8_t* q = p + b0;
  const auto m = static_cast<std::size_t>(b1 - b0);
  // A row of one bit a cell (made or not) takes 2-bit dots of only 0s and
  // 1s a dot at a time; it changes to two bits a cell once a 2 or a 3 comes.
  const bool ones = made_[y] == kNone ? one_ : made_[y] == kOne;
  if (bits == 1 && ones) {
    FillOne(y, x, q, m, t);
  } else if (bits == 2 && ones && std::none_of(q, q + m, [](std::uint8_t c) { return (c & 0xAA) != 0; })) {
    AddSlow(raster, first, 1, p, static_cast<std::size_t>(b0), static_cast<std::size_t>(b1), bits, t);
  } else if (bits <= 2 && made_[y] != kWide) {
    if (bits == 1)
      FillPacked<1>(y, x, q, m, t);
    else
      FillPacked<2>(y, x, q, m, t);
  } else {
    switch (per) {
      case 8: FillWide<8>(y, x, q, m, bits, t); break;
      case 4: FillWide<4>(y, x, q, m, bits, t); break;
      case 2: FillWide<2>(y, x, q, m, bits, t); break;
      default: FillWide<1>(y, x, q, m, bits, t); break;
    }
  }
  AddSlow(raster, first, 1, p, static_cast<std::size_t>(b1), n, bits, t);
}

void ColourGrid::Merge(Tally& t) {
  own_.cells += t.cells;
  own_.others.merge(t.others);
  t = Tally{};
}

namespace {

// A colour's grid, made by its first image: for that image's bits a dot.
ColourGrid& GridOf(ColourGrids& grids, int colour, int width, int height, int bits) {
  auto at = grids.find(colour);
  if (at == grids.end()) at = grids.try_emplace(colour, width, height, bits).first;
  return at->second;
}

}  // namespace

void GridImages(zr::testkit::mw::CommandDecoder& d, ColourGrids& grids, int width, int height) {
  d.on_image = [&d, &grids, width, height](const zr::testkit::mw::DecodedImage& img) {
    ColourGrid& g = GridOf(grids, img.colour, width, height, img.bits);
    const std::int64_t first = img.hpos * d.hpos_dots;
    for (std::size_t line = 0; line < img.rows.size(); ++line) {
      const auto& row = img.rows[line];
      g.AddRow(img.vpos + static_cast<std::int64_t>(line) * d.nozzle_pitch, first, d.repeat, row.data(), row.size(),
               img.bits);
    }
  };
}

GridFiller::GridFiller(zr::testkit::mw::CommandDecoder& d, ColourGrids& grids, int width, int height, int threads,
                       std::size_t batch_bytes)
    : decoder_(d), grids_(grids), width_(width), height_(height), batch_bytes_(std::max<std::size_t>(batch_bytes, 1)) {
  const int want = std::max(threads, 1);
  tallies_.resize(static_cast<std::size_t>(want));
  if (want > 1) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int k = 0; k < want; ++k) {
      try {
        workers_.emplace_back(&GridFiller::Work, this, k);
      } catch (const std::system_error&) {
        break;
      }
    }
  }
  if (workers_.empty()) {
    // No filler of its own: the decoder's thread fills the grids itself.
    GridImages(d, grids, width, height);
    finished_ = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    lanes_ = static_cast<int>(workers_.size());
  }
  ready_.notify_all();
  d.on_image = [this](const zr::testkit::mw::DecodedImage& img) { Image(img); };
}

void GridFiller::Image(const zr::testkit::mw::DecodedImage& img) {
  ColourGrid* g = &GridOf(grids_, img.colour, width_, height_, img.bits);
  const std::int64_t first = img.hpos * decoder_.hpos_dots;
  for (std::size_t line = 0; line < img.rows.size(); ++line) {
    const auto& row = img.rows[line];
    if (row.empty()) continue;
    if (!open_) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        open_ = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (!open_) {
      open_ = std::make_unique<Batch>();
      open_->data.reserve(batch_bytes_);
    }
    Line l{g, img.vpos + static_cast<std::int64_t>(line) * decoder_.nozzle_pitch, first, decoder_.repeat,
           open_->data.size(), row.size(), img.bits};
    open_->data.insert(open_->data.end(), row.begin(), row.end());
    open_->lines.push_back(l);
    if (open_->data.size() >= batch_bytes_) Publish();
  }
}

void GridFiller::Publish() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return queue_.size() < kBatches; });
    open_->left = lanes_;
    queue_.push_back(std::move(open_));
    ++published_;
  }
  ready_.notify_all();
}

void GridFiller::Work(int k) {
  auto& tallies = tallies_[static_cast<std::size_t>(k)];
  std::uint64_t next = 0;
  int lanes = 0;
  for (;;) {
    Batch* b = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [&] { return lanes_ > 0 && (published_ > next || done_); });
      if (published_ == next) return;
      lanes = lanes_;
      b = queue_[static_cast<std::size_t>(next - front_)].get();
    }
    for (const Line& l : b->lines) {
      std::int64_t lane = Stripe(l.raster) % lanes;
      if (lane < 0) lane += lanes;
      if (lane != k) continue;
      l.grid->AddRow(l.raster, l.first, l.step, b->data.data() + l.at, l.n, l.bits, tallies[l.grid]);
    }
    ++next;
    bool freed = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --b->left;
      while (!queue_.empty() && queue_.front()->left == 0) {
        queue_.front()->data.clear();
        queue_.front()->lines.clear();
        spare_.push_back(std::move(queue_.front()));
        queue_.pop_front();
        ++front_;
        freed = true;
      }
    }
    if (freed) room_.notify_one();
  }
}

void GridFiller::Finish() {
  if (finished_) return;
  finished_ = true;
  if (open_ && !open_->lines.empty()) Publish();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  ready_.notify_all();
  for (auto& w : workers_) w.join();
  for (auto& tallies : tallies_)
    for (auto& [grid, t] : tallies) grid->Merge(t);
  // Whatever the decoder reads after this goes into the grids on its own thread.
  GridImages(decoder_, grids_, width_, height_);
}

StreamCheck::StreamCheck(int width, int height, int fillers)
    : width_(width), height_(height), fillers_(std::max(fillers, 1)) {
  GridImages(decoder_, grids, width, height);
}

bool StreamCheck::Start() {
  try {
    thread_ = std::thread(&StreamCheck::Run, this);
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void StreamCheck::Add(const std::uint8_t* p, std::size_t n) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.insert(pending_.end(), p, p + n);
  }
  wake_.notify_one();
}

void StreamCheck::Add(std::vector<std::uint8_t>& bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_.empty())
      pending_.swap(bytes);
    else
      pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  }
  bytes.clear();
  wake_.notify_one();
}

void StreamCheck::Finish() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void StreamCheck::Run() {
  // Fillers of their own when asked for; they are done when this ends.
  std::unique_ptr<GridFiller> filler;
  if (fillers_ > 1) filler = std::make_unique<GridFiller>(decoder_, grids, width_, height_, fillers_);
  std::vector<std::uint8_t> work, got;
  std::size_t retry_at = 0;
  for (bool end = false; !end;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return done_ || !pending_.empty(); });
      got.swap(pending_);
      end = done_;
    }
    all_.insert(all_.end(), got.begin(), got.end());
    work.insert(work.end(), got.begin(), got.end());
    got.clear();
    if (!end && work.size() < retry_at) continue;
    if (decoder_.Feed(work)) {
      work.clear();
      retry_at = 0;
    } else if (end) {
      ok = false;
      error = decoder_.error;
    } else {
      work.erase(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(decoder_.fed));
      decoder_.error.clear();
      retry_at = 2 * work.size();
    }
  }
  if (filler) filler->Finish();
}

}  // namespace zr::host
