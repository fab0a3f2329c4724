/*
 * Builds ICC tags byte by byte and checks the two steps of the reader on them: read_tag_size,
 * which tells how large the decoded record will be, and read_tag, which fills it. BodySize wraps
 * the first step, while Decode yields a record whose body the tests inspect at fixed offsets.
 * Variable parts are reached through pointers stored in the body; PtrAt turns such a pointer into
 * an offset from the start of the body, so its result can be fed back in to follow nested records.
 * Damaged tags close the file and must give size 0 and a null result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmm/profile/IccTagReaders.h"
#include "tests/cmm/TagBytes.h"

namespace {


// Takes the fixed front part off the size, so the sums in the tests count from the start of the
// body. A refused tag has size 0 and stays 0 here instead of turning negative.
int32_t BodySize(const Bytes& raw) {
  const int32_t s = read_tag_size(&kHeader, raw.data(), static_cast<uint32_t>(raw.size()));
  return s > 0 ? s - static_cast<int32_t>(kIccTagBodyOffset) : 0;
}

}  // namespace

// One tag with the body size and the number of notes it must give. A case with notes also has to
// show note 4 in the first slot.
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
  // ASSERT leaves the test here, so head() is not read from an empty record.
  ASSERT_FALSE(d.record.empty());
  EXPECT_EQ(d.head().note_count, c.notes);
  if (c.notes > 0) {
    EXPECT_EQ(d.head().notes[0], 4u);
  }
}

// The curv sizes are 12 + 2 per entry, rounded up to 4, with room for at least one entry: three
// entries make 18, hence 20, while none and one both give 16. The para sizes are 20 + 4 per
// parameter: one gives 24, five give 40. The gamma limit differs by type: 3.0 passes in a curv
// (0x0300 as 8.8) and 0x0301 earns the note, but in a para 3.0 itself (0x00030000 as 16.16)
// already earns it.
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

// The count sits at body offset 8 and the entries follow from 12, two bytes apart, so 14 and 16
// are the second and third. Numbers come back in host order, while the signature keeps its four
// bytes as they stood in the tag.
TEST(IccTags, CurveValues) {
  const Decoded d = Decode(Tag("curv").U32(3).U16(0).U16(0x1234).U16(0xFFFF).b);
  ASSERT_FALSE(d.record.empty());
  EXPECT_EQ(d.head().type_index, kIccCurv);
  EXPECT_EQ(std::memcmp(d.body(), "curv", 4), 0);
  EXPECT_EQ(d.At<uint32_t>(8), 3u);
  EXPECT_EQ(d.At<uint16_t>(14), 0x1234);
  EXPECT_EQ(d.At<uint16_t>(16), 0xFFFF);
}

// The tag stores no count, so the reader has to derive it from the length: (20 - 8) / 12 = 1
// number, and (12 - 8) / 12 = 0 for a tag with four bytes left over. The body is 24 + 12 per
// number. Each 16.16 value becomes two 16-bit halves, integer part first, whatever the byte order
// of the host.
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
  // Nine 16.16 matrix values; i = 0, 4 and 8 lie on the diagonal, which makes this the identity.
  for (int i = 0; i < 9; ++i) t.U32(i % 4 == 0 ? 0x00010000 : 0);
  t.U16(2).U16(2);
  // The tag stores one whole curve after the other: 0, 1, then 100, 101, then 200, 201.
  for (uint16_t ch = 0; ch < 3; ++ch) t.U16(static_cast<uint16_t>(100 * ch)).U16(static_cast<uint16_t>(100 * ch + 1));
  for (uint16_t i = 0; i < 8 * 3; ++i) t.U16(static_cast<uint16_t>(1000 + i));
  for (uint16_t ch = 0; ch < 3; ++ch) t.U16(static_cast<uint16_t>(500 + ch)).U16(static_cast<uint16_t>(600 + ch));
  // Input curves 12 bytes, table 2^3 points x 3 outputs x 2 bytes = 48, output curves 12, after 88
  // fixed bytes: 160.
  EXPECT_EQ(BodySize(t.b), 2 * 3 * 2 + 2 * 3 * 8 + 2 * 3 * 2 + 88);
  const Decoded d = Decode(t.b);
  ASSERT_FALSE(d.record.empty());
  EXPECT_EQ(d.head().type_index, kIccMft2);
  const int64_t in = d.PtrAt(56), clut = d.PtrAt(64), out = d.PtrAt(72);
  ASSERT_GE(in, 0);
  // Entry-major means entry 0 of the three channels, then entry 1 of the three. The output curves
  // are turned the same way, so their index 1 is channel 1 of entry 0 (501) and index 3 is channel
  // 0 of entry 1 (600).
  const std::vector<uint16_t> in_expected = {0, 100, 200, 1, 101, 201};
  for (size_t i = 0; i < in_expected.size(); ++i) EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(in) + 2 * i), in_expected[i]);
  EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(clut) + 2 * 5), 1005);
  EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(out) + 2 * 1), 501);
  EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(out) + 2 * 3), 600);
}

// Curves of lut8 have 256 one-byte entries without a stored count, so one input and one output
// channel take 256 each and the grid of 2 points adds 2. The fixed part is 80 here against 88 for
// lut16.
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
  // The B curves start right behind the header: 8 bytes of signature and reserved field, 4 for the
  // channel counts, and five offsets of 4 bytes make 32.
  const uint32_t b_at = 32;
  const uint32_t curves = 14 * out;  // 12 + 2 bytes each, padded to 16
  const uint32_t clut_at = clut ? b_at + 16 * out : 0;
  // The offsets stand in the order B curves, matrix, M curves, CLUT, A curves; 0 marks an element
  // as absent and decodes to a null pointer, which PtrAt reports as -1.
  t.U32(b_at).U32(0).U32(0).U32(clut_at).U32(0);
  // Pad4 brings each 14-byte curve to 16, the stride that clut_at counts with. Without it the CLUT
  // would not start where its offset says.
  for (uint8_t i = 0; i < out; ++i) t.Raw(Tag("curv").U32(1).U16(gamma).b).Pad4();
  (void)curves;
  if (clut) {
    // The grid field has 16 bytes whatever the channel count, with unused ones 0. The data below
    // is sized for 17^3 points, so a CLUT fits only in == 3.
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
  // Two steps lead to a curve: the pointer at 64 gives an array of pointers, one per curve, and
  // its first element gives the curve record, laid out like a curv tag of its own with the first
  // entry at 12.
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
  // The decoded CLUT keeps 16 grid bytes, the precision and two more before its values, so they
  // start at 19 and the last one lies at 19 + values - 2. Here values is 4913 points x 4 outputs x
  // 2 bytes = 39304.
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
  // The third number, 3, is the count of the values behind it: they add 2 x 3 bytes to 32 and are
  // reached through the pointer at 16, where offset 4 holds the third value.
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

TEST(IccTags, ColorantsScreeningAndText) {
  // Small counts do not shrink the body below a floor. For clro, 12 + 2 = 14 comes out as 16 but
  // 12 + 6 stays 18; for clrt, 14 + 38 per entry has three entries as its least, so one entry
  // still gives 128 and four give 166.
  EXPECT_EQ(BodySize(Tag("chrm").U16(3).U16(1).Raw(Bytes(24, 0)).b), 40);
  EXPECT_EQ(BodySize(Tag("chrm").U16(4).U16(0).Raw(Bytes(32, 0)).b), 48);
  EXPECT_EQ(BodySize(Tag("clro").U32(2).U8(1).U8(0).b), 16);
  EXPECT_EQ(BodySize(Tag("clro").U32(6).Raw(Bytes(6, 0)).b), 18);
  EXPECT_EQ(BodySize(Tag("clrt").U32(1).Raw(Bytes(38, 0)).b), 128);
  EXPECT_EQ(BodySize(Tag("clrt").U32(4).Raw(Bytes(4 * 38, 0)).b), 38 * 4 + 14);
  EXPECT_EQ(BodySize(Tag("scrn").U32(1).U32(2).Raw(Bytes(24, 0)).b), 52);
  // Two language records; the text comes back in host order.
  Tag mluc("mluc");
  mluc.U32(2).U32(12);
  // Text offsets count from the start of the tag: 16 bytes of header and two records of 12 put the
  // first text at 40, and its 4 bytes put the second at 44. Lengths are in bytes, not characters.
  mluc.U16(0x656E).U16(0x5553).U32(4).U32(40);
  mluc.U16(0x6465).U16(0x4445).U32(2).U32(44);
  mluc.U16('H').U16('i').U16('!');
  const Decoded d = Decode(mluc.b);
  ASSERT_FALSE(d.record.empty());
  EXPECT_EQ(BodySize(mluc.b), 32 + 20 * 2 + 6);
  const int64_t second = d.PtrAt(24 + 8);
  ASSERT_GE(second, 0);
  EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(second)), 0x6465);
  EXPECT_EQ(d.At<uint32_t>(static_cast<size_t>(second) + 4), 2u);
  EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(second) + 8), '!');
}

TEST(IccTags, TextDescription) {
  // ASCII "ab" without its NUL, a Unicode text of one character, ScriptCode.
  Tag t("desc");
  t.U32(2).U8('a').U8('b');
  t.U8('e').U8('n').U8(0).U8(0).U32(1).U16('x');
  t.U16(7).U8(3).Raw(Bytes(67, 'z'));
  // The ScriptCode part has a fixed 67-byte text field that is kept whole although its count is 3,
  // which is why offset 66 can be read below.
  EXPECT_EQ(BodySize(t.b), 2 + 2 + 131);
  const Decoded d = Decode(t.b);
  ASSERT_FALSE(d.record.empty());
  EXPECT_EQ(d.head().type_index, kIccDesc);
  EXPECT_EQ(d.head().note_count, 2u);
  EXPECT_EQ(d.head().notes[0], 2u);
  EXPECT_EQ(d.head().notes[1], 3u);
  const int64_t ascii = d.PtrAt(16), unicode = d.PtrAt(32), script = d.PtrAt(48);
  EXPECT_EQ(d.body()[ascii + 1], 'b');
  EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(unicode)), 'x');
  EXPECT_EQ(d.At<uint16_t>(40), 7);
  EXPECT_EQ(d.body()[script + 66], 'z');
  // The Unicode language code is a number like the others: host order.
  EXPECT_EQ(d.At<uint32_t>(24), 0x656E0000u);
  // A tag that ends inside the ScriptCode part keeps what is there.
  Tag cut("desc");
  // The one-byte ASCII text puts the language code at raw offset 13, so the fields behind it are
  // not aligned. The text is terminated and the Unicode part empty, and no note results, unlike
  // above, where neither text had its NUL.
  cut.U32(1).U8(0).U32(0x656E5553).U32(0).U16(1).U8(2).U8('q');
  const Decoded c = Decode(cut.b);
  ASSERT_FALSE(c.record.empty());
  EXPECT_EQ(c.head().note_count, 0u);
  EXPECT_EQ(c.body()[c.PtrAt(48)], 'q');
  EXPECT_EQ(c.At<uint32_t>(24), 0x656E5553u);
}

TEST(IccTags, NamedColoursAndOlderTypes) {
  // Two named colours with two device values each.
  Tag ncl2("ncl2");
  ncl2.U32(0).U32(2).U32(2).Raw(Bytes(32, 'p')).Raw(Bytes(32, 's'));
  for (uint16_t i = 0; i < 2; ++i) ncl2.Raw(Bytes(32, static_cast<uint8_t>('a' + i))).U16(1).U16(2).U16(3).U16(40 + i).U16(50 + i);
  EXPECT_EQ(BodySize(ncl2.b), 104 + 8 * 2 + 2 * (40 + 4));
  const Decoded n = Decode(ncl2.b);
  ASSERT_FALSE(n.record.empty());
  const int64_t second = n.PtrAt(96 + 8);
  ASSERT_GE(second, 0);
  EXPECT_EQ(n.body()[second], 'b');
  // A colour is a 32-byte name, three PCS values and the device values, so index 4 behind the name
  // is the second device value: 50 + 1 = 51.
  EXPECT_EQ(n.At<uint16_t>(static_cast<size_t>(second) + 32 + 2 * 4), 51);

  // Older named colours: the device-coordinate count follows the colour space.
  Tag ncol("ncol");
  ncol.U32(0).U32(1).Raw({'p', 0, 's', 0, 'r', 'e', 'd', 0, 1, 2, 3, 4});
  PVKPS_Header cmyk{};
  std::memcpy(cmyk.colour_space, "CMYK", 4);
  // This call needs a header of its own, so it does not go through BodySize. The raw tag is 28
  // bytes, which makes the expected body 48 + 24 + 16 = 88.
  EXPECT_EQ(read_tag_size(&cmyk, ncol.b.data(), static_cast<uint32_t>(ncol.b.size())) - 44,
            48 + 24 + static_cast<int32_t>(ncol.b.size() - 12));
  // With five device coordinates the colour runs past the tag.
  std::memcpy(cmyk.colour_space, "5CLR", 4);
  EXPECT_EQ(read_tag_size(&cmyk, ncol.b.data(), static_cast<uint32_t>(ncol.b.size())), 0);

  Tag bfd("bfd ");
  // Two values of 2 bytes, one value of 2 bytes, then the text with its NUL. The x behind the NUL
  // adds nothing to the size.
  bfd.U32(2).U16(1).U16(2).U32(1).U16(3).Raw({'u', 'c', 'r', 0, 'x'});
  EXPECT_EQ(BodySize(bfd.b), 56 + 4 + 2 + 4);
  Tag crdi("crdi");
  crdi.U32(3).Raw({'p', 'r', 0});
  for (int k = 0; k < 4; ++k) crdi.U32(2).Raw({static_cast<uint8_t>('0' + k), 0});
  EXPECT_EQ(BodySize(crdi.b), 64 + 3 + 4 * (2 + 8));
  const Decoded d = Decode(crdi.b);
  // The four pointers start at 24, so 24 + 16 is the third; its record is the length followed
  // directly by the text.
  const int64_t third = d.PtrAt(24 + 16);
  ASSERT_GE(third, 0);
  EXPECT_EQ(d.At<uint32_t>(static_cast<size_t>(third)), 2u);
  EXPECT_EQ(d.body()[third + 4], '2');
}

namespace {
Bytes DescText(char ch) {
  Tag t("desc");
  t.U32(2).U8(static_cast<uint8_t>(ch)).U8(0).U32(0x656E5553).U32(0).U16(0).U8(0).Raw(Bytes(67, 0));
  return t.b;
}
}  // namespace

// Both texts of every description decode into their own slots.
TEST(IccTags, ProfileSequence) {
  Tag t("pseq");
  t.U32(2);
  for (int i = 0; i < 2; ++i) {
    t.Raw({'m', 'f', 'g', static_cast<uint8_t>('0' + i), 'm', 'd', 'l', ' '}).Raw(Bytes(8, 0)).Raw({'t', 'e', 'c', 'h'});
    // The texts have no offsets or lengths of their own in the tag, so the second is found only if
    // the first is measured correctly. The letters run A, B for the first profile and C, D for the
    // second, so D proves the model text of the last one.
    t.Raw(DescText(static_cast<char>('A' + 2 * i))).Raw(DescText(static_cast<char>('B' + 2 * i)));
  }
  // Each text record starts on a multiple of 4: its decoded size (2 + 131
  // bytes) counts rounded up, so the next record stays aligned.
  EXPECT_EQ(BodySize(t.b), 32 + 8 * 2 + 2 * (48 + 136 + 136));
  const Decoded d = Decode(t.b);
  ASSERT_FALSE(d.record.empty());
  EXPECT_EQ(d.head().type_index, kIccPseq);
  const int64_t second = d.PtrAt(24 + 8);
  ASSERT_GE(second, 0);
  EXPECT_EQ(d.body()[second + 3], '1');
  const int64_t model = d.PtrAt(static_cast<size_t>(second) + 32);
  ASSERT_GE(model, 0);
  EXPECT_EQ(std::memcmp(d.body() + model, "desc", 4), 0);
  const int64_t ascii = d.PtrAt(static_cast<size_t>(model) + 16);
  ASSERT_GE(ascii, 0);
  EXPECT_EQ(d.body()[ascii], 'D');
}

// One platform with two combinations of one and two settings.
TEST(IccTags, DeviceSettings) {
  auto setting = [](uint8_t id, const Bytes& values) {
    Tag s("set");
    // Cuts the 8 bytes of the Tag constructor back to the three letters; the id then completes a
    // four-byte signature.
    s.b.resize(3);
    s.b.push_back(id);
    s.U32(static_cast<uint32_t>(values.size())).U32(1).Raw(values);
    return s.b;
  };
  auto combination = [](const std::vector<Bytes>& settings) {
    Bytes body;
    for (const Bytes& b : settings) body.insert(body.end(), b.begin(), b.end());
    Tag t("xxxx");
    t.b.clear();
    // The stored size includes its own 8 bytes of header: 8 + 14 = 22 for the first combination
    // and 8 + 13 + 16 = 37 for the second.
    t.U32(static_cast<uint32_t>(8 + body.size())).U32(static_cast<uint32_t>(settings.size())).Raw(body);
    return t.b;
  };
  const Bytes c1 = combination({setting(1, {9, 9})});
  const Bytes c2 = combination({setting(2, {7}), setting(3, {6, 6, 6, 6})});
  Tag devs("devs");
  devs.U32(1).Raw({'m', 's', 'f', 't'}).U32(static_cast<uint32_t>(12 + c1.size() + c2.size())).U32(2).Raw(c1).Raw(c2);
  // settings 16 + 2, 16 + 1, 16 + 4; combinations 24 + 8 + 18, 24 + 16 + 17 + 20;
  // platform 24 + 16 + both; the tag 24 + 8 + platform.
  const int32_t combos = (24 + 8 + 18) + (24 + 16 + 17 + 20);
  EXPECT_EQ(BodySize(devs.b), 24 + 8 + 24 + 16 + combos);
  const Decoded d = Decode(devs.b);
  ASSERT_FALSE(d.record.empty());
  const int64_t platform = d.PtrAt(24);
  ASSERT_GE(platform, 0);
  EXPECT_EQ(std::memcmp(d.body() + platform, "msft", 4), 0);
  const int64_t second = d.PtrAt(static_cast<size_t>(platform) + 24 + 8);
  ASSERT_GE(second, 0);
  EXPECT_EQ(d.At<uint32_t>(static_cast<size_t>(second) + 4), 2u);
  const int64_t last = d.PtrAt(static_cast<size_t>(second) + 24 + 8);
  ASSERT_GE(last, 0);
  EXPECT_EQ(d.body()[last + 3], 3);
  EXPECT_EQ(d.body()[last + 16 + 3], 6);
}

// Two channels, one measurement type: 1 and 2 responses.
TEST(IccTags, ResponseCurves) {
  Tag t("rcs2");
  t.U16(2).U16(1).U32(16);
  t.Raw({'S', 't', 'a', 'A'}).U32(1).U32(2);
  for (int i = 0; i < 6; ++i) t.U32(static_cast<uint32_t>(i + 1) << 16);
  // Channel 0 owns the response 100, channel 1 the responses 101 and 102, since the counts above
  // are 1 and 2. Decoded responses stay 8 bytes apart.
  for (uint16_t r = 0; r < 3; ++r) t.U16(static_cast<uint16_t>(100 + r)).U16(0).U32(0x00008000);
  EXPECT_EQ(BodySize(t.b), 32 + 8 + 24 * 2 + 40 + 8 * 3);
  const Decoded d = Decode(t.b);
  ASSERT_FALSE(d.record.empty());
  const int64_t structure = d.PtrAt(32);
  ASSERT_GE(structure, 0);
  EXPECT_EQ(std::memcmp(d.body() + structure, "StaA", 4), 0);
  const int64_t responses = d.PtrAt(static_cast<size_t>(structure) + 24);
  const int64_t second = d.PtrAt(static_cast<size_t>(responses) + 8);
  ASSERT_GE(second, 0);
  EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(second)), 101);
  EXPECT_EQ(d.At<uint16_t>(static_cast<size_t>(second) + 8), 102);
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
  // A heap block of exactly the tag's length lets a memory checker catch a read of even one byte
  // past it.
  auto copy = std::make_unique<uint8_t[]>(raw.size());
  std::memcpy(copy.get(), raw.data(), raw.size());
  EXPECT_EQ(read_tag_size(&kHeader, copy.get(), static_cast<uint32_t>(raw.size())), 0);
  std::vector<uint8_t> record(4096);
  EXPECT_EQ(read_tag(&kHeader, copy.get(), static_cast<uint32_t>(raw.size()), record.data()), nullptr);
}

namespace {
Bytes CurveOverrun() {
  Bytes b = LutAtoB(3, 3, false);
  // The last curve occupies bytes 64 to 79 of the 80. Cutting 6 takes its padding, its value and
  // half of its count; cutting 2 would have taken padding alone.
  b.erase(b.end() - 6, b.end());
  return b;
}
Bytes OffsetPastEnd() {
  Bytes b = LutAtoB(3, 3, false);
  // Byte 12 is the high byte of the big-endian B curve offset, which becomes 0x7F000020.
  b[12] = 0x7F;
  return b;
}
Bytes GridPastThirtyTwoBits() {
  Tag t("mft2");
  // 255^4 still fits 32 bits, 255^5 does not, so with 15 inputs a table size computed in 32 bits
  // would wrap and could look plausible.
  t.U8(15).U8(3).U8(255).U8(0);
  for (int i = 0; i < 9; ++i) t.U32(0);
  t.U16(2).U16(2).Raw(Bytes(64, 0));
  return t.b;
}
Bytes ParaAboveFourInMab() {
  Tag t("mAB ");
  t.U8(1).U8(1).U16(0).U32(32).U32(0).U32(0).U32(0).U32(0);
  // Parametric curve types end at 4. The curve is reached through the B offset, so the refusal has
  // to travel from the curve up to the whole tag.
  t.Raw(Tag("para").U16(5).U16(0).U32(0x10000).b);
  return t.b;
}
}  // namespace

// Several counts are chosen for their products: 0x40000000 entries of 2 bytes make 2^31, past a
// signed 32-bit size, and 0xFFFFFFFF records of 38 bytes overflow 32 bits. Others are merely too
// large for the bytes present, such as 100 bytes of mluc text at offset 16 in a 28-byte tag.
INSTANTIATE_TEST_SUITE_P(
    Table, IccTagsRefused,
    ::testing::Values(RefusedCase{"Unknown", Tag("zzzz").U32(1).b}, RefusedCase{"Short", Bytes{'c', 'u', 'r'}},
                      RefusedCase{"CurvCountPastEnd", Tag("curv").U32(0x40000000).U16(1).b},
                      RefusedCase{"ParaCut", Tag("para").U16(4).U16(0).U32(0).b},
                      RefusedCase{"CurveOverrunsMab", CurveOverrun()}, RefusedCase{"MabOffsetPastEnd", OffsetPastEnd()},
                      RefusedCase{"GridPastThirtyTwoBits", GridPastThirtyTwoBits()},
                      RefusedCase{"ParaAboveFourInMab", ParaAboveFourInMab()},
                      RefusedCase{"MlucTextPastEnd", Tag("mluc").U32(1).U32(12).U32(0).U32(100).U32(16).b},
                      RefusedCase{"PseqTextPastEnd", Tag("pseq").U32(1).Raw(Bytes(20, 0)).Raw(Tag("desc").U32(1).b).b},
                      RefusedCase{"DevsSettingPastEnd", Tag("devs").U32(1).U32(0).U32(24).U32(1).U32(20).U32(1).U32(0).U32(4).U32(100).b},
                      RefusedCase{"Rcs2OffsetPastEnd", Tag("rcs2").U16(1).U16(1).U32(0x7FFFFFF0).b},
                      RefusedCase{"CrdiNamePastEnd", Tag("crdi").U32(0).U32(9).U8(1).b},
                      RefusedCase{"Ncl2ColoursPastEnd", Tag("ncl2").U32(0).U32(3).U32(1).Raw(Bytes(64, 0)).b},
                      RefusedCase{"DescAsciiPastEnd", Tag("desc").U32(200).U32(0).U32(0).b},
                      RefusedCase{"ClrtCountPastEnd", Tag("clrt").U32(0xFFFFFFFF).Raw(Bytes(38, 0)).b}),
    [](const auto& info) { return std::string(info.param.name); });
