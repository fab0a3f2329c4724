// The geometric job control between recording stand-ins of the inner and
// the wrapped job control, with real page-record holders over an in-memory
// parameter store. The inner stand-in delivers ink amounts through the spool
// callback it was given, as the ink-amount writer does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/debuglog/DebugLog.h"
#include "render/geojob/GeometricJobControl.h"
#include "tests/geojob/RecordingJobControl.h"
#include "tests/pagerecords/PageFixture.h"

namespace zr::geotest {
namespace {

using Calls = std::vector<std::string>;

// The inner job control the factory hands out in these tests.
struct FactoryEnv {
  // TestFactory dereferences this without a check, so it has to be set before a decision is made;
  // SetUp does so.
  Recorder* rec = nullptr;
  bool fail = false;
  RecordingJobControl* inner = nullptr;
  std::map<std::string, int> inner_results;
};
// The factory is passed on as a plain function address and cannot carry a fixture pointer, so its
// settings live in a global that SetUp resets.
FactoryEnv g_env;

// Records the request before it may fail, with the spool type and whether a count pointer came
// along, as in "factory(2,none)".
IJobControl* TestFactory(int spool_type, int* stacked) {
  g_env.rec->calls.push_back("factory(" + std::to_string(spool_type) + (stacked ? ",count)" : ",none)"));
  if (g_env.fail) return nullptr;
  g_env.inner = new RecordingJobControl("inner", *g_env.rec);
  g_env.inner->read_samples = false;
  return g_env.inner;
}

// Depends on ink, column and line, so a swapped channel or a shifted line changes the bytes. Ink
// 201 at x 1, y 2 gives 1407 + 3 + 10 = 1420, which is 140 after the mask.
uint8_t Pattern(int code, int x, int y) { return static_cast<uint8_t>((code * 7 + x * 3 + y * 5) & 0xFF); }

// The order matters: it is also the channel order of the reference image and of the ink codes
// expected in the printed records.
const std::vector<int32_t> kPageInks = {201, 202, 203, 204, 218, 219};

// Ink amounts of lines [top, bottom) of a page `width` wide for the codes,
// delivered as the writer does: one plane per ink, absolute columns.
int Deliver(RecordingJobControl& inner, int width, int top, int bottom, std::vector<int> codes) {
  // Three bytes wider than the page, so a callback that took the width for the distance between
  // lines would pick up sheared data.
  const int pitch = width + 3;
  std::vector<std::vector<signed char>> data;
  std::vector<signed char*> planes;
  for (int code : codes) {
    data.emplace_back(static_cast<size_t>(pitch) * (bottom - top), 0);
    for (int y = top; y < bottom; ++y)
      for (int x = 0; x < width; ++x)
        data.back()[static_cast<size_t>(y - top) * pitch + x] = static_cast<signed char>(Pattern(code, x, y));
  }
  for (auto& d : data) planes.push_back(d.data());
  // The rectangle counts lines from the top of the page, while the first row of each plane is line
  // `top`; the callback has to reconcile the two.
  tagZRHR_RECT rect{0, top, width, bottom};
  return inner.callback_(inner.context_, planes.data(), static_cast<int>(planes.size()), codes.data(), &rect, 8,
                         pitch, 0);  // layer 0
}

// Lines [top, top + n) of an image, channels of a pixel together.
std::vector<uint8_t> Lines(const ImgData& im, int top, int n) {
  // Copying line by line through Line() gives packed bytes, Width * Channels a line, so two images
  // compare equal whatever their line spacing.
  std::vector<uint8_t> out;
  for (int y = top; y < top + n; ++y)
    out.insert(out.end(), im.Line(y), im.Line(y) + static_cast<size_t>(im.Width()) * im.Channels());
  return out;
}

class GeoFixture : public ::testing::Test {
 public:
  void SetUp() override {
    // Drops the pointers and settings an earlier test left in the global, whose recorder is gone
    // by now.
    g_env = FactoryEnv{};
    g_env.rec = &rec;
    zr::pagetest::SetupPrintMode(store);
    store.SetInt(835, 1);
    store.SetInt(1079, 1);
    store.SetInt(1080, 360);
    store.SetInt(1081, 360);
    store.SetInt(1566, 720);
    store.SetInt(1567, 720);
    // 1083 and 1084 supply the blur values. Reference passes the same 3 and 1.0 by hand, so the
    // two places have to change together.
    store.SetInt(1083, 3);
    store.SetInt(1084, 1);
    holder.SetPrtInfoSet(&store);
    page.images[0].image_size_x = kWidth;
    page.images[0].image_size_y = 130;
    page.Link();
  }
  // Asks for two layers. With the image at the target resolution this selects mode 3.
  void Stacked() { store.SetInt(1610, 2); }
  // Final resolution 720 on both axes, twice the target of 360, so the merged image doubles in
  // width and height.
  void Resolution() {
    store.SetInt(829, 720);
    store.SetInt(830, 720);
  }

  // The page's decision; the new job control or null.
  std::unique_ptr<CGeometricJobControl> Decide(int spool = 6) {
    // Linked again here and in CopyRecords, so a test may change images, inks or conversions after
    // SetUp and still have consistent records.
    page.Link();
    IJobControl* out = nullptr;
    const int r = CGeometricJobControl::IsGeometricMode(
        spool, static_cast<int>(page.images.size()), page.images.data(), static_cast<int>(page.convs.size()),
        page.convs.data(), &store, current, &holder, &out, log, &TestFactory);
    // The answer and the out pointer have to agree: 1 comes with an object, 0 with null.
    EXPECT_EQ(r, out != nullptr ? 1 : 0);
    // The caller owns the result. The downcast holds because IsGeometricMode hands out this class.
    return std::unique_ptr<CGeometricJobControl>(static_cast<CGeometricJobControl*>(out));
  }
  int CopyRecords(CGeometricJobControl& geo) {
    page.Link();
    return geo.CopyAPIStParams(&page.base, static_cast<int>(page.images.size()), page.images.data(),
                               static_cast<int>(page.convs.size()), page.convs.data());
  }
  // Decision, records and page start, each expected to succeed.
  std::unique_ptr<CGeometricJobControl> Open() {
    auto geo = Decide();
    EXPECT_NE(geo, nullptr);
    // An EXPECT does not stop the function, so the null is passed on and the calling test asserts
    // on it.
    if (!geo) return geo;
    EXPECT_EQ(CopyRecords(*geo), 0) << geo->GetMessage() << holder.GetMessage();
    EXPECT_EQ(geo->StartPage(nullptr), 0);
    // The inner stand-in answers every band with the ink amounts of its lines.
    g_env.inner->on_band = [this](RecordingJobControl& inner, ZRHR_AREA_INFO* a) {
      EXPECT_EQ(Deliver(inner, kWidth, a->band_rect.top, a->band_rect.bottom, codes), 1);
    };
    return geo;
  }
  // Host bands of `lines` lines over the page.
  void HostBands(CGeometricJobControl& geo, int height, int lines) {
    // The host samples stay zero and are reused for every band, since the printed content comes
    // from the delivered ink amounts instead.
    std::vector<uint8_t> buf(static_cast<size_t>(kWidth) * 3 * lines);
    // Three channels interleaved in one buffer, so the plane pointers lie one byte apart.
    std::vector<uint8_t*> planes = {buf.data(), buf.data() + 1, buf.data() + 2};
    for (int top = 0; top < height; top += lines) {
      // The last band is cut at the page end: 130 lines in steps of 50 give 0-50, 50-100 and
      // 100-130. The clip rectangle is -1 throughout.
      ZRHR_AREA_INFO a{{0, top, kWidth, std::min(height, top + lines)}, {-1, -1, -1, -1}};
      ZRHR_BANDBMP_INFO_2 b{planes.data(), kWidth * 3, 0};
      // A failed ASSERT leaves only this helper; the test that called it goes on.
      ASSERT_EQ(geo.BandOut(1, &a, 1, &b, 1, page.images.data(), 1, 0), 0);
    }
  }
  // The page image the delivered amounts make, through an edge treatment set
  // up as the job control's.
  ImgData Reference(int height, int kind) {
    ImgData src;
    EXPECT_EQ(src.Initialize(360, 360, kWidth, height, 6, kPageInks.data()), 0);
    // Filled one ink at a time, from a packed plane with a pixel step of 1 and a line distance of
    // kWidth.
    for (int c = 0; c < 6; ++c) {
      std::vector<uint8_t> plane(static_cast<size_t>(kWidth) * height);
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < kWidth; ++x) plane[static_cast<size_t>(y) * kWidth + x] = Pattern(kPageInks[c], x, y);
      EXPECT_EQ(src.SetData(plane.data(), 0, kWidth, 0, height, c, 1, kWidth, 0), 0);
    }
    // A negative kind asks for the page image as delivered, before edge treatment.
    if (kind < 0) return src;
    CEdgeTreatment e;
    // Mode 1 goes with the merged kind and mode 3 with the layered one; `t` is the target
    // resolution, `o` the output resolution.
    int32_t mode = kind == CEdgeTreatment::kKindMerged ? 1 : 3, t = 360, o = 720;
    e.SetGeometricModeInfo(1, page.images.data(), 1, page.convs.data(), nullptr, &mode, &o, &o, &t, &t, &o, &o);
    ImgData out;
    EXPECT_EQ(e.ProcessGeometricImageEdges(src, out, 0, 3, 1.0f, kind), 0);
    return out;
  }

  // The wrapped job control got the layers of a 130-line page as bands of
  // 64, 64 and 2 lines over the whole width, one bitmap per layer.
  void ExpectBandsOf130Lines(int width, std::vector<const ImgData*> layers, int image_num) {
    // 130 = 64 + 64 + 2, so the short last band is covered as well.
    const int tops[] = {0, 64, 128}, lines[] = {64, 64, 2};
    const int n = static_cast<int>(layers.size());
    // Asserted before the loop, which indexes three bands without looking.
    ASSERT_EQ(wrapped.bands.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const ReadBand& b = wrapped.bands[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(b.area.band_rect.top, tops[i]);
      EXPECT_EQ(b.area.band_rect.bottom, tops[i] + lines[i]);
      EXPECT_EQ(b.area.band_rect.left, 0);
      EXPECT_EQ(b.area.band_rect.right, width);
      EXPECT_EQ(b.area.clip_rect.top, -1);
      EXPECT_EQ(b.area_num, 1);
      // Each layer is a bitmap of its own within one shared area, so the bitmap count follows the
      // layers while the area count stays 1.
      EXPECT_EQ(b.bmp_num, n);
      EXPECT_EQ(b.image_num, image_num);
      EXPECT_EQ(b.conv_num, image_num);
      ASSERT_EQ(b.samples.size(), layers.size());
      for (int k = 0; k < n; ++k) EXPECT_EQ(b.samples[k], Lines(*layers[k], tops[i], lines[i]));
    }
  }

  static constexpr int kWidth = 20;
  // Declared before `wrapped`, which refers to it, so that it is constructed first and destroyed
  // last.
  Recorder rec;
  zr::testkit::FakePrtInfoSet store;
  CCorvelStructCTRL holder;
  zr::pagetest::Page page;
  RecordingJobControl wrapped{"wrapped", rec};
  // Handed to the decision as the job control to wrap; the failure test sets it to null.
  IJobControl* current = &wrapped;  // the instance's job control
  CDebugLog* log = nullptr;
  // Inks the stand-in writer delivers: the page's and one it does not hold.
  std::vector<int> codes = {201, 999, 202, 203, 204, 218, 219};
};

// ---------------------------------------------------------------------------
// Decision.

struct DecisionCase {
  const char* name;
  int spool;
  bool two_images;
  int p835;   // -1: unset
  int p1610;  // -1: unset
  // Resolution of the image across and down, then the target, which the test stores for both axes.
  int res_x, res_y, target;
  // 3 prints stacked layers, 1 prints one merged image.
  int want_mode;  // 0: no geometric path
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }

// Adding the parameter interface to the fixture gives TEST_P bodies the store, the page and
// Decide.
class Decision : public GeoFixture, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(Decision, ModeAndRequestFollowThePage) {
  const DecisionCase& c = GetParam();
  // SetUp has stored 1, so the unset case needs the value removed; an absent parameter is a
  // different case from 0.
  if (c.p835 < 0) {
    store.Remove(835);
  } else {
    store.SetInt(835, c.p835);
  }
  if (c.p1610 >= 0) store.SetInt(1610, c.p1610);
  store.SetInt(1080, c.target);
  store.SetInt(1081, c.target);
  page.images[0].image_res_x = c.res_x;
  page.images[0].image_res_y = c.res_y;
  if (c.two_images) page.AddImage(ZRHR_DATA_INK, {201}, 1);
  auto geo = Decide(c.spool);
  // SetUp stores 1 here. A page that takes the normal path must find it turned to 0.
  EXPECT_EQ(store.Int(1079), c.want_mode != 0 ? 1 : 0);
  if (c.want_mode == 0) {
    EXPECT_EQ(geo, nullptr);
    // A refusal has no side effects on the job controls: neither the wrapped one nor the factory
    // was called.
    EXPECT_TRUE(rec.calls.empty());
    return;
  }
  ASSERT_NE(geo, nullptr);
  EXPECT_EQ(geo->GetGeometricMode(), c.want_mode);
  EXPECT_EQ(geo->GetWrappedJobControl(), &wrapped);
}

// The rows differ from a working page in one respect at a time. With 1610 at 2 the image must be
// exactly at the target; with it unset or 0 the target must be a whole multiple of the image
// resolution, so 720 / 360 = 2 passes and 720 / 480 = 1.5 does not. A value of 1 is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, Decision,
    ::testing::Values(DecisionCase{"StackedAtTarget", 6, false, 1, 2, 360, 360, 360, 3},
                      DecisionCase{"AtTarget", 6, false, 1, -1, 360, 360, 360, 1},
                      DecisionCase{"HalfTarget", 6, false, 1, 0, 360, 360, 720, 1},
                      DecisionCase{"TargetNotAMultiple", 6, false, 1, -1, 480, 360, 720, 0},
                      DecisionCase{"OneLayer", 6, false, 1, 1, 360, 360, 360, 0},
                      DecisionCase{"StackedOffTarget", 6, false, 1, 2, 360, 360, 720, 0},
                      DecisionCase{"TwoImages", 6, true, 1, -1, 360, 360, 360, 0},
                      DecisionCase{"NotDtf", 0, false, 1, -1, 360, 360, 360, 0},
                      DecisionCase{"NotAvailable", 6, false, 0, -1, 360, 360, 360, 0},
                      DecisionCase{"AvailabilityUnset", 6, false, -1, -1, 360, 360, 360, 0}),
    [](const ::testing::TestParamInfo<DecisionCase>& i) { return std::string(i.param.name); });

TEST_F(GeoFixture, StackedLandscapeImageTurnsTheFinalResolution) {
  Stacked();
  store.SetInt(1080, 720);
  store.SetInt(1081, 360);
  // Starts as 1440 by 2880, while the image is 720 by 360. The decision must exchange the two in
  // the store, so that the larger final value lies on the image's finer axis.
  store.SetInt(829, 1440);
  store.SetInt(830, 2880);
  page.images[0].image_res_x = 720;
  page.images[0].image_res_y = 360;
  // The job control dies at the end of this statement, so the values checked below are what stays
  // in the store.
  ASSERT_NE(Decide(), nullptr);
  EXPECT_EQ(store.Int(829), 2880);
  EXPECT_EQ(store.Int(830), 1440);
}

TEST_F(GeoFixture, NoStoreOrNoOutAnswersNo) {
  // Starts non-null to show that a refusal clears it.
  IJobControl* out = &wrapped;
  EXPECT_EQ(CGeometricJobControl::IsGeometricMode(6, 1, page.images.data(), 1, page.convs.data(), nullptr, &wrapped,
                                                  &holder, &out, nullptr, &TestFactory),
            0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(CGeometricJobControl::IsGeometricMode(6, 1, page.images.data(), 1, page.convs.data(), &store, &wrapped,
                                                  &holder, nullptr, nullptr, &TestFactory),
            0);
}

TEST_F(GeoFixture, DecisionStartsAnInkAmountInnerJobControl) {
  Stacked();
  auto geo = Decide();
  ASSERT_NE(geo, nullptr);
  // The wrapped job control gets its settings first. The inner one is then requested with spool
  // type 2, set up, created and started, all within the decision, so a page can begin right after
  // it.
  EXPECT_EQ(rec.calls, (Calls{"wrapped.SetHalftoneData", "wrapped.SetDebugLog", "wrapped.SetPRTInfoSet",
                              "factory(2,none)", "inner.SetPRTInfoSet", "inner.SetDebugLog",
                              "inner.SetCorvelStruct", "inner.CreateInstance", "inner.StartJob"}));
  RecordingJobControl& inner = *g_env.inner;
  EXPECT_EQ(inner.spool_type_, 2);
  EXPECT_EQ(inner.callback_, &SpoolFuncInkAmount_Geometric);
  // The callback's context is the page image itself, which is how delivered ink amounts end up in
  // it.
  EXPECT_EQ(inner.context_, &geo->PageImage());
  // The inner job control works with a record holder of its own, because the instance's holder
  // will describe the layers rather than the host's page.
  EXPECT_NE(inner.set_holder_, &holder);
  EXPECT_EQ(store.Int(308), 2);
}

// ---------------------------------------------------------------------------
// A whole page.

TEST_F(GeoFixture, StackedPageOf130LinesIsPrintedIn64LineBandsOfTwoLayers) {
  Stacked();
  auto geo = Open();
  ASSERT_NE(geo, nullptr);
  EXPECT_EQ(rec.Only("wrapped.StartPage").size(), 1u);
  EXPECT_EQ(wrapped.page_holder_, &holder);
  EXPECT_NE(g_env.inner->page_holder_, &holder);
  // Host bands of 50 lines, chosen to differ from the 64 lines in which the result is printed.
  HostBands(*geo, 130, 50);
  EXPECT_EQ(g_env.inner->bands.size(), 3u);
  // Nothing is printed while the host sends bands; the edges can be made once the whole page is
  // there.
  EXPECT_TRUE(wrapped.bands.empty());

  rec.calls.clear();
  ASSERT_EQ(geo->EndPage(0), 0) << geo->GetMessage();
  // The inner job control is finished and deleted before the first band is printed, and the
  // wrapped page ends after the last one.
  EXPECT_EQ(rec.calls, (Calls{"inner.EndPage", "inner.EndJob", "inner.DeleteInstance", "wrapped.BandOut",
                              "wrapped.BandOut", "wrapped.BandOut", "wrapped.EndPage"}));

  const ImgData page_image = Reference(130, -1);
  const ImgData edges = Reference(130, CEdgeTreatment::kKindBlurred);
  // Layer 0 is the page as delivered, layer 1 its blurred edges.
  ExpectBandsOf130Lines(kWidth, {&page_image, &edges}, 2);
  // The layers are printed with the records the instance holder checked.
  EXPECT_EQ(holder.GetImageNum(), 2);
  EXPECT_EQ(zr::pagetest::Codes(holder.GetImageInfo()[1].p_data_ch_code, 6), kPageInks);
  EXPECT_EQ(holder.GetImageInfo()[0].image_res_x, 720);
  EXPECT_EQ(holder.GetInkAmountSkipPixel(), 0);
}

TEST_F(GeoFixture, ResolutionModePrintsTheMergedImageInBands) {
  Resolution();
  page.images[0].image_size_y = 65;  // merged at twice the size: 130 lines
  auto geo = Open();
  ASSERT_NE(geo, nullptr);
  EXPECT_EQ(geo->GetGeometricMode(), 1);
  HostBands(*geo, 65, 64);
  ASSERT_EQ(geo->EndPage(0), 0) << geo->GetMessage();
  const ImgData merged = Reference(65, CEdgeTreatment::kKindMerged);
  // Checks the reference before it is used: 65 lines at a factor of 720 / 360 = 2.
  ASSERT_EQ(merged.Height(), 130);
  ExpectBandsOf130Lines(2 * kWidth, {&merged}, 1);
  EXPECT_EQ(holder.GetImageInfo()[0].image_size_x, 2 * kWidth);
  EXPECT_EQ(holder.GetImageInfo()[0].image_size_y, 130);
  // The page image must be empty again once the page has been printed.
  EXPECT_TRUE(geo->PageImage().Empty());
}

TEST_F(GeoFixture, FewerInksThanTheSourceSetTravelAtTheRecordsPixelStep) {
  // The conversion makes two inks; the records' pixel step stays the source
  // set's six, and the bands must be read correctly with it.
  Stacked();
  page.conv_inks[0] = {201, 202};
  page.convs[0].out_ink_num = 2;
  auto geo = Open();
  ASSERT_NE(geo, nullptr);
  // Pins down the mismatch under test: a step of 6 in the records against 2 channels in the image.
  ASSERT_EQ(holder.GetImageInfo()[0].bytes_for_next_pixel, 6);
  ASSERT_EQ(geo->PageImage().Channels(), 2);
  HostBands(*geo, 130, 64);
  ASSERT_EQ(geo->EndPage(0), 0) << geo->GetMessage();
  ASSERT_EQ(wrapped.bands.size(), 3u);
  const ReadBand& b = wrapped.bands[2];
  ASSERT_EQ(b.samples.size(), 2u);
  ASSERT_EQ(b.samples[0].size(), 2u * kWidth * 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < kWidth; ++x)
      for (int c = 0; c < 2; ++c)
        EXPECT_EQ(b.samples[0][(y * kWidth + x) * 2 + c], Pattern(201 + c, x, 128 + y));
}

// ---------------------------------------------------------------------------
// Failures.

TEST_F(GeoFixture, MissingInnerJobControlFailsThePageStartAndEveryBand) {
  struct Case {
    const char* name;
    std::string fail_call;  // "" : the factory fails
    int code, want;
  };
  for (const Case& c : {Case{"factory", "", 0, 0x09000000},
                        Case{"create", "inner.CreateInstance", 0x06100000, 0x06100000},
                        Case{"start job", "inner.StartJob", 0x0C100000, 0x0C100000},
                        Case{"no job control to wrap", "-", 0, 0x7F000000}}) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so the references that `wrapped` and the global hold stay good.
    rec = Recorder{};
    current = c.fail_call == "-" ? nullptr : &wrapped;
    g_env.fail = c.fail_call.empty();
    // The "-" entry matches no call name and has no effect.
    if (!c.fail_call.empty()) rec.results[c.fail_call] = c.code;
    Stacked();
    auto geo = Decide();
    // A failure does not turn the answer into "no geometric path": the object still comes back,
    // and its later calls report the stored code.
    ASSERT_NE(geo, nullptr);
    EXPECT_EQ(geo->GetInnerJobControl(), nullptr);
    EXPECT_EQ(CopyRecords(*geo), c.want);
    EXPECT_EQ(geo->StartPage(nullptr), c.want);
    ZRHR_AREA_INFO a{{0, 0, kWidth, 64}, {-1, -1, -1, -1}};
    uint8_t* planes[3] = {};
    ZRHR_BANDBMP_INFO_2 b{planes, kWidth * 3, 0};
    EXPECT_EQ(geo->BandOut(1, &a, 1, &b, 1, page.images.data(), 1, 0), c.want);
    EXPECT_TRUE(rec.Only("wrapped.StartPage").empty());
    EXPECT_TRUE(wrapped.bands.empty());
    // Deleting the instance is due only where creating it worked, which is the start-job case.
    EXPECT_EQ(rec.Only("inner.DeleteInstance").size(), c.fail_call == "inner.StartJob" ? 1u : 0u);
    EXPECT_EQ(rec.destroyed, c.fail_call.empty() || c.fail_call == "-" ? 0 : 1);
    g_env.fail = false;
  }
}

TEST_F(GeoFixture, PageEndFailuresStopThePrint) {
  struct Case {
    const char* name;
    std::string fail_call;
    int want;
    const char* text;
  };
  for (const Case& c : {Case{"inner page end", "inner.EndPage", 0x0D200000, ""},
                        Case{"inner delete", "inner.DeleteInstance", 0x04100000, ""},
                        Case{"band", "wrapped.BandOut", 0x03000000, ""},
                        Case{"no blur values", "", 0x7F000000,
                             "PMI Resource error: NOT found IDS32_E_GEOMETRIC_BLUR_SIZE or "
                             "IDS32_E_GEOMETRIC_BLUR_SIGMA\n"}}) {
    SCOPED_TRACE(c.name);
    rec = Recorder{};
    wrapped.bands.clear();
    // Puts back the value the blur case takes away, so the cases do not depend on their order.
    store.SetInt(1083, 3);
    Stacked();
    auto geo = Open();
    ASSERT_NE(geo, nullptr);
    HostBands(*geo, 130, 64);
    // The fault is set up after the host bands, so opening and feeding the page succeed and
    // EndPage is the first to meet it.
    if (!c.fail_call.empty()) {
      rec.results[c.fail_call] = c.want;
    } else {
      // Declaring 1083 anew replaces the stored 3, and the page end must then report the blur
      // values as not found.
      store.Declare(1083, PRT_KIND_INT);
    }
    EXPECT_EQ(geo->EndPage(0), c.want);
    EXPECT_STREQ(geo->GetMessage(), c.text);
    EXPECT_TRUE(rec.Only("wrapped.EndPage").empty());
    // The first refused band stops the printing: one band recorded, not three.
    EXPECT_EQ(wrapped.bands.size(), c.fail_call == "wrapped.BandOut" ? 1u : 0u);
  }
}

TEST_F(GeoFixture, MergeAtTheTargetResolutionItselfIsRefused) {
  // A final resolution equal to the target gives merge factors of 1, which
  // would print an empty page.
  store.SetInt(829, 360);
  store.SetInt(830, 360);
  // The decision, page start and bands still succeed; the refusal comes at page end, before a band
  // reaches the wrapped job control.
  auto geo = Open();
  ASSERT_NE(geo, nullptr);
  HostBands(*geo, 130, 64);
  EXPECT_EQ(geo->EndPage(0), 0x7F000000);
  EXPECT_STREQ(geo->GetMessage(), "Geometric edge processing error(2)\n");
  EXPECT_TRUE(wrapped.bands.empty());
}

TEST_F(GeoFixture, DestructionReleasesTheInnerJobControlOnly) {
  Stacked();
  {
    // Left without EndPage, so the calls recorded after the clear come from the destructor alone.
    auto geo = Open();
    ASSERT_NE(geo, nullptr);
    rec.calls.clear();
  }
  EXPECT_EQ(rec.calls, (Calls{"inner.DeleteInstance"}));
  EXPECT_EQ(rec.destroyed, 1);  // the wrapped one stays the instance's
}

TEST_F(GeoFixture, CallsGoToTheInnerThenTheWrappedJobControl) {
  Stacked();
  auto geo = Open();
  ASSERT_NE(geo, nullptr);
  rec.calls.clear();
  // The first two calls go to both job controls, inner first; the repeat calls and
  // GetColorConvertData go to the wrapped one. CreateInstance and StartJob answer 0 and leave no
  // entry.
  EXPECT_EQ(geo->SetPreInitCommand(), 0);
  EXPECT_EQ(geo->UpdateParam(1), 0);
  EXPECT_EQ(geo->StartRepeatMode(), 0);
  EXPECT_EQ(geo->DoRepeat(), 0);
  EXPECT_EQ(geo->EndRepeatMode(), 0);
  EXPECT_EQ(geo->GetColorConvertData(nullptr, nullptr), 0);
  EXPECT_EQ(geo->CreateInstance(6, nullptr, nullptr), 0);
  EXPECT_EQ(geo->StartJob(), 0);
  EXPECT_EQ(rec.calls, (Calls{"inner.SetPreInitCommand", "wrapped.SetPreInitCommand", "inner.UpdateParam",
                              "wrapped.UpdateParam", "wrapped.StartRepeatMode", "wrapped.DoRepeat",
                              "wrapped.EndRepeatMode", "wrapped.GetColorConvertData"}));
  // An error from the inner job control is returned at once, and the wrapped one is not called.
  rec.results["inner.SetPreInitCommand"] = 0x0D200000;
  rec.calls.clear();
  EXPECT_EQ(geo->SetPreInitCommand(), 0x0D200000);
  EXPECT_EQ(rec.calls, (Calls{"inner.SetPreInitCommand"}));
}

TEST_F(GeoFixture, DebugImagesGoUnderTheLogPrefixWhenSwitchedOn) {
  namespace fs = std::filesystem;
  // The process id keeps test runs side by side out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("geojob_log_" + std::to_string(getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  CDebugLog debug;
  ASSERT_EQ(debug.SetDataPath(folder.c_str()), 1);
  const std::string prefix = debug.GetLogPtr()->GetPrefix();
  // The round with images off comes first, so files found there could not be leftovers of the
  // other round.
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    if (on) debug.SetLogLevel(64);
    log = &debug;
    Stacked();
    auto geo = Open();
    ASSERT_NE(geo, nullptr);
    HostBands(*geo, 130, 64);
    ASSERT_EQ(geo->EndPage(0), 0);
    const fs::path org = prefix + "GEO_ORG_IMG.raw", edge = prefix + "GEO_EDGE_IMG.raw";
    EXPECT_EQ(fs::exists(org), on);
    EXPECT_EQ(fs::exists(edge), on);
    EXPECT_EQ(fs::exists(prefix + "GEO_ORG_IMG.txt"), on);
    if (on) {
      // 130 lines of 20 pixels with 6 inks, packed: 15600 bytes.
      EXPECT_EQ(fs::file_size(org), 130u * kWidth * 6);
      std::ifstream raw(org, std::ios::binary);
      // The stream-buffer iterators take every byte, including those that look like white space.
      // The extra parentheses keep this from being read as a function declaration.
      std::vector<char> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
      // GEO_ORG_IMG holds the page image before edge treatment, hence the reference with a
      // negative kind.
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), Lines(Reference(130, -1), 0, 130));
    }
  }
  fs::remove_all(folder);
}

// ---------------------------------------------------------------------------
// Spool callback.

TEST(SpoolFuncInkAmount, DeliversKnownInksAndRefusesMalformedCalls) {
  const int32_t inks[] = {201, 202};
  ImgData image;
  ASSERT_EQ(image.Initialize(360, 360, 4, 3, 2, inks), 0);
  // 16 bytes, more than the 4 by 3 the rectangle needs. The values start at 1, so a stray write
  // shows against the zeroed image.
  signed char plane[16];
  for (int i = 0; i < 16; ++i) plane[i] = static_cast<signed char>(i + 1);
  signed char* planes[] = {plane, plane};
  signed char* null_plane[] = {nullptr};
  // `known` pairs an ink the image holds with one it does not.
  int unknown[] = {999, 998}, known[] = {202, 999};
  // The image has 3 lines, so a bottom of 4 is one too many; `wide` begins one column before the
  // first.
  tagZRHR_RECT rect{0, 0, 4, 3}, outside{0, 1, 4, 4}, wide{-1, 0, 4, 3};

  struct Case {
    const char* name;
    void* context;
    signed char** planes;
    int num;
    int* codes;
    tagZRHR_RECT* rect;
    int pitch;
    int want;
  };
  // The first two rows are accepted although they write nothing; the others must be refused.
  const Case cases[] = {
      {"unknown inks are ignored", &image, planes, 2, unknown, &rect, 4, 1},
      {"no planes", &image, nullptr, 0, nullptr, &rect, 4, 1},
      {"null context", nullptr, planes, 2, known, &rect, 4, 0},
      {"null rectangle", &image, planes, 2, known, nullptr, 4, 0},
      {"negative count", &image, planes, -1, known, &rect, 4, 0},
      {"count beyond any ink list", &image, planes, 21, known, &rect, 4, 0},
      {"null plane array", &image, nullptr, 2, known, &rect, 4, 0},
      {"null code array", &image, planes, 2, nullptr, &rect, 4, 0},
      {"null plane of a held ink", &image, null_plane, 1, known, &rect, 4, 0},
      {"rectangle below the image", &image, planes, 2, known, &outside, 4, 0},
      {"rectangle left of the image", &image, planes, 2, known, &wide, 4, 0},
      {"negative pitch", &image, planes, 2, known, &rect, -4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SpoolFuncInkAmount_Geometric(c.context, c.planes, c.num, c.codes, c.rect, 8, c.pitch, 0), c.want);
    // The image has to stay zero after every row, which also lets the rows share it. A line is 4
    // pixels of 2 channels, 8 bytes.
    for (int y = 0; y < 3; ++y)
      for (int b = 0; b < 8; ++b) ASSERT_EQ(image.Line(y)[b], 0);
  }
  // A held ink lands in its channel only, lines the 7th argument apart (the
  // 8th is the layer number).
  ASSERT_EQ(SpoolFuncInkAmount_Geometric(&image, planes, 2, known, &rect, 8, 4, 1), 1);
  // Ink 202 is channel 1, so channel 0 stays zero and the plane for 999 is dropped. At x 1, y 2
  // the value is 2 * 4 + 1 + 1 = 10, the plane's byte at index 9.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(image.Line(y)[x * 2], 0);
      EXPECT_EQ(image.Line(y)[x * 2 + 1], y * 4 + x + 1);
    }
}

}  // namespace
}  // namespace zr::geotest
