/*
 * Exercises streams over memory and files, the block allocator, and the table and curve
 * interpolators. A stream is driven through function pointers it carries, with itself as first
 * argument; read and write return byte counts, seek returns 0 or -1. The allocation tests share
 * process-wide state, a live block count and an armed failure, so they compare with a count taken
 * at the start and must not leave a failure armed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmm/platform/CmPlatform.h"
#include "tests/frame/TempDir.h"

namespace {

// Keeps buffer, descriptor and stream together, so the memory behind the stream outlives the close
// in the destructor. A copy would close the same stream twice.
struct MemoryStream {
  std::vector<unsigned char> bytes;
  PVK_CMMIO io{};
  PVKCM_Stream* s = nullptr;
  MemoryStream(size_t n, uint32_t readable, uint32_t writable) : bytes(n) {
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<unsigned char>(i);
    io = PVK_CMMIO{0, bytes.data(), static_cast<int32_t>(n), 0};
    s = PVKCM_fileio_open(&io, readable, writable);
  }
  ~MemoryStream() {
    if (s != nullptr) s->close(s);
  }
};

}  // namespace

TEST(CmPlatform, MemoryStreamReadsAndSeeks) {
  MemoryStream m(10, 1, 0);
  ASSERT_NE(m.s, nullptr);
  unsigned char buf[16];
  EXPECT_EQ(m.s->read(m.s, buf, 4), 4);
  EXPECT_EQ(m.s->read(m.s, buf, 4), 4);
  EXPECT_EQ(m.s->read(m.s, buf, 4), 2);
  EXPECT_EQ(buf[1], 9);
  EXPECT_EQ(m.s->read(m.s, buf, 4), 0);
  EXPECT_EQ(m.s->seek(m.s, -3, PVKCM_SEEK_END), 0);
  EXPECT_EQ(m.s->read(m.s, buf, 8), 3);
  EXPECT_EQ(buf[0], 7);
  EXPECT_EQ(m.s->seek(m.s, -1, PVKCM_SEEK_START), -1);
  EXPECT_EQ(m.s->seek(m.s, -11, PVKCM_SEEK_END), -1);
  EXPECT_EQ(m.s->seek(m.s, 0, 3), -1);
  // Seeking past the end is accepted, unlike seeking before the start; the read that follows finds
  // 0 bytes.
  EXPECT_EQ(m.s->seek(m.s, 20, PVKCM_SEEK_START), 0);
  EXPECT_EQ(m.s->read(m.s, buf, 1), 0);
  // Read-only: nothing is written.
  EXPECT_EQ(m.s->seek(m.s, 0, PVKCM_SEEK_START), 0);
  EXPECT_EQ(m.s->write(m.s, buf, 4), 0);
  EXPECT_EQ(m.bytes[0], 0);
}

TEST(CmPlatform, WritableMemoryStreamStopsAtTheEnd) {
  MemoryStream m(4, 1, 1);
  const unsigned char data[6] = {9, 9, 9, 9, 9, 9};
  ASSERT_EQ(m.s->seek(m.s, 2, PVKCM_SEEK_START), 0);
  EXPECT_EQ(m.s->write(m.s, data, 6), 2);
  EXPECT_EQ(m.bytes[3], 9);
  EXPECT_EQ(m.s->write(m.s, data, 1), 0);
}

TEST(CmPlatform, FileStreams) {
  TempDir dir;
  const std::string path = dir / "p.bin";
  std::string bytes = "0123456789";
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Kind 1 makes the second field a path; kind 0 makes it a buffer whose size is the third field.
  // An open that asks for neither reading nor writing is refused.
  PVK_CMMIO io{1, const_cast<char*>(path.c_str()), 0, 0};
  EXPECT_EQ(PVKCM_fileio_open(&io, 0, 0), nullptr);
  PVKCM_Stream* s = PVKCM_fileio_open(&io, 1, 0);
  ASSERT_NE(s, nullptr);
  char buf[8] = {};
  EXPECT_EQ(s->seek(s, -3, PVKCM_SEEK_END), 0);
  EXPECT_EQ(s->read(s, buf, 8), 3);
  EXPECT_EQ(std::string(buf, 3), "789");
  EXPECT_EQ(s->seek(s, 0, 7), -1);
  s->close(s);
  const std::string missing = dir / "none";
  PVK_CMMIO none{1, const_cast<char*>(missing.c_str()), 0, 0};
  EXPECT_EQ(PVKCM_fileio_open(&none, 1, 0), nullptr);
  PVK_CMMIO unknown{5, const_cast<char*>(path.c_str()), 0, 0};
  EXPECT_EQ(PVKCM_fileio_open(&unknown, 1, 0), nullptr);
  EXPECT_EQ(PVKCM_fileio_open(nullptr, 1, 0), nullptr);
}

TEST(CmPlatform, MemoryBlocks) {
  const int64_t live = ecMem_LiveBlocks();
  // The allocators differ on a zero count: the heap call still returns a block to be freed, the
  // handle call returns 0.
  void* empty = PVKCM_Heap_Alloc(0, 16);
  EXPECT_NE(empty, nullptr);
  PVKCM_Heap_Free(empty);
  PVKCM_Heap_Free(nullptr);
  EXPECT_EQ(PVKCM_Mem_Alloc(0, 16), 0u);
  // The product is 2^32, which wraps to 0 in 32 bits; both calls must refuse it rather than hand
  // out a tiny block.
  EXPECT_EQ(PVKCM_Mem_Alloc(0x10000, 0x10000), 0u);
  EXPECT_EQ(PVKCM_Heap_Alloc(0x10000, 0x10000), nullptr);
  const uint64_t h = PVKCM_Mem_Alloc(4, 4);
  ASSERT_NE(h, 0u);
  auto* p = static_cast<unsigned char*>(PVKCM_Mem_Lock(h));
  PVKCM_MemSet(p, 0x1AB, 16);
  EXPECT_EQ(p[15], 0xAB);
  for (int i = 0; i < 16; ++i) p[i] = static_cast<unsigned char>(i);
  // This must act like memmove: p[9] gets the old p[7], which is 7. A plain ascending byte copy
  // would leave 1 there.
  PVKCM_MemCopy(p + 2, p, 8);  // overlapping
  EXPECT_EQ(p[9], 7);
  PVKCM_MemClear(p, 4);
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(PVKCM_Mem_Unlock(h), 0);
  EXPECT_EQ(PVKCM_Mem_Free(h), 0);
  EXPECT_EQ(ecMem_Alloc(0, 1), nullptr);
  ecMem_FailAllocationAt(2);
  void* first = PVKCM_Heap_Alloc(1, 8);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(PVKCM_Heap_Alloc(1, 8), nullptr);
  void* third = PVKCM_Heap_Alloc(1, 8);
  EXPECT_NE(third, nullptr);
  PVKCM_Heap_Free(first);
  PVKCM_Heap_Free(third);
  EXPECT_EQ(ecMem_LiveBlocks(), live);
}

// A stream that cannot get its records leaves nothing behind.
TEST(CmPlatform, StreamOpenUnderFailingAllocations) {
  std::vector<unsigned char> bytes(8);
  PVK_CMMIO io{0, bytes.data(), 8, 0};
  const int64_t live = ecMem_LiveBlocks();
  // Failing the second allocation also proves that the first one is given back.
  for (int n = 1; n <= 2; ++n) {
    ecMem_FailAllocationAt(n);
    EXPECT_EQ(PVKCM_fileio_open(&io, 1, 0), nullptr) << n;
    EXPECT_EQ(ecMem_LiveBlocks(), live);
  }
  ecMem_FailAllocationAt(0);
}

TEST(CmPlatform, FloatInterpolationTopCell) {
  constexpr uint32_t g = 17;
  std::vector<uint16_t> table(g * g * g * 3);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint16_t>(i % 65536);
  const PVKCM_InterpTable t{1, g, 16, table.data()};
  const double in[3] = {1, 1, 1};
  double out[3] = {-1, -1, -1};
  PVKCM_Interpolate(0, &t, in, out);
  // Input 1 maps to grid index 16, the last of 17, with no further point to blend with. The result
  // must be the table's last three entries, 14736 to 14738, over 65535.
  for (int o = 0; o < 3; ++o) EXPECT_DOUBLE_EQ(out[o], table[table.size() - 3 + o] / 65535.0);
  // Halfway between two grid points along the last channel.
  const double mid[3] = {0, 0, 0.5 / 16};
  PVKCM_Interpolate(0, &t, mid, out);
  EXPECT_DOUBLE_EQ(out[0], (table[0] + table[3]) / 2.0 / 65535.0);
  // An unknown sample type writes nothing.
  const PVKCM_InterpTable bad{7, g, 16, table.data()};
  out[0] = -5;
  PVKCM_Interpolate(0, &bad, in, out);
  EXPECT_EQ(out[0], -5);
}

TEST(CmPlatform, IntegerInterpolation) {
  constexpr uint32_t g = 17;
  std::vector<uint32_t> table(g * g * g * g * 3);
  for (size_t i = 0; i < table.size(); ++i) table[i] = static_cast<uint32_t>((i * 7) % 65536);
  const PVKCM_InterpTable t{2, g, 16, table.data()};
  PVKCM_HSIContext ctx;
  PVKCM_HSIPrepare(2, &t, &ctx);
  EXPECT_EQ(ctx.stride[0], 3 * g * g * g);
  EXPECT_EQ(ctx.corner[15], 3 * g * g * g + 3 * g * g + 3 * g + 3);
  // 65535 lands in cell 15 with fraction 32760: the top corner weighs
  // 32760/32768 per channel, not 1.
  const uint32_t in[4] = {65535, 65535, 65535, 65535};
  uint32_t out[3];
  PVKCM_HSI_4chU16To3chU16(&ctx, in, out);
  const uint32_t base = 15 * (ctx.stride[0] + ctx.stride[1] + ctx.stride[2] + ctx.stride[3]);
  uint64_t expected = 0;
  const uint32_t w1 = 32760, w0 = 8;
  for (int k = 0; k < 16; ++k) {
    const uint32_t a = ((k & 1) ? w1 : w0), b = ((k & 2) ? w1 : w0), c = ((k & 4) ? w1 : w0), d = ((k & 8) ? w1 : w0);
    // Weights are 15-bit fractions truncated after each product, so the order of the shifts
    // matters. Corner 15 gets 32736, the four corners with a single low channel get 6 each and the
    // others 0: 32760 in total, not 32768.
    const uint32_t weight = (((c * d) >> 15) * ((a * b) >> 15)) >> 15;
    expected += uint64_t{weight} * table[base + ctx.corner[k]];
  }
  EXPECT_EQ(out[0], (expected + 16384) >> 15);
  // Grid points are hit exactly.
  const uint32_t zero[4] = {0, 0, 0, 0};
  PVKCM_HSI_4chU16To3chU16(&ctx, zero, out);
  EXPECT_EQ(out[1], table[1]);
}

TEST(CmPlatform, CurveInterpolation) {
  const uint32_t entries[5] = {0, 100, 200, 300, 1000};
  const PVKCM_Curve curve{5, entries};
  const uint32_t in[3] = {32768, 0, 16384};
  uint32_t out[3];
  PVKCM_HSI_1chU15To1chU15(&curve, 3, in, out);
  // Inputs run from 0 to 32768 inclusive, so 32768 hits the last entry, and 16384 gives index
  // 16384 * 4 / 32768 = 2, value 200.
  EXPECT_EQ(out[0], 1000u);
  EXPECT_EQ(out[1], 0u);
  EXPECT_EQ(out[2], 200u);
}
