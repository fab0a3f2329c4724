// The Q3 family's job control: the halftoned band goes to the writer as band
// records, a band whose lines the stage still holds all ends there, stage
// and writer failures carry their module, bands the host halftoned are not
// taken, and the planes handed over are dumped when the log asks for it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>

#include "render/debuglog/DebugLog.h"
#include "tests/debuglog/DumpFiles.h"
#include "tests/jobctl/JobFixture.h"

namespace zr::jobtest {
namespace {

class Q3Job : public JobFixture {
 public:
  void SetUp() override {
    JobFixture::SetUp();
    store.SetInt(770, 720);
    store.SetInt(771, 720);
    store.SetInt(1568, 1);
    Script().groups = 1;
  }
  bool Called(const std::string& prefix) const { return !Script().Only(prefix).empty(); }
};

TEST_F(Q3Job, BandsReachTheWriterAsBandRecords) {
  auto jc = Open(0);
  ASSERT_EQ(StartPage(*jc), 0);
  Script().calls.clear();
  ASSERT_EQ(Band(*jc, 0, 64), 0);
  EXPECT_EQ(Script().Only("writer."), (Calls{"writer.SetBandOutArea", "writer.BandRecords(1,1,1,flag=0)"}));
  EXPECT_TRUE(Called("stage.PostHalftone"));
  EXPECT_FALSE(Called("writer.CreatePrintData")) << "no output set crosses to the writer";
  const auto& handed = Script().handed;
  ASSERT_EQ(handed.images.size(), 1u);
  EXPECT_EQ(handed.images[0].data_ch_num, 4);
  EXPECT_EQ(handed.images[0].data_type, 8);
  EXPECT_EQ(handed.images[0].bytes_for_next_pixel, -1);
  EXPECT_EQ(handed.images[0].image_size_x, 8);
  EXPECT_EQ(handed.planes[0].size(), 4u);
  // The page is 16 pixels at the image's own resolution (360): 32 at 770.
  EXPECT_EQ(handed.areas[0].band_rect.right, 16 * 720 / 360);
  EXPECT_EQ(handed.areas[0].band_rect.bottom - handed.areas[0].band_rect.top, Script().band_lines);
  // Taken once: the stage holds nothing more for the writer.
  auto* job = dynamic_cast<CJobControl*>(jc.get());
  ASSERT_NE(job, nullptr);
  EXPECT_FALSE(static_cast<zr::testkit::RecordingStage*>(job->GetHalftoneStage())->set_.HasLines());
}

// A band of more areas than the current family's job control holds (11,
// and up to 200), each with its bitmap and image, is prepared with all of
// them, halftoned and handed to the writer; 201 areas are more than the
// working copies hold and are refused before anything is prepared.
TEST_F(Q3Job, BandsOfUpTo200Areas) {
  for (int n : {11, 200, 201}) {
    SCOPED_TRACE(n);
    SetUp();
    auto jc = Open(0);
    ASSERT_EQ(StartPage(*jc), 0);
    std::vector<ZRHR_AREA_INFO> areas(static_cast<size_t>(n), Area(0, 0, 16, 64));
    std::vector<std::unique_ptr<BandImage>> bitmaps;
    std::vector<ZRHR_BANDBMP_INFO_2> bmps;
    for (int k = 0; k < n; ++k) {
      bitmaps.push_back(std::make_unique<BandImage>(4, 64, 64, 1, k));
      bmps.push_back(bitmaps.back()->bmp);
    }
    std::vector<ZRHR_IMAGE_INFO> images(static_cast<size_t>(n), holder.GetImageInfo()[0]);
    const int r = jc->BandOut(n, areas.data(), n, bmps.data(), n, images.data(), holder.GetConvNum(), 0);
    if (n > 200) {
      EXPECT_NE(r, 0);
      EXPECT_FALSE(Called("stage.PrepareHalftone"));
      continue;
    }
    ASSERT_EQ(r, 0) << dynamic_cast<CJobControl*>(jc.get())->GetMessage();
    EXPECT_EQ(Script().prepared.areas.size(), static_cast<size_t>(n));
    EXPECT_EQ(Script().prepared.bmps.size(), static_cast<size_t>(n));
    EXPECT_EQ(Script().prepared.images.size(), static_cast<size_t>(n));
    EXPECT_EQ(Script().prepared.bmps.back().area_info_index, n - 1);
    EXPECT_TRUE(Called("writer.BandRecords"));
  }
}

// The bit reduction of a band of 16-bit samples runs inside the stage's
// preparation, after its buffers: when it fails, the stage is left with no
// output pending, also when a band before left its output untaken.
TEST_F(Q3Job, AFailingBitReductionLeavesNoOutputPending) {
  auto jc = Open(0);
  ASSERT_EQ(StartPage(*jc), 0);
  auto* job = dynamic_cast<CJobControl*>(jc.get());
  ASSERT_NE(job, nullptr);
  const auto* stage = static_cast<zr::testkit::RecordingStage*>(job->GetHalftoneStage());
  // A band whose output is not taken (the hand-over lacks 1568): it stays
  // pending.
  store.Remove(1568);
  EXPECT_EQ(Band(*jc, 0, 64), 0x7F100000);
  EXPECT_TRUE(stage->set_.HasLines());
  store.SetInt(1568, 1);
  // 16-bit samples, 8 bytes a pixel, on lines too short for the band's 16.
  ZRHR_IMAGE_INFO image = holder.GetImageInfo()[0];
  image.data_type = ZRHR_DATA_RGB16;
  image.bytes_for_next_pixel = 8;
  BandImage b(4, 20, 64, 2);
  ZRHR_AREA_INFO a = Area(0, 64, 16, 128);
  Script().calls.clear();
  EXPECT_EQ(jc->BandOut(1, &a, 1, &b.bmp, 1, &image, holder.GetConvNum(), 0), 0x03000000) << job->GetMessage();
  EXPECT_EQ(Script().Only("stage.PrepareHalftone").size(), 1u) << "the reduction runs in the preparation";
  EXPECT_FALSE(Called("stage.Halftone"));
  EXPECT_FALSE(stage->set_.HasLines()) << "nothing pending";
  EXPECT_FALSE(Called("writer.BandRecords"));
}

TEST_F(Q3Job, ABandWhoseLinesAreAllHeldEndsThere) {
  auto jc = Open(0);
  ASSERT_EQ(StartPage(*jc), 0);
  Script().band_lines = 0;
  ASSERT_EQ(Band(*jc, 0, 64), 0);
  EXPECT_FALSE(Called("writer.BandRecords"));
  EXPECT_FALSE(Called("stage.PostHalftone"));
  // No end line was stored: a later band further down drains nothing first.
  Script().calls.clear();
  ASSERT_EQ(Band(*jc, 128, 192), 0);
  EXPECT_FALSE(Called("stage.RemainData"));

  // With lines handed over the end line is kept, and a gap drains first.
  Script().band_lines = 16;
  ASSERT_EQ(Band(*jc, 192, 256), 0);
  EXPECT_TRUE(Called("writer.BandRecords"));
  Script().calls.clear();
  ASSERT_EQ(Band(*jc, 0, 64), 0);
  EXPECT_EQ(Script().Only("stage.RemainData").size(), 1u);
  EXPECT_EQ(Script().calls[0], "stage.RemainData") << "the held lines go out before the band";
}

TEST_F(Q3Job, NothingIsHandedOverWhileTheLibraryStandsBeforeThePage) {
  auto jc = Open(0);
  auto* job = dynamic_cast<CJobControl*>(jc.get());
  ASSERT_NE(job, nullptr);
  ASSERT_EQ(StartPage(*jc), 0);
  Script().current_v_pos = -1;
  EXPECT_EQ(Band(*jc, 0, 64), 0);
  EXPECT_EQ(job->RemainData(), 0);
  EXPECT_FALSE(Called("writer.BandRecords"));
  EXPECT_FALSE(Called("stage.PostHalftone"));
  Script().current_v_pos = 0;
  EXPECT_EQ(Band(*jc, 64, 128), 0);
  EXPECT_TRUE(Called("writer.BandRecords"));
}

namespace fs = std::filesystem;

using zr::dumptest::DatFiles;
using zr::dumptest::ReadWhole;

// With the dump level the planes handed over land one file each, named by
// page, repeat, group and channel: halftoned planes under HTO, those of an
// ink-amount page under IKO. Without the level nothing is written.
TEST_F(Q3Job, HandedPlanesAreDumpedWithTheLevel) {
  const fs::path dir = fs::path(::testing::TempDir()) / ("zr_q3dumps_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  CDebugLog log;
  ASSERT_EQ(log.SetDataPath(dir.c_str()), 1);
  const std::string tag = fs::path(log.GetLogPtr()->GetPrefix()).filename().string();
  Script().groups = 2;
  Script().patterned = true;
  auto jc = Open(0);
  jc->SetDebugLog(&log);

  // The log numbers the pages and repeats as the interface calls reach it.
  auto page_start = [&] {
    log.DumpAPI_StartPage(nullptr, nullptr, 0, nullptr, 0, nullptr);
    return StartPage(*jc);
  };
  log.DumpAPI_StartJob(nullptr);
  ASSERT_EQ(page_start(), 0);  // page 1
  ASSERT_EQ(Band(*jc, 0, 64), 0);
  EXPECT_TRUE(DatFiles(dir).empty()) << "written without the level";

  log.SetLogLevel(0x8);
  ASSERT_EQ(page_start(), 0);  // page 2
  ASSERT_EQ(Band(*jc, 0, 64), 0);
  // The stage's buffer: per group 4 planes of 16 lines of 8 bytes, byte i
  // of the whole buffer (i * 7 + 1) mod 256.
  std::set<std::string> want;
  for (int g = 0; g < 2; ++g) {
    for (int c = 0; c < 4; ++c) {
      const std::string name = tag + "HTO_p2_g" + std::to_string(g) + "_c" + std::to_string(c) + ".dat";
      want.insert(name);
      const std::string got = ReadWhole(dir / name);
      std::string bytes;
      for (int j = 0; j < 8 * 16; ++j) bytes += static_cast<char>(((g * 4 * 128 + c * 128 + j) * 7 + 1) & 0xFF);
      EXPECT_EQ(got, bytes) << name;
    }
  }
  EXPECT_EQ(DatFiles(dir), want);

  // A repeat block is one page (3) of numbered prints from 1.
  log.DumpAPI_StartRepeatMode(nullptr);
  ASSERT_EQ(jc->StartRepeatMode(), 0);
  ASSERT_EQ(page_start(), 0);
  ASSERT_EQ(Band(*jc, 64, 128), 0);
  EXPECT_TRUE(fs::exists(dir / (tag + "HTO_p3_r1_g1_c3.dat")));
  log.DumpAPI_DoRepeat(nullptr);
  ASSERT_EQ(jc->DoRepeat(), 0);
  ASSERT_EQ(page_start(), 0);
  ASSERT_EQ(Band(*jc, 64, 128), 0);
  EXPECT_TRUE(fs::exists(dir / (tag + "HTO_p3_r2_g1_c3.dat")));
  log.DumpAPI_EndRepeatMode(nullptr);
  ASSERT_EQ(jc->EndRepeatMode(), 0);

  store.SetInt(1299, 1);  // an ink-amount page
  ASSERT_EQ(page_start(), 0);  // page 4
  ASSERT_EQ(Band(*jc, 0, 64), 0);
  EXPECT_TRUE(fs::exists(dir / (tag + "IKO_p4_g0_c0.dat")));
  EXPECT_FALSE(fs::exists(dir / (tag + "HTO_p4_g0_c0.dat")));
  fs::remove_all(dir);
}

TEST_F(Q3Job, FailuresCarryTheirModule) {
  struct Row {
    const char* what;
    const char* call;  // "" for none
    int scripted;
    PARAM_ID missing;  // 0 for none
    int expected;
  } rows[] = {
      {"halftone failure", "stage.Halftone", 0x09000000, 0, 0x09100000},
      {"writer failure", "writer.BandRecords(1,1,1,flag=0)", 0x0A000000, 0, 0x0A200000},
      {"no 771", "", 0, 771, 0x7F100000},
      {"no 1568", "", 0, 1568, 0x7F100000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    if (r.missing != 0) store.Remove(r.missing);
    auto jc = Open(0);
    ASSERT_EQ(StartPage(*jc), 0);
    if (r.call[0] != '\0') Script().results[r.call] = r.scripted;
    EXPECT_EQ(Band(*jc, 0, 64), r.expected);
  }
}

TEST_F(Q3Job, HostHalftonedBandsAreNotTaken) {
  auto jc = Open(0);
  auto* job = dynamic_cast<CJobControl*>(jc.get());
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->HtBandOut(), 0);
  CNormalJobControl without_writer;
  EXPECT_EQ(without_writer.HtBandOut(), 0x7F000000);
}

}  // namespace
}  // namespace zr::jobtest
