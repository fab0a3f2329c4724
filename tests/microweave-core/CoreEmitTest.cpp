// Weaving through the engine entry: every dot of the page arrives once in
// the command stream (read back by the testkit decoder), and the stream does
// not depend on how the page is cut into bands.
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "CoreRig.h"
#include "testkit/microweave/CommandDecoder.h"
#include "testkit/microweave/WeaveModels.h"

namespace {

using namespace coretest;
using Dot = std::tuple<std::int64_t, std::int64_t, int>;

std::map<int, std::set<Dot>> PageDots(Page& p, int bits, std::size_t* count) {
  std::map<int, std::set<Dot>> dots;
  const int perByte = 8 / bits;
  *count = 0;
  for (int i = 0; i < p.inks; ++i)
    for (int r = 0; r < p.rows; ++r)
      for (int b = 0; b < p.width; ++b)
        for (int k = 0; k < perByte; ++k) {
          const int v = (p.Line(i, r)[b] >> (8 - bits * (k + 1))) & ((1 << bits) - 1);
          if (v == 0) continue;
          dots[11 + i].insert({r, b * perByte + k, v});
          ++*count;
        }
  return dots;
}

struct Kind {
  const char* name;
  mw::Model model;
  int pitch, bits;
  bool (*blank)(int);
};

TEST(CoreEmit, EveryDotOnceWhateverTheBands) {
  const Kind kinds[] = {
      {"band", mw::PlainBandModel(2, 1), 1, 1, nullptr},
      {"interleave", mw::PlainInterleaveModel(2, 1), 2, 1, [](int r) { return r < 7 && r % 2 == 1; }},
      {"interleave 2-bit", mw::PlainInterleaveModel(1, 2), 2, 2, [](int r) { return r < 7 && r % 2 == 1; }},
  };
  for (const Kind& k : kinds) {
    for (int rows : {40, 53}) {
      Page page = RandomPage(13, rows, k.model.cmd_table_a.size(), 7u * rows, k.blank);
      std::size_t want = 0;
      const auto expected = PageDots(page, k.bits, &want);
      std::vector<std::uint8_t> first;
      for (int band : {0, 1, 2, 5}) {
        SCOPED_TRACE(std::string(k.name) + " rows " + std::to_string(rows) + " band " + std::to_string(band));
        Rig rig(k.model);
        ASSERT_EQ(rig.Start(page.width, rows, page.inks), 0);
        ASSERT_EQ(rig.Print(page, band), 0);
        if (band == 0) {
          first = rig.out;
          zr::testkit::mw::CommandDecoder d;
          d.nozzle_pitch = k.pitch;
          ASSERT_TRUE(d.Feed(rig.out)) << d.error;
          ASSERT_GT(want, 300u);
          EXPECT_EQ(d.dot_count, want);
          // The stream counts rasters from the head's start position.
          std::int64_t shift = 0;
          for (const auto& [colour, set] : d.dots)
            if (!set.empty() && !expected.at(colour).empty())
              shift = std::get<0>(*set.begin()) - std::get<0>(*expected.at(colour).begin());
          std::map<int, std::set<Dot>> got;
          for (const auto& [colour, set] : d.dots)
            for (const Dot& dot : set) got[colour].insert({std::get<0>(dot) - shift, std::get<1>(dot), std::get<2>(dot)});
          EXPECT_EQ(got, expected);
        } else {
          EXPECT_EQ(rig.out, first);
        }
      }
    }
  }
}

}  // namespace
