// Rastel3 job control: page checks, the stage's view of ink planes, the
// interleave copy and the band road. The older family's build has no Rastel3
// page checks, no spot-colour mode and no private holder copy.
#include <cstring>
#include <functional>

#include "tests/jobctl/JobFixture.h"

using namespace zr::jobtest;

namespace {

// Small enough to trace by hand: six one-byte inks make a line of 4 * 6 = 24 bytes and a band of
// 24 * 8 = 192, which is where the (24,8) in the expected call names comes from.
constexpr int kW = 4, kH = 8;

// Replaces the base fixture's RGB page by an ink page. Its six inks arrive as separate planes in
// source-set order, while the list in 1595 asks for another order.
class Rastel3 : public JobFixture {
 public:
  void SetUp() override {
    JobFixture::SetUp();
    // The layer count. CreateInstance picks the stage from it, so a test that wants another count
    // has to store it before calling Open.
    store.SetInt(1610, 0);
    // 219 stands last in the source set but first here, so a copy that merely kept the host's
    // channel order would fail the byte checks.
    store.SetInts(1595, {219, 201, 202, 203, 204, 218});
    // The page names one code, 100, which stands for six inks; after StartPage the holder's image
    // lists the six codes themselves. The trailing 1 is the step in bytes from pixel to pixel
    // within a plane.
    page.images[0] = {360, 360, kW, kH, ZRHR_DATA_INK, 1, nullptr, 1};
    page.ch_codes[0] = {100};  // the source full set: 201 202 203 204 218 219
  }
  // The cast is to a reference, so a job control of another type throws and fails the test instead
  // of yielding a null pointer.
  CRastel3JobControl& R3(IJobControl& jc) { return dynamic_cast<CRastel3JobControl&>(jc); }

  // Six separate 8-bit planes of one band, plane c filled with 10 * (c + 1) + x.
  struct Planes {
    std::vector<std::vector<uint8_t>> data;
    std::vector<uint8_t*> ptr;
    ZRHR_BANDBMP_INFO_2 bmp{};
    Planes(int n, int sample) {
      for (int c = 0; c < n; ++c) {
        data.emplace_back(static_cast<size_t>(kW) * sample * kH, 0);
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            // A 16-bit sample is the 8-bit value times 257, which puts the same byte in both
            // halves: 10 becomes 2570, or 0x0A0A. With sample 1 the value is at most 63 and memcpy
            // takes only the first byte in memory, the low one on a little-endian host.
            uint16_t v = static_cast<uint16_t>((10 * (c + 1) + x) * (sample == 2 ? 257 : 1));
            std::memcpy(&data[c][(y * kW + x) * sample], &v, sample);
          }
      }
      for (auto& d : data) ptr.push_back(d.data());
      // bmp points into this object's own ptr array, so it is set once ptr has stopped growing. A
      // copied Planes would still point at the original's array, which is why Band takes it by
      // reference.
      bmp = {ptr.data(), kW * sample, 0};
    }
  };
  // Hides the base fixture's Band, which builds zeroed interleaved buffers. This one sends the
  // caller's planes as a single area covering the whole 4 by 8 image.
  int Band(IJobControl& jc, Planes& p) {
    ZRHR_AREA_INFO a = Area(0, 0, kW, kH);
    return jc.BandOut(1, &a, 1, &p.bmp, holder.GetImageNum(), holder.GetImageInfo(), holder.GetConvNum(), 0);
  }
};

struct PageCase {
  const char* name;
  // Changes the default page, a single ink image with code 100, and the settings. It runs before
  // the page is copied into the holder, so later edits to the page would not count.
  std::function<void(zr::testkit::FakePrtInfoSet&, zr::pagetest::Page&)> setup;
  // Compared with GetMessage() character by character, so the spelling in the table has to match
  // the job control's text exactly.
  std::string refusal;  // empty: accepted
};

const PageCase kPages[] = {
    {"two RGB images",
     [](auto&, auto& p) {
       p.images[0] = {360, 360, kW, kH, ZRHR_DATA_RGB, 1, nullptr, 4};
       p.ch_codes[0] = {50};
       p.AddImage(ZRHR_DATA_RGB, {50}, 4, kW, kH);
     },
     "multiple CMYK or RGB image is not spupport for Rastel3"},
    {"CMYK and a spot ink without spot-colour mode",
     [](auto&, auto& p) {
       p.images[0] = {360, 360, kW, kH, ZRHR_DATA_CMYK, 1, nullptr, 4};
       p.ch_codes[0] = {51};
       p.AddImage(ZRHR_DATA_INK, {220}, 1, kW, kH);
     },
     "p_image_info->data_ch_num is not spupport for Rastel3"},
    // A single ink plane prints only in spot-colour mode, alone or not.
    {"a spot ink alone without spot-colour mode", [](auto&, auto& p) { p.ch_codes[0] = {220}; },
     "p_image_info->data_ch_num is not spupport for Rastel3"},
    {"a spot ink alone in spot-colour mode",
     [](auto& s, auto& p) {
       s.SetInt(836, 1);
       p.ch_codes[0] = {220};
     },
     ""},
    {"CMYK and RGB-free ink planes without spot-colour mode",
     [](auto&, auto& p) {
       p.images[0] = {360, 360, kW, kH, ZRHR_DATA_CMYK, 1, nullptr, 4};
       p.ch_codes[0] = {51};
       // Code 101 names a source set, so this image passes the channel check and the page is
       // refused for having several images. With the single ink 220 in its place, as in the second
       // case, the channel check answers first.
       p.AddImage(ZRHR_DATA_INK, {101}, 4, kW, kH);
     },
     "multiple image is not spupport for Rastel3(no spot color mode)"},
    {"CMYK and a spot ink in spot-colour mode",
     [](auto& s, auto& p) {
       s.SetInt(836, 1);
       p.images[0] = {360, 360, kW, kH, ZRHR_DATA_CMYK, 1, nullptr, 4};
       p.ch_codes[0] = {51};
       p.AddImage(ZRHR_DATA_INK, {220}, 1, kW, kH);
     },
     ""},
    {"a colour ink as spot ink",
     [](auto& s, auto& p) {
       s.SetInt(836, 1);
       // 202 belongs to the source set. Spot-colour mode accepts 220 in the same place, but not an
       // ink that is already one of the set's colours.
       p.ch_codes[0] = {202};
     },
     "p_image_info->p_data_ch_code is not spupport for Rastel3 spot color"},
    {"ink planes of neither source set",
     [](auto&, auto& p) {
       p.ch_codes[0] = {201, 202, 203};
       // The count has to follow the three codes just listed, since the default page declares a
       // single one.
       p.images[0].data_ch_num = 3;
     },
     "p_image_info->data_ch_num is not spupport for Rastel3"},
    {"the source colour set", [](auto&, auto& p) { p.ch_codes[0] = {101}; }, ""},
};

TEST_F(Rastel3, PageChecks) {
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.name);
    // Each case gets its own store, holder and page, so a setting such as 836 cannot leak into the
    // next one. The job control is declared after them and is therefore destroyed first, while
    // what it points to still exists.
    zr::testkit::FakePrtInfoSet s;
    zr::pagetest::SetupPrintMode(s);
    s.SetInt(1566, 720);
    s.SetInt(1567, 720);
    s.SetInt(1610, 0);
    CCorvelStructCTRL h;
    h.SetPrtInfoSet(&s);
    h.SetOutputMode(5);
    zr::pagetest::Page p;
    p.images[0] = {360, 360, kW, kH, ZRHR_DATA_INK, 1, nullptr, 1};
    p.ch_codes[0] = {100};
    c.setup(s, p);
    ASSERT_EQ(p.CopyInto(h), 0) << h.GetMessage();
    std::unique_ptr<IJobControl> jc(IJobControl::CreateJobControl(5, nullptr));
    jc->SetPRTInfoSet(&s);
    ASSERT_EQ(jc->CreateInstance(5, nullptr, nullptr), 0);
    // The checks answer here, without StartJob having been called.
    const int r = jc->StartPage(&h);
#if ZR_RDQ7
    EXPECT_EQ(r, 0) << "no Rastel3 page checks in this build";
#else
    if (c.refusal.empty()) {
      EXPECT_EQ(r, 0) << R3(*jc).GetMessage();
    } else {
      // A page refusal comes back as the bare code, without the module bits that stage and writer
      // failures carry.
      EXPECT_EQ(r, 0x03000000);
      EXPECT_EQ(std::string(R3(*jc).GetMessage()), c.refusal);
    }
#endif
  }
}

TEST_F(Rastel3, CreationByLayerCount) {
  auto jc = Open(5);
  // Open runs both CreateInstance and StartJob, so the list covers both. In each step the stage is
  // called before the writer.
  EXPECT_EQ(Script().calls, (Calls{"new NormalStage", "new Rastel3Writer", "stage.CreateInstance",
                                   "writer.CreateInstance(5)", "stage.StartJob", "writer.StartJob",
                                   "stage.UpdateParam(1)", "writer.UpdateParam(1)", "dump.Initialize(0)",
                                   "dump.Initialize(0)", "dump.Initialize(0)"}));
  // Empties the call list, so that front() below is the first call of the second creation.
  Script().Reset();
  store.SetInt(1610, 2);
  Open(5);
  EXPECT_EQ(Script().calls.front(), "new StackedStage(0,1)") << "halftoning only for spool type 2";
  // Without a readable layer count there is no stage.
  store.Remove(1610);
  // Built by hand because Open expects CreateInstance to succeed.
  std::unique_ptr<IJobControl> bare(IJobControl::CreateJobControl(5, nullptr));
  bare->SetPRTInfoSet(&store);
  EXPECT_EQ(bare->CreateInstance(5, nullptr, nullptr), 0x09000000);
}

// The writer is given the caller's holder, and that holder must keep the source order. The
// reordered view for the stage lives in a private copy.
TEST_F(Rastel3, StageSeesInkPlanesAsTheHalftoneInputSet) {
  auto jc = Open(5);
  ASSERT_EQ(StartPage(*jc), 0);
  EXPECT_TRUE(Script().Only("writer.PreStartPage").empty());
  EXPECT_TRUE(Script().Only("dump").empty());
  EXPECT_EQ(Script().writer_holder, &holder);
  const ZRHR_IMAGE_INFO& own = holder.GetImageInfo()[0];
  EXPECT_EQ(zr::pagetest::Codes(own.p_data_ch_code, own.data_ch_num), zr::pagetest::kFullSet);
#if ZR_RDQ7
  EXPECT_EQ(Script().stage_holder, &holder);
#else
  ASSERT_EQ(Script().stage_holder, &R3(*jc).GetPrivateHolder());
  const ZRHR_IMAGE_INFO& seen = Script().stage_holder->GetImageInfo()[0];
  EXPECT_EQ(seen.data_type, ZRHR_DATA_INK);
  // The host's planes step 1 byte per pixel; the stage is told 6, because it will see the inks
  // interleaved.
  EXPECT_EQ(seen.bytes_for_next_pixel, 6);
  EXPECT_EQ(zr::pagetest::Codes(seen.p_data_ch_code, seen.data_ch_num),
            (std::vector<int32_t>{219, 201, 202, 203, 204, 218}));
#endif
}

TEST_F(Rastel3, InkPlanesAreInterleavedInListOrder) {
  auto jc = Open(5);
  ASSERT_EQ(StartPage(*jc), 0);
  Planes p(6, 1);
  Script().calls.clear();
  ASSERT_EQ(Band(*jc, p), 0) << R3(*jc).GetMessage();
  EXPECT_EQ(Script().calls, (Calls{"stage.LimitTotalInk(24,8)", "writer.SetBandOutArea", "writer.Rastel3Band"}));
  const auto& band = Script().rastel3;
  ASSERT_EQ(band.images.size(), 1u);
  EXPECT_EQ(band.images[0].data_ch_num, 6);
  EXPECT_EQ(band.images[0].bytes_for_next_pixel, 6);
  EXPECT_EQ(band.bmps[0].bytes_for_next_line, kW * 6);
  const uint8_t* first = band.planes[0][0];
  // The planes are consecutive bytes of one buffer, so channel c starts c bytes after the first.
  for (int c = 0; c < 6; ++c) EXPECT_EQ(band.planes[0][c], first + c);
  ASSERT_EQ(band.lines[0].size(), static_cast<size_t>(kW * 6 * kH));
  const uint8_t* buf = band.lines[0].data();
  // Host channel c carries source-set ink c; its slot is that ink's place in
  // the list (the halftone input set, or the source set itself).
#if ZR_RDQ7
  const int slot_of_channel[6] = {0, 1, 2, 3, 4, 5};
#else
  // Host channel 0 (201) goes to slot 1 and channel 5 (219) to slot 0, so the first pixel reads 60
  // 10 20 30 40 50.
  const int slot_of_channel[6] = {1, 2, 3, 4, 5, 0};  // 219 leads the list
#endif
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 6; ++c)
        ASSERT_EQ(buf[(y * kW + x) * 6 + slot_of_channel[c]], 10 * (c + 1) + x) << y << " " << x << " " << c;
}

// Ink-amount sampling: the interleave copy reads the image's whole width on
// every sampled line, which must lie within the host's own line.
TEST_F(Rastel3, SampledBandsInterleaveWithinTheHostsLines) {
  store.SetInt(1299, 2);
  store.SetInt(1300, 1);
  struct Row {
    const char* name;
    ZRHR_AREA_INFO area;
    int pitch;
    int want;
  };
  // The second row's area is 2 pixels wide and its 2-byte lines hold exactly those pixels, yet the
  // copy would read all 4 of the image's width, so the band is refused.
  const Row rows[] = {
      {"full-width band", Area(0, 0, kW, kH), kW, 0},
      {"right half only: lines of the band's pixels", Area(kW / 2, 0, kW, kH), kW / 2, 0x03000000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto jc = Open(5);
    ASSERT_EQ(StartPage(*jc), 0);
    Planes p(6, 1);
    // Only the declared pitch changes. The buffers keep 4 bytes a line, so the smaller pitch stays
    // inside them.
    p.bmp.bytes_for_next_line = r.pitch;
    ZRHR_AREA_INFO a = r.area;
    EXPECT_EQ(jc->BandOut(1, &a, 1, &p.bmp, holder.GetImageNum(), holder.GetImageInfo(), holder.GetConvNum(), 0),
              r.want)
        << R3(*jc).GetMessage();
  }
}

TEST_F(Rastel3, SixteenBitPlanesInListOrderAreNotCopied) {
  store.Declare(1595, PRT_KIND_INT_ARRAY);  // the halftone input set is the source set
  page.images[0].data_type = ZRHR_DATA_INK16;
  // Two bytes a sample, still one plane per ink.
  page.images[0].bytes_for_next_pixel = 2;
  auto jc = Open(5);
  ASSERT_EQ(StartPage(*jc), 0);
  Planes p(6, 2);
  ASSERT_EQ(Band(*jc, p), 0) << R3(*jc).GetMessage();
  const auto& band = Script().rastel3;
  // Reduced straight from the host's planes into one 8-bit interleaved band.
  EXPECT_EQ(band.images[0].data_type, ZRHR_DATA_INK);
  EXPECT_EQ(band.images[0].bytes_for_next_pixel, 6);
  const uint8_t* first = band.planes[0][0];
  for (int c = 0; c < 6; ++c) {
    // The writer must get the job control's own 8-bit buffer, not the host's 16-bit planes.
    EXPECT_NE(band.planes[0][c], p.ptr[c]);
    EXPECT_EQ(band.planes[0][c], first + c);
  }
  ASSERT_EQ(band.lines[0].size(), static_cast<size_t>(kW * 6 * kH));
  const uint8_t* buf = band.lines[0].data();
  // v = s * 257 reduces to s for every dither value.
  for (int x = 0; x < kW; ++x)
    for (int c = 0; c < 6; ++c) EXPECT_EQ(buf[x * 6 + c], 10 * (c + 1) + x);
}

// SetUp's list with 219 first stays in force, so the samples need reordering as well as reducing.
// The writer still receives 192 bytes, one per ink and pixel.
TEST_F(Rastel3, SixteenBitPlanesOutOfOrderAreInterleavedFirst) {
  page.images[0].data_type = ZRHR_DATA_INK16;
  page.images[0].bytes_for_next_pixel = 2;
  auto jc = Open(5);
  ASSERT_EQ(StartPage(*jc), 0);
  Planes p(6, 2);
  ASSERT_EQ(Band(*jc, p), 0) << R3(*jc).GetMessage();
  ASSERT_EQ(Script().rastel3.lines[0].size(), static_cast<size_t>(kW * 6 * kH));
  const uint8_t* buf = Script().rastel3.lines[0].data();
#if ZR_RDQ7
  const int slot_of_channel[6] = {0, 1, 2, 3, 4, 5};
#else
  const int slot_of_channel[6] = {1, 2, 3, 4, 5, 0};
#endif
  for (int x = 0; x < kW; ++x)
    for (int c = 0; c < 6; ++c) EXPECT_EQ(buf[x * 6 + slot_of_channel[c]], 10 * (c + 1) + x);
}

TEST_F(Rastel3, CountedDotsRunTheStageBeforeTheEncoder) {
  store.SetInt(1610, 1);
  Script().dot_count = 1;
  auto jc = Open(5);
  ASSERT_EQ(StartPage(*jc), 0);
  Planes p(6, 1);
  Script().calls.clear();
  ASSERT_EQ(Band(*jc, p), 0) << R3(*jc).GetMessage();
  // The limit, the halftoning and the print data all come before the encoder's band call. Without
  // counted dots the band goes from the ink limit straight to the encoder.
  EXPECT_EQ(Script().calls,
            (Calls{"stage.LimitTotalInk&(24,8)", "stage.PrepareHalftone(1)", "stage.Halftone",
                   "writer.CreatePrintData(16,4,flush=0)", "stage.PostHalftone", "writer.SetBandOutArea",
                   "writer.Rastel3Band"}));
  Script().calls.clear();
  ASSERT_EQ(jc->EndPage(1), 0);
  // While dots are counted, the lines the stage still holds are drained and turned into print data
  // before the writer ends the page. With a count of 0, below, EndPage goes straight to the
  // writer.
  EXPECT_EQ(Script().calls, (Calls{"stage.RemainData", "writer.CreatePrintData(8,4,flush=0)", "writer.EndPage(1,1)"}));

  Script().dot_count = 0;
  Script().calls.clear();
  ASSERT_EQ(jc->EndPage(1), 0);
  EXPECT_EQ(Script().calls, (Calls{"writer.EndPage(1,1)"}));
}

TEST_F(Rastel3, StageFailuresInTheBand) {
  struct Row {
    const char* failing;
    int code, expected;
    int dots;
  };
  // A stage failure gains 0x00100000 and a writer failure 0x00200000, so 0x09000000 from Halftone
  // returns as 0x09100000. A failing PrepareHalftone is passed on unchanged.
  const Row rows[] = {{"stage.LimitTotalInk(24,8)", 0x0A000000, 0x0A100000, 0},
                      {"stage.Halftone", 0x09000000, 0x09100000, 1},
                      {"stage.PostHalftone", 0x03000000, 0x03100000, 1},
                      {"writer.CreatePrintData(16,4,flush=0)", 0x03000000, 0x03200000, 1},
                      {"stage.PrepareHalftone(1)", 0x0A000000, 0x0A000000, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.failing);
    // Drops the failure scripted by the row before; otherwise Halftone would still fail in the
    // PostHalftone row. The dot count is set afterwards for the same reason.
    Script().Reset();
    Script().dot_count = r.dots;
    auto jc = Open(5);
    ASSERT_EQ(StartPage(*jc), 0);
    // Scripted only after the job and page are open, so the failure falls inside the band. The key
    // has to equal the recorded call text, arguments included.
    Script().results[r.failing] = r.code;
    Planes p(6, 1);
    EXPECT_EQ(Band(*jc, p), r.expected);
    EXPECT_TRUE(Script().Only("writer.Rastel3Band").empty());
    if (std::string(r.failing) == "stage.PrepareHalftone(1)") {
      EXPECT_TRUE(Script().Only("stage.Halftone").empty());
    }
  }
}

TEST_F(Rastel3, ShortPitchIsRefused) {
  auto jc = Open(5);
  ASSERT_EQ(StartPage(*jc), 0);
  Planes p(6, 1);
  // One byte short of the 4 that a line of 4 one-byte pixels needs.
  p.bmp.bytes_for_next_line = kW - 1;
  EXPECT_EQ(Band(*jc, p), 0x03000000);
  EXPECT_TRUE(Script().Only("writer.Rastel3Band").empty());
}

TEST_F(Rastel3, JobEndAndDeletion) {
  auto jc = Open(5);
  Script().calls.clear();
  Script().results["writer.EndJob"] = 0x06000000;
  EXPECT_EQ(jc->EndJob(), 0x06200000);
  // The stage is ended even though the writer failed before it, and the writer's failure is still
  // what EndJob returns.
  EXPECT_EQ(Script().calls, (Calls{"writer.EndJob", "stage.EndJob"}));
  Script().calls.clear();
  EXPECT_EQ(jc->DeleteInstance(), 0);
  // Deletion runs the other way round, stage first. The job control itself lives on and reports no
  // stage afterwards.
  EXPECT_EQ(Script().calls, (Calls{"stage.DeleteInstance", "writer.DeleteInstance"}));
  EXPECT_EQ(R3(*jc).GetHalftoneStage(), nullptr);
}

}  // namespace
