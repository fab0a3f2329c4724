// The level-3 table block of a job started through the interface, read back
// by a walker written apart from the writer; the CRC against zlib's.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/QvsCprApi.h"
#include "halftone/engine/SlutBlock.h"
#include "testkit/engine/CprModeKit.h"
#include "testkit/engine/SlutWalker.h"

namespace zr::hte {
namespace {

using testkit::SlutLe16;
using testkit::SlutLe32;
using U32s = std::vector<uint32_t>;

struct Block {
  explicit Block(testkit::CprModeKit& kit, uint32_t areas = 1) {
    if (kit.Create(2, areas) != 0 || QVS_CPR_StartJob(kit.handle, &kit.job) != 0) return;
    unsigned char* b = nullptr;
    unsigned int n = 0;
    if (QVS_CPR_GetSlut(kit.handle, &b, &n) != 0 || b == nullptr) return;
    bytes.assign(b, b + n);
    walk = testkit::WalkSlut(bytes.data(), n);
  }
  const testkit::SlutSection* Find(uint32_t id) const {
    for (const auto& s : walk.sections)
      if (s.id == id) return &s;
    return nullptr;
  }
  std::vector<uint8_t> bytes;
  testkit::SlutWalk walk;
};

TEST(SlutBlock, WalksToTheTerminatorWithItsChecksum) {
  testkit::CprModeKit kit;
  const Block b(kit);
  ASSERT_FALSE(b.bytes.empty());
  ASSERT_TRUE(b.walk.ok);
  U32s ids;
  for (const auto& s : b.walk.sections) ids.push_back(s.id);
  EXPECT_EQ(U32s(ids.begin(), ids.begin() + 4), U32s({0x1010, 0x30001, 0x30002, 0x20001}));
  EXPECT_EQ(U32s(ids.begin() + 4, ids.begin() + 8), U32s({0x10001, 0x10002, 0x10003, 0x10004}));
  EXPECT_EQ(ids[8], 0x40000u);
  EXPECT_EQ(ids[9], 0x40010u);
  EXPECT_EQ(U32s(ids.begin() + 10, ids.end()),
            U32s({0x40111, 0x40121, 0x40131, 0x40141, 0x50001, 0x50002, 0x50003, 0x50004}));
  // The summary agrees with what the walker measured.
  _QVS_CPR_SLUT_GENERALVALUE g{};
  ASSERT_EQ(QVS_CPR_GetSlutGeneralValue(kit.handle, &g), 0u);
  EXPECT_EQ(g.SlutTotalSize, b.bytes.size());
  EXPECT_EQ(g.LutKind, 0);
  EXPECT_EQ(g.LutSize, b.Find(0x1010)->size);
  EXPECT_EQ(g.PreTableSize, b.Find(0x30001)->size);
  EXPECT_EQ(g.GridTableSize, b.Find(0x30002)->size);
  EXPECT_EQ(g.GridInformationSize, b.Find(0x20001)->size);
  EXPECT_EQ(g.SmlSizePerColor[2], b.Find(0x10003)->size);
  EXPECT_EQ(g.DitherSize[0], b.Find(0x40010)->size);
  EXPECT_EQ(QVS_CPR_GetSlutGeneralValue(kit.handle, nullptr), 200002u);
  // LUT table: resource LUT (kind 0) on its 5-point grid, four inks, 8-bit.
  const auto* lut = b.Find(0x1010);
  const uint8_t* body = b.bytes.data() + lut->offset;
  EXPECT_EQ(SlutLe32(body), 1u);
  EXPECT_EQ(body[4], 4);
  EXPECT_EQ(body[5], 1);
  EXPECT_EQ(body[7], 0);
  EXPECT_EQ(SlutLe16(body + 10), 5u);
  EXPECT_EQ(SlutLe32(body + 16), 1u) << "one area";
  EXPECT_EQ(SlutLe32(body + 20), 24u) << "first entry right after the offsets";
  EXPECT_EQ(lut->size, 24u + 4 + 5 * 5 * 5 * 4) << "size = data + 4 x count + 20";
  // CRC-32 over the block with the hash field zeroed equals zlib's.
  std::vector<uint8_t> zeroed = b.bytes;
  std::memset(zeroed.data() + 20, 0, 4);
  const uLong want = crc32(0L, zeroed.data(), static_cast<uInt>(zeroed.size()));
  EXPECT_EQ(SlutLe32(b.bytes.data() + 20), static_cast<uint32_t>(want));
  uint32_t ours = 0;
  ASSERT_EQ(R3m_CalcHashCrc32(zeroed.data(), static_cast<uint32_t>(zeroed.size()), &ours), 1u);
  EXPECT_EQ(ours, static_cast<uint32_t>(want));
  EXPECT_EQ(R3m_CalcHashCrc32(nullptr, 5, &ours), 0u);
  // Dither: one 16 x 16 matrix with a horizontal shift of 5.
  const uint8_t* number = b.bytes.data() + b.Find(0x40000)->offset;
  EXPECT_EQ(number[4], 1);
  const auto* matrix = b.Find(0x40010);
  EXPECT_EQ(matrix->size, 16u + 2 * 256);
  const uint8_t* mb = b.bytes.data() + matrix->offset;
  EXPECT_EQ(SlutLe16(mb + 4), 16u);
  EXPECT_EQ(mb[9], 2);
  EXPECT_EQ(SlutLe16(mb + 10), 5u);
}

// Offsets step by the real entry size: entry 1 starts right after entry 0,
// whatever fill the section ends with.
TEST(SlutBlock, TwoAreasEntriesFollowEachOther) {
  testkit::CprModeKit kit;
  const Block b(kit, 2);
  ASSERT_TRUE(b.walk.ok);
  for (uint32_t id : {0x1010u, 0x30001u, 0x30002u, 0x20001u}) {
    const auto* s = b.Find(id);
    ASSERT_NE(s, nullptr) << std::hex << id;
    const uint8_t* body = b.bytes.data() + s->offset;
    ASSERT_EQ(SlutLe32(body + 16), 2u);
    const uint32_t o0 = SlutLe32(body + 20), o1 = SlutLe32(body + 24);
    EXPECT_EQ(o0, 28u);
    EXPECT_EQ(body[o0], 0);
    EXPECT_EQ(body[o1], 1) << std::hex << id << ": entry 1 begins with its area";
    EXPECT_LE(s->size - o1, o1 - o0 + 3) << "the last entry and at most three bytes of fill";
  }
}

TEST(SlutBlock, IdentitySmlIndexHasNoTranslationTable) {
  testkit::CprModeKit kit;
  kit.job.SmlDirectCalib = 0;  // the printer corrects: an index table is sent when it is not the identity
  const Block b(kit);
  ASSERT_TRUE(b.walk.ok);
  const auto* sml = b.Find(0x10001);
  ASSERT_NE(sml, nullptr);
  const uint8_t* body = b.bytes.data() + sml->offset;
  EXPECT_EQ(SlutLe32(body), 3u);
  EXPECT_EQ(body[4], 3) << "three dot sizes";
  EXPECT_EQ(body[8], 0) << "engine-correction flag";
  EXPECT_EQ(SlutLe16(body + 24), 4080u);
  EXPECT_EQ(SlutLe16(body + 26), 256u);
  EXPECT_EQ(SlutLe32(body + 28), 44u + 6) << "rates after the three weights";
  EXPECT_EQ(SlutLe32(body + 40), 0u) << "translation offset";
  EXPECT_EQ(sml->size, 44u + 6 + 2 * 3 * 256 + 2) << "no translation table, fill to 4";
  EXPECT_EQ(SlutLe16(body + 44), 10u) << "dot weight x 10";
}

TEST(SlutBlock, DirectConversionCarriesNoLutAndNoChecksum) {
  testkit::CprModeKit kit;
  kit.image.input_type = 104;
  kit.image.pixel_offset = 1;
  const Block b(kit);
  ASSERT_TRUE(b.walk.ok);
  ASSERT_FALSE(b.walk.sections.empty());
  EXPECT_EQ(b.walk.sections[0].id, 0x10001u);
  for (const auto& s : b.walk.sections)
    for (uint32_t lutId : {0x1010u, 0x1030u, 0x30001u, 0x30002u, 0x20001u}) EXPECT_NE(s.id, lutId);
}

U32s Ids(const Block& b) {
  U32s ids;
  for (const auto& s : b.walk.sections) ids.push_back(s.id);
  return ids;
}

// The per-colour sections follow the real output codes: a black code of 8
// (the ink set "8_...") puts black in slot 17.
TEST(SlutBlock, SectionIdsFollowTheRealOutputCodes) {
  testkit::CprModeSpec spec;
  spec.inkSet = "8_CMYK";
  testkit::CprModeKit kit(testkit::CprModeResources(spec));
  const Block b(kit);
  ASSERT_TRUE(b.walk.ok) << ErrorInfo<CprBuild>::Get();
  const U32s ids = Ids(b);
  ASSERT_EQ(ids.size(), 18u);
  EXPECT_EQ(U32s(ids.begin() + 4, ids.begin() + 8), U32s({0x10001, 0x10002, 0x10003, 0x10011}));
  EXPECT_EQ(U32s(ids.begin() + 10, ids.end()),
            U32s({0x40111, 0x40121, 0x40131, 0x40211, 0x50001, 0x50002, 0x50003, 0x50011}));
  // Black's index names the one matrix; its offset is the resource's.
  const uint8_t* index = b.bytes.data() + b.Find(0x40211)->offset;
  EXPECT_EQ(SlutLe32(index), 1u);
  EXPECT_EQ(index[4], 0);
  const uint8_t* offset = b.bytes.data() + b.Find(0x50011)->offset;
  EXPECT_EQ(SlutLe32(offset), 1u);
  EXPECT_EQ(b.Find(0x50011)->size, 8u);
}

// Five dot sizes: a second plane (halftone colour 256 + n) takes the first
// three, its ink the sizes from the fourth on and a zero third.
std::vector<uint16_t> FiveDotRates(uint32_t seed) {
  std::vector<uint16_t> r;
  for (uint32_t d = 0; d < 5; ++d)
    for (uint32_t g = 0; g < 256; ++g) r.push_back(static_cast<uint16_t>(g * (d + 1) / 4 + d + seed));
  return r;
}

testkit::SmlColor Colour(uint8_t code, uint32_t dots, uint32_t seed) {
  testkit::SmlColor c{code, 4080, {}, 100, 100, {}};
  for (uint32_t d = 0; d < dots; ++d) c.weights.push_back(static_cast<int16_t>(10 << d));
  if (dots == 5) {
    c.rates = FiveDotRates(seed);
  } else {
    for (uint32_t d = 0; d < dots; ++d)
      for (uint32_t g = 0; g < 256; ++g) c.rates.push_back(static_cast<uint16_t>(g * (d + 2) + seed));
  }
  return c;
}

// Output type 11 in dot mode 34: six real output colours 1 2 3 0 4 5 over the
// halftone colours 1 2 3 0 257 258 and four inks with 5, 5, 3 and 3 dot sizes.
TEST(SlutBlock, DotModeThirtyFourSectionsAndSplitRecords) {
  testkit::CprModeSpec spec;
  spec.outBit = "34";
  spec.sml = {Colour(1, 5, 0), Colour(2, 5, 7), Colour(3, 3, 0), Colour(0, 3, 1)};
  testkit::CprModeKit kit(testkit::CprModeResources(spec));
  kit.halftone.output_type = 11;
  kit.halftone.bit_per_color = 34;
  kit.job.SmlDirectCalib = 0;  // the resource's own rates
  const Block b(kit);
  ASSERT_TRUE(b.walk.ok) << ErrorInfo<CprBuild>::Get();
  const U32s ids = Ids(b);
  ASSERT_EQ(ids.size(), 4u + 6 + 2 + 12);
  EXPECT_EQ(U32s(ids.begin() + 4, ids.begin() + 10), U32s({0x10001, 0x10002, 0x10003, 0x10004, 0x10005, 0x10006}));
  EXPECT_EQ(U32s(ids.begin() + 12, ids.end()),
            U32s({0x40111, 0x40121, 0x40131, 0x40141, 0x40151, 0x40161, 0x50001, 0x50002, 0x50003, 0x50004, 0x50005,
                  0x50006}));
  // The sections of cyan (its ink, dots 3 and 4) and light cyan (the second
  // plane, dots 0 to 2), read by the section's own layout.
  const struct {
    uint32_t id;
    uint32_t seed;
    bool upper;
  } colours[] = {{0x10001, 0, false}, {0x10005, 0, true}, {0x10002, 7, false}, {0x10006, 7, true}};
  for (const auto& c : colours) {
    SCOPED_TRACE(c.id);
    const auto* sec = b.Find(c.id);
    ASSERT_NE(sec, nullptr);
    const uint8_t* body = b.bytes.data() + sec->offset;
    ASSERT_EQ(SlutLe32(body), 3u);
    ASSERT_EQ(body[4], 3) << "three dot sizes after the split";
    const bool byLevel = body[7] == 1;
    ASSERT_EQ(SlutLe16(body + 26), 256u);
    const uint32_t rates = SlutLe32(body + 28);
    const std::vector<uint16_t> five = FiveDotRates(c.seed);
    // Weights (tenths in the resource, times ten in the section): the second
    // plane takes those of dots 3 and 4, its ink keeps 0 to 2.
    const uint32_t weights[2][3] = {{10, 20, 40}, {80, 160, 0}};
    for (uint32_t d = 0; d < 3; ++d) EXPECT_EQ(SlutLe16(body + 44 + 2 * d), weights[c.upper][d]) << d;
    for (uint32_t g = 0; g < 256; ++g)
      for (uint32_t d = 0; d < 3; ++d) {
        const uint32_t from = c.upper ? d : 3 + d;
        const uint32_t want = from < 5 ? five[from * 256 + g] : 0;
        const uint32_t at = rates + 2 * (byLevel ? g * 3 + d : d * 256 + g);
        ASSERT_EQ(SlutLe16(body + at), want) << "level " << g << " dot " << d;
      }
  }
  // Yellow keeps its three sizes.
  const uint8_t* yellow = b.bytes.data() + b.Find(0x10003)->offset;
  EXPECT_EQ(yellow[4], 3);
}

TEST(SlutBlock, GetSlutCodes) {
  testkit::CprModeKit kit;
  ASSERT_EQ(kit.Create(2, 1), 0u);
  unsigned char* block = reinterpret_cast<unsigned char*>(&kit);
  unsigned int size = 7;
  EXPECT_EQ(QVS_CPR_GetSlut(kit.handle, &block, &size), 1160001u) << "no job yet";
  EXPECT_EQ(size, 7u);
  ASSERT_EQ(QVS_CPR_StartJob(kit.handle, &kit.job), 0u);
  ASSERT_EQ(QVS_CPR_GetSlut(kit.handle, &block, &size), 0u);
  EXPECT_NE(block, nullptr);
  EXPECT_GT(size, 8u);
  EXPECT_EQ(QVS_CPR_GetSlut(nullptr, &block, &size), 210001u);
  EXPECT_EQ(QVS_CPR_GetSlut(kit.handle, nullptr, &size), 210002u);
  EXPECT_EQ(QVS_CPR_GetSlut(kit.handle, &block, nullptr), 210003u);
  uint8_t* b = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(R3m_GetSlut(nullptr, &b, &n), 1160001u);
  EXPECT_EQ(R3m_GetSlut(nullptr, nullptr, &n), 1160000u);
  EXPECT_EQ(R3m_GetSlut(nullptr, &b, nullptr), 1160000u);
  // A job of another kind has no block.
  testkit::CprModeKit rastel2;
  ASSERT_EQ(rastel2.Create(1, 1), 0u);
  ASSERT_EQ(QVS_CPR_StartJob(rastel2.handle, &rastel2.job), 0u);
  EXPECT_EQ(QVS_CPR_GetSlut(rastel2.handle, &block, &size), 1160001u);
}

TEST(SlutBlock, ColourSlotsAndMatrixSections) {
  EXPECT_EQ(R3m_ColourSlot(0), 4u);
  EXPECT_EQ(R3m_ColourSlot(12), 4u);
  EXPECT_EQ(R3m_ColourSlot(8), 17u);
  EXPECT_EQ(R3m_ColourSlot(6), 0u);
  uint16_t thresh[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    uint32_t shiftH, shiftV;
    uint8_t b0;
    uint16_t value;
  } cases[] = {{0, 5, 1, 5}, {3, 0, 2, 3}, {0, 0, 1, 0}, {3, 5, 0, 0}};
  for (const auto& c : cases) {
    const DthMatrix m{3, 3, c.shiftH, c.shiftV, thresh, 3, 1};
    R3DthData d{};
    d.count = 3;
    d.matrix[2] = &m;
    uint8_t* none = nullptr;
    EXPECT_EQ(R3d_WriteDitherMatrix(&none, &d, 2, 0x40012), 44u);
    EXPECT_EQ(R3d_WriteDitherMatrix(&none, &d, 2, 0xFFFFFFFFu), 36u) << "the body alone";
    EXPECT_EQ(R3d_WriteDitherMatrix(nullptr, &d, 2, 0x40012), 0u);
    EXPECT_EQ(R3d_WriteDitherMatrix(&none, &d, 3, 0x40013), 0u) << "past the count";
    std::vector<uint8_t> out(44, 0xAA);
    uint8_t* cur = out.data();
    ASSERT_EQ(R3d_WriteDitherMatrix(&cur, &d, 2, 0x40012), 44u);
    EXPECT_EQ(cur, out.data() + 44);
    EXPECT_EQ(SlutLe32(out.data()), 0x40012u);
    EXPECT_EQ(SlutLe32(out.data() + 4), 36u);
    EXPECT_EQ(out[16], 1) << "order type";
    EXPECT_EQ(out[17], c.b0) << c.shiftH << "/" << c.shiftV;
    EXPECT_EQ(SlutLe16(out.data() + 18), c.value);
    EXPECT_EQ(SlutLe16(out.data() + 24), 1u);
    EXPECT_EQ(SlutLe16(out.data() + 40), 9u);
    EXPECT_EQ(SlutLe16(out.data() + 42), 0u) << "fill";
  }
}

}  // namespace
}  // namespace zr::hte
