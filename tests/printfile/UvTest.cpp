// The UV print-file writer: which special inks a page prints and the output
// order that follows, the merged output group, the sizes it publishes and
// whole pages read back through the body reader.
#include <algorithm>
#include <cstring>

#include "render/writer/UvFilePrintData.h"
#include "tests/printfile/PrintFileFixture.h"

namespace {

using zr::pftest::Band;
using zr::pftest::PrintFile;
using zr::pftest::SetOf;
using Bytes = std::vector<uint8_t>;
using Codes = std::vector<int32_t>;

// The read's return code is dropped. The start value of -1 matches none of the values the tests
// expect, so a read that stores nothing shows up as a failed comparison.
int32_t Int(zr::testkit::FakePrtInfoSet& store, PARAM_ID id) {
  int32_t v = -1;
  zr::stage::ReadIntParam(&store, id, &v);
  return v;
}

class Uv : public PrintFile {
 protected:
  void SetUp() override {
    PrintFile::SetUp();
    UseInks({201, 202, 218, 217}, {201, 202});
    // 2345 gives the order in which inks leave the writer. 1632 below lists the same two specials
    // the other way round, and the tests still expect 218 before 217, so the order follows 2345
    // and 1632 only says which specials count.
    store.SetInts(2345, {201, 202, 218, 217});
    store.SetInts(1632, {217, 218});
    // Zero is a placeholder: Begin and the tests that start a page themselves store the real
    // height before StartPage.
    store.SetInt(2342, 0);
  }
  // The print mode's whole and colour ink sets (the holder accepts them).
  void UseInks(const Codes& all, const Codes& colors) {
    store.SetInts(786, all);
    store.SetInts(518, all);
    store.SetInts(787, colors);
    store.SetInts(519, colors);
    store.SetInts(284, {100, 101, 102, 201, 202, 203, 204, 217, 218, 219, 220});
    // 287 repeats the codes of 284 and adds 17 and 50 to 52. The RGB pages in this file use
    // channel 50, which is found only here, so a test with a new ink or channel code has to look
    // at both lists.
    store.SetInts(287, {17, 50, 51, 52, 100, 101, 102, 201, 202, 203, 204, 217, 218, 219, 220});
  }
  // Instance, job, groups merged and page started; `height` lines.
  void Begin(CUvFilePrintData& w, int width, int height, bool clear = true) {
    // The height goes into the store as well as into the page, because the body size is worked out
    // from 2342.
    store.SetInt(2342, height);
    SetPage(width, height, 7);
    ASSERT_EQ(Open(w, 7), 0);
    ASSERT_EQ(w.StartJob(), 0);
    ASSERT_EQ(w.PreStartPage(&holder), 0);
    ASSERT_EQ(StartPage(w, {201, 202, 218, 217}), 0);
    // Clearing drops whatever the job and page start sent, so a test can compare chunk numbers and
    // byte counts of its bands from zero. Pass false when the page bodies are to be read back as
    // pages.
    if (clear) host.Clear();
  }
  int Write(CUvFilePrintData& w, std::vector<Band>& layers, int first_line) {
    CHTOutputSet s = SetOf(layers, first_line);
    // The ink codes come from the first layer alone, in that band's plane order, which need not be
    // the output order. The writer gets a copy, so the band keeps its own codes whatever happens
    // to the array.
    Codes codes = layers[0].codes;
    return w.CreatePrintData(s, static_cast<int>(codes.size()), codes.data(), 0);
  }
};

// A page is varnish-only when 217 keeps a duty above zero and the other inks all end at zero. The
// effective duty is duty x factor / 100 in whole numbers: 100 x 50 / 100 leaves the varnish 50,
// while 1 x 99 / 100 is cut to 0 and the page no longer counts.
TEST_F(Uv, VarnishOnlyPages) {
  // duty and factor match the inks of `all` by position. An empty list means that the parameter is
  // absent, not that it holds zeros; an absent duty counts as 100, and an absent factor leaves the
  // duty as it is.
  struct Case {
    Codes all, duty, factor;
    bool varnish_only;
  } cases[] = {
      {{201, 202, 217}, {0, 0, 100}, {}, true},
      {{201, 202, 217}, {0, 0}, {}, true},            // 217 defaults to 100
      {{201, 202, 217}, {0}, {}, false},              // and so does 202
      {{201, 202, 217}, {0, 0, 0}, {}, false},        // the varnish has no duty either
      {{201, 202, 217}, {0, 1, 100}, {}, false},
      {{201, 202, 217}, {100, 100, 100}, {0, 0, 50}, true},
      {{201, 202, 217}, {0, 0, 100}, {100, 100, 0}, false},
      {{201, 202, 217}, {0, 0, 1}, {100, 100, 99}, false},  // 1 x 99 / 100 is 0
      {{201, 202}, {0, 0}, {}, false},
      {{}, {}, {}, false},
  };
  for (const Case& c : cases) {
    store.SetInts(786, c.all);
    // The store is shared by all cases, so an absent parameter has to be removed, or the list of
    // the case before would still apply.
    c.duty.empty() ? store.Remove(1591) : store.SetInts(1591, c.duty);
    c.factor.empty() ? store.Remove(1635) : store.SetInts(1635, c.factor);
    CUvFilePrintData w;
    w.SetPRTInfoSet(&store);
    EXPECT_EQ(w.IsVarnishOnly(), c.varnish_only) << ::testing::PrintToString(c.all) << ::testing::PrintToString(c.duty)
                                                 << ::testing::PrintToString(c.factor);
  }
}

// Which special inks the page prints, found from its conversions, and the
// output order that follows.
TEST_F(Uv, InkPresenceAndOutputOrder) {
  // Colour is all or nothing: an ink image carrying 202 but not 201 still puts both into the
  // order. For ink images the specials come from the channels, so 217 prints with 1632 empty; for
  // RGB images they come from 1632. In the last case only the fourth ink, 217, has a duty, which
  // overrides the RGB image and the listed 218.
  struct Case {
    const char* name;
    int32_t image_type;
    Codes image_channels, conv_inks, specials, duty;
    bool color, ink218, varnish;
    Codes order;
  } cases[] = {
      {"colour image, both specials listed", ZRHR_DATA_RGB, {50}, {100}, {217, 218}, {}, true, true, true,
       {201, 202, 218, 217}},
      {"colour image, varnish listed", ZRHR_DATA_RGB, {50}, {100}, {217}, {}, true, false, true, {201, 202, 217}},
      {"colour image, none listed", ZRHR_DATA_RGB, {50}, {100}, {}, {}, true, false, false, {201, 202}},
      {"ink image carrying 202 and 217", ZRHR_DATA_INK, {202, 217}, {202, 217}, {}, {}, true, false, true,
       {201, 202, 217}},
      {"ink image carrying the varnish only", ZRHR_DATA_INK, {217}, {217}, {}, {}, false, false, true, {217}},
      {"varnish-only page", ZRHR_DATA_RGB, {50}, {100}, {217, 218}, {0, 0, 0, 100}, false, false, true, {217}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store and a second SetUp keep a case from inheriting the duties in 1591 or the
    // published flags of the one before.
    store = zr::testkit::FakePrtInfoSet();
    SetUp();
    store.SetInts(1632, c.specials);
    if (!c.duty.empty()) store.SetInts(1591, c.duty);
    page = zr::pagetest::Page();
    page.ch_codes[0] = c.image_channels;
    page.images[0].data_type = c.image_type;
    page.images[0].data_ch_num = static_cast<int32_t>(c.image_channels.size());
    page.images[0].bytes_for_next_pixel = static_cast<int32_t>(c.image_channels.size());
    page.conv_inks[0] = c.conv_inks;
    page.convs[0].out_ink_num = static_cast<int32_t>(c.conv_inks.size());
    holder.SetOutputMode(7);
    ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
    CUvFilePrintData w;
    w.SetPRTInfoSet(&store);
    ASSERT_EQ(w.SetExistDataFrag(&holder), 0);
    EXPECT_EQ(w.ColorPresent(), c.color);
    EXPECT_EQ(w.Ink218Present(), c.ink218);
    EXPECT_EQ(w.VarnishPresent(), c.varnish);
    // The flags are also published as 0 or 1 under 2358 to 2360, and the length of the order under
    // 2346. StartPage refuses a page without 2346.
    EXPECT_EQ(Int(store, 2358), c.color ? 1 : 0);
    EXPECT_EQ(Int(store, 2359), c.ink218 ? 1 : 0);
    EXPECT_EQ(Int(store, 2360), c.varnish ? 1 : 0);
    EXPECT_EQ(w.OutInkOrder(), c.order);
    EXPECT_EQ(Int(store, 2346), static_cast<int32_t>(c.order.size()));
  }
}

TEST_F(Uv, OutputOrderNeedsOrderAndColourSet) {
  SetPage(100, 10, 7);
  CUvFilePrintData w;
  w.SetPRTInfoSet(&store);
  store.Remove(2345);
  EXPECT_EQ(w.SetExistDataFrag(&holder), 0x7F000000);
  EXPECT_EQ(w.PreStartPage(&holder), 0x7F000000);
  // 2345 is still missing here, yet the code differs from the line above: the null holder is
  // caught before the parameters are read.
  EXPECT_EQ(w.PreStartPage(nullptr), 0x0A000000);
}

TEST_F(Uv, OutputGroupsMergeIntoOneBeforeThePageStarts) {
  page.AddGroup({201, 202}, {0});
  page.AddGroup({218}, {0});
  SetPage(100, 10, 7);
  ASSERT_EQ(holder.GetOutGroupNum(), 2);
  CUvFilePrintData w;
  w.SetPRTInfoSet(&store);
  // The merge rewrites the holder in place: the group list, the count in the base info and the
  // conversion's ink list all change. Both groups named conversion 0, and the merged group names
  // it once.
  ASSERT_EQ(w.PreStartPage(&holder), 0);
  ASSERT_EQ(holder.GetOutGroupNum(), 1);
  EXPECT_EQ(holder.GetBaseInfo()->out_group_info_num, 1);
  const ZRHR_OUT_GROUP_INFO& g = holder.GetOutGroupInfo()[0];
  EXPECT_EQ(Codes(g.p_out_ink_code, g.p_out_ink_code + g.out_ink_num), (Codes{201, 202, 218, 217}));
  EXPECT_EQ(Codes(g.p_use_conv_index, g.p_use_conv_index + g.use_conv_num), (Codes{0}));
  // Membership of both groups; 217 belonged to neither.
  EXPECT_EQ(Codes(holder.GetGroupInkFlags(0), holder.GetGroupInkFlags(0) + 4), (Codes{1, 1, 1, 0}));
  // The conversion outputs the inks the groups print.
  const ZRHR_CONVERT_INFO& conv = holder.GetConvInfo()[0];
  EXPECT_EQ(Codes(conv.p_out_ink_code, conv.p_out_ink_code + conv.out_ink_num), (Codes{201, 202, 218}));
  // A copy of the holder keeps the merge.
  CCorvelStructCTRL copy(holder);
  EXPECT_EQ(copy.GetOutGroupNum(), 1);
  EXPECT_EQ(copy.GetOutGroupInfo()[0].out_ink_num, 4);
}

TEST_F(Uv, LineLengthAndBodySize) {
  // `line` is the row in whole bytes rounded up to a multiple of 4: 1000 pixels of 2 bits are 250
  // bytes, so 252. `size` is height x line x 4 inks + 72, so the first case gives 100 x 252 x 4 +
  // 72 = 100872.
  struct Case {
    int width, bits, height;
    int32_t line;
    int64_t size;
  } cases[] = {
      {1000, 2, 100, 252, 100LL * 252 * 4 + 72},
      {1000, 1, 100, 128, 100LL * 128 * 4 + 72},
      {7, 1, 3, 4, 3LL * 4 * 4 + 72},
      {1000, 2, 6000000, 252, 6000000LL * 252 * 4 + 72},  // beyond 32 bits
  };
  for (const Case& c : cases) {
    store.SetInt(1568, c.bits);
    store.Declare(2364, PRT_KIND_INT_ARRAY);
    CUvFilePrintData w;
    // Only 2342 takes the case's height, while the page itself stays at 100 lines. The expected
    // sizes therefore show that the writer counts lines from 2342.
    store.SetInt(2342, c.height);
    SetPage(c.width, 100, 7);
    ASSERT_EQ(Open(w, 7), 0);
    ASSERT_EQ(w.StartJob(), 0);
    ASSERT_EQ(w.PreStartPage(&holder), 0);
    ASSERT_EQ(StartPage(w, {201, 202, 218, 217}), 0);
    EXPECT_EQ(Int(store, 2347), c.line);
#if ZR_RDQ7
    // The low half is compared unsigned because it may not fit a signed int. For 6000000 lines the
    // size is 6048000072, which is 1 in the high half and 1753032776 in the low half.
    EXPECT_EQ(static_cast<uint32_t>(Int(store, 2362)), static_cast<uint32_t>(c.size));
    EXPECT_EQ(Int(store, 2363), static_cast<int32_t>(c.size >> 32));
#else
    int n = 0;
    void* p = nullptr;
    ASSERT_EQ(store.GetValueNum(2364, &n, 0), 0);
    ASSERT_EQ(n, 2);
    ASSERT_EQ(store.GetValue(2364, &p, 0), 0);
    int64_t size = 0;
    // The 64-bit size is stored as two 32-bit array elements. memcpy joins them without assuming
    // that the array is aligned for an int64_t.
    std::memcpy(&size, p, 8);
    EXPECT_EQ(size, c.size);
#endif
  }
}

TEST_F(Uv, PageStartRefusals) {
  struct Case {
    const char* name;
    PARAM_ID removed;
    int result;
    const char* log;
  } cases[] = {
      {"no height", 2342, 0x7F000000, nullptr},
      {"no bit depth", 1568, 0x7F000000, nullptr},
      {"no output ink", 2346, 0x0A000000, "There is no ink to output\n"},
  };
  for (const Case& c : cases) {
    store.SetInt(2342, 10);
    SetPage(100, 10, 7);
    store.Declare(2364, PRT_KIND_INT_ARRAY);
    CUvFilePrintData w;
    ASSERT_EQ(Open(w, 7), 0);
    ASSERT_EQ(w.StartJob(), 0);
    ASSERT_EQ(w.PreStartPage(&holder), 0);
    // The parameter goes away only after the three earlier calls have succeeded, so the refusal
    // can only come from StartPage.
    store.Remove(c.removed);
    EXPECT_EQ(StartPage(w, {201, 202}), c.result) << c.name;
    // Puts back the bit depth that the second case removed; otherwise the third case would fail on
    // it before reaching the ink count.
    store.SetInt(1568, 1);
  }
}

// Whole pages: bands where they are, zero records elsewhere, a band reaching
// past the page cut to it, and a second page whose first band starts below
// its top; every body is the size the page start announced.
TEST_F(Uv, PagesReadBackAsTheBandsPlanes) {
  for (int bits : {1, 2}) {
    SCOPED_TRACE(bits);
    store.SetInt(1568, bits);
    store.Declare(2364, PRT_KIND_INT_ARRAY);
    constexpr int kWidth = 37, kHeight = 100;
    // With 37 pixels, 1 bit gives 5 bytes in a record of 8 and 2 bits give 10 bytes in a record of
    // 12, so both depths exercise the padding.
    const int line_bytes = (kWidth * bits + 7) / 8;
    const int record = (line_bytes + 3) / 4 * 4;
    host.Clear();
    CUvFilePrintData w;
    Begin(w, kWidth, kHeight, false);
    const Codes order = w.OutInkOrder();
    ASSERT_EQ(order, (Codes{201, 202, 218, 217}));
    struct BandAt {
      int top, lines;
    };
    const std::vector<std::vector<BandAt>> pages = {{{0, 10}, {10, 10}, {40, 20}, {95, 20}}, {{30, 10}}};
    for (size_t p = 0; p < pages.size(); ++p) {
      if (p > 0) {
        // A further page of the same job repeats PreStartPage and StartPage but not StartJob.
        ASSERT_EQ(w.PreStartPage(&holder), 0);
        ASSERT_EQ(StartPage(w, order), 0);
      }
      std::vector<std::vector<Bytes>> want(4, std::vector<Bytes>(kHeight, Bytes(static_cast<size_t>(line_bytes), 0)));
      for (const BandAt& b : pages[p]) {
        // The band's planes in another order than the output, without 218.
        std::vector<Band> layers{Band({217, 201, 202}, b.lines, line_bytes, static_cast<unsigned>(b.top + 7 * p))};
        for (int k = 0; k < 3; ++k)
          for (int y = 0; y < b.lines && b.top + y < kHeight; ++y) {
            // Planes are filed by their place in the output order: 217 goes to index 3, 201 to 0
            // and 202 to 1. Index 2, ink 218, is in no band and must read back as zeros.
            const auto at = std::find(order.begin(), order.end(), layers[0].codes[static_cast<size_t>(k)]);
            want[static_cast<size_t>(at - order.begin())][static_cast<size_t>(b.top + y)] = layers[0].LineCopy(k, y);
          }
        ASSERT_EQ(Write(w, layers, b.top), 0);
      }
      ASSERT_EQ(w.EndPage(1, 0), 0);
      const auto bodies = host.PageBodies();
      ASSERT_EQ(bodies.size(), p + 1);
#if ZR_RDQ7
      const int64_t size = (int64_t{Int(store, 2363)} << 32) | static_cast<uint32_t>(Int(store, 2362));
#else
      void* v = nullptr;
      ASSERT_EQ(store.GetValue(2364, &v, 0), 0);
      ASSERT_NE(v, nullptr);
      int64_t size = 0;
      std::memcpy(&size, v, 8);
#endif
      // The announced size counts 72 bytes that are not part of the body. At 1 bit the body is 100
      // lines x 4 inks x 8 bytes = 3200, announced as 3272.
      EXPECT_EQ(static_cast<int64_t>(bodies[p].size()), size - 72);
      zr::testkit::FilePage got;
      size_t used = 0;
      std::string error;
      ASSERT_TRUE(zr::testkit::ReadUvPage(bodies[p].data(), bodies[p].size(), kHeight, 4, static_cast<size_t>(record),
                                          static_cast<size_t>(line_bytes), got, used, error))
          << error;
      EXPECT_EQ(used, bodies[p].size());
      EXPECT_EQ(got.planes, want) << "page " << p;
    }
    ASSERT_EQ(w.EndJob(), 0);
  }
}

TEST_F(Uv, RecordsArePaddedToTheLineLength) {
  store.SetInt(1568, 2);
  CUvFilePrintData w;
  store.Declare(2364, PRT_KIND_INT_ARRAY);
  Begin(w, 1000, 10);
  ASSERT_EQ(Int(store, 2347), 252);
  std::vector<Band> layers{Band({201, 202, 218, 217}, 1, 250, 3)};
  ASSERT_EQ(Write(w, layers, 0), 0);
  std::vector<size_t> sizes;
  for (const auto& c : host.BodyChunks()) sizes.push_back(c.size());
  // One line goes out as two host calls per ink, 250 bytes of data and then 2 zero bytes that fill
  // the record to 252.
  EXPECT_EQ(sizes, (std::vector<size_t>{250, 2, 250, 2, 250, 2, 250, 2}));
  EXPECT_EQ(host.BodyChunks()[1], Bytes(2, 0));
  EXPECT_EQ(host.BodyChunks()[0], layers[0].LineCopy(0, 0));
}

TEST_F(Uv, BandPastThePageWritesOnlyItsLinesOnThePage) {
  CUvFilePrintData w;
  store.Declare(2364, PRT_KIND_INT_ARRAY);
  Begin(w, 32, 1000);
  std::vector<Band> head{Band({201, 202, 218, 217}, 950, 4, 1)};
  ASSERT_EQ(Write(w, head, 0), 0);
  host.Clear();
  std::vector<Band> tail{Band({201, 202, 218, 217}, 100, 4, 2)};
  ASSERT_EQ(Write(w, tail, 950), 0);
  // The tail covers 950 to 1049, so 50 of its 100 lines are sent, each as 4 inks of 4 bytes.
  // NextLine stops at the page height, not at 1050.
  EXPECT_EQ(host.Body().size(), 50u * 4 * 4);
  EXPECT_EQ(w.NextLine(), 1000);
}

TEST_F(Uv, CancelledPageGetsNoBottomFill) {
  for (int terminate : {0, 1}) {
    CUvFilePrintData w;
    store.Declare(2364, PRT_KIND_INT_ARRAY);
    Begin(w, 32, 50);
    std::vector<Band> layers{Band({201}, 10, 4, 1)};
    ASSERT_EQ(Write(w, layers, 0), 0);
    ASSERT_EQ(w.EndPage(terminate, 0), 0);
    EXPECT_EQ(host.Body().size(), (terminate != 0 ? 50u : 10u) * 4 * 4) << terminate;
    host.Clear();
  }
}

TEST_F(Uv, RefusedFillFailsThePageEnd) {
  CUvFilePrintData w;
  store.Declare(2364, PRT_KIND_INT_ARRAY);
  Begin(w, 32, 50);
  // No band was written, so EndPage has to fill all 50 lines itself and meets the refusal partway
  // through.
  host.refuse_from = 30;
  EXPECT_EQ(w.EndPage(1, 0), 0x0D000000);
}

}  // namespace
