// Spool type 3 end to end in-process: the halftone stage over the stand-in
// library (which writes real plane bytes) and the plane writer; the host
// receives exactly the planes of the stage's output set, group by group.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "render/stage/NormalHalftoneData.h"
#include "render/writer/PrintDataBase.h"
#include "testkit/comres/ComResWriter.h"
#include "testkit/stage/StageSetup.h"
#include "testkit/stublibs/StubControl.h"
#include "tests/pagerecords/PageFixture.h"

namespace {

struct Received {
  // (layer, ink code, page line) -> bytes of that plane line
  std::map<std::tuple<int, int, int>, std::vector<uint8_t>> lines;
  int calls = 0;
  static int Take(void* ctx, signed char** planes, int n, int* codes, ZRHR_RECT* rect, int, int bpl, int layer) {
    auto* r = static_cast<Received*>(ctx);
    ++r->calls;
    for (int i = 0; i < n; ++i)
      for (int y = rect->top; y < rect->bottom; ++y) {
        const uint8_t* p = reinterpret_cast<uint8_t*>(planes[i]) + static_cast<int64_t>(y - rect->top) * bpl;
        r->lines[{layer, codes[i], y}] = std::vector<uint8_t>(p, p + bpl);
      }
    return 1;
  }
};

TEST(HandOver, HostGetsTheStagePlanes) {
  Stub_Reset();
  Stub_Set("HTIF.line_bytes", 8);
  // mkdtemp writes the final name into this array, so it must not be a string literal.
  char tmpl[] = "/tmp/zr-handover-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  zr::testkit::WriteHalftoneResource(dir + "/ht.res");
  // A command resource with a valid header and no phases: the writer has a file to load, but no
  // commands that would mix with the planes.
  zr::testkit::WriteComResFile(zr::testkit::ComResFile{"100", {}}, dir + "/cr.res");
  zr::testkit::FakePrtInfoSet store;
  zr::testkit::SetupStage(store, {std::string(ZR_STUBLIB_DIR) + "/stub_htif.so", dir + "/ht.res", 2});
  store.SetString(268, dir + "/cr.res");
  store.SetInt(777, 0);
  store.SetInt(1568, 1);
  CCorvelStructCTRL holder;
  holder.SetPrtInfoSet(&store);
  holder.SetOutputMode(3);
  zr::pagetest::Page page;
  // The page is to hold just the conversion and the two groups added below, so the fixture's lists
  // are emptied first.
  page.convs.clear();
  page.conv_inks.clear();
  page.customs.clear();
  page.AddConv(0, {201, 202, 203, 204});
  // Two groups share one conversion; having two of them is what makes the order of the output
  // records visible further down.
  page.AddGroup({201, 202}, {0});
  page.AddGroup({203, 204}, {0});
  // Must come before both StartPage calls, which are given the holder.
  ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();

  CNormalHalftoneData stage;
  stage.SetPRTInfoSet(&store);
  stage.SetCorvelStruct(&holder);
  ASSERT_EQ(stage.CreateInstance(), 0);
  ASSERT_EQ(stage.StartPage(&holder, 0), 0);
  int n = 0, codes[20];
  signed char flags[20];
  // Only after the stage's StartPage; the count, codes and flags it fills in are what the writer's
  // StartPage takes.
  ASSERT_EQ(stage.GetHalftoneInkOrder(&n, codes, flags, 0, nullptr), 0);

  Received host;
  CPlanePrintData writer;
  writer.SetPRTInfoSet(&store);
  writer.SetCorvelStruct(&holder);
  // Type 3 calls the host with the plane signature, so Take must match it; the void pointer hides
  // a mismatch from the compiler.
  ASSERT_EQ(writer.CreateInstance(3, reinterpret_cast<void*>(&Received::Take), &host), 0);
  ASSERT_EQ(writer.StartJob(), 0);
  ASSERT_EQ(writer.StartPage(&holder, n, codes, flags, nullptr, 0), 0);

  // 64 pixels by 32 lines with four interleaved ink bytes for each pixel.
  std::vector<uint8_t> band(64 * 4 * 32, 0);
  for (size_t i = 0; i < band.size(); ++i) band[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t*> planes;
  // Ink c starts c bytes into the band. All four share the line step of 64 * 4 = 256 bytes.
  for (int c = 0; c < 4; ++c) planes.push_back(band.data() + c);
  ZRHR_BANDBMP_INFO_2 bmp{planes.data(), 64 * 4, 0};
  ZRHR_AREA_INFO area{{0, 0, 64, 32}, {0, 0, 64, 32}};
  ASSERT_EQ(stage.PrepareHalftone(1, &area, 1, &bmp, 1, holder.GetImageInfo(), 1), 0);
  ASSERT_EQ(stage.Halftone(), 0);
  CHTOutputSet* set = stage.GetHalftoneData();
  // Uses the set the stage still owns, so it has to run between Halftone and the stage's EndPage.
  ASSERT_EQ(writer.CreatePrintData(*set, stage.GetOutputInkNum(), stage.GetOutputInkCode(), 0), 0);

  // Expected: group g's inks from output record (groups - 1 - g).
  const auto& records = set->layers.at(0).group_output;
  // Fatal, because records[1 - g] below would otherwise reach outside the list.
  ASSERT_EQ(records.size(), 2u);
  size_t compared = 0;
  for (int g = 0; g < 2; ++g) {
    // The records stand in reverse group order: group 0 is read from record 1 and group 1 from
    // record 0.
    const HT_DO_OUTPUT_ST& rec = records[1 - g];
    // A record's line size covers all its inks, so this is the length of one ink's line.
    const int per = rec.outputLineSize / rec.inkNum;
    for (int code : page.group_inks[g]) {
      // The place of an ink within its record is looked up by code, since it need not match the
      // order in the page group.
      int p = -1;
      for (int i = 0; i < rec.inkNum; ++i)
        if (rec.inkCode[i] == code) p = i;
      ASSERT_GE(p, 0);
      for (int l = 0; l < set->line_num; ++l) {
        // Planes lie inkOffset bytes apart and the lines within a plane `per` bytes apart.
        const uint8_t* want = rec.outputData + static_cast<int64_t>(p) * rec.inkOffset + static_cast<int64_t>(l) * per;
        // The host files lines by page line, so the band's own line number is shifted by v_pos.
        const auto it = host.lines.find({g, code, set->v_pos + l});
        ASSERT_NE(it, host.lines.end()) << "group " << g << " ink " << code << " line " << l;
        EXPECT_EQ(it->second, std::vector<uint8_t>(want, want + per));
        ++compared;
      }
    }
  }
  // Four inks by 32 lines. Without this count, a set with no lines would skip the loop and pass.
  EXPECT_EQ(compared, 4u * 32u);
  // One call for each group, with both of its inks together.
  EXPECT_EQ(host.calls, 2);
  ASSERT_EQ(writer.EndPage(1, 0), 0);
  ASSERT_EQ(writer.EndJob(), 0);
  ASSERT_EQ(stage.EndPage(0), 0);
  ASSERT_EQ(stage.EndJob(), 0);
  stage.DeleteInstance();
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
