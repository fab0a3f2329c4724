// Normal and stacked job controls and the factory, against the recording
// stage and writer. Built for both printer families.
#include <functional>

#include "tests/jobctl/JobFixture.h"

using namespace zr::jobtest;

namespace {

// Puts job controls from the factory between a page fixture and a scripted stage and writer, and
// checks result codes, messages and the exact order of calls. Open creates a job control and
// starts its job, StartPage and Band feed it the page held in the fixture, and Script() records
// calls as text and returns a planted result when the text matches. Parameters go into the store
// before the step that reads them. The script is shared state, so loops that plant failures reset
// it at the start of each round.
class JobControl : public JobFixture {};

// ---------------------------------------------------------------------------
// Band checks.

struct BandCase {
  const char* name;
  int n_area, n_bmp;
  // Spoils a band that is otherwise valid, so the code and message can be traced to the one
  // change. A code of 0 with an empty message means that the band must be accepted.
  std::function<void(ZRHR_AREA_INFO*, ZRHR_BANDBMP_INFO_2*)> breakit;
  int code;
  std::string message;
};

// Two images of the page; areas 0 and 1 over lines 0..64, bitmaps of areas 0 and 1.
const BandCase kBandCases[] = {
    {"bitmap area index equal to the area count", 2, 2, [](auto*, auto* b) { b[1].area_info_index = 2; }, 0x03000000,
     "p_bandbmp_info[1].area_info_index(2) >= area_info_num(2)\n"},
    {"negative bitmap area index", 2, 2, [](auto*, auto* b) { b[0].area_info_index = -1; }, 0x03000000,
     "p_bandbmp_info[0].area_info_index(-1) < 0\n"},
    {"bitmap beyond the areas names a missing area", 1, 2, [](auto*, auto* b) { b[1].area_info_index = 1; },
     0x03000000, "p_bandbmp_info[1].area_info_index(1) >= area_info_num(1)\n"},
    {"bitmap beyond the areas with a negative index", 1, 2, [](auto*, auto* b) { b[1].area_info_index = -4; },
     0x03000000, "p_bandbmp_info[1].area_info_index(-4) < 0\n"},
    {"no channel pointers", 2, 2, [](auto*, auto* b) { b[1].pp_bits = nullptr; }, 0x04000000,
     "BandBmpInfo[1].p_bits = ZR_NULL\n"},
    {"zero line pitch", 2, 2, [](auto*, auto* b) { b[0].bytes_for_next_line = 0; }, 0x03000000,
     "p_area_info[0].bytes_for_next_line(0) <= 0\n"},
    {"null channel pointer", 2, 2, [](auto*, auto* b) { b[0].pp_bits[2] = nullptr; }, 0x04000000,
     "BandBmpInfo[0].pp_bits[2] = ZR_NULL\n"},
    {"one bitmap for two images", 2, 1, [](auto*, auto*) {}, 0x03000000, "image_info_num(2) != bandbmp_info_num(1)\n"},
    {"negative band left", 2, 2, [](auto* a, auto*) { a[1].band_rect.left = -1; }, 0x03000000,
     "p_area_info[1].band_rect.left(-1) < 0\n"},
    {"band right beyond the image", 2, 2, [](auto* a, auto*) { a[0].band_rect.right = 17; }, 0x03000000,
     "p_area_info[0]: image_size_x(16) < band_rect.right(17)\n"},
    {"empty band", 2, 2, [](auto* a, auto*) { a[0].band_rect.right = 0; }, 0x03000000,
     "p_area_info[0].band_rect.right(0) < 1\n"},
    {"band heights 64 and 32", 2, 2, [](auto* a, auto*) { a[1].band_rect.bottom = 32; }, 0x03000000,
     "p_area_info[0].band_height(64) != p_area_info[1].band_height(32)\n"},
    {"clip wider than the band", 2, 2,
     [](auto* a, auto*) {
       // Both areas get clips 64 lines high, so the clip heights agree and the width of 17 against
       // a band of 16 is what gets refused.
       a[0].clip_rect = {0, 0, 17, 64};
       a[1].clip_rect = {0, 0, 16, 64};
     },
     0x03000000, "p_area_info[0]: band_width(16) < clip_rect.right(17)\n"},
    {"clip heights differ", 2, 2,
     [](auto* a, auto*) {
       a[0].clip_rect = {0, 0, 16, 64};
       a[1].clip_rect = {0, 8, 16, 64};
     },
     0x03000000, "p_area_info[0].clip_height(64) != p_area_info[1].clip_height(56)\n"},
    {"inverted clip", 2, 2,
     [](auto* a, auto*) {
       // Left 10 lies beyond right 4. Both clips span 64 lines, so the height comparison has
       // nothing to report.
       a[0].clip_rect = {10, 0, 4, 64};
       a[1].clip_rect = {0, 0, 16, 64};
     },
     0x03000000, "p_area_info[0].clip_rect.left(10) > clip_rect.right(4)\n"},
    {"no clip on area 0 skips every clip check", 2, 2,
     [](auto* a, auto*) {
       // A left of -1 on area 0 means that no clip is given. The clip of area 1 is inverted, 50 to
       // 1, and would be refused if it were looked at.
       a[0].clip_rect = {-1, 0, 10, 10};
       a[1].clip_rect = {50, 50, 1, 1};
     },
     0, ""},
    {"more areas than images", 3, 2, [](auto*, auto*) {}, 0x03000000, "image_info_num(2) <  area_info_num(3)\n"},
};

TEST_F(JobControl, BandCheckTable) {
  // Adds the second image, so that two areas and two bitmaps match the page and an unspoiled band
  // would pass.
  page.AddImage(ZRHR_DATA_RGB, {50}, 4, 16, 256);
  for (const BandCase& c : kBandCases) {
    SCOPED_TRACE(c.name);
    auto jc = Open(0);
    ASSERT_EQ(StartPage(*jc), 0);
    // The images are built anew for each case. The records in bmps are copies, but their pp_bits
    // still point at these objects' plane arrays, so a case that clears a plane pointer changes b0
    // itself.
    BandImage b0(4, 64, 64, 1, 0), b1(4, 64, 64, 1, 1);
    ZRHR_AREA_INFO areas[3] = {Area(0, 0, 16, 64), Area(0, 0, 16, 64), Area(0, 0, 16, 64)};
    ZRHR_BANDBMP_INFO_2 bmps[2] = {b0.bmp, b1.bmp};
    c.breakit(areas, bmps);
    // Drops the calls of creation and page start, leaving those made by this band.
    Script().calls.clear();
    EXPECT_EQ(jc->BandOut(c.n_area, areas, c.n_bmp, bmps, 2, holder.GetImageInfo(), 1, 0), c.code);
    auto* base = dynamic_cast<CJobControl*>(jc.get());
    if (c.code != 0) {
      EXPECT_EQ(std::string(base->GetMessage()), c.message);
      EXPECT_TRUE(Script().Only("stage.Prepare").empty()) << "a refused band reaches no stage";
    } else {
      // Only() matches by prefix, so this finds "stage.PrepareHalftone(1)".
      EXPECT_EQ(Script().Only("stage.Prepare").size(), 1u);
    }
  }
}

TEST_F(JobControl, BandCountsBeyondTheJobCopiesAreRefused) {
  auto jc = Open(0);
  ASSERT_EQ(StartPage(*jc), 0);
  std::vector<ZRHR_AREA_INFO> areas(11, Area(0, 0, 16, 64));
  BandImage b(4, 64, 64);
  // Eleven areas for one image would also fail the image count check, which answers 0x03000000, so
  // the different code shows that the limit on the count is tested first. The bitmap and image
  // counts are valid in all three calls.
  EXPECT_EQ(jc->BandOut(11, areas.data(), 1, &b.bmp, 1, holder.GetImageInfo(), 1, 0), 0x0A000000);
  EXPECT_EQ(jc->BandOut(0, areas.data(), 1, &b.bmp, 1, holder.GetImageInfo(), 1, 0), 0x03000000);
  EXPECT_EQ(jc->BandOut(1, nullptr, 1, &b.bmp, 1, holder.GetImageInfo(), 1, 0), 0x04000000);
  EXPECT_TRUE(Script().Only("stage.Prepare").empty());
}

// ---------------------------------------------------------------------------
// Call order.

TEST_F(JobControl, NormalPageBandsAndFlushOnAGap) {
  // Three inks instead of the four seen in other tests. The count shows up in the writer's page
  // start, in the print-data calls and in the dump.
  Script().ink_order = {201, 202, 203};
  auto jc = Open(0);
  // The stage is created before the writer is constructed, and both start the job before either
  // receives its parameters. The three raw dumps are initialized even though they are switched
  // off.
  EXPECT_EQ(Script().calls, (Calls{"new NormalStage", "stage.CreateInstance", "new Writer(0)",
                                   "writer.CreateInstance(0)", "stage.StartJob", "writer.StartJob",
                                   "stage.UpdateParam(1)", "writer.UpdateParam(1)", "dump.Initialize(0)",
                                   "dump.Initialize(0)", "dump.Initialize(0)"}));
  // The fixture's StartPage begins with an empty record, which is why the list below holds none of
  // the creation calls.
  ASSERT_EQ(StartPage(*jc), 0);
  EXPECT_EQ(Script().calls,
            (Calls{"writer.PreStartPage", "stage.StartPage(1)", "stage.GetHalftoneInkOrder", "writer.StartPage(3,1)",
                   "stage.UpdateParam(0)", "writer.UpdateParam(0)", "dump.StartPage(HT[0],720x720,32x512,3,0)"}));
  Script().calls.clear();
  ASSERT_EQ(Band(*jc, 0, 64), 0);
  ASSERT_EQ(Band(*jc, 64, 128), 0);
  ASSERT_EQ(Band(*jc, 192, 256), 0);  // a gap: what the stage holds goes out first
  ASSERT_EQ(jc->EndPage(1), 0);
  // The writer consumes the lines between Halftone and PostHalftone. The 16 is the scripted
  // stage's line count and not the band height: bands of 32 lines give 16 as well.
  const Calls band = {"stage.PrepareHalftone(1)", "stage.Halftone", "writer.SetBandOutArea",
                      "writer.CreatePrintData(16,3,flush=0)", "stage.PostHalftone"};
  // Bands 0 to 64 and 64 to 128 touch, so nothing is drained between them. The third starts at 192
  // instead of 128, so the 8 lines still held by the stage are flushed before it. The page end
  // drains once more, and the writer ends its page before the stage does.
  Calls expected = band;
  expected.insert(expected.end(), band.begin(), band.end());
  expected.insert(expected.end(), {"stage.RemainData", "writer.CreatePrintData(8,3,flush=1)"});
  expected.insert(expected.end(), band.begin(), band.end());
  expected.insert(expected.end(), {"stage.RemainData", "writer.CreatePrintData(8,3,flush=1)", "writer.EndPage(1,1)",
                                   "stage.EndPage(1)", "dump.EndPage"});
  EXPECT_EQ(Script().calls, expected);

  Script().calls.clear();
  EXPECT_EQ(jc->EndJob(), 0);
  EXPECT_EQ(jc->DeleteInstance(), 0);
  // The writer goes first both at the job end and at deletion. The stacked job control deletes in
  // the opposite order.
  EXPECT_EQ(Script().calls, (Calls{"writer.EndJob", "stage.EndJob", "writer.DeleteInstance", "stage.DeleteInstance"}));
}

// Normal and stacked pages alike: the page end marks its drain as the last
// lines, and sends it even without stage lines while the writer holds
// multi-level lines (they would never print otherwise).
TEST_F(JobControl, FlushWithoutHeldLinesOnlyForMultiLevelData) {
  // A layer count of 0 makes the factory build the normal job control and 1 the stacked one, so
  // both kinds run through the same steps.
  for (int stacked : {0, 1}) {
    SCOPED_TRACE(stacked);
    Script().Reset();
    auto jc = Open(0, &stacked);
    ASSERT_EQ(StartPage(*jc), 0);
    Script().remain_lines = 0;
    Script().calls.clear();
    ASSERT_EQ(jc->EndPage(0), 0);
    EXPECT_TRUE(Script().Only("writer.CreatePrintData").empty());
    ASSERT_EQ(StartPage(*jc), 0);
    Script().remaining_mlht = 1;
    ASSERT_EQ(jc->EndPage(0), 0);
    // Zero stage lines and the 4 inks, sent purely to make the writer release what it holds.
    EXPECT_EQ(Script().Only("writer.CreatePrintData"), (Calls{"writer.CreatePrintData(0,4,flush=1)"}));
    ASSERT_EQ(StartPage(*jc), 0);
    Script().remain_lines = 8;
    Script().calls.clear();
    ASSERT_EQ(jc->EndPage(0), 0);
    EXPECT_EQ(Script().Only("writer.CreatePrintData"), (Calls{"writer.CreatePrintData(8,4,flush=1)"}));
    // Without a library handle the stage holds nothing to drain.
    ASSERT_EQ(StartPage(*jc), 0);
    Script().has_handle = false;
    ASSERT_EQ(jc->EndPage(0), 0);
    EXPECT_TRUE(Script().Only("stage.RemainData").empty());
  }
}

TEST_F(JobControl, RawDumpsOpenPerOutputGroupWhenSwitchedOn) {
  // Has to be set before Open, because the dumps are initialized during creation.
  store.SetString(299, "/tmp/dumps");
  page.AddGroup({201}, {0});
  auto jc = Open(0);
  EXPECT_EQ(Script().Only("dump.Init"), (Calls{"dump.Initialize(1)", "dump.Initialize(1)", "dump.Initialize(1)"}));
  // Changed after Open and still effective: the value is read at page start and reaches the dump
  // as its last argument.
  store.SetInt(1568, 2);
  ASSERT_EQ(StartPage(*jc), 0);
  EXPECT_EQ(Script().Only("dump"), (Calls{"dump.StartPage(HT[0],720x720,32x512,4,2)"}));
  // A failing dump fails the page end with a code of its own and not with the dump's bare 1.
  Script().results["dump.EndPage"] = 1;
  EXPECT_EQ(jc->EndPage(0), 0x0D000000);
}

// ---------------------------------------------------------------------------
// Results of the stage and the writer.

struct ErrorCase {
  const char* name;
  // The recorded text of the call that fails, arguments included; a text that differs in one
  // argument would plant a failure that is never hit.
  const char* failing;
  int code;
  // Takes the fixture as well as the job control, because sending a band needs the fixture's page
  // and images.
  std::function<int(JobControl&, IJobControl&)> call;
  int expected;
};

// A stage failure gains 0x00100000 and a writer failure 0x00200000, so 0x0A000000 from halftoning
// becomes 0x0A100000. Codes of the preparation and of the closing check pass through unchanged.
// When the top byte is 0 it is replaced by 0x7F: 0x00000042 from the stage becomes 0x7F100042.
const ErrorCase kErrors[] = {
    {"halftoning", "stage.Halftone", 0x0A000000, [](JobControl& t, IJobControl& j) { return t.Band(j, 0, 64); },
     0x0A100000},
    {"band output", "writer.CreatePrintData(16,4,flush=0)", 0x03000000,
     [](JobControl& t, IJobControl& j) { return t.Band(j, 0, 64); }, 0x03200000},
    {"preparation", "stage.PrepareHalftone(1)", 0x0A000000,
     [](JobControl& t, IJobControl& j) { return t.Band(j, 0, 64); }, 0x0A000000},
    {"closing check", "stage.PostHalftone", 0x03000000,
     [](JobControl& t, IJobControl& j) { return t.Band(j, 0, 64); }, 0x03000000},
    {"drain at page end", "stage.RemainData", 0x09000000, [](JobControl&, IJobControl& j) { return j.EndPage(0); },
     0x09100000},
    {"flush at page end", "writer.CreatePrintData(8,4,flush=1)", 0x09000000,
     [](JobControl&, IJobControl& j) { return j.EndPage(0); }, 0x09200000},
    {"writer page end", "writer.EndPage(0,1)", 0x7F000000, [](JobControl&, IJobControl& j) { return j.EndPage(0); },
     0x7F200000},
    {"stage page end", "stage.EndPage(0)", 0x03000000, [](JobControl&, IJobControl& j) { return j.EndPage(0); },
     0x03100000},
    {"writer job end (job-end commands lost)", "writer.EndJob", 0x06000000,
     [](JobControl&, IJobControl& j) { return j.EndJob(); }, 0x06200000},
    {"stage job end with a bare module value", "stage.EndJob", 0x00100000,
     [](JobControl&, IJobControl& j) { return j.EndJob(); }, 0x7F100000},
    {"stage job end with a detail only", "stage.EndJob", 0x00000042,
     [](JobControl&, IJobControl& j) { return j.EndJob(); }, 0x7F100042},
};

TEST_F(JobControl, StageAndWriterFailuresCarryTheirModule) {
  for (const ErrorCase& e : kErrors) {
    SCOPED_TRACE(e.name);
    // Clears the failure planted by the previous case, which would otherwise still apply to this
    // one.
    Script().Reset();
    auto jc = Open(0);
    ASSERT_EQ(StartPage(*jc), 0);
    // Planted after the page start, so creation and page start run without it and the call under
    // test is the first that can meet it.
    Script().results[e.failing] = e.code;
    const int r = e.call(*this, *jc);
    EXPECT_EQ(r, e.expected);
    EXPECT_NE(r & 0xFF000000, 0) << "a failure never reads as success";
  }
}

TEST_F(JobControl, FailedPreparationIsNotHalftoned) {
  for (int stacked : {0, 1}) {
    Script().Reset();
    auto jc = Open(0, &stacked);
    ASSERT_EQ(StartPage(*jc), 0);
    Script().results["stage.PrepareHalftone(1)"] = 0x0A000000;
    EXPECT_EQ(Band(*jc, 0, 64), 0x0A000000) << "stacked " << stacked;
    EXPECT_TRUE(Script().Only("stage.Halftone").empty());
    EXPECT_TRUE(Script().Only("writer.CreatePrintData").empty());
  }
}

TEST_F(JobControl, PageStartChecks) {
  store.SetInt(1566, 0);
  auto jc = Open(0);
  // This test calls StartPage on the job control itself, so it has to fill the holder by hand
  // first.
  ASSERT_EQ(page.CopyInto(holder), 0);
  EXPECT_EQ(jc->StartPage(&holder), 0x0A000000);
  EXPECT_STREQ(dynamic_cast<CJobControl*>(jc.get())->GetMessage(), "ht_prt_resolution_x [0 >= 0]\n");
  // The stacked page start reads no output resolution.
  int one = 1;
  // Uses the same store, where 1566 is still 0, and the same holder.
  auto stacked = Open(0, &one);
  EXPECT_EQ(stacked->StartPage(&holder), 0);
}

TEST_F(JobControl, CreationFailures) {
  Script().fail_new_stage = true;
  // Built through the factory because creation itself is under test. The same object takes all
  // three attempts, so a failed creation must leave it able to try again.
  std::unique_ptr<IJobControl> jc(IJobControl::CreateJobControl(0, nullptr));
  EXPECT_EQ(jc->CreateInstance(0, nullptr, nullptr), 0x09000000);
  Script().Reset();
  Script().fail_new_writer = true;
  EXPECT_EQ(jc->CreateInstance(0, nullptr, nullptr), 0x09000000);
  Script().Reset();
  // This code already carries a module value and comes back unchanged. The writer is not
  // constructed once the stage has failed.
  Script().results["stage.CreateInstance"] = 0x06100000;
  EXPECT_EQ(jc->CreateInstance(0, nullptr, nullptr), 0x06100000);
  EXPECT_TRUE(Script().Only("new Writer").empty());
}

TEST_F(JobControl, RepeatModeAndQueries) {
  auto jc = Open(0);
  Script().calls.clear();
  EXPECT_EQ(jc->StartRepeatMode(), 0);
  EXPECT_EQ(jc->DoRepeat(), 0);
  EXPECT_EQ(jc->EndRepeatMode(), 0);
  EXPECT_EQ(jc->GetColorConvertData(nullptr, nullptr), 0);
  // In repeat mode the stage comes before the writer at all three steps, unlike at the job end.
  // The colour data request goes to the stage alone.
  EXPECT_EQ(Script().calls, (Calls{"stage.StartRepeatMode", "writer.StartRepeatMode", "stage.DoRepeat",
                                   "writer.DoRepeat", "stage.EndRepeatMode", "writer.EndRepeatMode",
                                   "stage.GetColorConvertData"}));
  Script().results["stage.DoRepeat"] = 0x03000000;
  EXPECT_EQ(jc->DoRepeat(), 0x03000000);
  EXPECT_EQ(Script().calls.back(), "stage.DoRepeat") << "the writer's repeat waits for the stage";
}

// ---------------------------------------------------------------------------
// Stacked job control.

TEST_F(JobControl, StackedSkipsEmptyLinesAndFlushesOnAGap) {
  int layers = 1;
  auto jc = Open(0, &layers);
  EXPECT_EQ(Script().calls.front(), "new StackedStage(1,0)");
  ASSERT_EQ(StartPage(*jc), 0);
  EXPECT_TRUE(Script().Only("dump").empty());
  Script().calls.clear();
  EXPECT_EQ(Band(*jc, 100, 132), 0);
  EXPECT_EQ(Band(*jc, 164, 196), 0);
  ASSERT_EQ(jc->EndPage(1), 0);
  // The first band starts at 100, so the writer is moved down from 0. Before the second, the stage
  // is drained and flushed first and the writer moved from 132 to 164 afterwards; in the other
  // order the held lines would land below the gap. Unlike the normal job control, this page end
  // has no stage.EndPage call.
  EXPECT_EQ(Script().calls,
            (Calls{"writer.SkipVPos(0,100)", "stage.PrepareHalftone(1)", "stage.Halftone", "writer.SetBandOutArea",
                   "writer.CreatePrintData(16,4,flush=0)", "stage.PostHalftone", "stage.RemainData",
                   "writer.CreatePrintData(8,4,flush=1)", "writer.SkipVPos(132,164)", "stage.PrepareHalftone(1)",
                   "stage.Halftone", "writer.SetBandOutArea", "writer.CreatePrintData(16,4,flush=0)",
                   "stage.PostHalftone", "stage.RemainData", "writer.CreatePrintData(8,4,flush=1)",
                   "writer.EndPage(1,1)"}));
  Script().calls.clear();
  EXPECT_EQ(jc->DeleteInstance(), 0);
  EXPECT_EQ(Script().calls, (Calls{"stage.DeleteInstance", "writer.DeleteInstance"}));
}

// The stacked job control reports what the normal one reports: a writer
// that cannot move over the skipped lines (its passes would land too high)
// fails the band before anything is halftoned, and a writer whose job end
// fails (job-end commands lost) fails the job end, after the stage's end.
TEST_F(JobControl, StackedReportsSkipAndJobEndFailures) {
  int layers = 1;
  auto jc = Open(0, &layers);
  ASSERT_EQ(StartPage(*jc), 0);
  Script().results["writer.SkipVPos(0,100)"] = 0x0D000000;
  // The writer's 0x0D000000 comes back with the writer's module value 0x00200000 added.
  EXPECT_EQ(Band(*jc, 100, 132), 0x0D200000);
  EXPECT_TRUE(Script().Only("stage.Halftone").empty());
  Script().calls.clear();
  Script().results["writer.EndJob"] = 0x06000000;
  EXPECT_EQ(jc->EndJob(), 0x06200000);
  // The stage's job end still runs after the writer's has failed, and the writer's failure is what
  // gets reported.
  EXPECT_EQ(Script().calls, (Calls{"writer.EndJob", "stage.EndJob"}));
}

TEST_F(JobControl, StackedContiguousBandsNeitherSkipNorFlush) {
  int layers = 2;
  auto jc = Open(0, &layers);
  ASSERT_EQ(StartPage(*jc), 0);
  // The clip moves the printed lines: band 0..64 printing 0..32 ends at 32.
  EXPECT_EQ(Band(*jc, 0, 64, {0, 0, 16, 32}), 0);
  // Starts at 32, where the printed lines ended. Measured against the band's bottom of 64 it would
  // not count as contiguous.
  EXPECT_EQ(Band(*jc, 32, 96), 0);
  EXPECT_TRUE(Script().Only("writer.SkipVPos").empty());
  EXPECT_TRUE(Script().Only("stage.RemainData").empty());
}

// ---------------------------------------------------------------------------
// Ink-amount sampling of the band.

TEST_F(JobControl, InkAmountBandIsSampled) {
  // These two parameters turn sampling on: 1300 is the number of pixels and lines skipped after
  // each one kept, so 1 gives a step of 2.
  store.SetInt(1299, 2);
  store.SetInt(1300, 1);
  page.images[0].image_size_x = 10;
  page.images[0].image_size_y = 128;
  page.images[0].bytes_for_next_pixel = 4;
  auto jc = Open(0);
  ASSERT_EQ(StartPage(*jc), 0);
  // A line of 40 bytes holds the 10 pixels of 4 bytes; the band below uses pixels 1 to 8 of it.
  BandImage b(4, 40, 64);
  ZRHR_AREA_INFO a = Area(1, 0, 9, 64);
  ASSERT_EQ(jc->BandOut(1, &a, 1, &b.bmp, 1, holder.GetImageInfo(), 1, 0), 0)
      << dynamic_cast<CJobControl*>(jc.get())->GetMessage();
  const auto& band = Script().prepared;
  ASSERT_EQ(band.areas.size(), 1u);
  const ZRHR_RECT r = band.areas[0].band_rect;
  // The result is in sampled units. Pixels 2, 4, 6 and 8 lie in the band and are samples 1 to 4,
  // giving left 1 and an exclusive right of 5. The 64 lines become 32.
  EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{1, 0, 5, 32}));
  const ZRHR_RECT c = band.areas[0].clip_rect;
  EXPECT_EQ((std::vector<int>{c.left, c.top, c.right, c.bottom}), (std::vector<int>{1, 0, 5, 32}));
  // Every other line and pixel: the pitch doubles and the planes start at the
  // first sampled pixel, dx = 1 host pixel of 4 bytes after the band's left.
  EXPECT_EQ(band.bmps[0].bytes_for_next_line, 80);
  for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(band.planes[0][ch], b.planes[ch] + 4);
  EXPECT_EQ(b.bmp.bytes_for_next_line, 40) << "the host's record is not changed";
  EXPECT_EQ(b.bmp.pp_bits[0], b.data.data());
}

TEST_F(JobControl, InkAmountBandMustHoldItsOwnSampledPixels) {
  // A 10-pixel image of 4-byte pixels sampled every other pixel; each band's
  // lines hold only that band's pixels.
  store.SetInt(1299, 2);
  store.SetInt(1300, 1);
  page.images[0].image_size_x = 10;
  page.images[0].image_size_y = 128;
  page.images[0].bytes_for_next_pixel = 4;
  struct Row {
    const char* name;
    ZRHR_AREA_INFO area;
    int pitch;
    int want;
  };
  // Pixels 6 and 8 are sampled from the band 5 to 10. Pixel 8 starts 12 bytes after the band's
  // left, so a line of 20 bytes holds it and one of 12 does not. In the full-width band pixel 8
  // starts at byte 32, which a line of 40 bytes covers and one of 20 does not.
  const Row rows[] = {
      {"narrow band, line of its 5 pixels", Area(5, 0, 10, 64), 20, 0},
      {"narrow band, line too short for its sampled pixels", Area(5, 0, 10, 64), 12, 0x03000000},
      {"full-width band", Area(0, 0, 10, 64), 40, 0},
      {"full-width band, line of half the image", Area(0, 0, 10, 64), 20, 0x03000000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto jc = Open(0);
    ASSERT_EQ(StartPage(*jc), 0);
    BandImage b(4, r.pitch, 64);
    ZRHR_AREA_INFO a = r.area;
    EXPECT_EQ(jc->BandOut(1, &a, 1, &b.bmp, 1, holder.GetImageInfo(), 1, 0), r.want)
        << dynamic_cast<CJobControl*>(jc.get())->GetMessage();
  }
}

TEST_F(JobControl, InkAmountBandWithNothingLeftIsAccepted) {
  store.SetInt(1299, 2);
  store.SetInt(1300, 3);
  auto jc = Open(0);
  ASSERT_EQ(StartPage(*jc), 0);
  BandImage b(4, 64, 2);
  ZRHR_AREA_INFO a = Area(0, 1, 16, 3);  // lines 1 and 2 hold no sampled line
  Script().calls.clear();
  EXPECT_EQ(jc->BandOut(1, &a, 1, &b.bmp, 1, holder.GetImageInfo(), 1, 0), 0);
  EXPECT_TRUE(Script().Only("stage").empty());
}

// A bitmap naming an area the band does not have is refused whether or not
// the band is sampled: a sampled band never counts it as having nothing left.
TEST_F(JobControl, InkAmountBandWithAnInvalidAreaIsRefused) {
  // Skip 0 keeps every line, while 1 and 3 give steps of 2 and 4, so the refusal is checked with
  // and without thinning.
  for (int skip : {0, 1, 3}) {
    SCOPED_TRACE(skip);
    Script().Reset();
    store.SetInt(1299, 2);
    store.SetInt(1300, skip);
    auto jc = Open(0);
    ASSERT_EQ(StartPage(*jc), 0);
    // With one area the valid index is 0: the values are below it, equal to the area count and
    // well beyond it.
    for (int index : {-1, 1, 4}) {
      BandImage b(4, 64, 64, 1, index);
      ZRHR_AREA_INFO a = Area(0, 0, 16, 64);
      Script().calls.clear();
      EXPECT_EQ(jc->BandOut(1, &a, 1, &b.bmp, 1, holder.GetImageInfo(), 1, 0), 0x03000000) << index;
      EXPECT_TRUE(Script().Only("stage").empty());
    }
  }
}

// Above a step of 10000 the sampling formula can put a band's first sample
// in front of its first pixel; such a band is refused before any pointer is
// moved back over the host's buffer.
TEST_F(JobControl, InkAmountSampleInFrontOfTheBandIsRefused) {
  store.SetInt(1299, 2);
  store.SetInt(1300, 19999);  // step 20000
  page.images[0].image_size_x = 40001;
  page.images[0].image_size_y = 4;
  page.images[0].bytes_for_next_pixel = 1;
  auto jc = Open(0);
  ASSERT_EQ(StartPage(*jc), 0);
  struct Row {
    int left, want;
  };
  // With a step of 20000 the samples of this 40001-pixel line are 0, 20000 and 40000. Bands from 0
  // and 20000 begin on a sample and pass; the one from 20001 begins just past a sample and is
  // refused.
  for (const Row r : {Row{20001, 0x03000000}, Row{0, 0}, Row{20000, 0}}) {
    SCOPED_TRACE(r.left);
    BandImage b(4, 40001, 1);
    ZRHR_AREA_INFO a = Area(r.left, 0, 40001, 1);
    EXPECT_EQ(jc->BandOut(1, &a, 1, &b.bmp, 1, holder.GetImageInfo(), 1, 0), r.want)
        << dynamic_cast<CJobControl*>(jc.get())->GetMessage();
  }
}

// ---------------------------------------------------------------------------
// Factory.

TEST(JobControlFactory, KindBySpoolTypeAndLayers) {
  struct Row {
    int spool;
    int* layers;
    const char* kind;
  };
  int zero = 0, one = 1, two = 2, minus = -1;
  // Spool type 5 decides by itself, whatever the layers are. For the other types a layer count of
  // 1 or more gives the stacked kind, and a null pointer, 0 or a negative count gives the normal
  // one.
  const Row rows[] = {{5, &two, "rastel3"},  {5, nullptr, "rastel3"}, {0, &zero, "normal"}, {0, &one, "stacked"},
                      {0, nullptr, "normal"}, {6, nullptr, "normal"}, {6, &minus, "normal"}, {2, &two, "stacked"},
                      {7, &one, "stacked"}};
  for (const Row& r : rows) {
    std::unique_ptr<IJobControl> jc(IJobControl::CreateJobControl(r.spool, r.layers));
    ASSERT_NE(jc, nullptr);
    // dynamic_cast also accepts derived classes, so the order of the casts matters: the first that
    // succeeds names the kind.
    const char* kind = dynamic_cast<CRastel3JobControl*>(jc.get())   ? "rastel3"
                       : dynamic_cast<CStackedJobControl*>(jc.get()) ? "stacked"
                       : dynamic_cast<CNormalJobControl*>(jc.get())  ? "normal"
                                                                     : "?";
    // A null layer pointer is shown as -99, a value that no row uses.
    EXPECT_STREQ(kind, r.kind) << "spool " << r.spool << " layers " << (r.layers ? *r.layers : -99);
  }
}

}  // namespace
