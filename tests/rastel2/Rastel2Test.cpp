// The Rastel2 writer driving the real microweave library: the command stream,
// read back by the testkit decoder (written apart from the library's
// encoder), must print exactly the planes handed in, in the order the host
// expects around the command-resource phases.
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "render/debuglog/DebugLog.h"

#include "tests/rastel2/Rastel2Fixture.h"

namespace zr::r2test {
namespace {

bool IsMarker(const Host::Chunk& c) { return c.bytes.size() == 1 && c.bytes[0] >= 0xE0 && c.bytes[0] <= 0xEE; }

// The microweave bytes of the stream, without the phase markers.
std::vector<uint8_t> Stream(const Host& h) {
  std::vector<uint8_t> all;
  for (const auto& c : h.chunks)
    if (!IsMarker(c)) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
  return all;
}

// The stream as a list of tokens: "P<n>" per phase marker, "MW<phase>" per
// run of microweave chunks sent in that output phase.
std::vector<std::string> Tokens(const Host& h) {
  std::vector<std::string> t;
  for (const auto& c : h.chunks) {
    const std::string s = IsMarker(c) ? "P" + std::to_string(c.bytes[0] - 0xE0) : "MW" + std::to_string(c.phase);
    if (t.empty() || t.back() != s || s[0] == 'P') t.push_back(s);
  }
  return t;
}

const uint8_t kMove[5] = {0x1B, 0x28, 0x76, 0x04, 0x00};

// Positions and values of every ESC ( v the writer inserted.
std::vector<std::pair<size_t, int32_t>> Moves(const std::vector<uint8_t>& s) {
  std::vector<std::pair<size_t, int32_t>> m;
  for (size_t i = 0; i + 9 <= s.size(); ++i)
    if (std::memcmp(s.data() + i, kMove, 5) == 0) {
      int32_t v;
      std::memcpy(&v, s.data() + i + 5, 4);
      m.emplace_back(i, v);
    }
  return m;
}

class MainRoad : public Rastel2, public ::testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(MainRoad, DecodedStreamPrintsExactlyThePlanes) {
  const auto [spool, bits] = GetParam();
  store.SetInt(1568, bits);
  CRastel2PrintData w;
  ASSERT_EQ(Open(w, spool), 0);
  ASSERT_EQ(w.StartJob(), 0);
  ASSERT_EQ(StartPage(w), 0);
  std::vector<Band> b1{Band(2, 40, kWidth, bits, 1)}, b2{Band(2, 37, kWidth, bits, 2)};
  ASSERT_EQ(Write(w, b1, 0), 0);
  ASSERT_EQ(Write(w, b2, 40), 0);
  ASSERT_EQ(w.EndPage(1, 0), 0);
  ASSERT_EQ(w.EndJob(), 0);
  auto d = Decode(Stream(host));
  for (int c = 0; c < 2; ++c) {
    Dots want = b1[0].DotsOf(c, 0);
    const Dots more = b2[0].DotsOf(c, 40);
    want.insert(more.begin(), more.end());
    EXPECT_EQ(d.dots[0x11 + c], want) << "ink " << c;
  }
  EXPECT_EQ(d.dots.size(), 2u);
  ASSERT_EQ(w.DeleteInstance(), 0);
}

INSTANTIATE_TEST_SUITE_P(SpoolAndBits, MainRoad,
                         ::testing::Combine(::testing::Values(0, 1), ::testing::Values(1, 2)));

TEST_F(Rastel2, PageOrderAroundThePhases) {
  CRastel2PrintData w;
  ASSERT_NO_FATAL_FAILURE(Begin(w));
  std::vector<Band> b{Band(2, 24, kWidth, 1, 3)};
  ASSERT_EQ(Write(w, b, 0), 0);
  ASSERT_EQ(w.EndPage(1, 0), 0);
  ASSERT_EQ(w.EndJob(), 0);
  // Page start phases (this model's microweave start sends nothing of its
  // own); the band in phase 221 with the page end after it, before 7 and 8.
  const std::vector<std::string> want{"P0", "P2", "P3", "P4", "P14", "MW221", "P7", "P8", "P9"};
  EXPECT_EQ(Tokens(host), want);
}

TEST_F(Rastel2, CancelledPageSendsPhaseSixAfterThePageEnd) {
  CRastel2PrintData w;
  ASSERT_NO_FATAL_FAILURE(Begin(w));
  std::vector<Band> b{Band(2, 24, kWidth, 1, 3)};
  ASSERT_EQ(Write(w, b, 0), 0);
  host.chunks.clear();
  ASSERT_EQ(w.EndPage(0, 0), 0);
  const std::vector<std::string> tokens = Tokens(host);
  ASSERT_GE(tokens.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(tokens.end() - 3, tokens.end()), (std::vector<std::string>{"P6", "P7", "P8"}));
}

TEST_F(Rastel2, FailuresAreReported) {
  {
    SCOPED_TRACE("module path missing");
    store.Remove(265);
    CRastel2PrintData w;
    EXPECT_EQ(Open(w), 0x06200000);
    store.SetString(265, std::string(ZR_OUT_DIR) + "/libZRHR_MWQ9.so");
  }
  {
    SCOPED_TRACE("module path wrong");
    store.SetString(265, dir_ + "/none.so");
    CRastel2PrintData w;
    EXPECT_EQ(Open(w), 0x06200000);
    store.SetString(265, std::string(ZR_OUT_DIR) + "/libZRHR_MWQ9.so");
  }
  {
    SCOPED_TRACE("17 layers");
    store.SetInt(1610, 17);
    CRastel2PrintData w;
    ASSERT_EQ(Open(w), 0);
    ASSERT_EQ(w.StartJob(), 0);
    EXPECT_EQ(StartPage(w), 0x03000000);
    store.Remove(1610);
  }
  {
    SCOPED_TRACE("halftone lines shorter than the print line");
    CRastel2PrintData w;
    ASSERT_NO_FATAL_FAILURE(Begin(w));
    std::vector<Band> b{Band(2, 8, kWidth - 8, 1, 4)};
    EXPECT_EQ(Write(w, b, 0), 0x0A000000);
  }
  {
    SCOPED_TRACE("host refuses the passes");
    CRastel2PrintData w;
    ASSERT_NO_FATAL_FAILURE(Begin(w));
    host.refuse_from = static_cast<int>(host.chunks.size());
    std::vector<Band> b{Band(2, 40, kWidth, 1, 4)};
    EXPECT_EQ(Write(w, b, 0), 0x0D000000);
    host.refuse_from = -1;
  }
}

// Stacked layers: per feed unit layer 0's passes, layer 1's, ..., then a move
// of one unit; every layer's planes come out whole.
class Stacked : public Rastel2 {
 protected:
  // A model whose passes are 32 lines: the feed unit.
  void SetUp() override {
    Rastel2::SetUp();
    store.SetString(266, dir_ + "/model32.mwr");
    zr::testkit::ModelFile model;
    model.Raw(768, zr::testkit::mw::BuildSimpleTransform(32, 1, {{1, 0x11}, {2, 0x12}}));
    model.Raw(256, zr::testkit::mw::BuildCompressed(zr::testkit::mw::SmallModel(1, 6)));
    model.Write(dir_ + "/model32.mwr");
  }
  std::vector<Band> RunPage(int layers, int threads, int lines, int first_line, int page_kind = 0,
                            bool end_job = true) {
    store.SetInt(1610, layers);
    if (threads == -99)
      store.Remove(289);
    else
      store.SetInt(289, threads);
    store.SetInt(777, page_kind);
    std::vector<Band> bands;
    for (int i = 0; i < layers; ++i) bands.emplace_back(2, lines, kWidth, 1, 10 + i);
    writer = std::make_unique<CRastel2PrintData>();
    EXPECT_EQ(Open(*writer), 0);
    EXPECT_EQ(writer->StartJob(), 0);
    int32_t codes[2] = {201, 202};
    signed char ht[2] = {1, 2};
    EXPECT_EQ(writer->StartPage(&holder, 2, codes, ht, nullptr, page_kind), 0);
    EXPECT_EQ(writer->FeedUnit(), 32);
    start = host.chunks.size();
    EXPECT_EQ(Write(*writer, bands, first_line), 0);
    band_end = host.chunks.size();
    EXPECT_EQ(writer->EndPage(1, page_kind), 0);
    if (end_job) {
      EXPECT_EQ(writer->EndJob(), 0);
    }
    return bands;
  }
  std::unique_ptr<CRastel2PrintData> writer;
  size_t start = 0, band_end = 0;
};

TEST_F(Stacked, FeedUnitsGoOutLayerByLayerWithAMove) {
  std::vector<Band> bands = RunPage(3, 4, 100, 0);
  // The band: three whole units (32, 32, 32), each one block ending in a
  // move of 32; the last 4 lines wait for the page end.
  Host band_host;
  band_host.chunks.assign(host.chunks.begin() + static_cast<long>(start), host.chunks.begin() + static_cast<long>(band_end));
  const std::vector<uint8_t> band = Stream(band_host);
  const auto moves = Moves(band);
  ASSERT_EQ(moves.size(), 3u);
  for (const auto& m : moves) EXPECT_EQ(m.second, 32);
  EXPECT_EQ(moves.back().first + 9, band.size()) << "the 4-line chunk sent no block";
  // Within a block the images go head 1, 2, 3 in order.
  size_t from = 0;
  for (const auto& m : moves) {
    std::vector<uint8_t> block(band.begin() + static_cast<long>(from), band.begin() + static_cast<long>(m.first));
    zr::testkit::mw::CommandDecoder d;
    ASSERT_TRUE(d.Feed(block)) << d.error;
    int last = 0;
    for (const auto& im : d.images) {
      EXPECT_GE(im.head, last);
      last = im.head;
    }
    EXPECT_EQ(last, 3);
    from = m.first + 9;
  }
  auto d = Decode(Stream(host));
  for (int layer = 0; layer < 3; ++layer)
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE(testing::Message() << "layer " << layer << " ink " << c);

      // Each layer prints its own planes at their rasters: the writer's unit
      // moves are the only vertical moves between the blocks.
      const std::pair<int, int> key{layer + 1, 0x11 + c};
      EXPECT_EQ(d.head_dots[key], bands[layer].DotsOf(c, 0));
    }
}

TEST_F(Stacked, ThreadCountsGiveIdenticalBytes) {
  RunPage(4, 1, 100, 0);
  const std::vector<uint8_t> one = Stream(host);
  ASSERT_FALSE(one.empty());
  // -99: parameter missing; 0 and -3 would feed no layer; 40 is clamped.
  for (int threads : {-99, 0, -3, 2, 4, 15, 40}) {
    SCOPED_TRACE(threads);
    host.chunks.clear();
    RunPage(4, threads, 100, 0);
    EXPECT_EQ(Stream(host), one);
  }
}

TEST_F(Stacked, LastBannerPageGetsItsPageEndAtJobEnd) {
  std::vector<Band> bands = RunPage(2, 2, 40, 0, 1, false);
  const auto before = Decode(Stream(host)).dot_count;
  ASSERT_EQ(writer->EndJob(), 0);
  auto d = Decode(Stream(host));
  size_t want = 0;
  for (const auto& b : bands)
    for (int c = 0; c < 2; ++c) want += b.DotsOf(c, 0).size();
  EXPECT_LT(before, want) << "passes were held";
  EXPECT_EQ(d.dot_count, want);
}

// Banner pages (777 = 1) go on in one engine page: the second page start
// keeps the job and its command option, reports the feed unit of the page it
// continues, and both pages' planes print once, one after the other.
TEST_F(Stacked, BannerPagesContinueOneAnother) {
  store.SetInt(1610, 2);
  store.SetInt(289, 2);
  store.SetInt(777, 1);
  CRastel2PrintData w;
  ASSERT_EQ(Open(w), 0);
  ASSERT_EQ(w.StartJob(), 0);
  int32_t codes[2] = {201, 202};
  signed char ht[2] = {1, 2};
  std::vector<Band> pages[2] = {{Band(2, 40, kWidth, 1, 20), Band(2, 40, kWidth, 1, 21)},
                                {Band(2, 40, kWidth, 1, 22), Band(2, 40, kWidth, 1, 23)}};
  for (int p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    ASSERT_EQ(w.StartPage(&holder, 2, codes, ht, nullptr, 1), 0);
    ASSERT_EQ(w.FeedUnit(), 32);
    ASSERT_EQ(Write(w, pages[p], 40 * p), 0);
    ASSERT_EQ(w.EndPage(1, 1), 0);
  }
  ASSERT_EQ(w.EndJob(), 0);
  auto d = Decode(Stream(host));
  size_t total = 0;
  for (int layer = 0; layer < 2; ++layer)
    for (int c = 0; c < 2; ++c) {
      SCOPED_TRACE(testing::Message() << "layer " << layer << " ink " << c);
      Dots want = pages[0][layer].DotsOf(c, 0);
      const Dots second = pages[1][layer].DotsOf(c, 40);
      want.insert(second.begin(), second.end());
      total += want.size();
      EXPECT_EQ(d.head_dots[std::make_pair(layer + 1, 0x11 + c)], want);
    }
  EXPECT_EQ(d.dot_count, total);
}

TEST_F(Stacked, SkipVPosMovesOverGapsOfMoreThanOneUnit) {
  store.SetInt(1610, 2);
  CRastel2PrintData w;
  ASSERT_NO_FATAL_FAILURE(Begin(w));
  ASSERT_EQ(w.FeedUnit(), 32);
  host.chunks.clear();
  EXPECT_EQ(w.SkipVPos(0, 40), 0);  // from unit 0 to unit 1: one unit
  EXPECT_TRUE(Stream(host).empty());
  EXPECT_EQ(w.SkipVPos(10, 70), 0);  // unit 0 to unit 2: 64 lines
  const std::vector<uint8_t> s = Stream(host);
  ASSERT_GE(s.size(), 9u);
  EXPECT_EQ(Moves(s).back(), (std::pair<size_t, int32_t>{s.size() - 9, 64}));
}

// Multi-level printing: eight microweave instances, one per sub-image; the
// sub-images read back from the stream and joined again give the planes.
TEST_F(Rastel2, MultiLevelLayersJoinBackToThePlanes) {
  store.SetInt(1645, 8);
  store.SetInt(2341, 1);
  store.SetInt(1566, 600);
  store.SetInt(1567, 1200);
  store.SetInt(1568, 2);
  // Each sub-image prints at 300 x 300.
  store.SetInt(770, 300);
  store.SetInt(771, 300);
  page.images[0].image_res_x = 600;
  page.images[0].image_res_y = 1200;
  ASSERT_EQ(page.CopyInto(holder), 0);
  CRastel2PrintData w;
  ASSERT_NO_FATAL_FAILURE(Begin(w));
  EXPECT_EQ(w.LayerNum(), 8);
  std::vector<Band> b1{Band(2, 40, kWidth, 2, 7)}, b2{Band(2, 37, kWidth, 2, 8)};
  ASSERT_EQ(Write(w, b1, 0), 0);
  ASSERT_EQ(Write(w, b2, 40), 0);
  EXPECT_EQ(w.GetRemaindMlhtData(), 1) << "77 lines leave one block row open";
  std::vector<Band> none{Band(2, 0, kWidth, 2, 0)};
  ASSERT_EQ(Write(w, none, 77, 1), 0);
  EXPECT_EQ(w.GetRemaindMlhtData(), 0);
  ASSERT_EQ(w.EndPage(1, 0), 0);
  ASSERT_EQ(w.EndJob(), 0);
  auto d = Decode(Stream(host));
  // Sub-images of 32 x 20 pixels (2 x 4 blocks), 2 bits.
  constexpr int kSubW = kWidth / 2, kRows = 20, kLine = kSubW * 2 / 8;
  std::vector<std::vector<uint8_t>> subs(8, std::vector<uint8_t>(2 * kRows * kLine, 0));
  for (int i = 0; i < 8; ++i)
    for (int c = 0; c < 2; ++c)
      for (const auto& [raster, dot, v] : d.head_dots[{i + 1, 0x11 + c}]) {
        ASSERT_TRUE(raster >= 0 && raster < kRows && dot >= 0 && dot < kSubW) << raster << " " << dot;
        subs[i][c * kRows * kLine + raster * kLine + dot / 4] |= static_cast<uint8_t>(v << (6 - 2 * (dot % 4)));
      }
  std::vector<unsigned char*> planes;
  for (auto& sub : subs) planes.push_back(sub.data());
  CMlhtConverter join;
  ZRHR_RECT out{};
  int line_bytes = 0, ink_bytes = 0;
  std::vector<uint8_t> dst(2 * 4 * kRows * (kWidth / 4), 0);
  ASSERT_EQ(join.Mlht2Ht(8, planes.data(), ZRHR_RECT{0, 0, kSubW, kRows}, ZRHR_POINT{2, 4}, 2, nullptr, 2, kLine,
                         kRows * kLine, dst.data(), static_cast<int64_t>(dst.size()), out, line_bytes, ink_bytes),
            0);
  ASSERT_EQ(line_bytes, kWidth / 4);
  Band joined(2, 77, kWidth, 2, 0);
  for (int c = 0; c < 2; ++c)
    for (int y = 0; y < 80; ++y) {
      const uint8_t* row = dst.data() + c * ink_bytes + y * line_bytes;
      const Band& src = y < 40 ? b1[0] : b2[0];
      const int sy = y < 40 ? y : y - 40;
      for (int x = 0; x < kWidth / 4; ++x) {
        const uint8_t want = y < 77 ? src.data[static_cast<size_t>(c) * src.lines * src.line_bytes() + sy * src.line_bytes() + x] : 0;
        ASSERT_EQ(row[x], want) << "ink " << c << " line " << y << " byte " << x;
      }
    }
}

TEST_F(Rastel2, MultiLevelNeedsItsParameters) {
  store.SetInt(1645, 8);
  CRastel2PrintData w;
  ASSERT_NO_FATAL_FAILURE(Begin(w));
  std::vector<Band> b{Band(2, 8, kWidth, 1, 1)};
  EXPECT_EQ(Write(w, b, 0), 0x7F000000) << "2341 missing";
}

// Levels of a page of two output groups of three inks and one, each group's
// planes in a buffer of its own (as band bitmaps hand them), started as a job
// starts it: the page names its groups before the page start and value 791
// stays at the group count, so the library reads the page's four inks once
// per group. Every ink of every group prints once, in its group's colour
// (group 1 in the library's second layer of codes), and nothing else prints.
TEST_F(Rastel2, LevelsCarryEveryOutputGroup) {
  zr::testkit::ModelFile model;
  model.Raw(768, zr::testkit::mw::BuildSimpleTransform(8, 1,
                                                        {{1, 0x11},
                                                         {2, 0x12},
                                                         {3, 0x13},
                                                         {4, 0x14},
                                                         {0x81, 0x21},
                                                         {0x82, 0x22},
                                                         {0x83, 0x23},
                                                         {0x84, 0x24}}));
  model.Raw(256, zr::testkit::mw::BuildCompressed(zr::testkit::mw::SmallModel(1, 6)));
  model.Write(dir_ + "/model.mwr");
  store.SetInt(2341, 1);
  store.SetInt(1566, 720);
  store.SetInt(1568, 2);
  store.SetInt(791, 2);
  int32_t codes[4] = {201, 202, 203, 204};
  signed char ht[4] = {1, 2, 3, 4};
  // Group g's ink i prints in this colour.
  const int colour[2][3] = {{0x11, 0x12, 0x13}, {0x24, 0, 0}};
  for (const int levels : {1, 2}) {
    SCOPED_TRACE(levels);
    host.chunks.clear();
    store.SetInt(1645, levels);
    store.SetInt(1567, 720 * levels);
    page = zr::pagetest::Page();
    page.images[0] = {720, 720, kWidth, kHeight, ZRHR_DATA_RGB, 1, nullptr, 3};
    page.conv_inks[0] = {201, 202, 203, 204};
    page.convs[0].out_ink_num = 4;
    page.AddGroup({201, 202, 203}, {0});
    page.AddGroup({204}, {0});
    ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
    ASSERT_EQ(holder.GetOutGroupNum(), 2);
    CRastel2PrintData w;
    ASSERT_EQ(Open(w), 0);
    ASSERT_EQ(w.StartJob(), 0);
    ASSERT_EQ(w.StartPage(&holder, 4, codes, ht, nullptr, 0), 0);
    EXPECT_EQ(w.LayerNum(), levels);
    // Two bands of 41 and 30 lines (the second level holds a line between
    // them), then the page end with the held line.
    std::vector<Band> groups[2] = {{Band(3, 41, kWidth, 2, 3), Band(1, 41, kWidth, 2, 4)},
                                   {Band(3, 30, kWidth, 2, 5), Band(1, 30, kWidth, 2, 6)}};
    auto record = [&](Band& b, int g, int top) {
      HT_DO_OUTPUT_ST o = b.Record(top);
      for (int i = 0; i < b.inks; ++i) o.inkCode[i] = g == 0 ? codes[i] : codes[3];
      return o;
    };
    int top = 0;
    for (auto& band : groups) {
      CHTOutputSet set;
      set.v_pos = top;
      set.line_num = band[0].lines;
      set.layers.resize(1);
      for (int g = 0; g < 2; ++g) set.layers[0].group_output.push_back(record(band[g], g, top));
      ASSERT_EQ(w.CreatePrintData(set, 4, codes, 0), 0);
      top += band[0].lines;
    }
    EXPECT_EQ(w.GetRemaindMlhtData(), levels == 2 ? 1 : 0);
    CHTOutputSet none;
    none.layers.resize(1);
    for (int g = 0; g < 2; ++g) none.layers[0].group_output.push_back(record(groups[1][g], g, top));
    ASSERT_EQ(w.CreatePrintData(none, 4, codes, 1), 0);
    EXPECT_EQ(w.GetRemaindMlhtData(), 0);
    ASSERT_EQ(w.EndPage(1, 0), 0);
    ASSERT_EQ(w.EndJob(), 0);
    auto d = Decode(Stream(host));
    // Level k (head k + 1) prints the page's line 2r + k at row r.
    std::map<int, Dots> got;
    if (levels == 1) {
      got = d.dots;
    } else {
      for (const auto& [key, dots] : d.head_dots)
        for (const auto& [r, x, v] : dots) got[key.second].insert({r * 2 + key.first - 1, x, v});
    }
    std::map<int, Dots> want;
    size_t total = 0;
    for (int g = 0; g < 2; ++g)
      for (int i = 0; i < groups[0][g].inks; ++i) {
        Dots& dots = want[colour[g][i]];
        dots = groups[0][g].DotsOf(i, 0);
        const Dots more = groups[1][g].DotsOf(i, 41);
        dots.insert(more.begin(), more.end());
        total += dots.size();
      }
    for (auto it = got.begin(); it != got.end();) it = it->second.empty() ? got.erase(it) : std::next(it);
    EXPECT_EQ(got, want);
    EXPECT_EQ(d.dot_count, total) << "a dot printed twice";
    ASSERT_EQ(w.DeleteInstance(), 0);
  }
}

// A group whose planes the library's layout has no room for (an ink the
// page does not have, or more inks than the page has) fails the band: nothing of it goes
// out, rather than a page printed short.
TEST_F(Rastel2, LevelsRefuseAGroupTheyCannotLayOut) {
  zr::testkit::ModelFile model;
  model.Raw(768, zr::testkit::mw::BuildSimpleTransform(8, 1, {{1, 0x11}, {2, 0x12}, {0x81, 0x21}, {0x82, 0x22}}));
  model.Raw(256, zr::testkit::mw::BuildCompressed(zr::testkit::mw::SmallModel(1, 6)));
  model.Write(dir_ + "/model.mwr");
  for (const auto& [id, v] : std::vector<std::pair<int, int>>{{2341, 1}, {1566, 720}, {1567, 720}, {1568, 2}, {791, 2}, {1645, 1}})
    store.SetInt(id, v);
  page = zr::pagetest::Page();
  page.images[0] = {720, 720, kWidth, kHeight, ZRHR_DATA_RGB, 1, nullptr, 3};
  page.conv_inks[0] = {201, 202};
  page.convs[0].out_ink_num = 2;
  page.AddGroup({201}, {0});
  page.AddGroup({202}, {0});
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  struct Case {
    const char* what;
    std::vector<int32_t> second;  // the second group's ink codes
  } cases[] = {{"an ink the page has not", {203}}, {"more inks than the page", {201, 202, 202}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.chunks.clear();
    CRastel2PrintData w;
    ASSERT_NO_FATAL_FAILURE(Begin(w));
    const size_t sent = Stream(host).size();
    Band a(1, 8, kWidth, 2, 1), b(static_cast<int>(c.second.size()), 8, kWidth, 2, 2);
    CHTOutputSet set;
    set.v_pos = 0;
    set.line_num = 8;
    set.layers.resize(1);
    set.layers[0].group_output = {a.Record(0), b.Record(0)};
    set.layers[0].group_output[0].inkCode[0] = 201;
    for (size_t i = 0; i < c.second.size(); ++i) set.layers[0].group_output[1].inkCode[i] = c.second[i];
    int32_t codes[2] = {201, 202};
    EXPECT_EQ(w.CreatePrintData(set, 2, codes, 0), 0x0A000000);
    EXPECT_EQ(Stream(host).size(), sent);
    ASSERT_EQ(w.DeleteInstance(), 0);
  }
}

// With an image folder the page opens one halftone dump per conversion,
// layer and ink of the whole ink set, at the print resolution and the
// conversion's image size; a folder that is gone fails the page start.
TEST_F(Rastel2, PageStartOpensTheStackedDumps) {
  const std::string images = dir_ + "/img";
  std::filesystem::create_directories(images);
  store.SetInt(1610, 2);
  store.SetInt(1568, 2);
  CDebugLog log;
  ASSERT_EQ(log.SetImagePath(images.c_str()), 1);
  const std::string path = log.GetImagePath();
  CRastel2PrintData w;
  w.SetDebugLog(&log);
  ASSERT_NO_FATAL_FAILURE(Begin(w));
  const int inks = holder.GetInkSetAll().num;
  ASSERT_GT(inks, 0);
  EXPECT_EQ(w.OpenDumpCount(), 2 * inks);
  for (int s = 0; s < 2; ++s)
    for (int j = 0; j < inks; ++j) {
      const std::string ini = path + "StackedHT_Conv0_s" + std::to_string(s) + "_ch" + std::to_string(j) +
                              std::to_string(kWidth) + "x" + std::to_string(kHeight) + "_2bit_1c.ini";
      std::ifstream in(ini);
      ASSERT_TRUE(in.good()) << ini;
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_NE(text.find("h_resolution=720\n"), std::string::npos) << text;
      EXPECT_NE(text.find("ink_code[0]=" + std::to_string(holder.GetInkSetAll().code[j]) + "\n"), std::string::npos)
          << text;
    }
  ASSERT_EQ(w.EndPage(1, 0), 0);
  std::filesystem::remove_all(images);
  EXPECT_EQ(StartPage(w), 0x0D000000);
  EXPECT_EQ(w.OpenDumpCount(), 0);
}

// The microweave library gets the plug-in's log: with the internal API level
// on, its trace file appears beside the plug-in's logs.
TEST_F(Rastel2, MicroweaveTraceGoesWithThePluginLog) {
  CDebugLog log;
  ASSERT_EQ(log.SetDataPath(dir_.c_str()), 1);
  log.SetLogLevel(static_cast<int>(CLog::kLevelInternalApi));
  const std::string trace = std::string(log.GetLogPtr()->GetPrefix()) + "API_MW1.log";
  CRastel2PrintData w;
  w.SetDebugLog(&log);
  ASSERT_NO_FATAL_FAILURE(Begin(w));
  std::vector<Band> b{Band(2, 8, kWidth, 1, 5)};
  ASSERT_EQ(Write(w, b, 0), 0);
  ASSERT_EQ(w.EndPage(1, 0), 0);
  std::ifstream in(trace);
  ASSERT_TRUE(in.good()) << trace;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("MWIF_DoMicroWeave"), std::string::npos) << text;
}

}  // namespace
}  // namespace zr::r2test
