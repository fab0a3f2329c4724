/*
 * Checks how CYRIPLUTResource reads, exposes, converts and writes a set of lookup tables. A test
 * builds the bytes of a resource in memory, passes them to Read, and then compares the object's
 * getters, its records or its written bytes with values worked out by hand. Read has to succeed
 * before the getters and conversions have anything to work on, and a conversion replaces the
 * records in place, so later checks look under the other width's tags.
 */
#include <gtest/gtest.h>

#include "halftone/calib/YRIPLUTResource.h"
#include "testkit/lutres/LutResWriter.h"
#include "tests/calibctl/CalibFixtures.h"

namespace {

using calibtest::Bytes;
using calibtest::MakeResource;
using calibtest::TableSpec;

// The array bound admits just four characters and the terminator, so a tag of another length does
// not compile.
std::uint32_t Sig(const char (&s)[5]) { return YRIPSig(s); }

// Values of a table record's colour run, read through the record layer.
std::vector<std::uint32_t> RecordValues(const CYRIPLUTResource& lut, const char (&sig)[5]) {
  // The cast gives null for an absent tag and for a record of another type alike. Both end as an
  // empty list, which then fails the caller's comparison instead of crashing.
  auto* t = dynamic_cast<const CYRIPRsrcColorTable*>(lut.Resource().tag(Sig(sig)));
  std::vector<std::uint32_t> v;
  if (t == nullptr) return v;
  for (std::uint32_t i = 0; i < t->GetAllocTableCount(t->clutRun()); ++i) v.push_back(t->Element(t->clutRun(), i));
  return v;
}

// One row of the rules: width and extra choose the members put into the resource, and expectWidth
// serves both as the verdict of Read and as the Width() expected afterwards.
struct SetCase {
  const char* name;
  int width;
  std::vector<const char*> extra;
  bool rstp;
  int expectWidth;  // 0: refused
};

// A set is accepted with one colour table, companions of that table's own width and a resource
// type. So gmcn passes beside clut but not beside wlut, and gmcn together with wgcn fails even
// though one of them fits.
TEST(LutView, TableSetRules) {
  const SetCase cases[] = {
      {"clut alone", 1, {}, true, 1},
      {"wlut alone", 2, {}, true, 2},
      {"clut mlut gmcn", 1, {"mlut", "gmcn"}, true, 1},
      {"wlut wmlt wgcn wgry", 2, {"wmlt", "wgcn", "wgry"}, true, 2},
      {"clut with wmlt", 1, {"wmlt"}, true, 0},
      {"wlut with gmcn", 2, {"gmcn"}, true, 0},
      {"both colour tables", 1, {"wlut"}, true, 0},
      {"both gamma members", 1, {"gmcn", "wgcn"}, true, 0},
      {"no resource type", 1, {}, false, 0},
  };
  for (const auto& c : cases) {
    TableSpec s;
    s.width = c.width;
    s.extra = c.extra;
    s.rstp = c.rstp;
    const Bytes b = MakeResource(s, [](const int*, int) { return 1u; });
    ASSERT_FALSE(b.empty()) << c.name;
    CYRIPLUTResource lut;
    EXPECT_EQ(lut.Read(static_cast<std::int32_t>(b.size()), b.data()), c.expectWidth != 0 ? 1 : 0) << c.name;
    EXPECT_EQ(lut.Width(), static_cast<std::uint32_t>(c.expectWidth)) << c.name;
    if (c.expectWidth == 0) {
      EXPECT_EQ(lut.Resource().count(), 0) << c.name << ": a refused read leaves the object empty";
      std::uint8_t buf[64];
      EXPECT_EQ(lut.Write(buf, sizeof buf, 0), 0) << c.name;
    } else {
      EXPECT_EQ(lut.ResourceType(), 7u) << c.name;
    }
  }
}

TEST(LutView, TagNamingARecordOfAnotherWidthIsRefused) {
  // The tag table says "wlut", the record there is an 8-bit "clut": read with
  // the 16-bit layout its values would run past the record.
  CYRIPQvsResource res;
  // The resource type is present, so its absence cannot be what makes Read refuse.
  ASSERT_NE(res.create(Sig("rstp"), Sig("rstp")), nullptr);
  auto* t = dynamic_cast<CYRIPRsrcColorTableEditable*>(res.create(Sig("wlut"), Sig("clut")));
  ASSERT_NE(t, nullptr);
  // 2 x 2 x 2 nodes with 2 outputs make 16 values: 16 bytes in the 8-bit record, but 32 if they
  // were taken as 16-bit.
  ASSERT_TRUE(t->inputChan(3) && t->outputChan(2) && t->gridCount(0, 2) && t->gridCount(1, 2) && t->gridCount(2, 2));
  std::uint32_t size = 0;
  ASSERT_EQ(res._get_write_b_size(&size), 1);
  Bytes b(size);
  ASSERT_EQ(res._write_b_mem(size, b.data()), 1);
  CYRIPLUTResource lut;
  EXPECT_EQ(lut.Read(static_cast<std::int32_t>(b.size()), b.data()), 0);
  EXPECT_EQ(lut.GetColorLUT_clut(), nullptr);
}

TEST(LutView, GeometryAndValues) {
  TableSpec s;
  s.width = 2;
  s.inputs = 4;
  s.grid = 3;
  s.outputs = 2;
  s.inks = {9, 22};
  // Each value tells its node: the indices are read as base-3 digits, first channel slowest, and
  // multiplied by 800. The last node is 80, giving 64000, and the second output adds 1535 to reach
  // 65535, so the largest value still fits 16 bits.
  const Bytes b = MakeResource(s, [](const int* i, int c) {
    return static_cast<std::uint32_t>(((i[0] * 3 + i[1]) * 3 + i[2]) * 3 + i[3]) * 800u + (c ? 65535u - 800u * 80 : 0);
  });
  CYRIPLUTResource lut;
  ASSERT_EQ(lut.Read(static_cast<std::int32_t>(b.size()), b.data()), 1);
  EXPECT_EQ(lut.GetColorLUT_InputChan(), 4);
  EXPECT_EQ(lut.GetColorLUT_OutputChan(), 2);
  EXPECT_EQ(lut.GetColorLUT_GridCount(3), 3);
  // Channels count from 0, so 4 is the first one outside a four-input table.
  EXPECT_EQ(lut.GetColorLUT_GridCount(4), -1);
  // Grid points stay on the 0..255 scale in a 16-bit set too; the middle one of three, 127.5, is
  // held as 128.
  EXPECT_EQ(lut.GetColorLUT_GridPoint(1, 2), 255);
  EXPECT_EQ(lut.GetColorLUT_GridPoint(1, 1), 128);
  EXPECT_EQ(lut.GetColorLUT_GridPoint(1, 3), -1);
  ASSERT_NE(lut.GetColorLUT_InkColorPosition(), nullptr);
  EXPECT_EQ(lut.GetColorLUT_InkColorPosition()[1], 22);
  const std::int32_t* all = lut.GetColorLUT_clut();
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all[2 * 80 + 0], 64000);
  EXPECT_EQ(all[2 * 80 + 1], 65535);
  // The argument is a node number, not a value offset: node 80 with 2 outputs starts at value 160
  // of the same list.
  EXPECT_EQ(lut.GetColorLUT_clut(80), all + 160);
  EXPECT_EQ(lut.GetColorLUT_clut(81), nullptr) << "past the last node";
}

// Values outside the width are cut, not clamped: 256 becomes 0 in 8 bits, -1 becomes 255, and
// 70000 becomes 70000 - 65536 = 4464 in 16 bits.
TEST(LutView, StoredValuesKeepTheirLowBits) {
  struct Case {
    int width;
    std::int32_t in;
    std::uint32_t stored;
  } cases[] = {{1, 256, 0}, {1, 255, 255}, {1, -1, 255}, {2, 70000, 4464}, {2, 65535, 65535}};
  for (const auto& c : cases) {
    TableSpec s;
    s.width = c.width;
    s.grid = 2;
    s.outputs = 1;
    const Bytes b = MakeResource(s, [](const int*, int) { return 0u; });
    CYRIPLUTResource lut;
    ASSERT_EQ(lut.Read(static_cast<std::int32_t>(b.size()), b.data()), 1);
    // Fetching the list before the write matters: without it the last check could not tell a
    // dropped cache from one that was never filled.
    ASSERT_NE(lut.GetColorLUT_clut(), nullptr);
    // The setter takes no count, so the buffer must cover the whole table: 2 x 2 x 2 nodes with 1
    // output.
    std::vector<std::int32_t> v(8, c.in);
    ASSERT_EQ(lut.SetColorLUT_clut(v.data()), 1);
    EXPECT_EQ(RecordValues(lut, c.width == 1 ? "clut" : "wlut"), std::vector<std::uint32_t>(8, c.stored)) << c.in;
    // The cache was dropped: the getter sees the new table.
    EXPECT_EQ(static_cast<std::uint32_t>(lut.GetColorLUT_clut()[7]), c.stored);
  }
  CYRIPLUTResource empty;
  std::int32_t v = 0;
  EXPECT_EQ(empty.SetColorLUT_clut(&v), 0);
  EXPECT_EQ(empty.GetColorLUT_clut(), nullptr);
}

// Widening multiplies by 257, so 128 gives 32896 and 255 gives 65535. Narrowing divides by 257 and
// rounds to nearest: 128 / 257 is just under a half and gives 0, 129 is just over and gives 1; 385
// and 386 straddle 1.5 in the same way.
TEST(LutView, WidthConversions) {
  struct Case {
    int width;
    std::vector<std::uint32_t> in, out;
  } cases[] = {
      {1, {0, 1, 128, 255}, {0, 257, 32896, 65535}},
      {2, {128, 129, 385, 386}, {0, 1, 1, 2}},
      {2, {65535, 0, 32767, 32768}, {255, 0, 127, 128}},
  };
  for (const auto& c : cases) {
    TableSpec s;
    s.width = c.width;
    s.grid = 2;
    s.outputs = 4;
    s.extra = {c.width == 1 ? "mlut" : "wmlt"};
    // The four samples sit on the four outputs of node 0, so they are the first four values of the
    // converted record.
    const Bytes b = MakeResource(s, [&](const int* i, int ch) { return i[0] + i[1] + i[2] == 0 ? c.in[ch] : 0u; });
    CYRIPLUTResource lut;
    ASSERT_EQ(lut.Read(static_cast<std::int32_t>(b.size()), b.data()), 1);
    ASSERT_EQ(c.width == 1 ? lut.ChangeResource8to16() : lut.ChangeResource16to8(), 1);
    EXPECT_EQ(lut.Width(), c.width == 1 ? 2u : 1u);
    const std::vector<std::uint32_t> v = RecordValues(lut, c.width == 1 ? "wlut" : "clut");
    ASSERT_EQ(v.size(), 32u);
    EXPECT_EQ(std::vector<std::uint32_t>(v.begin(), v.begin() + 4), c.out);
    EXPECT_EQ(lut.Resource().tag(Sig(c.width == 1 ? "clut" : "wlut")), nullptr);
    // The companion table of the old width must go as well, since a set of mixed widths is one
    // that Read refuses.
    EXPECT_EQ(lut.Resource().tag(Sig(c.width == 1 ? "mlut" : "wmlt")), nullptr);
    // Geometry travels with the table; grid points are not scaled.
    EXPECT_EQ(lut.GetColorLUT_GridPoint(2, 1), 255);
    EXPECT_EQ(lut.GetColorLUT_InkColorPosition()[3], 3);
  }
}

// A gray table left at its defaults has no inputs and empty runs: the set
// converts both ways with it, and the converted record is as empty.
TEST(LutView, GrayTableWithoutInputsConverts) {
  for (const int width : {1, 2}) {
    SCOPED_TRACE(width);
    TableSpec s;
    s.width = width;
    // The gamma member follows the gray table so that a conversion stopping at the empty record
    // would show.
    s.extra = {width == 1 ? "cgry" : "wgry", width == 1 ? "gmcn" : "wgcn"};
    const Bytes b = MakeResource(s, [](const int* i, int c) { return static_cast<std::uint32_t>(i[0] + c); });
    CYRIPLUTResource lut;
    ASSERT_EQ(lut.Read(static_cast<std::int32_t>(b.size()), b.data()), 1);
    ASSERT_EQ(width == 1 ? lut.ChangeResource8to16() : lut.ChangeResource16to8(), 1);
    EXPECT_EQ(lut.Width(), width == 1 ? 2u : 1u);
    EXPECT_EQ(lut.Resource().tag(Sig(width == 1 ? "cgry" : "wgry")), nullptr);
    auto* g = dynamic_cast<const CYRIPRsrcColorTable*>(lut.Resource().tag(Sig(width == 1 ? "wgry" : "cgry")));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->inputChan(), 0u);
    EXPECT_EQ(g->GetAllocTableCount(g->clutRun()), 0u);
    EXPECT_NE(lut.Resource().tag(Sig(width == 1 ? "wgcn" : "gmcn")), nullptr) << "the pair after it converted too";
    std::uint32_t size = 0;
    ASSERT_EQ(lut.GetResourceSize(&size), 1);
    Bytes out(size);
    EXPECT_EQ(lut.Write(out.data(), size, 0), 1);
  }
}

TEST(LutView, EightBitSetSurvivesARoundTrip) {
  const Bytes b = zr::testkit::MakeLutResource({4, 5, 6, {}, 1});
  CYRIPLUTResource lut;
  ASSERT_EQ(lut.Read(static_cast<std::int32_t>(b.size()), b.data()), 1);
  ASSERT_EQ(lut.ChangeResource8to16(), 1);
  ASSERT_EQ(lut.ChangeResource16to8(), 1);
  std::uint32_t size = 0;
  ASSERT_EQ(lut.GetResourceSize(&size), 1);
  Bytes out(size);
  ASSERT_EQ(lut.Write(out.data(), size, 0), 1);
  // Comparing whole buffers covers tag order and layout besides the values. These return exactly,
  // because v x 257 narrows back to v.
  EXPECT_EQ(out, b);
}

TEST(LutView, GammaTableRoundTrip) {
  TableSpec s;
  s.extra = {"gmcn"};
  const Bytes b = MakeResource(s, [](const int*, int) { return 9u; });
  CYRIPLUTResource lut;
  ASSERT_EQ(lut.Read(static_cast<std::int32_t>(b.size()), b.data()), 1);
  ASSERT_EQ(lut.ChangeGMCNtoWGCN(), 1);
  const CYRIPRsrcTagBase* w = lut.Resource().tag(Sig("wgcn"));
  ASSERT_NE(w, nullptr);
  // Source entry 5 is 5 x 7 + 3 = 38; scaling as for colour values would have made it 9766.
  EXPECT_EQ(w->Element(3, 5), 38u) << "copied, not scaled";
  EXPECT_EQ(w->Element(3, 256), 0u);
  ASSERT_EQ(lut.ChangeWGCNtoGMCN(), 1);
  const CYRIPRsrcTagBase* g = lut.Resource().tag(Sig("gmcn"));
  ASSERT_NE(g, nullptr);
  // The pattern wraps at 8 bits: entry 36 is 255 and entry 37 is 262 - 256 = 6.
  for (std::uint32_t i = 0; i < 256; ++i) ASSERT_EQ(g->Element(3, i), (i * 7 + 3) & 0xFF) << i;
}

TEST(LutView, WriteModes) {
  const Bytes b = zr::testkit::MakeLutResource({3, 9, 4, {}, 1});
  CYRIPLUTResource lut;
  ASSERT_EQ(lut.Read(static_cast<std::int32_t>(b.size()), b.data()), 1);
  std::uint32_t size = 0;
  ASSERT_EQ(lut.GetResourceSize(&size), 1);
  ASSERT_EQ(size, b.size());
  Bytes out(size);
  EXPECT_EQ(lut.Write(out.data(), size, 3), 0);
  EXPECT_EQ(lut.Write(out.data(), size - 1, 0), 0) << "a short buffer is refused";
  ASSERT_EQ(lut.Write(out.data(), size, 0), 1);
  EXPECT_EQ(out, b);
  // Mode 2 lays the larger 16-bit set out anew: refused into the old size,
  // written after the caller asks again.
  EXPECT_EQ(lut.Write(out.data(), size, 2), 0);
  // The refused call has widened the set all the same, which is why the size is asked for again
  // and the next write uses mode 0.
  EXPECT_EQ(lut.Width(), 2u);
  ASSERT_EQ(lut.GetResourceSize(&size), 1);
  Bytes wide(size);
  ASSERT_EQ(lut.Write(wide.data(), size, 0), 1);
  CYRIPLUTResource back;
  ASSERT_EQ(back.Read(static_cast<std::int32_t>(wide.size()), wide.data()), 1);
  EXPECT_EQ(back.Width(), 2u);
  ASSERT_NE(back.GetColorLUT_clut(), nullptr);
  // The count is in values, not bytes: 729 nodes with 4 outputs each.
  EXPECT_EQ(back.ColorLUTValueCount(), 9u * 9 * 9 * 4);
}

TEST(LutView, TablesOutsideTheirShapeAreRefused) {
  // A colour table of 2 inputs has no value list for the controllers, and a
  // gray table of more than one input cannot be converted.
  TableSpec s;
  s.inputs = 2;
  const Bytes b = MakeResource(s, [](const int*, int) { return 1u; });
  CYRIPLUTResource lut;
  ASSERT_EQ(lut.Read(static_cast<std::int32_t>(b.size()), b.data()), 1);
  EXPECT_EQ(lut.GetColorLUT_clut(), nullptr);
  std::int32_t v[36] = {};
  // The setter still accepts this shape, although the getter has no list for it and the conversion
  // below fails.
  EXPECT_EQ(lut.SetColorLUT_clut(v), 1);
  EXPECT_EQ(lut.ChangeResource8to16(), 0);
  EXPECT_NE(lut.Resource().tag(Sig("clut")), nullptr) << "a failed conversion keeps its source";
  EXPECT_EQ(lut.Resource().tag(Sig("wlut")), nullptr);
  EXPECT_EQ(lut.Read(0, b.data()), 0);
  EXPECT_EQ(lut.Read(10, nullptr), 0);
}

}  // namespace
