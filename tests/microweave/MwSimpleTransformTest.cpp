// The simple-transform path through the engine entry: groups of lines become
// raster-image commands, checked with the testkit's command decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "microweave/engine/Irac.h"
#include "microweave/platform/ResourceData.h"
#include "microweave/stm/SimpleTransform.h"
#include "testkit/microweave/CommandDecoder.h"
#include "testkit/microweave/ModelBuilder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace mw = zr::testkit::mw;

// Output callback for the engine. ctx is the Bytes vector set as rasterOutParam, and the data is
// copied onto its end, so the vector holds the whole command stream in sending order.
std::int8_t Out(void* ctx, std::uint8_t* data, std::int32_t size, std::int8_t) {
  auto* b = static_cast<Bytes*>(ctx);
  b->insert(b->end(), data, data + size);
  return 1;
}

// Runs one engine job over a resource store in memory. zrf and out hold pointers to store, out and
// sent inside this same object, so an Engine must not be copied or moved once built.
struct Engine {
  CIRACResourceData store;
  ZRF_COMMON zrf = MakeZrfCommon();
  ZRF_OUTPUT_CONTEXT out;
  Bytes sent;
  void* inst = nullptr;
  std::int32_t code = 0;
  std::int8_t shift[32] = {};

  Engine(int hSize, int inks, const Bytes& str) {
    // An empty str registers no resource at all, which is how Refusals gets STR_ERR_MISSING.
    if (!str.empty()) {
      std::uint8_t* b = store.AllocResource(static_cast<std::uint32_t>(str.size()));
      std::memcpy(b, str.data(), str.size());
      store.AddReplaceResource(kSimpleTransformResourceId, b, static_cast<std::uint32_t>(str.size()));
    }
    zrf.resourceContext = zrf.resourceContext2 = &store;
    out.rasterOut = Out;
    out.rasterOutParam = &sent;
    zrf.sendContext = &out;
    IRACS_IDENTIFIER id{0, 0, 1, 6, 0};
    IRACS_PRINTDATA_INFO info{hSize, 1000, inks};
    IRACS_OPTION opt{0, shift, IRAC_INSTRUCTION_STM, 0, nullptr};
    IRACS_VALUE val{};
    // The result is kept rather than asserted, so tests can also build an Engine whose start is
    // refused and read the code.
    code = IRAC_StartJob(&inst, &id, &info, &opt, &val, &zrf);
  }
  // Runs after a refused start too. Members are destroyed after this body, so the store and the
  // output vector still exist while the job ends.
  ~Engine() { IRAC_EndJob(inst); }
  STM_INSTANCE* Stm() { return static_cast<STM_INSTANCE*>(inst); }
  // Starts a page and returns the first nonzero code, skipping the steps after it. Both settings
  // come before IRAC_StartPage because bits per dot is refused once a page is open; option 514 is
  // set only when second is nonzero.
  std::int32_t Page(int bits, int left, std::vector<std::int8_t> inks, std::int32_t second = 0) {
    std::int32_t b = bits;
    if (std::int32_t r = IRAC_SetValue(inst, 2, &b)) return r;
    if (second != 0) {
      IRACS_CMD_OPTION o{0, second};
      if (std::int32_t r = IRAC_SetValue(inst, 514, &o)) return r;
    }
    // The inks move into a member so that the array given to the engine outlives this call.
    pageInks = std::move(inks);
    return IRAC_StartPage(inst, left, pageInks.data());
  }
  // Passes one band whose first line is page row first. nextInk is the byte distance between the
  // data of two inks within a line. An empty vector gives a band of zero lines, which the
  // wrong-state rows use to fail a page.
  std::int32_t Draw(const std::vector<const std::uint8_t*>& lines, int first, int nextInk) {
    IRACS_RASTERDATA d{lines.data(), nextInk, static_cast<std::int16_t>(lines.size()), first};
    return IRAC_DrawData(inst, &d);
  }
  std::vector<std::int8_t> pageInks;
};

// Groups of 8 lines, with pairs of ink code and the colour it prints as: ink 1 comes out as 0x11,
// ink 2 as 0x12.
const Bytes kStr = mw::BuildSimpleTransform(8, 1, {{1, 0x11}, {2, 0x12}, {0x81, 0x21}, {0x82, 0x22}});

TEST(SimpleTransform, GroupsOfLineNumLines) {
  Engine e(4, 1, kStr);
  ASSERT_EQ(e.code, 0);
  ASSERT_EQ(e.Page(1, 0, {1}), 0);
  // Dots 0 and 31 are set, so the line has data in both its first and its last byte.
  const Bytes line = {0x80, 0, 0, 0x01};
  std::vector<int> emittedAfter;
  for (int y = 0; y < 20; ++y) {
    const std::size_t before = e.sent.size();
    ASSERT_EQ(e.Draw({line.data()}, y, 4), 0);
    if (e.sent.size() != before) emittedAfter.push_back(y);
  }
  EXPECT_EQ(emittedAfter, (std::vector<int>{7, 15}));
  const std::size_t before = e.sent.size();
  ASSERT_EQ(IRAC_EndPage(e.inst), 0);
  EXPECT_GT(e.sent.size(), before);
  mw::CommandDecoder d;
  ASSERT_TRUE(d.Feed(e.sent)) << d.error;
  ASSERT_EQ(d.images.size(), 3u);
  EXPECT_EQ(d.images[0].lines, 8);
  EXPECT_EQ(d.images[1].vpos, 8);
  EXPECT_EQ(d.images[2].lines, 4);
  EXPECT_EQ(d.images[2].vpos, 16);
  EXPECT_EQ(d.images[2].colour, 0x11);
}

TEST(SimpleTransform, FirstRasterTenLeavesBlankLinesBefore) {
  // The dot is 11 (byte 1, bit 3 from the left), but trimming works in whole bytes, so the image
  // below starts at dot 8.
  const Bytes line = {0, 0x10, 0, 0};
  for (std::int32_t blankInks : {0, 1}) {
    Engine e(4, 1, kStr);
    ASSERT_EQ(e.Page(1, 0, {1}, blankInks), 0);
    ASSERT_EQ(e.Draw({line.data()}, 10, 4), 0);
    mw::CommandDecoder first;
    ASSERT_TRUE(first.Feed(e.sent)) << first.error;
    // The group of lines 0-7 holds no data: sent only when blank inks are
    // asked for, then at the full line (lead 0, trail buf_line_len - h_size:
    // 4 bytes a line from position 0).
    ASSERT_EQ(first.images.size(), blankInks ? 1u : 0u);
    if (blankInks) {
      EXPECT_EQ(first.images[0].vpos, 0);
      EXPECT_EQ(first.images[0].hpos, 0);
      EXPECT_EQ(first.images[0].lines, 8);
      EXPECT_EQ(first.images[0].bytes_per_line, 4);
    }
    ASSERT_EQ(IRAC_EndPage(e.inst), 0);
    // sent still holds the bytes the first decoder read, so a new decoder takes the stream from
    // its start.
    mw::CommandDecoder d;
    ASSERT_TRUE(d.Feed(e.sent)) << d.error;
    // The skipped lines 8 and 9 hold no ink, blank or not: the group is
    // trimmed to line 10's one byte at dot 8.
    const mw::DecodedImage& img = d.images.back();
    EXPECT_EQ(img.vpos, 8);
    EXPECT_EQ(img.hpos, 8);
    EXPECT_EQ(img.bytes_per_line, 1);
    ASSERT_EQ(img.lines, 3);  // lines 8, 9 and 10: line 10 in slot 2
    EXPECT_EQ(d.dots[0x11].size(), 1u);
    EXPECT_EQ(std::get<0>(*d.dots[0x11].begin()), 10);
  }
}

// Calls in the wrong state: a draw outside a page fails the page (state 3,
// the next page start is refused); a value query or setting closes it
// (state 4) with its code.
TEST(SimpleTransform, WrongStateRows) {
  const Bytes line = {0x80, 0, 0, 0};
  struct Row {
    const char* what;
    bool page;  // with an open page
    int lines;  // lines drawn first
    std::function<std::int32_t(Engine&)> call;
    std::int32_t code;
    int state;
  };
  // The rows capture v by reference and use it both as the target of queries and as the value of
  // settings.
  std::int32_t v = 4;
  const Row rows[] = {
      {"draw between pages", false, 0, [&](Engine& e) { return e.Draw({line.data()}, 0, 4); }, 90502, 3},
      {"layered codes of a failed page", true, 0,
       [&](Engine& e) {
         // The band of zero lines fails the page, and its own code is dropped; the row checks the
         // query that follows.
         e.Draw({}, 0, 4);
         IRACS_LAYERS_INKCODE r{};
         return IRAC_GetValue(e.inst, 100, &r);
       },
       10504, 4},
      {"line number in a page", true, 0, [&](Engine& e) { return IRAC_GetValue(e.inst, 512, &v); }, 10504, 4},
      {"minimum length between pages", false, 0, [&](Engine& e) { return IRAC_GetValue(e.inst, 6, &v); }, 10504, 4},
      {"use heads of a failed page", true, 0,
       [&](Engine& e) {
         // On a failed page this query answers with 90802, not the 10504 of the layered codes
         // query.
         e.Draw({}, 0, 4);
         IRACS_USE_HEAD u{};
         return IRAC_GetValue(e.inst, 8, &u);
       },
       90802, 4},
      {"bits per dot in a page", true, 0, [&](Engine& e) { return IRAC_SetValue(e.inst, 2, &v); }, 10505, 4},
      {"form in a page", true, 0,
       [&](Engine& e) {
         std::uint8_t f = 0;
         return IRAC_SetValue(e.inst, 100, &f);
       },
       10505, 4},
      {"length after a line", true, 1, [&](Engine& e) { return IRAC_SetValue(e.inst, 1, &v); }, 10505, 4},
      {"unit raster of a failed page", true, 0,
       [&](Engine& e) {
         e.Draw({}, 0, 4);
         return IRAC_SetValue(e.inst, 0, &v);
       },
       10505, 4},
  };
  for (const Row& r : rows) {
    // Each row needs a new engine, because the call leaves the job in state 3 or 4.
    Engine e(4, 1, kStr);
    ASSERT_EQ(e.code, 0);
    if (r.page) {
      ASSERT_EQ(e.Page(1, 0, {1}), 0) << r.what;
      for (int l = 0; l < r.lines; ++l) ASSERT_EQ(e.Draw({line.data()}, l, 4), 0);
    }
    EXPECT_EQ(r.call(e), r.code) << r.what;
    EXPECT_EQ(e.Stm()->stm_state, r.state) << r.what;
    if (r.state == 3) {
      std::int8_t ink = 1;
      EXPECT_EQ(IRAC_StartPage(e.inst, 0, &ink), 90504) << r.what;
    }
  }
  // The length before any line is still taken.
  Engine e(4, 1, kStr);
  ASSERT_EQ(e.Page(1, 0, {1}), 0);
  // The page is open but has no line yet, so the length is accepted and the state stays 2; the row
  // that draws one line first gets 10505.
  EXPECT_EQ(IRAC_SetValue(e.inst, 1, &v), 0);
  EXPECT_EQ(e.Stm()->stm_state, 2);
}

TEST(SimpleTransform, AlignmentOfTheLeftOffset) {
  Engine e(4, 1, kStr);
  // Dot 5 at 2 bits per dot is bit 10 of the line: 1 whole byte and 2 bits over, as left_byte and
  // left_bit show.
  ASSERT_EQ(e.Page(2, 5, {1}), 0);
  EXPECT_EQ(e.Stm()->aligned_left, 0);
  EXPECT_EQ(e.Stm()->left_byte, 1);
  EXPECT_EQ(e.Stm()->left_bit, 2);
}

TEST(SimpleTransform, LayeredInkCodes) {
  Engine e(4, 2, kStr);
  const std::int8_t base[] = {1, 2};
  std::int8_t out[4] = {};
  IRACS_LAYERS_INKCODE r{2, 2, base, 4, out};
  // The four codes are the base inks as given, then the same inks with 0x80 added; all four are in
  // the table of kStr.
  ASSERT_EQ(IRAC_GetValue(e.inst, 100, &r), 0);
  EXPECT_EQ(Bytes(reinterpret_cast<std::uint8_t*>(out), reinterpret_cast<std::uint8_t*>(out) + 4),
            (Bytes{0x01, 0x02, 0x81, 0x82}));
  // Ink 3 has no entry in kStr, so the same request now fails.
  const std::int8_t other[] = {1, 3};
  r.p_in_base_ink = other;
  EXPECT_EQ(IRAC_GetValue(e.inst, 100, &r), STR_ERR_CODE);
}

TEST(SimpleTransform, Refusals) {
  EXPECT_EQ(Engine(4, 1, mw::BuildSimpleTransform(8, 1, {{1, 1}}, 2, 0)).code, STR_ERR_VERSION);
  EXPECT_EQ(Engine(4, 1, {}).code, STR_ERR_MISSING);
  // Dropping the last byte leaves the resource shorter than its two entries need.
  Bytes shortStr = mw::BuildSimpleTransform(8, 1, {{1, 1}, {2, 2}});
  shortStr.pop_back();
  EXPECT_EQ(Engine(4, 1, shortStr).code, STR_ERR_DATA);
  // A group of 0 lines is refused when the job starts.
  EXPECT_EQ(Engine(4, 1, mw::BuildSimpleTransform(0, 1, {{1, 1}})).code, STR_ERR_DATA);
  {
    Engine e(4, 1, kStr);
    // Ink 9 is not in kStr. The job itself starts, and the refusal comes only from the page start.
    EXPECT_EQ(e.Page(1, 0, {9}), STM_ERR_PAGE_INK);
  }
  {
    Engine e(4, 1, kStr);
    ASSERT_EQ(e.Page(1, 0, {1}), 0);
    const Bytes line(4, 0xFF);
    ASSERT_EQ(e.Draw(std::vector<const std::uint8_t*>(9, line.data()), 0, 4), 0);
    // A band above the group not yet sent (lines 8 on).
    EXPECT_EQ(e.Draw({line.data()}, 7, 4), STM_ERR_DRAW_ARG);
    EXPECT_EQ(e.Stm()->stm_state, 3);
  }
}

// A band that starts at or below the group not yet sent but above the lines
// received is taken: its line goes into the next slot, line_counter mod
// line_num, and prints there.
TEST(SimpleTransform, BandAboveTheLinesReceivedGoesToTheNextSlot) {
  Engine e(4, 1, kStr);
  ASSERT_EQ(e.Page(1, 0, {1}), 0);
  const Bytes a = {0x80, 0, 0, 0}, b = {0, 0, 0, 0x01};
  ASSERT_EQ(e.Draw({a.data(), a.data(), a.data()}, 0, 4), 0);
  ASSERT_EQ(e.Draw({b.data()}, 1, 4), 0);  // sent_line 0 <= 1 < line_counter 3
  EXPECT_EQ(e.Stm()->line_counter, 4);
  // The lead counts empty bytes before the data: b has its only dot in byte 3. The indices are ink
  // 0 and slot 3.
  EXPECT_EQ(e.Stm()->line_lead[0][3], 3u);  // slot 3 holds the band's line
  ASSERT_EQ(IRAC_EndPage(e.inst), 0);
  mw::CommandDecoder d;
  ASSERT_TRUE(d.Feed(e.sent)) << d.error;
  // Tuples are row, dot and value. The band was given as row 1, yet its dot 31 prints at row 3,
  // the row of its slot.
  EXPECT_EQ(d.dots[0x11], (std::set<std::tuple<std::int64_t, std::int64_t, int>>{{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 31, 1}}));
}

// Draws random bands, works out the expected dots straight from the raw bytes, and compares them
// with what the decoder reads back.
TEST(SimpleTransform, DecoderFindsEveryDotOnce) {
  // The fixed seed, used with plain remainders and no library distribution, repeats the same data
  // on every run.
  std::mt19937 rng(9);
  for (int bits : {1, 2}) {
    // The offsets 5, 13 and 37 do not fall on byte boundaries, so the dots must be shifted within
    // their bytes.
    for (int left : {0, 5, 13, 37}) {
      const int hSize = 7, inks = 2;
      Engine e(hSize, inks, kStr);
      ASSERT_EQ(e.Page(bits, left, {1, 2}), 0);
      std::set<std::tuple<int, std::int64_t, std::int64_t, int>> expected;
      int y = 0;
      while (y < 29) {
        // Bands of 1 to 5 lines cross the 8-line groups at varying places, and the last one may
        // run past row 29.
        const int n = 1 + static_cast<int>(rng() % 5);
        std::vector<Bytes> store;
        std::vector<const std::uint8_t*> ptrs;
        for (int l = 0; l < n; ++l) {
          Bytes line(static_cast<std::size_t>(hSize * inks), 0);
          // About two bytes in three are zero, which gives blank stretches at the ends of lines
          // for trimming.
          for (auto& b : line) b = rng() % 3 == 0 ? static_cast<std::uint8_t>(rng()) : 0;
          for (int j = 0; j < inks; ++j)
            for (int k = 0; k < hSize * 8 / bits; ++k) {
              const int byte = j * hSize + k * bits / 8;
              // The leftmost dot sits in the highest bits. With 2 bits, k = 5 is in byte 1 at
              // position 1, so the shift is 8 - 2 * 2 = 4 and the mask is 3.
              const int v = (line[static_cast<std::size_t>(byte)] >> (8 - bits * (k % (8 / bits) + 1))) & ((1 << bits) - 1);
              if (v != 0) expected.insert({j == 0 ? 0x11 : 0x12, y + l, left + k, v});
            }
          store.push_back(std::move(line));
        }
        // Pointers are taken once store is complete, and store lives until the draw returns.
        for (const Bytes& b : store) ptrs.push_back(b.data());
        ASSERT_EQ(e.Draw(ptrs, y, hSize), 0);
        y += n;
      }
      ASSERT_EQ(IRAC_EndPage(e.inst), 0);
      mw::CommandDecoder d;
      ASSERT_TRUE(d.Feed(e.sent)) << d.error;
      std::set<std::tuple<int, std::int64_t, std::int64_t, int>> got;
      for (const auto& [colour, dots] : d.dots)
        for (const auto& [r, x, v] : dots) got.insert({colour, r, x, v});
      // A set would hide a dot that was sent twice, so the decoder's own count is compared as
      // well.
      EXPECT_EQ(d.dot_count, expected.size());
      EXPECT_EQ(got, expected) << "bits " << bits << " left " << left;
    }
  }
}

}  // namespace
