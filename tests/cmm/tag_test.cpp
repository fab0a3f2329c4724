#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmm/profile/IccTagReaders.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Big-endian tag bytes as a profile stores them.
struct Tag {
  Bytes b;
  explicit Tag(const char* sig) : b(sig, sig + 4) { U32(0); }
  Tag& U8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Tag& U16(uint16_t v) { return U8(static_cast<uint8_t>(v >> 8)).U8(static_cast<uint8_t>(v)); }
  Tag& U32(uint32_t v) { return U16(static_cast<uint16_t>(v >> 16)).U16(static_cast<uint16_t>(v)); }
  Tag& Pad4() {
    while (b.size() % 4 != 0) b.push_back(0);
    return *this;
  }
  Tag& Raw(const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
};

const PVKPS_Header kHeader{};

// Decodes a tag; empty when no reader takes it.
struct Decoded {
  Bytes record;
  const uint8_t* body() const { return record.data() + kIccTagBodyOffset; }
  const PVKPS_TagRecordHead& head() const { return *reinterpret_cast<const PVKPS_TagRecordHead*>(record.data()); }
  template <class T>
  T At(size_t offset) const {
    T v;
    std::memcpy(&v, body() + offset, sizeof v);
    return v;
  }
  // A pointer stored in the body, as an offset from the body's start.
  int64_t PtrAt(size_t offset) const {
    const uint64_t p = At<uint64_t>(offset);
    return p == 0 ? -1 : static_cast<int64_t>(p - reinterpret_cast<uintptr_t>(body()));
  }
};

Decoded Decode(const Bytes& raw) {
  Decoded d;
  const int32_t size = read_tag_size(&kHeader, raw.data(), static_cast<uint32_t>(raw.size()));
  if (size <= 0) return d;
  d.record.assign(static_cast<size_t>(size), 0);
  EXPECT_NE(read_tag(&kHeader, raw.data(), static_cast<uint32_t>(raw.size()), d.record.data()), nullptr);
  return d;
}

int32_t BodySize(const Bytes& raw) {
  const int32_t s = read_tag_size(&kHeader, raw.data(), static_cast<uint32_t>(raw.size()));
  return s > 0 ? s - static_cast<int32_t>(kIccTagBodyOffset) : 0;
}

}  // namespace

struct CurveCase {
  const char* name;
  Bytes raw;
  int32_t body;
  uint32_t notes;
};

class IccTagCurves : public ::testing::TestWithParam<CurveCase> {};

TEST_P(IccTagCurves, SizesAndNotes) {
  const CurveCase& c = GetParam();
  EXPECT_EQ(BodySize(c.raw), c.body);
  const Decoded d = Decode(c.raw);
  ASSERT_FALSE(d.record.empty());
  EXPECT_EQ(d.head().note_count, c.notes);
  if (c.notes > 0) {
    EXPECT_EQ(d.head().notes[0], 4u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, IccTagCurves,
    ::testing::Values(CurveCase{"CurvEmpty", Tag("curv").U32(0).b, 16, 0},
                      CurveCase{"CurvGammaAbove3", Tag("curv").U32(1).U16(0x0301).b, 16, 1},
                      CurveCase{"CurvGamma3", Tag("curv").U32(1).U16(0x0300).b, 16, 0},
                      CurveCase{"CurvTable", Tag("curv").U32(3).U16(0).U16(5).U16(9).b, 20, 0},
                      CurveCase{"ParaType3", Tag("para").U16(3).U16(0).Raw(Bytes(20, 0)).b, 40, 0},
                      CurveCase{"ParaGamma3", Tag("para").U16(0).U16(0).U32(0x00030000).b, 24, 1},
                      CurveCase{"ParaGammaBelow3", Tag("para").U16(0).U16(0).U32(0x0002FFF9).b, 24, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IccTags, CurveValues) {
  const Decoded d = Decode(Tag("curv").U32(3).U16(0).U16(0x1234).U16(0xFFFF).b);
  ASSERT_FALSE(d.record.empty());
  EXPECT_EQ(d.head().type_index, kIccCurv);
  EXPECT_EQ(std::memcmp(d.body(), "curv", 4), 0);
  EXPECT_EQ(d.At<uint32_t>(8), 3u);
  EXPECT_EQ(d.At<uint16_t>(14), 0x1234);
  EXPECT_EQ(d.At<uint16_t>(16), 0xFFFF);
}

TEST(IccTags, XYZNumbers) {
  const Bytes one = Tag("XYZ ").U32(0x0000F6D6).U32(0x00010000).U32(0x0000D32D).b;
  EXPECT_EQ(one.size(), 20u);
  EXPECT_EQ(BodySize(one), 36);
  const Decoded d = Decode(one);
  EXPECT_EQ(d.At<uint32_t>(8), 1u);
  EXPECT_EQ(d.At<uint16_t>(12), 0);       // X integer
  EXPECT_EQ(d.At<uint16_t>(14), 0xF6D6);  // X fraction
  EXPECT_EQ(d.At<uint16_t>(16), 1);       // Y integer
  const Bytes none = Tag("XYZ ").U32(0).b;
  EXPECT_EQ(BodySize(none), 24);
  EXPECT_EQ(Decode(none).At<uint32_t>(8), 0u);
}

// lut16: the curves come back entry-major, the table in its stored order.
TEST(IccTags, Lut16Tables) {
  Tag t("mft2");
  t.U8(3).U8(3).U8(2).U8(0);
  for (int i = 0; i < 9; ++i) t.U32(i % 4 == 0 ? 0x00010000 : 0);
  t.U16(2).U16(2);
  for (uint16_t ch = 0; ch < 3; ++ch) t.U16(static_cast<uint16_t>(100 * ch)).U16(static_cast<uint16_t>(100 * ch + 1));
  for (uint16_t i = 0; i < 8 * 3; ++i) t.U16(static_cast<uint16_t>(1000 + i));
  for (uint16_t ch = 0; ch < 3; ++ch) t.U16(static_cast<uint16_t>(500 + ch)).U16(static_cast<uint16_t>(600 + ch));
  EXPECT_EQ(BodySize(t.b), 2 * 3 * 2 + 2 * 3 * 8 + 2 * 3 * 2 + 88);
  const Decoded d = Decode(t.b);
  ASSERT_FALSE(d.record.empty());
  EXPECT_EQ(d.head().type_index, kIccMft2);
  const int64_t in = d.PtrAt(56), clut = d.PtrAt(64), out = d.PtrAt(72);
  ASSERT_GE(in, 0);
  const std::vector<uint16_t> in_expected = {0, 100, 200, 1, 101, 201};
  for (size_t i = 0; i < in_expected.size(); ++i) EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(in) + 2 * i), in_expected[i]);
  EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(clut) + 2 * 5), 1005);
  EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(out) + 2 * 1), 501);
  EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(out) + 2 * 3), 600);
}

TEST(IccTags, Lut8Size) {
  Tag t("mft1");
  t.U8(1).U8(1).U8(2).U8(0);
  for (int i = 0; i < 9; ++i) t.U32(0);
  t.Raw(Bytes(256 + 2 + 256, 7));
  EXPECT_EQ(BodySize(t.b), 256 * 2 + 2 + 80);
}

namespace {

// mAB with B curves (out of them) and, when asked, a CLUT of 17^3 points of
// precision 2 for 4 outputs.
Bytes LutAtoB(uint8_t in, uint8_t out, bool clut, uint16_t gamma = 0x0100) {
  Tag t("mAB ");
  t.U8(in).U8(out).U16(0);
  const uint32_t b_at = 32;
  const uint32_t curves = 14 * out;  // 12 + 2 bytes each, padded to 16
  const uint32_t clut_at = clut ? b_at + 16 * out : 0;
  t.U32(b_at).U32(0).U32(0).U32(clut_at).U32(0);
  for (uint8_t i = 0; i < out; ++i) t.Raw(Tag("curv").U32(1).U16(gamma).b).Pad4();
  (void)curves;
  if (clut) {
    for (int i = 0; i < 16; ++i) t.U8(i < in ? 17 : 0);
    t.U8(2).U8(0).U8(0).U8(0);
    t.Raw(Bytes(17 * 17 * 17 * size_t{out} * 2, 0x11));
  }
  return t.b;
}

}  // namespace

TEST(IccTags, LutAtoBWithBCurvesOnly) {
  const Decoded d = Decode(LutAtoB(3, 3, false));
  ASSERT_FALSE(d.record.empty());
  EXPECT_EQ(d.head().type_index, kIccMAB);
  EXPECT_EQ(d.PtrAt(32), -1);  // A curves
  EXPECT_EQ(d.PtrAt(40), -1);  // CLUT
  EXPECT_EQ(d.PtrAt(48), -1);  // M curves
  EXPECT_EQ(d.PtrAt(56), -1);  // matrix
  const int64_t b = d.PtrAt(64);
  ASSERT_GE(b, 0);
  const int64_t first = d.PtrAt(static_cast<size_t>(b));
  ASSERT_GE(first, 0);
  EXPECT_EQ(std::memcmp(d.body() + first, "curv", 4), 0);
  EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(first) + 12), 0x0100);
}

TEST(IccTags, LutAtoBClutSize) {
  const Bytes raw = LutAtoB(3, 4, true);
  const Decoded d = Decode(raw);
  ASSERT_FALSE(d.record.empty());
  const int64_t clut = d.PtrAt(40);
  ASSERT_GE(clut, 0);
  EXPECT_EQ(d.body()[clut + 16], 2);
  const size_t values = 17 * 17 * 17 * 4 * 2;
  // 4 curves of 16 bytes, the CLUT (21 + values), pointers 8 x (3 + 2 x 4),
  // 5 elements.
  EXPECT_EQ(BodySize(raw), static_cast<int32_t>(80 + 4 * 16 + 21 + values + 8 * (3 + 8) + 4 * 5));
  EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(clut) + 19 + values - 2), 0x1111);
}

// Fifteen curves each worth a note: only seven are kept.
TEST(IccTags, NoEighthNote) {
  const Decoded d = Decode(LutAtoB(3, 15, false, 0x0400));
  ASSERT_FALSE(d.record.empty());
  EXPECT_EQ(d.head().note_count, 7u);
  EXPECT_EQ(d.head().notes[7], 0u);
}

TEST(IccTags, PrivateTags) {
  const Bytes grdi = Tag("grdi").U16(5).U16(6).U16(3).U16(10).U16(20).U16(30).b;
  EXPECT_EQ(BodySize(grdi), 2 * 3 + 32);
  const Decoded g = Decode(grdi);
  const int64_t values = g.PtrAt(16);
  ASSERT_GE(values, 0);
  EXPECT_EQ(g.At<uint16_t>(static_cast<size_t>(values) + 4), 30);
  Tag ebbp("ebbp");
  for (int i = 0; i < 24; ++i) ebbp.U32(static_cast<uint32_t>(i) << 16);
  const Decoded e = Decode(ebbp.b);
  EXPECT_EQ(BodySize(ebbp.b), 104);
  EXPECT_EQ(e.At<uint16_t>(8 + 4 * 23), 23);
}

struct RefusedCase {
  const char* name;
  Bytes raw;
};

class IccTagsRefused : public ::testing::TestWithParam<RefusedCase> {};

// Damaged tags: no reader takes them, and none reads past their bytes
// (each case is exactly as long as shown).
TEST_P(IccTagsRefused, NoReaderTakesThem) {
  const Bytes& raw = GetParam().raw;
  auto copy = std::make_unique<uint8_t[]>(raw.size());
  std::memcpy(copy.get(), raw.data(), raw.size());
  EXPECT_EQ(read_tag_size(&kHeader, copy.get(), static_cast<uint32_t>(raw.size())), 0);
  std::vector<uint8_t> record(4096);
  EXPECT_EQ(read_tag(&kHeader, copy.get(), static_cast<uint32_t>(raw.size()), record.data()), nullptr);
}

namespace {
Bytes CurveOverrun() {
  Bytes b = LutAtoB(3, 3, false);
  b.erase(b.end() - 6, b.end());
  return b;
}
Bytes OffsetPastEnd() {
  Bytes b = LutAtoB(3, 3, false);
  b[12] = 0x7F;
  return b;
}
Bytes GridPastThirtyTwoBits() {
  Tag t("mft2");
  t.U8(15).U8(3).U8(255).U8(0);
  for (int i = 0; i < 9; ++i) t.U32(0);
  t.U16(2).U16(2).Raw(Bytes(64, 0));
  return t.b;
}
Bytes ParaAboveFourInMab() {
  Tag t("mAB ");
  t.U8(1).U8(1).U16(0).U32(32).U32(0).U32(0).U32(0).U32(0);
  t.Raw(Tag("para").U16(5).U16(0).U32(0x10000).b);
  return t.b;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Table, IccTagsRefused,
    ::testing::Values(RefusedCase{"Unknown", Tag("zzzz").U32(1).b}, RefusedCase{"Short", Bytes{'c', 'u', 'r'}},
                      RefusedCase{"CurvCountPastEnd", Tag("curv").U32(0x40000000).U16(1).b},
                      RefusedCase{"ParaCut", Tag("para").U16(4).U16(0).U32(0).b},
                      RefusedCase{"CurveOverrunsMab", CurveOverrun()}, RefusedCase{"MabOffsetPastEnd", OffsetPastEnd()},
                      RefusedCase{"GridPastThirtyTwoBits", GridPastThirtyTwoBits()},
                      RefusedCase{"ParaAboveFourInMab", ParaAboveFourInMab()}),
    [](const auto& info) { return std::string(info.param.name); });
