// The writer of spool type 5: page geometry and scaling parameters, the
// command-resource phases around the page data, band layouts (one image, the
// six-sample combination), count-only pages and instance deletion. Page data
// is read back by the testkit reader.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "render/writer/Rastel3PrintData.h"
#include "testkit/comres/ComResWriter.h"
#include "tests/pagerecords/PageFixture.h"
#include "tests/rastel3/Rastel3Fixture.h"

namespace {

using zr::r3test::Host;
using zr::r3test::Image;
using zr::r3test::RowsEqual;
using zr::testkit::ComResElement;
using zr::testkit::Rastel3Page;
using zr::testkit::ReadRastel3;

// One image of a band as the job control hands it over.
struct BandImage {
  // Borrowed, not owned: the image must outlive this record, because Write takes the pixel address
  // from it at call time.
  Image* image;
  ZRHR_RECT rect;
  ZRHR_IMAGE_INFO info;
  // Owned here, but info.p_data_ch_code stays null until Write, since copying a BandImage gives
  // the copy a new code buffer and would leave an earlier pointer aimed at the old one.
  std::vector<int32_t> codes;
  // Filled by Write. The band record takes the address of this pointer, so the BandImage must stay
  // where it is during the call.
  uint8_t* plane = nullptr;
};

// Fixture that ties a writer to its three partners: store supplies and receives parameters, holder
// carries the page description, and host collects the output bytes. Tests make their own writer
// and drive it in the order Open, StartJob, StartPage, Write, EndPage; several call SetUp again to
// reset the parameters between cases.
class R3Writer : public ::testing::Test {
 protected:
  void SetUp() override {
    zr::pagetest::SetupPrintMode(store);
    // Phase p sends the byte 0xE0 + p; phase 4 also the bytes of parameter 2340.
    zr::testkit::ComResFile file;
    for (int phase = 0; phase <= 14; ++phase) {
      zr::testkit::ComResPhase ph{phase, {{ComResElement::Direct({static_cast<uint8_t>(0xE0 + phase)})}}};
      if (phase == 4) ph.commands.push_back({ComResElement::Reference(2340, 6)});
      file.phases.push_back(ph);
    }
    // The process id keeps concurrent test processes apart. Within one process the path is fixed,
    // so a repeated SetUp rewrites the same file and a single removal in TearDown is enough.
    resource = ::testing::TempDir() + "r3_" + std::to_string(::getpid()) + ".res";
    zr::testkit::WriteComResFile(file, resource);
    store.SetString(268, resource);
    // 817, 818, 526, 527 and 2324 start at 0, so a different value found there later must have
    // been written by the page start.
    for (auto [id, v] : std::vector<std::pair<PARAM_ID, int32_t>>{
             {289, 4}, {777, 0}, {1295, 0}, {784, 4960}, {785, 7000}, {528, 10}, {530, 71}, {817, 0}, {818, 0},
             {526, 0}, {527, 0}, {2324, 0}, {1568, 1}})
      store.SetInt(id, v);
    store.SetBytes(2340, {0xA1, 0xA2, 0xA3});
    store.Declare(1296, PRT_KIND_BYTES);
    store.Declare(1305, PRT_KIND_BYTES);
    holder.SetPrtInfoSet(&store);
    holder.SetOutputMode(0);
    ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  }
  void TearDown() override { std::remove(resource.c_str()); }

  // Parameters and page description are attached before CreateInstance, which already sends phase
  // 0. The host object goes along as the callback's context.
  int Open(CRastel3Writer& w) {
    w.SetPRTInfoSet(&store);
    w.SetCorvelStruct(&holder);
    return w.CreateInstance(5, reinterpret_cast<void*>(&Host::Take), &host);
  }
  // Starts the page with one ink of code 100, whatever layout the test's band has later. The
  // arrays live only for the duration of the call.
  int StartPage(CRastel3Writer& w, int kind = 0) {
    int codes[1] = {100};
    signed char ht[1] = {0};
    return w.StartPage(&holder, 1, codes, ht, nullptr, kind);
  }
  // Returns void because the ASSERT macros need it. A failure here leaves this helper, not the
  // calling test. Phases 0, 2, 3 and 4 have been sent by the end, so tests interested only in the
  // band clear the host afterwards.
  void Begin(CRastel3Writer& w) {
    ASSERT_EQ(Open(w), 0);
    ASSERT_EQ(w.StartJob(), 0);
    ASSERT_EQ(StartPage(w), 0);
  }
  // A band of images: one area each, placed at rows top .. top + rows - 1.
  static BandImage Of(Image& im, int32_t type, std::vector<int32_t> codes, int top, int left = 0) {
    // Right and bottom are exclusive: a 45 by 90 image at top 10, left 7 gives {7, 10, 52, 100}.
    // The codes are moved into the record here, so their count must be taken from b.codes on the
    // next line.
    BandImage b{&im, {left, top, left + im.width, top + im.rows}, {}, std::move(codes)};
    b.info = {720, 720, im.width, 0, type, static_cast<int32_t>(b.codes.size()), nullptr, im.bpp};
    return b;
  }
  // Builds the parallel area, bitmap and image arrays for one band. They point into the elements
  // of images, hence the reference parameter; the vector must not be resized before the call
  // returns.
  int Write(CRastel3Writer& w, std::vector<BandImage>& images) {
    std::vector<ZRHR_AREA_INFO> areas;
    std::vector<ZRHR_BANDBMP_INFO_2> bmps;
    std::vector<ZRHR_IMAGE_INFO> infos;
    for (size_t i = 0; i < images.size(); ++i) {
      BandImage& b = images[i];
      b.plane = b.image->data.data();
      b.info.p_data_ch_code = b.codes.data();
      areas.push_back({b.rect, b.rect});
      // The last field is the image's index, which pairs this bitmap with the entry of the same
      // position in infos.
      bmps.push_back({&b.plane, b.image->stride, static_cast<int32_t>(i)});
      infos.push_back(b.info);
    }
    return w.CreatePrintData(static_cast<int>(areas.size()), areas.data(), static_cast<int>(bmps.size()), bmps.data(),
                             static_cast<int>(infos.size()), infos.data());
  }
  // What the host got, in order: "P<phase>" for a phase byte, "O<row>+<rows>"
  // for an object, "R" for the bytes of parameter 2340.
  std::vector<std::string> Events(Rastel3Page* read = nullptr) {
    // Stands in when the caller does not want the decoded page, so the stream is parsed and
    // checked for errors either way.
    Rastel3Page local;
    Rastel3Page& page_data = read != nullptr ? *read : local;
    const std::vector<uint8_t> bytes = host.Bytes();
    EXPECT_EQ(ReadRastel3(bytes, &page_data, true), "");
    std::vector<std::pair<size_t, std::string>> at;
    for (auto [offset, b] : page_data.foreign) {
      // Of the three bytes of parameter 2340 just the first, 0xA1, is turned into an event, so one
      // transmission yields one "R".
      if (b >= 0xE0 && b <= 0xEE) at.emplace_back(offset, "P" + std::to_string(b - 0xE0));
      else if (b == 0xA1) at.emplace_back(offset, "R");
    }
    for (const auto& o : page_data.objects)
      at.emplace_back(o.offset, "O" + std::to_string(o.rowPosition) + "+" + std::to_string(o.rows));
    // Phase bytes and objects were gathered separately; sorting by stream offset restores the
    // order in which the host received them.
    std::sort(at.begin(), at.end());
    std::vector<std::string> out;
    for (auto& e : at) out.push_back(e.second);
    // Emptying the host makes each call report just what arrived since the previous one, which
    // lets a test check one writer call at a time.
    host.Clear();
    return out;
  }
  using Events_t = std::vector<std::string>;

  std::string resource;
  zr::testkit::FakePrtInfoSet store;
  CCorvelStructCTRL holder;
  zr::pagetest::Page page;
  Host host;
};

// Checks what the page start stores. Width is 784 less 529 and 530, length is 785 less 515 and
// 528: 4960 - 71 - 71 = 4818 and 7000 - 71 - 10 = 6919. Width is stored before length is worked
// out, so a missing 818 or 528 still leaves 4818 in 817, while a missing 817, 784 or 530 leaves
// both at 0.
TEST_F(R3Writer, PageGeometryParameters) {
  struct Case {
    const char* name;
    std::vector<PARAM_ID> removed;
    std::vector<std::pair<PARAM_ID, int32_t>> set;
    int result;
    int32_t width, length, unidirectional;
  };
  const Case cases[] = {
      {"529 and 515 missing count as 71", {}, {}, 0, 4960 - 71 - 71, 7000 - 71 - 10, 0},
      {"all margins given", {}, {{529, 100}, {515, 20}}, 0, 4960 - 100 - 71, 7000 - 20 - 10, 0},
      {"774 = 0 prints one way", {}, {{774, 0}}, 0, 4818, 6919, 1},
      {"774 = 1", {}, {{774, 1}}, 0, 4818, 6919, 0},
      {"817 missing", {817}, {}, 0x7F000000, 0, 0, 0},
      {"784 missing", {784}, {}, 0x7F000000, 0, 0, 0},
      {"530 missing", {530}, {}, 0x7F000000, 0, 0, 0},
      {"818 missing", {818}, {}, 0x7F000000, 4818, 0, 0},
      {"528 missing", {528}, {}, 0x7F000000, 4818, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings back parameters the previous case removed and sets the result parameters to 0 again.
    SetUp();
    // Taken out so that a case either supplies these three itself or exercises the value used when
    // they are absent.
    for (PARAM_ID id : {529, 515, 774}) store.Remove(id);
    for (PARAM_ID id : c.removed) store.Remove(id);
    for (auto [id, v] : c.set) store.SetInt(id, v);
    CRastel3Writer w;
    ASSERT_EQ(Open(w), 0);
    ASSERT_EQ(w.StartJob(), 0);
    ASSERT_EQ(StartPage(w), c.result);
    EXPECT_EQ(store.Int(817), c.width);
    EXPECT_EQ(store.Int(818), c.length);
    // After a refused page start just the two sizes are compared; the remaining results apply to
    // successful cases.
    if (c.result != 0) continue;
    EXPECT_EQ(store.Int(2324), c.unidirectional);
    EXPECT_EQ(store.Int(526), 360);
    EXPECT_EQ(store.Int(527), 360);
  }
}

// Templates 2349 and 2350 are the input; the page start puts the finished commands in 2351 and
// 2352. Without a target size in 1065, or with a first template under 14 bytes, both outputs end
// up empty.
TEST_F(R3Writer, ScalingCommandFromTheTemplates) {
  std::vector<uint8_t> tmpl(20);
  for (size_t i = 0; i < tmpl.size(); ++i) tmpl[i] = static_cast<uint8_t>(0x40 + i);
  // Returns an empty vector alike for a missing, an empty and an unreadable parameter.
  auto bytes = [&](PARAM_ID id) {
    int n = 0;
    void* p = nullptr;
    if (store.GetValueNum(id, &n, 0) != 0 || n < 1 || store.GetValue(id, &p, 0) != 0) return std::vector<uint8_t>();
    return std::vector<uint8_t>(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
  };
  struct Case {
    const char* name;
    size_t size;
    bool target;
    bool patched;
  };
  for (const Case& c : {Case{"patched", 20, true, true}, Case{"exactly 14 bytes", 14, true, true},
                        Case{"no target size", 20, false, false}, Case{"template too short", 13, true, false}}) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::vector<uint8_t> t(tmpl.begin(), tmpl.begin() + static_cast<long>(c.size));
    store.SetBytes(2349, t);
    store.SetBytes(2350, {9, 8, 7});
    // Both outputs start with a leftover byte, so finding them empty later proves that the page
    // start cleared them instead of leaving them alone.
    store.SetBytes(2351, {1});
    store.SetBytes(2352, {1});
    store.SetInt(512, 0x11223344);
    store.SetInt(1065, c.target ? 0x01020304 : 0);
    store.SetInt(1066, 0x0A0B0C0D);
    CRastel3Writer w;
    Begin(w);
    if (!c.patched) {
      EXPECT_TRUE(bytes(2351).empty());
      EXPECT_TRUE(bytes(2352).empty());
      continue;
    }
    // Patches are placed from the end of the template, high byte first: the low 16 bits of 512 at
    // n - 14, 1065 at n - 10 and 1066 at n - 4. With 20 bytes these are offsets 6, 10 and 16. With
    // 14 bytes the first patch lands at offset 0, which is why 13 bytes are too few.
    std::vector<uint8_t> want = t;
    const size_t n = want.size();
    const uint8_t patch[][2] = {{0x33, 0x44}};
    want[n - 14] = patch[0][0];
    want[n - 13] = patch[0][1];
    for (int k = 0; k < 4; ++k) {
      want[n - 10 + k] = static_cast<uint8_t>(0x01 + k);
      want[n - 4 + k] = static_cast<uint8_t>(0x0A + k);
    }
    EXPECT_EQ(bytes(2351), want);
    // The second template is passed on unchanged.
    EXPECT_EQ(bytes(2352), (std::vector<uint8_t>{9, 8, 7}));
  }
}

// Follows one job call by call. Since Events empties the host, each expectation covers just the
// calls since the one before.
TEST_F(R3Writer, PhasesAroundThePageData) {
  Image im(40, 100, 4, 1);
  CRastel3Writer w;
  ASSERT_EQ(Open(w), 0);
  EXPECT_EQ(Events(), Events_t({"P0"}));
  ASSERT_EQ(w.StartJob(), 0);
  EXPECT_EQ(Events(), Events_t({"P2"}));
  ASSERT_EQ(StartPage(w), 0);
  EXPECT_EQ(Events(), Events_t({"P3", "P4", "R"})) << "never phase 14; 2340 through a reference element";
  std::vector<BandImage> band{Of(im, ZRHR_DATA_CMYK, {51}, 0)};
  ASSERT_EQ(Write(w, band), 0);
  // Page data leaves in objects of 64 rows. Of the 100 rows written, 36 stay held until the page
  // ends.
  EXPECT_EQ(Events(), Events_t({"O0+64"}));
  Rastel3Page read;
  ASSERT_EQ(w.EndPage(1, 0), 0);
  EXPECT_EQ(Events(&read), Events_t({"O64+36", "P7", "P8"}));
  EXPECT_TRUE(RowsEqual(read, im, 64, 36, 64));
  ASSERT_EQ(StartPage(w), 0);
  // Phase 3 came with the job's first page and is not repeated for the second; phase 4 is.
  EXPECT_EQ(Events(), Events_t({"P4", "R"}));
  ASSERT_EQ(Write(w, band), 0);
  ASSERT_EQ(w.EndPage(0, 0), 0);
  // The held rows are still delivered on a cancelled page, and phase 6 then precedes the usual 7
  // and 8.
  EXPECT_EQ(Events(), Events_t({"O0+64", "O64+36", "P6", "P7", "P8"})) << "a cancelled page";
  ASSERT_EQ(w.StartRepeatMode(), 0);
  ASSERT_EQ(w.DoRepeat(), 0);
  ASSERT_EQ(w.EndRepeatMode(), 0);
  EXPECT_EQ(Events(), Events_t({"P11", "P12", "P13"}));
  ASSERT_EQ(w.EndJob(), 0);
  EXPECT_EQ(Events(), Events_t({"P9"}));
  ASSERT_EQ(w.DeleteInstance(), 0);
  EXPECT_EQ(Events(), Events_t({"P10"}));
}

// With a spool buffer the page data leaves through the ring's callback
// thread; the host gets the same bytes as without it.
TEST_F(R3Writer, PageDataThroughTheRing) {
  Image im(33, 150, 6, 4);
  std::vector<uint8_t> direct;
  for (int ring : {0, 1}) {
    SCOPED_TRACE(ring);
    store.SetInt(300, ring);
    host.Clear();
    CRastel3Writer w;
    ASSERT_EQ(Open(w), 0);
    ASSERT_EQ(w.StartJob(), 0);
    ASSERT_EQ(StartPage(w), 0);
    // Bands of 50 rows do not line up with objects of 64, so rows have to be carried from one band
    // to the next in both runs.
    for (int top = 0; top < 150; top += 50) {
      // Rows top .. top + 49 of the image.
      Image part(33, 50, 6, 0);
      for (int y = 0; y < 50; ++y) std::copy(im.At(top + y, 0), im.At(top + y, 0) + 33 * 6, part.At(y, 0));
      std::vector<BandImage> band{Of(part, ZRHR_DATA_INK, {4, 5, 6, 7, 3, 8}, top)};
      ASSERT_EQ(Write(w, band), 0);
    }
    ASSERT_EQ(w.EndPage(1, 0), 0);
    ASSERT_EQ(w.EndJob(), 0);
    // Read after EndJob, because with the ring the bytes arrive on another thread.
    const std::vector<uint8_t> bytes = host.Bytes();
    Rastel3Page read;
    ASSERT_EQ(ReadRastel3(bytes, &read, true), "");
    EXPECT_TRUE(RowsEqual(read, im, 0, 150, 0));
    EXPECT_EQ(host.elsewhere, ring == 1) << "the ring's thread calls the host";
    // The run without the ring comes first and provides the reference for the second.
    if (ring == 0) direct = bytes;
    else EXPECT_EQ(bytes, direct);
  }
}

TEST_F(R3Writer, DeleteWithoutEndPageDeliversTheHeldRows) {
  Image im(16, 30, 4, 2);
  CRastel3Writer w;
  Begin(w);
  host.Clear();
  std::vector<BandImage> band{Of(im, ZRHR_DATA_CMYK, {51}, 200)};
  ASSERT_EQ(Write(w, band), 0);
  // 30 rows are fewer than one 64-row object, so nothing goes out until DeleteInstance, which
  // sends them ahead of phase 10.
  EXPECT_TRUE(host.calls.empty());
  Rastel3Page read;
  ASSERT_EQ(w.DeleteInstance(), 0);
  EXPECT_EQ(Events(&read), Events_t({"O200+30", "P10"}));
  EXPECT_TRUE(RowsEqual(read, im, 0, 30, 200));
}

// Runs each pixel layout through the writer and back. Strip type follows the data type, not the
// pixel size: RGB gives 1 with three or four bytes, CMYK 0 and inks 2.
TEST_F(R3Writer, BandImagesDecodeToTheirPixels) {
  struct Case {
    const char* name;
    int32_t type;
    std::vector<int32_t> codes;
    int bpp;  // bytes the host's pixel takes
    int strip_type;
  };
  const Case cases[] = {
      {"RGB in four bytes", ZRHR_DATA_RGB, {50}, 4, 1},
      {"RGB in three bytes", ZRHR_DATA_RGB, {50}, 3, 1},
      {"CMYK", ZRHR_DATA_CMYK, {51}, 4, 0},
      {"one ink of code 100", ZRHR_DATA_INK, {100}, 1, 2},
      {"two inks", ZRHR_DATA_INK, {4, 5}, 2, 2},
      {"three inks", ZRHR_DATA_INK, {4, 5, 6}, 3, 2},
      {"four inks", ZRHR_DATA_INK, {4, 5, 6, 7}, 4, 2},
      {"five inks", ZRHR_DATA_INK, {4, 5, 6, 7, 3}, 5, 2},
      {"six inks", ZRHR_DATA_INK, {4, 5, 6, 7, 3, 8}, 6, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.Clear();
    Image im(45, 90, c.bpp, static_cast<unsigned>(c.bpp * 3 + c.type));
    CRastel3Writer w;
    Begin(w);
    host.Clear();
    std::vector<BandImage> band{Of(im, c.type, c.codes, 10, 7)};
    ASSERT_EQ(Write(w, band), 0);
    ASSERT_EQ(w.EndPage(1, 0), 0);
    Rastel3Page read;
    // Objects are cut from the band's first row, not from multiples of 64 on the page: 90 rows
    // from row 10 become 10 to 73 and 74 to 99.
    EXPECT_EQ(Events(&read), Events_t({"O10+64", "O74+26", "P7", "P8"}));
    EXPECT_TRUE(RowsEqual(read, im, 0, 90, 10));
    for (const auto& o : read.objects) {
      EXPECT_EQ(o.stripType, c.strip_type);
      EXPECT_EQ(o.left, 7);
      EXPECT_EQ(o.resolution, 720);
      EXPECT_EQ(o.width, 45);
    }
  }
}

// With 836 set, a CMYK image and a one-ink image over the same area merge into one object. The
// ink's code picks the sample: 227 goes to 4, 228 to 5, and 300 is dropped without an error.
TEST_F(R3Writer, SixSampleCombination) {
  store.SetInt(836, 1);
  Image cmyk(30, 20, 4, 3), spot(30, 20, 1, 4), other(30, 20, 1, 5);
  // The spot image's band is wider and taller than the first area: it is
  // clipped to the first area, never written past it.
  Image big(50, 40, 1, 6);
  struct Case {
    const char* name;
    Image* second;
    int32_t code;
    int sample;  // where the second image lands; -1 nowhere
  };
  for (const Case& c : {Case{"code 228 to sample 5", &spot, 228, 5}, Case{"code 227 to sample 4", &other, 227, 4},
                        Case{"another code adds nothing", &spot, 300, -1},
                        Case{"a larger band is clipped", &big, 228, 5}}) {
    SCOPED_TRACE(c.name);
    host.Clear();
    CRastel3Writer w;
    Begin(w);
    host.Clear();
    std::vector<BandImage> band{Of(cmyk, ZRHR_DATA_CMYK, {51}, 0), Of(*c.second, ZRHR_DATA_INK, {c.code}, 0)};
    ASSERT_EQ(Write(w, band), 0);
    ASSERT_EQ(w.EndPage(1, 0), 0);
    Rastel3Page read;
    // Still 20 rows when the second image has 40, as the first area sets the size of the object.
    EXPECT_EQ(Events(&read), Events_t({"O0+20", "P7", "P8"}));
    ASSERT_EQ(read.objects.size(), 1u);
    EXPECT_EQ(read.objects[0].stripType, 3) << "six samples are marked as the alternative ink layout";
    EXPECT_EQ(read.objects[0].channels, 8);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 30; ++x) {
        const std::vector<uint8_t>& row = read.rows[y];
        std::vector<uint8_t> want(cmyk.At(y, x), cmyk.At(y, x) + 4);
        // Rows read back with eight bytes a pixel: CMYK in 0 to 3, the second image in 4 or 5, and
        // zero wherever nothing was placed.
        want.resize(8, 0);
        if (c.sample >= 0) want[static_cast<size_t>(c.sample)] = c.second->At(y, x)[0];
        ASSERT_EQ(std::vector<uint8_t>(row.begin() + x * 8, row.begin() + x * 8 + 8), want) << y << "," << x;
      }
  }
}

// Unsupported layouts must fail in the band call itself and send nothing. One ink is accepted with
// code 100 in BandImagesDecodeToTheirPixels but refused here with code 5, and the single-ink type
// has its own error value.
TEST_F(R3Writer, BandLayoutsItCannotEncode) {
  // Declared ahead of the cases, whose records point to these images.
  Image a(8, 8, 4, 1), b(8, 8, 1, 2);
  struct Case {
    const char* name;
    std::vector<BandImage> band;
    int result;
  };
  std::vector<Case> cases;
  cases.push_back({"two images without 836", {Of(a, ZRHR_DATA_CMYK, {51}, 0), Of(b, ZRHR_DATA_INK, {228}, 0)},
                   0x03000000});
  cases.push_back({"one ink of another code", {Of(b, ZRHR_DATA_INK, {5}, 0)}, 0x03000000});
  cases.push_back({"a single-ink record", {Of(b, ZRHR_DATA_SINGLE, {5}, 0)}, 0x0A000000});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRastel3Writer w;
    Begin(w);
    host.Clear();
    EXPECT_EQ(Write(w, c.band), c.result);
    EXPECT_TRUE(host.calls.empty());
  }
}

TEST_F(R3Writer, ImageWiderThanItsBandIsClipped) {
  Image im(20, 16, 4, 7);
  CRastel3Writer w;
  Begin(w);
  host.Clear();
  // The image claims 30 pixels; the band rectangle and lines hold 20.
  std::vector<BandImage> band{Of(im, ZRHR_DATA_CMYK, {51}, 0)};
  // The rectangle has to win over this size: going by 30 would read ten pixels beyond the 20 that
  // a line holds.
  band[0].info.image_size_x = 30;
  ASSERT_EQ(Write(w, band), 0);
  ASSERT_EQ(w.EndPage(1, 0), 0);
  Rastel3Page read;
  // Called to fill read; the event list is not needed here.
  Events(&read);
  ASSERT_EQ(read.objects.size(), 1u);
  EXPECT_EQ(read.objects[0].width, 20);
  EXPECT_TRUE(RowsEqual(read, im, 0, 16, 0));
}

TEST_F(R3Writer, CountOnlyPagesSendNoPageData) {
  // The value 2 in 1295 turns on dot counting and turns off command output, as the two queries
  // below confirm.
  store.SetInt(1295, 2);
  Image im(8, 70, 4, 1);
  CRastel3Writer w;
  ASSERT_EQ(Open(w), 0);
  EXPECT_EQ(w.IsEnableDotCount(), 1);
  EXPECT_EQ(w.IsEnableCommandOut(), 0);
  ASSERT_EQ(w.StartJob(), 0);
  int codes[2] = {201, 202};
  signed char ht[2] = {0, 1};
  ASSERT_EQ(w.StartPage(&holder, 2, codes, ht, nullptr, 0), 0);
  host.Clear();
  // The band's halftoned planes are counted: ink 201 has 16 dots, 202 one.
  std::vector<uint8_t> planes{0xFF, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00, 0x00};
  HT_DO_OUTPUT_ST o{};
  o.outputData = planes.data();
  o.outputLineNum = 2;
  o.outputHeadNum = 1;
  o.outputLineSize = 4;
  o.inkNum = 2;
  o.inkOffset = 4;
  CHTOutputSet set;
  set.layers.resize(1);
  set.layers[0].group_output.push_back(o);
  set.line_num = 2;
  ASSERT_EQ(w.CreatePrintData(set, 2, codes, 0), 0);
  std::vector<BandImage> band{Of(im, ZRHR_DATA_CMYK, {51}, 0)};
  // The pixel band is still accepted with result 0, although none of its data may reach the host.
  ASSERT_EQ(Write(w, band), 0);
  ASSERT_EQ(w.EndPage(1, 0), 0);
  void* counts = nullptr;
  ASSERT_EQ(store.GetValue(1296, &counts, 0), 0);
  ASSERT_NE(counts, nullptr);
  // Counts are 64-bit values in the order of the codes given to StartPage: 201 first, then 202.
  EXPECT_EQ(static_cast<const uint64_t*>(counts)[0], 16u);
  EXPECT_EQ(static_cast<const uint64_t*>(counts)[1], 1u);
  ASSERT_EQ(w.DeleteInstance(), 0);
  // The command resource sends just 0xE0 to 0xEE and 0xA1 to 0xA3, so its bytes cannot trip this
  // check.
  for (const auto& call : host.calls)
    for (uint8_t b : call) EXPECT_NE(b, 0x1B) << "no command of the page data";
}

TEST_F(R3Writer, RefusedPageDataFailsTheBand) {
  // 64 rows fill one object, so sending starts inside the band call; fewer would be held and the
  // refusal would not show up there.
  Image im(8, 64, 4, 1);
  CRastel3Writer w;
  Begin(w);
  host.Clear();
  host.refuse_from = 1;  // the settings command goes, the process command is refused
  std::vector<BandImage> band{Of(im, ZRHR_DATA_CMYK, {51}, 0)};
  EXPECT_EQ(Write(w, band), 0x0D000000);
  // Two attempts mean that the writer stops at the refused call and does not go on to a third.
  EXPECT_EQ(host.attempts, 2);
  // Lifts the refusal before the writer is destroyed at the end of the test.
  host.refuse_from = -1;
}

// The page start takes the thread count from 289 and limits it to 1 through 16, so 0 becomes 1 and
// 40 becomes 16.
TEST_F(R3Writer, ThreadCountComesFromThePageStart) {
  for (auto [given, used] : {std::pair{0, 1}, {1, 1}, {7, 7}, {40, 16}}) {
    store.SetInt(289, given);
    CRastel3Writer w;
    Begin(w);
    ASSERT_NE(w.Page(), nullptr);
    EXPECT_EQ(w.Page()->PrintObject()->ThreadNum(), used);
  }
  // Without 289 the instance and the job still start; it is the page start that fails.
  store.Remove(289);
  CRastel3Writer w;
  ASSERT_EQ(Open(w), 0);
  ASSERT_EQ(w.StartJob(), 0);
  EXPECT_EQ(StartPage(w), 0x03000000);
}

}  // namespace
