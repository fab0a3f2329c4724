// The stacked stage's instances, page setup, band buffers and band split,
// from the call log of the stand-in halftone library.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "halftone/inkctl/DoubleGammaTable.h"
#include "halftone/inkctl/TotalInkLimit.h"
#include "render/debuglog/DebugLog.h"
#include "render/stage/StackedHalftoneStage.h"
#include "testkit/slut/SlutBlock.h"
#include "testkit/stage/StageSetup.h"
#include "testkit/stublibs/StubControl.h"
#include "tests/pagerecords/PageFixture.h"
#include "tests/stage/FourInkPage.h"

namespace {

std::vector<std::string> Lines(const std::string& name) {
  // The first call, without a buffer, gives the length of the log. The buffer has one byte more
  // for the closing zero, which is cut off again before the text is split.
  std::string text(static_cast<size_t>(Stub_CopyLog(nullptr, 0)) + 1, '\0');
  Stub_CopyLog(text.data(), static_cast<int>(text.size()));
  text.resize(text.size() - 1);
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    // The name is matched as a prefix and the order of the calls is kept. Asking for HTIF_Do
    // therefore returns the colour conversions and the halftone calls interleaved as they were
    // made.
    if (line.compare(0, name.size(), name) == 0) out.push_back(line);
    at = end + 1;
  }
  return out;
}

class Stacked : public ::testing::Test {
 public:
  // The store, holder and page are set up for three layers. In the tests that keep this count,
  // records 0 to 2 belong to the layers and record 3 to the conversion; tests with another count
  // set parameter 1610 before the page start.
  void SetUp() override {
    Stub_Reset();
    char tmpl[] = "/tmp/zr-stacked-XXXXXX";
    dir = mkdtemp(tmpl);
    zr::testkit::WriteHalftoneResource(dir + "/ht.res");
    zr::testkit::SetupStage(store, {std::string(ZR_STUBLIB_DIR) + "/stub_htif.so", dir + "/ht.res", 1, 360, 7, 16, 8});
    store.SetInt(770, 360);
    store.SetInt(771, 360);
    store.SetInt(1610, 3);
    zr::stagetest::FourInkPage(store, holder, page);
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  // Leaves the page without conversions and output groups, for a test to add its own.
  void ClearConversionsAndGroups() {
    // The inks and conversion lists of the records are held in separate vectors, so they are
    // cleared together with the records. Leftover entries would otherwise stand before those a
    // test adds.
    page.convs.clear();
    page.conv_inks.clear();
    page.customs.clear();
    page.groups.clear();
    page.group_inks.clear();
    page.group_convs.clear();
  }
  // Two RGB images, each with a conversion of the same four inks, one group of both.
  void TwoImagePage() {
    // The page is rebuilt with two layers. Since both conversions feed the same four inks of one
    // group, a test can tell from the conversion planes which image reached a layer and from the
    // group planes what was put together.
    store.SetInt(1610, 2);
    page.images.clear();
    page.ch_codes.clear();
    page.AddImage(ZRHR_DATA_RGB, {50}, 3, 64, 512);
    page.AddImage(ZRHR_DATA_RGB, {50}, 3, 64, 512);
    ClearConversionsAndGroups();
    page.AddConv(0, {201, 202, 203, 204});
    page.AddConv(1, {201, 202, 203, 204});
    page.AddGroup({201, 202, 203, 204}, {0, 1});
  }
  // A band of the first `lines` page lines of both images.
  int TwoImageBand(CStackedHalftoneStage& s, int lines) {
    // Pixels are interleaved, four bytes each, and plane j starts j bytes into the first one. The
    // 32 spare bytes at the end leave room for plane pointers beyond the fourth byte.
    band.resize(static_cast<size_t>(64) * 4 * lines + 32);
    for (size_t i = 0; i < band.size(); ++i) band[i] = static_cast<uint8_t>(i * 7 + 1);
    planes.assign(HT_MAX_INPUT_CH, nullptr);
    for (int j = 0; j < HT_MAX_INPUT_CH; ++j) planes[static_cast<size_t>(j)] = band.data() + j;
    // Both images read the same memory, so a difference between their output planes cannot come
    // from their input.
    bmps[0] = bmps[1] = {planes.data(), 64 * 4, 0};
    area = {{0, 0, 64, lines}, {0, 0, 64, lines}};
    ZRHR_IMAGE_INFO images[2] = {holder.GetImageInfo()[0], holder.GetImageInfo()[1]};
    return s.PrepareHalftone(1, &area, 2, bmps, 2, images, 2);
  }
  // An ASSERT here leaves only this function, not the calling test. Parameters that a test wants
  // in force from the creation of the stage on must be in the store before this call.
  void Open(CStackedHalftoneStage& s) {
    s.SetPRTInfoSet(&store);
    s.SetCorvelStruct(&holder);
    ASSERT_EQ(s.CreateInstance(), 0);
  }
  // The records are copied into the holder anew at each page start, so changes a test makes to the
  // page take effect from its next call.
  int StartPage(CStackedHalftoneStage& s) {
    EXPECT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
    return s.StartPage(&holder, 0);
  }
  int Band(CStackedHalftoneStage& s, int top, int bottom, int res_y = 360) {
    band.assign(static_cast<size_t>(64) * 4 * (bottom - top) + 8, 1);
    // Input bytes that depend on the page line, never 0.
    for (size_t i = 0; i + 8 < band.size(); ++i)
      band[i] = static_cast<uint8_t>(1 + (top + static_cast<int>(i / 256)) * 3 + i % 251);
    planes.clear();
    for (int c = 0; c < 4; ++c) planes.push_back(band.data() + c);
    bmp = {planes.data(), 64 * 4, 0};
    area = {{0, top, 64, bottom}, {0, top, 64, bottom}};
    // The resolution is changed in a copy, so the holder's image record keeps its own value and a
    // later band starts from it again.
    ZRHR_IMAGE_INFO images[1] = {*holder.GetImageInfo()};
    images[0].image_res_y = res_y;
    return s.PrepareHalftone(1, &area, 1, &bmp, 1, images, 1);
  }

  std::string dir;
  zr::testkit::FakePrtInfoSet store;
  CCorvelStructCTRL holder;
  zr::pagetest::Page page;
  // The band, its plane pointers and the area are members and not locals of Band, so that what
  // PrepareHalftone was pointed at still exists while a test goes on to Halftone and RemainData.
  // The next band overwrites them.
  std::vector<uint8_t> band;
  std::vector<uint8_t*> planes;
  ZRHR_BANDBMP_INFO_2 bmp{};
  ZRHR_BANDBMP_INFO_2 bmps[2]{};
  ZRHR_AREA_INFO area{};
};

// The expected lines list the layers first and the conversion instance last, numbered one past the
// last layer. The layers count up from subtype 7 while the conversion starts at 7 again. In output
// mode 2 the layers are opened with 0x10000001, the value otherwise seen only at the conversion.
TEST_F(Stacked, InstancesPerConversionAndWorker) {
  struct Case {
    int stacked, mode;
    std::vector<std::string> init;
  } cases[] = {
      {1, 0, {"HTIF_Initialize 0 7 0x3 layer 0 8e 1", "HTIF_Initialize 0 7 0x10000001 layer 1 8e 1"}},
      {3, 0,
       {"HTIF_Initialize 0 7 0x3 layer 0 8e 1", "HTIF_Initialize 0 8 0x3 layer 1 8e 1",
        "HTIF_Initialize 0 9 0x3 layer 2 8e 1", "HTIF_Initialize 0 7 0x10000001 layer 3 8e 1"}},
      {2, 2,
       {"HTIF_Initialize 0 7 0x10000001 layer 0 8e 1", "HTIF_Initialize 0 8 0x10000001 layer 1 8e 1",
        "HTIF_Initialize 0 7 0x10000001 layer 2 8e 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stacked);
    // The reset empties the call log, so the lines compared below come from this case alone.
    Stub_Reset();
    store.SetInt(1610, c.stacked);
    holder.SetOutputMode(c.mode);
    CStackedHalftoneStage s(1, 0);
    Open(s);
    ASSERT_EQ(StartPage(s), 0);
    EXPECT_EQ(Lines("HTIF_Initialize"), c.init);
    EXPECT_EQ(s.GetHalftoneHandle(0, 0), s.Instance(0, 0, 0));
    EXPECT_NE(s.GetHalftoneHandle(0, 0), nullptr);
    // An index for which the page has no conversion gives null and must not reach past the
    // instances.
    EXPECT_EQ(s.GetHalftoneHandle(10, 0), nullptr);
    EXPECT_EQ(s.EndJob(), 0);
    EXPECT_EQ(Stub_Get("HTIF.live", 0), 0) << "job end terminates every instance";
  }
}

// A worker sets its conversion's layer instances up, then the conversion
// instance. At a job's first page the workers set theirs up side by side,
// so only each worker's own order is fixed.
TEST_F(Stacked, WorkersInitialiseInOrder) {
  const std::vector<std::string> one{"HTIF_Initialize 0 7 0x3 layer 0 8e 1", "HTIF_Initialize 0 8 0x3 layer 1 8e 1",
                                     "HTIF_Initialize 0 7 0x10000001 layer 2 8e 1"};
  store.SetInt(1610, 2);
  // With one worker the exact order can be compared. With two, the six lines may interleave in
  // many ways, so both lists are sorted and only their content is compared: each expected line
  // twice.
  for (int workers : {1, 2}) {
    SCOPED_TRACE(workers);
    Stub_Reset();
    store.SetInt(289, workers);
    CStackedHalftoneStage s(1, 0);
    Open(s);
    ASSERT_EQ(StartPage(s), 0);
    std::vector<std::string> lines = Lines("HTIF_Initialize");
    if (workers == 1) {
      EXPECT_EQ(lines, one);
    } else {
      std::vector<std::string> both = one;
      both.insert(both.end(), one.begin(), one.end());
      std::sort(both.begin(), both.end());
      std::sort(lines.begin(), lines.end());
      EXPECT_EQ(lines, both);
    }
    // Each worker starts the page on its own three instances, two layers and the conversion, which
    // makes 3 calls for one worker and 6 for two.
    EXPECT_EQ(Lines("HTIF_StartPage").size(), 3u * workers);
    EXPECT_EQ(s.EndJob(), 0);
  }
}

// The instances of a job's first page are set up on the workers' threads:
// one failing fails the page start with the library's code, the other
// workers set all of theirs up, and none is left open.
TEST_F(Stacked, AFailingInstanceSetUpFailsThePageStart) {
  store.SetInt(1610, 3);
  store.SetInt(289, 8);
  CStackedHalftoneStage s(1, 0);
  Open(s);
  // The failure is tied to the fifth call and not to a worker, since the threads run side by side
  // and any of them may make that call.
  Stub_Set("HTIF_Initialize@5", 0x05000000);
  EXPECT_EQ(StartPage(s), 0x05000000);
  // Four instances a worker (three layers and the conversion's); the
  // failing worker stops at its failure.
  EXPECT_GE(Stub_Calls("HTIF_Initialize"), 7 * 4 + 1);
  // The job end has to close what the other workers opened although the page start failed; the
  // live count shows whether an instance was left behind.
  EXPECT_EQ(s.EndJob(), 0);
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
  EXPECT_EQ(StartPage(s), 0) << "the next job sets them up again";
  EXPECT_EQ(s.EndJob(), 0);
}

// Counts from 1 to 17 are the accepted range: 0 and a missing value give one code, 18 and more
// another. The count the stage reports afterwards tells them apart further, -1 when the parameter
// was missing and 1 when its value was refused.
TEST_F(Stacked, StackedCountAtPageStart) {
  struct Case {
    int value;  // -1: missing
    int code, stacked;
  } cases[] = {{-1, 0x04000000, -1}, {0, 0x04000000, 1}, {17, 0, 17}, {18, 0x03000000, 1}, {40, 0x03000000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Stub_Reset();
    // The store is shared by all cases, so a case either removes the parameter or sets it, and
    // nothing of the case before remains.
    if (c.value < 0)
      store.Remove(1610);
    else
      store.SetInt(1610, c.value);
    CStackedHalftoneStage s(1, 0);
    Open(s);
    EXPECT_EQ(StartPage(s), c.code);
    EXPECT_EQ(s.StackedCount(), c.stacked);
    if (c.code != 0) {
      EXPECT_EQ(Stub_Calls("HTIF_Initialize"), 0) << "refused before any instance";
    }
  }
}

// As in the normal stage, every page start needs the dots' bits (1568).
TEST_F(Stacked, PageStartWithoutBitsPerDotIsRefused) {
  // The same stage is used for both page starts: a refused start must leave it able to take the
  // next one once the parameter is there.
  CStackedHalftoneStage s(1, 0);
  Open(s);
  store.Remove(1568);
  EXPECT_EQ(StartPage(s), 0x7F000000);
  store.SetInt(1568, 1);
  EXPECT_EQ(StartPage(s), 0);
  EXPECT_EQ(s.EndJob(), 0);
}

TEST_F(Stacked, LayerRecordsShareTheBuffersOfOnePageAfterAnother) {
  CStackedHalftoneStage s(1, 0);
  Open(s);
  // Three pages follow each other without a job end between them, so the buffers are set up again
  // over those of the page before. The checks are repeated for each page because the sharing has
  // to hold after that too.
  for (int pg = 0; pg < 3; ++pg) {
    ASSERT_EQ(StartPage(s), 0);
    const HT_DO_PARAM_ST& conv = s.Record(0, 0, 3);
    const HT_DO_PARAM_ST& layer0 = s.Record(0, 0, 0);
    EXPECT_NE(layer0.p_input_buffer, nullptr);
    // The conversion reads the image while the layers read ink amounts, so their input buffers
    // must differ. The layers have one input in common and use the conversion's intent and ccc
    // buffers.
    EXPECT_NE(layer0.p_input_buffer, conv.p_input_buffer);
    for (int k = 1; k < 3; ++k) EXPECT_EQ(s.Record(0, 0, k).p_input_buffer, layer0.p_input_buffer);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(s.Record(0, 0, k).p_intent_buffer, conv.p_intent_buffer);
      EXPECT_EQ(s.Record(0, 0, k).p_ccc_buffer, conv.p_ccc_buffer);
    }
    ASSERT_EQ(Band(s, 0, 32), 0);
  }
  ASSERT_EQ(s.EndJob(), 0);
  // Several records point at the same buffer, so the release has to free it once and not once per
  // record.
  ASSERT_EQ(s.ReleaseObjects(), 0);
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
}

TEST_F(Stacked, BandSplit) {
  store.SetInt(289, 2);
  Stub_Set("HTIF.process_line", 4);
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  ASSERT_EQ(Band(s, 0, 15), 0);
  EXPECT_EQ(s.BandWorkers(), 1) << "15 output lines run on one worker";
  // Two held lines shorten the first share. The 20 lines are 5 steps of 4, of which the first
  // worker takes 3, or 12 lines; less the 2 held ones that is 10, so it covers 100 to 110 and the
  // second worker 110 to 120.
  Stub_Set("HTIF.unprocessed", 2);
  ASSERT_EQ(Band(s, 100, 120), 0);
  EXPECT_EQ(s.BandWorkers(), 2);
  EXPECT_EQ(s.Record(0, 0, 3).yOffset, 100);
  EXPECT_EQ(s.Record(0, 0, 3).height, 10);
  EXPECT_EQ(s.Record(0, 1, 3).yOffset, 110);
  EXPECT_EQ(s.Record(0, 1, 3).height, 10);
  // The layer records follow the worker's share like its conversion record, although their input
  // pointer is still empty at this point.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(s.Record(0, 1, k).yOffset, 110);
    EXPECT_EQ(s.Record(0, 1, k).inputData[0], nullptr) << "the workers point layer inputs at the ink amounts";
  }
}

// The expansion is the whole part of print resolution over image resolution: 1440 / 720 = 2, and
// 1080 / 720 = 1.5 gives 1. A quotient of 0, as in 720 / 1440, is refused, and so is an image
// resolution of 0, which could not be divided by. Output mode 2 stays at 1 whatever the quotient.
TEST_F(Stacked, VerticalExpansion) {
  struct Case {
    int res771, image_res, mode, code, expand;
  } cases[] = {{1440, 720, 0, 0, 2}, {1080, 720, 0, 0, 1}, {1440, 720, 2, 0, 1}, {720, 1440, 0, 0x03000000, 0},
               {720, 0, 0, 0x03000000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.res771 << "/" << c.image_res << " mode " << c.mode);
    Stub_Reset();
    store.SetInt(771, c.res771);
    holder.SetOutputMode(c.mode);
    CStackedHalftoneStage s(1, 0);
    Open(s);
    ASSERT_EQ(StartPage(s), 0);
    EXPECT_EQ(Band(s, 0, 8, c.image_res), c.code);
    // A refused band has no expansion to compare, so the 0 in those rows is only a filler.
    if (c.code == 0) {
      EXPECT_EQ(s.Record(0, 0, 0).yExpand, c.expand);
    }
  }
}

// A print resolution the store does not hold is a missing parameter, not an
// unsupported image: the band is refused either way.
TEST_F(Stacked, MissingPrintResolutionRefusesTheBand) {
  for (PARAM_ID missing : {770, 771}) {
    SCOPED_TRACE(missing);
    Stub_Reset();
    store.SetInt(770, 360);
    store.SetInt(771, 360);
    CStackedHalftoneStage s(1, 0);
    Open(s);
    ASSERT_EQ(StartPage(s), 0);
    // The value is taken away after the page start succeeded, so the refusal must come from the
    // band's own reading of the store.
    store.Remove(missing);
    EXPECT_EQ(Band(s, 0, 8), 0x0A000000);
    EXPECT_EQ(s.BandLines(), 0) << "a refused band leaves nothing to halftone";
  }
  store.SetInt(770, 360);
  store.SetInt(771, 360);
}

TEST_F(Stacked, SlicesAndOutputLayers) {
  page.groups.clear();
  page.group_inks.clear();
  page.group_convs.clear();
  page.AddGroup({201, 202}, {0});
  page.AddGroup({203, 204}, {0});
  holder.SetOutputMode(3);
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  ASSERT_EQ(Band(s, 0, 16), 0);
  EXPECT_EQ(s.GetHalftoneData()->layers.size(), 4u) << "three layers and the conversion layer";
  // The slices lie in one block, the layers of group 0 before those of group 1. With three layers,
  // group 1 and layer 1 make slice 1 x 3 + 1 = 4, counted from 0.
  for (int g = 0; g < 2; ++g)
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(s.Slice(g, k), s.GroupBlock() + static_cast<size_t>(s.SliceSize()) * (g * 3 + k));
  // The output set must point straight at the slice, with the layer as the first index and the
  // group as the second, the other way round from Slice.
  EXPECT_EQ(s.GetHalftoneData()->layers[1].group_output[1].outputData, s.Slice(1, 1));
}

// Worker t converts into lines 2t and 2t + 1 of its conversion's ink-amount
// buffer: 16 workers on a 16-line band need 32 lines.
TEST_F(Stacked, InkAmountBufferHoldsTwoLinesPerWorker) {
  store.SetInt(289, 16);
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  ASSERT_EQ(Band(s, 0, 16), 0);
  ASSERT_EQ(s.BandWorkers(), 16);
  // The product is formed in 64 bits so that the check itself cannot overflow on a wide page.
  EXPECT_GE(s.InkAmountBytes(0), int64_t{s.InkAmountLineBytes(0)} * 32);
  EXPECT_GT(s.InkAmountLineBytes(0), 0);
}

TEST_F(Stacked, JobEndReportsAPositionFailureWithTheLibraryCode) {
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(page.CopyInto(holder), 0);
  // The stage is called directly because the fixture's StartPage passes 0 as the last argument and
  // this test needs 1.
  ASSERT_EQ(s.StartPage(&holder, 1), 0);
  Stub_Set("HTIF_SetVPosition", 0x03000000);
  // The library's 0x03000000 comes back with 0x00100000 added. The job end must still terminate
  // the instances after the failure, as the live count shows.
  EXPECT_EQ(s.EndJob(), 0x03100000);
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
}

// Output of a page, page line by page line: every layer's group-0 planes.
using PageOut = std::map<int, std::vector<uint8_t>>;

void Collect(const CHTOutputSet& set, int layers, PageOut* out) {
  // A set without lines leaves the output as it was; its layers are not looked at.
  if (!set.HasLines()) return;
  for (int k = 0; k < layers; ++k) {
    const HT_DO_OUTPUT_ST& g = set.layers[static_cast<size_t>(k)].group_output[0];
    ASSERT_GT(g.inkNum, 0);
    // A line holds the inks of the group at equal width, so its size over the number of inks is
    // the width of one plane. Ink i starts i x inkOffset into the data and line l lies l widths
    // further.
    const int per = g.outputLineSize / g.inkNum;
    for (int l = 0; l < set.line_num; ++l) {
      // Lines are keyed by their page position and bytes are appended. A line handed on twice
      // would therefore come out longer than it should, and a line at the wrong place would appear
      // under another key.
      std::vector<uint8_t>& line = (*out)[set.v_pos + l];
      for (int i = 0; i < g.inkNum; ++i) {
        const uint8_t* from = g.outputData + static_cast<int64_t>(i) * g.inkOffset + static_cast<int64_t>(l) * per;
        line.insert(line.end(), from, from + per);
      }
    }
  }
}

// Three bands whose shares leave a held line, then draining at page end.
PageOut RunPage(Stacked& f, CStackedHalftoneStage& s, int layers) {
  PageOut out;
  // The bands have 41, 39 and 43 lines, 123 in all. Each result is collected before the next band
  // is prepared, because the stage uses its output set again.
  for (auto [top, bottom] : {std::pair{0, 41}, std::pair{41, 80}, std::pair{80, 123}}) {
    EXPECT_EQ(f.Band(s, top, bottom), 0);
    EXPECT_EQ(s.Halftone(), 0);
    Collect(*s.GetHalftoneData(), layers, &out);
  }
  // Draining comes last: it delivers the lines the library kept back from the bands, which go
  // behind those already collected.
  EXPECT_EQ(s.RemainData(), 0);
  Collect(*s.GetHalftoneData(), layers, &out);
  return out;
}

TEST_F(Stacked, EachPassConvertsOnceAndHalftonesEveryLayer) {
  store.SetInt(1610, 2);
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  ASSERT_EQ(Band(s, 0, 8), 0);
  // The number of earlier calls is remembered so that only those made by Halftone are compared.
  const size_t before = Lines("HTIF_Do").size();
  ASSERT_EQ(s.Halftone(), 0);
  std::vector<std::string> calls = Lines("HTIF_Do");
  calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(before));
  std::vector<std::string> want;
  // A worker converts two lines at a time, so 8 lines take 4 passes. Within a pass the conversion
  // must come first, since both layers halftone the ink amounts it has just produced.
  for (int pass = 0; pass < 4; ++pass)
    want.insert(want.end(), {"HTIF_DoConvertColor 8", "HTIF_DoHalftone 8", "HTIF_DoHalftone 8"});
  EXPECT_EQ(calls, want);
  const CHTOutputSet& set = *s.GetHalftoneData();
  EXPECT_EQ(set.line_num, 8);
  ASSERT_EQ(set.layers.size(), 3u);
  const HT_DO_OUTPUT_ST& l0 = set.layers[0].conv_output[0];
  const HT_DO_OUTPUT_ST& l1 = set.layers[1].conv_output[0];
  // Layer 1's planes fill the second half of the conversion's buffer.
  const int64_t half = l1.outputData - l0.outputData;
  ASSERT_GT(half, 0);
  const int per = l0.outputLineSize / l0.inkNum;
  for (int k = 0; k < 2; ++k) {
    const uint8_t* plane = set.layers[static_cast<size_t>(k)].conv_output[0].outputData;
    // The number of zero bytes is compared with the plane's full size, so a layer passes as soon
    // as one byte of it is set.
    EXPECT_NE(std::count(plane, plane + static_cast<int64_t>(per) * 8, 0), per * 8) << "layer " << k;
  }
  EXPECT_NE(0, std::memcmp(l0.outputData, l1.outputData, static_cast<size_t>(per) * 8)) << "layers differ";
}

TEST_F(Stacked, OutputIsTheSameForAnyWorkerCount) {
  store.SetInt(1610, 2);
  PageOut first;
  // slow: a call that yields no line is slowed, so that a worker left
  // without lines finishes after the others.
  for (auto [workers, slow] : {std::pair{1, 0}, {2, 0}, {3, 0}, {15, 0}, {15, 20000}}) {
    SCOPED_TRACE(testing::Message() << workers << " workers, slow " << slow);
    Stub_Reset();
    // The reset also clears what was set in the library, so the delay has to be set after it.
    Stub_Set("HTIF.slow_empty_us", slow);
    store.SetInt(289, workers);
    CStackedHalftoneStage s(1, 0);
    Open(s);
    ASSERT_EQ(StartPage(s), 0);
    // One worker has no split and runs first, so its page is the reference for the others. The
    // size of 123 shows that no line went missing; the comparison covers the position and the
    // bytes of each line.
    const PageOut out = RunPage(*this, s, 2);
    EXPECT_EQ(out.size(), 123u);
    if (workers == 1)
      first = out;
    else
      EXPECT_TRUE(out == first);
    EXPECT_EQ(s.EndJob(), 0);
  }
}

TEST_F(Stacked, NothingToDrain) {
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  // All 40 lines of this band are delivered at once, so the library keeps nothing back for the
  // page end.
  ASSERT_EQ(Band(s, 0, 40), 0);
  ASSERT_EQ(s.Halftone(), 0);
  ASSERT_EQ(s.GetHalftoneData()->line_num, 40);
  const uint8_t* slice = s.Slice(0, 0);
  // The slice is copied before draining, to show that a drain with nothing to do leaves the planes
  // alone although it empties the line count of the set.
  const std::vector<uint8_t> planes(slice, slice + s.SliceSize());
  EXPECT_EQ(s.RemainData(), 0);
  EXPECT_TRUE(Lines("HTIF_Remaind").empty());
  EXPECT_EQ(std::vector<uint8_t>(slice, slice + s.SliceSize()), planes);
  EXPECT_FALSE(s.GetHalftoneData()->HasLines()) << "the band's lines are not handed on twice";
}

TEST_F(Stacked, InkAmountOutputModeYieldsNoLines) {
  holder.SetOutputMode(2);
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  ASSERT_EQ(Band(s, 0, 20), 0);
  ASSERT_EQ(s.Halftone(), 0);
  // The prefix covers both conversion and halftone calls: in this mode neither is made, yet the
  // band and Halftone succeed.
  EXPECT_TRUE(Lines("HTIF_Do").empty());
  EXPECT_FALSE(s.GetHalftoneData()->HasLines());
}

// A page whose last ink is the reactive liquid (code 224).
class ReactiveLiquid : public Stacked {
 public:
  void SetUp() override {
    // The base set-up comes first because it fills the store and the page with the four plain inks
    // that are replaced here.
    Stacked::SetUp();
    const std::vector<int32_t> inks = {201, 202, 203, 224};
    // Both ink sets and the whole set have to know code 224 as well, since the stage looks the
    // page's inks up in the store and not only in the page records.
    for (PARAM_ID id : {786, 518}) store.SetInts(id, inks);
    store.SetInts(284, {100, 101, 102, 201, 202, 203, 204, 224});
    ClearConversionsAndGroups();
    page.AddConv(0, inks);
    page.AddGroup(inks, {0});
    store.SetInt(820, 100);
    // One coefficient for each output ink: the three colours count fully towards the liquid and
    // the liquid itself counts nothing. Parameter 1304 is the divisor that goes with them.
    store.SetInts(1303, {1, 1, 1, 0});
    store.SetInt(1304, 1);
  }
};

TEST_F(ReactiveLiquid, UpperLayersStayDryFromLayer828) {
  store.SetInt(828, 1);
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  ASSERT_EQ(s.ReactiveLiquidPosition(), 3);
  ASSERT_EQ(Band(s, 0, 8), 0);
  ASSERT_EQ(s.Halftone(), 0);
  const CHTOutputSet& set = *s.GetHalftoneData();
  ASSERT_EQ(set.line_num, 8);
  for (int k = 0; k < 3; ++k) {
    const HT_DO_OUTPUT_ST& g = set.layers[static_cast<size_t>(k)].group_output[0];
    const int per = g.outputLineSize / g.inkNum;
    for (int ink = 0; ink < 4; ++ink) {
      const uint8_t* plane = g.outputData + static_cast<int64_t>(ink) * g.inkOffset;
      const bool blank = std::all_of(plane, plane + static_cast<int64_t>(per) * 8, [](uint8_t b) { return b == 0; });
      // Parameter 828 is the first layer that stays dry. With 1, layer 0 still gets the liquid and
      // layers 1 and 2 do not. The other three inks must have dots in every layer, so the test
      // fails as well if too much is blanked.
      EXPECT_EQ(blank, ink == 3 && k >= 1) << "layer " << k << " ink " << ink;
    }
  }
}

TEST_F(ReactiveLiquid, ACodeWithoutCoefficientsFailsThePage) {
  for (PARAM_ID missing : {1303, 1304}) {
    SCOPED_TRACE(missing);
    // Both values are put back before one is removed, so that each round fails for the one
    // parameter it names.
    store.SetInts(1303, {1, 1, 1, 0});
    store.SetInt(1304, 1);
    store.Remove(missing);
    CStackedHalftoneStage s(1, 0);
    Open(s);
    EXPECT_EQ(StartPage(s), 0x04000000);
  }
  // A divisor of 0 is refused with the same code as a missing one.
  store.SetInt(1304, 0);
  CStackedHalftoneStage s(1, 0);
  Open(s);
  EXPECT_EQ(StartPage(s), 0x04000000);
}

// Two converted lines of 8 pixels, four inks, through the line-pointer table.
struct Amounts {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(4 * 2 * 8);
  HT_DO_OUTPUT_ST out{};
  Amounts() {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 5);
    out.outputData = bytes.data();
    out.outputLineNum = 2;
    out.outputLineSize = 4 * 8;
    out.inkNum = 4;
    for (int l = 0; l < 2; ++l)
      for (int i = 0; i < 4; ++i) out.output_line_ptr[l * 4 + i] = bytes.data() + l * 8 + i * 16;
  }
};

TEST_F(ReactiveLiquid, RatioZeroWritesTheGradationOfNoAmount) {
  // With a ratio of 0 the weighted sum of the inks drops out, so the liquid gets the same value at
  // each pixel whatever the colours are.
  store.SetInt(820, 0);
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  const std::vector<int> at0(4, 40), at255(4, 300);
  ASSERT_EQ(s.InitializeReactiveLiquidFactorTable(at0, at255), 0);
  // The reference curve is built from the same end values, 40 and 300, as the stage's table. The
  // expected byte is the curve's answer for amount 0 and is not simply taken to be 0.
  CDoubleGammaTable gamma;
  ASSERT_EQ(gamma.Initialize(40, 300, 255), 0);
  Amounts a;
  const std::vector<uint8_t> before = a.bytes;
  ASSERT_EQ(s.FillReactiveLiquidChannel(a.out), 0);
  for (int l = 0; l < 2; ++l)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(a.bytes[static_cast<size_t>(l * 8 + 3 * 16 + x)], gamma.Amount2Grad2(0));
      // The fill may write only the liquid's plane, the fourth; the bytes of the three colours are
      // compared with the copy made before.
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a.bytes[static_cast<size_t>(l * 8 + i * 16 + x)], before[static_cast<size_t>(l * 8 + i * 16 + x)]);
    }
}

// Log level 16 on a one-worker, one-conversion page: one Op log line per
// filled pixel, the inks after the fill, then the weighted sum and the
// amount; other levels write nothing.
TEST_F(ReactiveLiquid, OpLogHasALinePerFilledPixel) {
  for (int level : {16, 1}) {
    SCOPED_TRACE(level);
    CDebugLog log;
    ASSERT_EQ(log.SetDataPath(dir.c_str()), 1);
    log.SetLogLevel(level);
    // Both levels write to the same path, so an older log is removed first; otherwise its lines
    // would be counted for this level.
    std::remove(log.GetOpLogPath());
    CStackedHalftoneStage s(1, 0);
    s.SetDebugLog(&log);
    Open(s);
    ASSERT_EQ(StartPage(s), 0);
    ASSERT_EQ(s.InitializeReactiveLiquidFactorTable(std::vector<int>(4, 0), std::vector<int>(4, 255)), 0);
    Amounts a;
    ASSERT_EQ(s.FillReactiveLiquidChannel(a.out), 0);
    std::ifstream in(log.GetOpLogPath());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (level != 16) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    ASSERT_EQ(lines.size(), 16u);
    for (int l = 0; l < 2; ++l)
      for (int x = 0; x < 8; ++x) {
        std::istringstream fields(lines[static_cast<size_t>(l * 8 + x)]);
        long long v[6];
        // A line has six numbers: the four inks, the weighted sum and the amount. The inks are
        // compared after the fill, so the fourth is the liquid just written.
        for (long long& f : v) ASSERT_TRUE(fields >> f);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], a.bytes[static_cast<size_t>(l * 8 + i * 16 + x)]);
        // The ratio is applied with rounding and a cap: at ratio 100 a sum of 300 gives (30000 +
        // 50) / 100 = 300, and anything above 65535 becomes 65535.
        EXPECT_EQ(v[5], std::min<long long>((v[4] * 100 + 50) / 100, 65535)) << "ratio 100";
      }
  }
}

TEST_F(ReactiveLiquid, OnlyAtTheFirstPositionIsNoReactiveInk) {
  // Code 224 is moved to the front in the store and in the page alike. The stage then reports
  // position -1, the answer for a page without the liquid, and the fill is refused before it
  // touches a byte.
  const std::vector<int32_t> inks = {224, 201, 202, 203};
  for (PARAM_ID id : {786, 518}) store.SetInts(id, inks);
  ClearConversionsAndGroups();
  page.AddConv(0, inks);
  page.AddGroup(inks, {0});
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  EXPECT_EQ(s.ReactiveLiquidPosition(), -1);
  Amounts a;
  const std::vector<uint8_t> before = a.bytes;
  EXPECT_EQ(s.FillReactiveLiquidChannel(a.out), 0x7F000000);
  EXPECT_EQ(a.bytes, before);
}

TEST_F(ReactiveLiquid, FactorTables) {
  struct Case {
    int32_t coef, weight, divisor;
  } cases[] = {{3, 512, 2}, {1, 1024, 1}, {100000, 1024, 1}, {-1, 1024, 1}};
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  const std::vector<int> at0(4, 40), at255(4, 300);
  CDoubleGammaTable gamma;
  ASSERT_EQ(gamma.Initialize(40, 300, 255), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coef);
    // All inks get the same coefficient and weight, so table 0 stands for the others and the order
    // of the inks does not matter here.
    store.SetInts(1303, {c.coef, c.coef, c.coef, c.coef});
    store.SetInts(1555, {c.weight, c.weight, c.weight, c.weight});
    store.SetInt(1304, c.divisor);
    ASSERT_EQ(s.InitializeReactiveLiquidFactorTable(at0, at255), 0);
    for (int g = 0; g < 256; g += 15) {
      // A weight of 1024 is a factor of 1. The case 3, 512, 2 makes the amount times 3 x 1/2 / 2 =
      // 0.75.
      const double v = static_cast<double>(c.coef) * gamma.Grad2Amount2(static_cast<uint8_t>(g)) * c.weight / 1024.0 /
                       c.divisor;
      // The cast cuts towards zero, so small negative products still become 0. The value then goes
      // back to double, so that negative and very large results can be compared before they are
      // turned into the unsigned 65535.
      const double rounded = static_cast<double>(static_cast<int64_t>(v + 0.5));
      const uint32_t want = rounded > 65534 || rounded < 0 ? 65535u : static_cast<uint32_t>(rounded);
      EXPECT_EQ(s.FactorTable(0)[static_cast<size_t>(g)], want) << g;
    }
  }
}

// The factor-table rule worked out by hand on a straight curve (double-gamma
// values 100 at both ends: gradation g is the amount 256 x g):
// v = integer part of (A x 256 g x W / 1024 / B + 0.5); above 65534 or
// negative gives 65535.
TEST_F(ReactiveLiquid, FactorTableRuleByHand) {
  struct Case {
    int32_t coef, weight, divisor;
    int gradation;
    uint32_t want;
  } cases[] = {
      // A zero coefficient: 0.5 -> 0 everywhere.
      {0, 1024, 1, 0, 0},
      {0, 1024, 1, 255, 0},
      // Plain products: 256 g.
      {1, 1024, 1, 1, 256},
      {1, 1024, 1, 255, 65280},
      // 3 x 256 x 1/2 / 2 = 192; at 255: 3 x 65280 / 4 = 48960.
      {3, 512, 2, 1, 192},
      {3, 512, 2, 255, 48960},
      // Halves round up: 256 / 512 = 0.5 -> 1; 768 / 512 = 1.5 -> 2.
      {1, 1024, 512, 1, 1},
      {1, 1024, 512, 3, 2},
      // 65534 stays, one more caps: 65534 x 256 / 256 = 65534; 65535 -> 65535.
      {65534, 1024, 256, 1, 65534},
      {65535, 1024, 256, 1, 65535},
      // Large: 100000 x 256 = 25600000 -> 65535; gradation 0 still 0.
      {100000, 1024, 1, 1, 65535},
      {100000, 1024, 1, 0, 0},
      // Negative products between -0.5 and -1.5 have the integer part 0:
      // -256 x 100 / 25600 = -1.0 -> -0.5 -> 0; -256 x 149 / 25600 = -1.49
      // -> -0.99 -> 0; -256 / 25600 = -0.01 -> 0.49 -> 0.
      {-1, 1024, 25600, 100, 0},
      {-1, 1024, 25600, 149, 0},
      {-1, 1024, 25600, 1, 0},
      // From -1.5 down they are negative: -1.5 -> -1.0 -> 65535;
      // -2.55 -> -2.05 -> 65535.
      {-1, 1024, 25600, 150, 65535},
      {-1, 1024, 25600, 255, 65535},
      // A large negative coefficient; gradation 0 gives -0 + 0.5 -> 0.
      {-100000, 1024, 1, 1, 65535},
      {-100000, 1024, 1, 0, 0},
  };
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  const std::vector<int> straight(4, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.coef << " x " << c.weight << " / " << c.divisor << " at " << c.gradation);
    // The fourth coefficient is that of the liquid and stays 0, which is why only the first three
    // tables are checked against the case.
    store.SetInts(1303, {c.coef, c.coef, c.coef, 0});
    store.SetInts(1555, {c.weight, c.weight, c.weight, c.weight});
    store.SetInt(1304, c.divisor);
    // The tables are built again for each case on the same stage, so nothing of the case before
    // may remain in them.
    ASSERT_EQ(s.InitializeReactiveLiquidFactorTable(straight, straight), 0);
    for (int ink = 0; ink < 3; ++ink) EXPECT_EQ(s.FactorTable(ink)[static_cast<size_t>(c.gradation)], c.want) << ink;
  }
}

// The output inks find their factor table through the source ink set: a code
// listed twice takes the later position.
TEST_F(ReactiveLiquid, ARepeatedSourceCodeTakesItsLastPosition) {
  store.SetInts(518, {201, 202, 201, 203});
  store.SetInts(1303, {5, 7, 11, 13});
  // Without the weights the expected tables are coefficient x 256 alone: a missing parameter 1555
  // counts as a factor of 1 and not as an error.
  store.Remove(1555);
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  const std::vector<int> straight(4, 100);
  ASSERT_EQ(s.InitializeReactiveLiquidFactorTable(straight, straight), 0);
  // Output 201 (coefficient 5) at source position 2, 202 (7) at 1, 203 (11)
  // at 3, and 224 (13), not a source ink, at 0. Gradation 1 is amount 256.
  const uint32_t want[4] = {13 * 256, 7 * 256, 5 * 256, 11 * 256};
  for (int t = 0; t < 4; ++t) EXPECT_EQ(s.FactorTable(t)[1], want[t]) << "table " << t;
}

// The stacked form of the limit (slot 22), as the Rastel3 job control calls it.
int Limit(CStackedHalftoneData& s, ZRHR_BANDBMP_INFO_2& b, ZRHR_IMAGE_INFO& image, int pitch, int lines) {
  using ByReference = int (CStackedHalftoneData::*)(ZRHR_BANDBMP_INFO_2&, ZRHR_IMAGE_INFO&, int, int);
  // The function is overloaded, so its address is ambiguous until the cast names the one that
  // takes references. The call goes through the base class type, the way a caller holding only
  // that type makes it.
  return (s.*static_cast<ByReference>(&CStackedHalftoneData::LimitTotalInk))(b, image, pitch, lines);
}

TEST_F(Stacked, TotalInkLimitMatchesTheLimiterPixelByPixel) {
  store.SetInt(1628, 20);
  // Weights follow the whole ink set; the limit works in the order of the
  // halftone-output ink set.
  store.SetInts(1555, {1024, 512, 0, 0, 0, 0});
  store.SetInts(1596, {204, 203, 202, 201, 218, 219});
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  const std::vector<int> at0(4, 0), at255(4, 255);
  ASSERT_EQ(s.InitializeTotalInkLimitTable(at0, at255), 0);
  CTotalInkLimit reference;
#if ZR_RDQ7
  // In this build the weights are expected in the order they are listed, without a look at the ink
  // codes.
  const int weights[4] = {1024, 512, 0, 0};
#else
  // Put into the order 201, 202, 203, 204, the same weights read 0, 0, 512, 1024.
  const int weights[4] = {0, 0, 512, 1024};
#endif
  ASSERT_EQ(reference.Initialize(20, weights, at0.data(), at255.data(), 4), 0);
  // 10 whole CMYK pixels and 3 bytes of a partial one per line; the
  // buffer ends with the last line.
  const int pitch = 43, lines = 6;
  std::vector<uint8_t> data(static_cast<size_t>(pitch) * lines);
  uint32_t seed = 12345;
  // The numbers come from a fixed seed, so each run sees the same pixels. The unsigned arithmetic
  // may wrap, and the top byte is taken.
  for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  ZRHR_IMAGE_INFO image = *holder.GetImageInfo();
  image.data_ch_num = 4;
  for (int type : {3, 1, 2, -1, -2}) {
    SCOPED_TRACE(type);
    image.data_type = type;
    std::vector<uint8_t> band = data;
    uint8_t* plane = band.data();
    ZRHR_BANDBMP_INFO_2 b{&plane, pitch, 0};
    ASSERT_EQ(Limit(s, b, image, pitch, lines), 0);
    // Only data type 3 is limited. For the other types the call succeeds and the band must come
    // back byte for byte.
    if (type != 3) {
      EXPECT_EQ(band, data);
      continue;
    }
    int changed = 0;
    for (int y = 0; y < lines; ++y)
      for (int x = 0; x < pitch; ++x) {
        const size_t at = static_cast<size_t>(y) * pitch + x;
        if (x >= 40) {
          EXPECT_EQ(band[at], data[at]) << "partial pixel";
          continue;
        }
        // A pixel is compared once, at its first byte, against the limiter run on the same four
        // values. Pixels it did not limit must keep their input, even where its output array holds
        // something else.
        if (x % 4 != 0) continue;
        int in[4], out[4], limited = 0;
        for (int i = 0; i < 4; ++i) in[i] = data[at + i];
        ASSERT_EQ(reference.GetInkAmount(4, nullptr, in, out, &limited), 0);
        changed += limited;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(band[at + i], limited ? out[i] : in[i]) << y << "," << x;
      }
    // Without this check the test could pass on data that never reaches the limit.
    EXPECT_GT(changed, 0);
  }
  // A later page without a limit, switched off or not given at all (a print
  // mode without one), leaves the band as it is.
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given);
    store.SetInt(1628, 20);
    // The limit is switched on first so that there is a table to drop. A stage that merely skipped
    // the second set-up would go on limiting with the old one.
    ASSERT_EQ(s.InitializeTotalInkLimitTable(at0, at255), 0);
    if (given) store.SetInt(1628, -1);
    else store.Remove(1628);
    ASSERT_EQ(s.InitializeTotalInkLimitTable(at0, at255), 0);
    std::vector<uint8_t> band = data;
    uint8_t* plane = band.data();
    ZRHR_BANDBMP_INFO_2 b{&plane, pitch, 0};
    image.data_type = 3;
    ASSERT_EQ(Limit(s, b, image, pitch, lines), 0);
    EXPECT_EQ(band, data);
  }
}

// The layer instances read ink amounts of the conversions' images; an image
// that no conversion reads is handed over with its own channel codes.
TEST_F(Stacked, ImagesWithoutConversionKeepTheirChannelCodes) {
  // The page's conversion reads image 0, so the added image 1 is read by none. Image 0 is shown to
  // the layers as ink data, while image 1 keeps its type, channel count and codes.
  page.AddImage(ZRHR_DATA_RGB, {50}, 3, 64, 512);
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  const ZRHR_IMAGE_INFO& read = s.LayerImage(0);
  EXPECT_EQ(read.data_type, ZRHR_DATA_INK);
  const ZRHR_IMAGE_INFO& unread = s.LayerImage(1);
  const ZRHR_IMAGE_INFO& given = holder.GetImageInfo()[1];
  EXPECT_EQ(unread.data_type, ZRHR_DATA_RGB);
  ASSERT_EQ(unread.data_ch_num, given.data_ch_num);
  ASSERT_GT(given.data_ch_num, 0);
  ASSERT_NE(unread.p_data_ch_code, nullptr);
  for (int j = 0; j < given.data_ch_num; ++j) EXPECT_EQ(unread.p_data_ch_code[j], given.p_data_ch_code[j]) << j;
  EXPECT_TRUE(std::any_of(given.p_data_ch_code, given.p_data_ch_code + given.data_ch_num,
                          [](int32_t code) { return code != 0; }))
      << "codes that tell a copy from an empty table";
}

TEST(StackedInputImageMode, Classes) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> images;  // data type, channels
    int mode;
  } cases[] = {
      {"RGB alone", {{1, 3}}, 0},
      {"RGB + 1-channel ink", {{1, 3}, {3, 1}}, 2},
      {"4-channel + 1-channel", {{3, 4}, {3, 1}}, 3},
      {"4 + 1 + 1", {{3, 4}, {3, 1}, {3, 1}}, 3},
      {"4-channel alone", {{3, 4}}, 0},
      {"4 + three 1-channel", {{3, 4}, {3, 1}, {3, 1}, {3, 1}}, 0},
  };
  // The stage is not opened: the answer depends only on the types and channel counts handed in.
  // One or two single-channel images beside a four-channel one give mode 3, but three fall back to
  // 0.
  CStackedHalftoneStage s(1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ZRHR_IMAGE_INFO> images(c.images.size());
    for (size_t i = 0; i < images.size(); ++i) {
      images[i].data_type = c.images[i].first;
      images[i].data_ch_num = c.images[i].second;
    }
    signed char colour = 0, other = 0;
    EXPECT_EQ(s.GetInputImageMode(colour, other, static_cast<int>(images.size()), images.data()), c.mode);
  }
}

// Pre-halftoned planes reach layer 0 by the direct copy; the other layer
// stays blank and no library instance halftones them.
TEST_F(Stacked, PreHalftonedPlanesReachLayerZeroOnly) {
  store.SetInt(1610, 2);
  page.images.clear();
  page.ch_codes.clear();
  page.AddImage(ZRHR_HALFTONE_DIRECT, {201, 202, 203, 204}, -1, 64, 512);
  store.SetInt(1568, 1);
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0) << holder.GetMessage();
  // At one bit a dot, 64 pixels take 8 bytes, and 8 lines make 64 bytes a plane. The fill differs
  // by ink and by byte, such as 2 x 29 + 71 + 1 = 130 at byte 2 of ink 1, so swapped planes or
  // lines are noticed.
  std::vector<std::vector<uint8_t>> planes(4, std::vector<uint8_t>(64));
  std::vector<uint8_t*> pointers;
  for (int i = 0; i < 4; ++i) {
    for (int b = 0; b < 64; ++b) planes[i][b] = static_cast<uint8_t>(b * 29 + i * 71 + 1);
    pointers.push_back(planes[i].data());
  }
  ZRHR_BANDBMP_INFO_2 b{pointers.data(), 8, 0};
  ZRHR_AREA_INFO a{{0, 0, 64, 8}, {0, 0, 64, 8}};
  ASSERT_EQ(s.PrepareHalftone(1, &a, 1, &b, 1, holder.GetImageInfo(), 1), 0);
  // The counts are taken after the band was prepared, so that only calls made by Halftone would
  // raise them.
  const int converted = Stub_Calls("HTIF_DoConvertColor"), halftoned = Stub_Calls("HTIF_DoHalftone");
  ASSERT_EQ(s.Halftone(), 0);
  EXPECT_EQ(Stub_Calls("HTIF_DoConvertColor"), converted);
  EXPECT_EQ(Stub_Calls("HTIF_DoHalftone"), halftoned);
  const CHTOutputSet& set = *s.GetHalftoneData();
  ASSERT_EQ(set.line_num, 8);
  for (int k = 0; k < 2; ++k) {
    const HT_DO_OUTPUT_ST& o = set.layers.at(static_cast<size_t>(k)).group_output.at(0);
    const int per = o.outputLineSize / o.inkNum;
    for (int i = 0; i < 4; ++i)
      for (int l = 0; l < 8; ++l) {
        const uint8_t* at = o.outputData + int64_t{i} * o.inkOffset + l * per;
        const std::vector<uint8_t> want =
            k == 0 ? std::vector<uint8_t>(planes[i].begin() + l * 8, planes[i].begin() + l * 8 + 8)
                   : std::vector<uint8_t>(8, 0);
        EXPECT_EQ(std::vector<uint8_t>(at, at + 8), want) << "layer " << k << " ink " << i << " line " << l;
      }
  }
}

// Geometric mode 3: even layers carry the even-indexed image, odd layers
// the odd one.
TEST_F(Stacked, GeometricModeSplitsImagesByLayerParity) {
  TwoImagePage();
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0) << holder.GetMessage();
  // The mode is set after the page start and still has to take effect, so it must be read for the
  // band and not fixed with the page.
  holder.SetGeometricMode(3);
  ASSERT_EQ(TwoImageBand(s, 8), 0);
  ASSERT_EQ(s.Halftone(), 0);
  const CHTOutputSet& set = *s.GetHalftoneData();
  ASSERT_EQ(set.line_num, 8);
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 2; ++c) {
      const HT_DO_OUTPUT_ST& o = set.layers.at(static_cast<size_t>(k)).conv_output.at(static_cast<size_t>(c));
      const uint8_t* plane = o.outputData;
      // The divisor is kept at 1 or more so that an output without inks does not divide by zero;
      // the check on n then catches one without bytes.
      const int64_t n = static_cast<int64_t>(o.outputLineSize / std::max(o.inkNum, 1)) * 8;
      ASSERT_GT(n, 0);
      const bool blank = std::all_of(plane, plane + n, [](uint8_t b) { return b == 0; });
      // With two layers and two images, layer 0 has dots only from conversion 0 and layer 1 only
      // from conversion 1. The blank planes matter too: they show that the other image was left
      // out and no older data stayed behind.
      EXPECT_EQ(blank, c != k) << "layer " << k << " conversion " << c;
    }
}

// Draining when conversion 0 holds nothing at page end but conversion 1
// still holds its last line: that line is drained and assembled, conversion
// 0's planes of it stay blank.
TEST_F(Stacked, DrainingGoesOnPastAConversionThatHoldsNothing) {
  TwoImagePage();
  CStackedHalftoneStage s(1, 0);
  Open(s);
  ASSERT_EQ(StartPage(s), 0) << holder.GetMessage();
  Stub_Set("HTIF.drain_none_conv", 1);
  ASSERT_EQ(TwoImageBand(s, 41), 0);
  ASSERT_EQ(s.Halftone(), 0);
  ASSERT_EQ(s.GetHalftoneData()->line_num, 40) << "the band's last line is held";
  ASSERT_EQ(s.RemainData(), 0);
  const CHTOutputSet& set = *s.GetHalftoneData();
  ASSERT_EQ(set.line_num, 1);
  EXPECT_EQ(set.v_pos, 40);
  for (int c = 0; c < 2; ++c) {
    const HT_DO_OUTPUT_ST& o = set.layers.at(0).conv_output.at(static_cast<size_t>(c));
    ASSERT_GT(o.inkNum, 0);
    // Only one line was drained, so one line's width is looked at. Bytes further on may still
    // belong to the band before.
    const int64_t n = o.outputLineSize / o.inkNum;
    const bool blank = std::all_of(o.outputData, o.outputData + n, [](uint8_t b) { return b == 0; });
    EXPECT_EQ(blank, c == 0) << "conversion " << c;
  }
  // The group carries conversion 1's line.
  const HT_DO_OUTPUT_ST& g = set.layers.at(0).group_output.at(0);
  ASSERT_GT(g.inkNum, 0);
  // One set byte in any ink is enough: the group joins both conversions, and conversion 0 has just
  // been shown to be blank for this line.
  bool dots = false;
  for (int i = 0; i < g.inkNum; ++i) {
    const uint8_t* plane = g.outputData + int64_t{i} * g.inkOffset;
    dots = dots || !std::all_of(plane, plane + g.outputLineSize / g.inkNum, [](uint8_t b) { return b == 0; });
  }
  EXPECT_TRUE(dots);
}

// S-LUT mode without dot counting: nothing is halftoned, yet the page's ink
// order is asked of an instance of the page's print mode.
TEST_F(Stacked, SlutPageWithoutDotCountingAnswersItsQueries) {
  store.SetInt(1610, 2);
  // Parameter 1295 at 0 turns the dot counting off. The instance opened here ends its line with 0
  // where those of halftoned pages end with 1, yet it must still answer for the ink order.
  store.SetInt(1295, 0);
  CStackedHalftoneStage s(1, 1);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  ASSERT_NE(s.GetHalftoneHandle(0, 0), nullptr);
  EXPECT_EQ(Lines("HTIF_Initialize").front(), "HTIF_Initialize 0 7 0x3 layer 0 8e 0");
  int n = 0, codes[20];
  signed char flags[20];
  EXPECT_EQ(s.GetHalftoneInkOrder(&n, codes, flags, 0, nullptr), 0);
  // The four inks of the page come back, although the arrays have room for 20.
  EXPECT_EQ(n, 4);
}

// S-LUT pages: the stand-in library hands each instance the block set for
// its layer number; parameter 2340 receives the synthesized block.
class SlutPage : public Stacked {
 public:
  static std::vector<zr::testkit::SlutSection> Block(uint8_t seed) {
    std::vector<uint8_t> matrix(24), tail(8);
    for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<uint8_t>(seed + i);
    for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(seed * 3 + i);
    // The tests address these by index: [2] is the dither matrix that the layers supply, and [0]
    // and [3] are taken from the conversion's block. The tail starts from three times the seed,
    // cut to eight bits, so 90 gives 270 - 256 = 14.
    return {{0x1030, zr::testkit::LutBody(seed)},
            {0x40000, zr::testkit::DitherNumberBody(1)},
            {0x40010, matrix},
            {0x41101, tail}};
  }
  // The number is that of the instance: the layers from 0, then the conversion, then a second-LUT
  // instance if there is one. With two layers the conversion's block is 2 and the second LUT's is
  // 3.
  void Give(int layer, const std::vector<uint8_t>& block) {
    Stub_SetBytes(("HTIF.slut." + std::to_string(layer)).c_str(), block.data(), static_cast<int>(block.size()));
  }
  std::vector<uint8_t> Stored() {
    int n = 0;
    void* p = nullptr;
    // A parameter that is missing or empty gives an empty vector, so a test can ask for the block
    // without knowing whether one was stored.
    if (store.GetValueNum(2340, &n, 0) != 0 || n < 1 || store.GetValue(2340, &p, 0) != 0) return {};
    return std::vector<uint8_t>(static_cast<uint8_t*>(p), static_cast<uint8_t*>(p) + n);
  }
  void SetUp() override {
    Stacked::SetUp();
    store.SetInt(1610, 2);
    store.Declare(2340, PRT_KIND_BYTES);
  }
};

TEST_F(SlutPage, PageStartStoresTheBlockOfAllLayers) {
  Give(0, zr::testkit::WriteSlutBlock(Block(10)));
  Give(1, zr::testkit::WriteSlutBlock(Block(50)));
  Give(2, zr::testkit::WriteSlutBlock(Block(90)));
  store.SetInt(1295, 0);
  CStackedHalftoneStage s(0, 1);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  const auto c = Block(90);
  // The conversion's block is the frame. The dither number becomes the layer count 2, and the
  // matrices of layers 0 and 1 replace the conversion's own.
  EXPECT_EQ(Stored(), zr::testkit::WriteSlutBlock({c[0],
                                                   {0x40000, zr::testkit::DitherNumberBody(2)},
                                                   {0x40010, Block(10)[2].data},
                                                   {0x40011, Block(50)[2].data},
                                                   c[3]}));
  // Without dot counting the S-LUT instances stay and answer the queries.
  EXPECT_EQ(Lines("HTIF_Initialize"),
            (std::vector<std::string>{"HTIF_Initialize 0 7 0x3 layer 0 8e 0", "HTIF_Initialize 0 8 0x3 layer 1 8e 0",
                                      "HTIF_Initialize 0 7 0x10000001 layer 2 8e 0"}));
  // The three are the two layer instances and the conversion's.
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 3);
  int n = 0, codes[20];
  signed char flags[20];
  EXPECT_EQ(s.GetHalftoneInkOrder(&n, codes, flags, 0, nullptr), 0);
}

TEST_F(SlutPage, DotCountingEndsTheSlutInstancesFirst) {
  Give(0, zr::testkit::WriteSlutBlock(Block(10)));
  Give(1, zr::testkit::WriteSlutBlock(Block(50)));
  Give(2, zr::testkit::WriteSlutBlock(Block(90)));
  store.SetInt(1295, 1);
  CStackedHalftoneStage s(1, 1);
  Open(s);
  ASSERT_EQ(StartPage(s), 0);
  EXPECT_FALSE(Stored().empty());
  EXPECT_EQ(Stub_Calls("HTIF_Terminate"), 3) << "the S-LUT instances";
  EXPECT_EQ(Lines("HTIF_Initialize").size(), 6u) << "three S-LUT instances, then the halftone instances";
  EXPECT_EQ(Lines("HTIF_Initialize")[3], "HTIF_Initialize 0 7 0x3 layer 0 8e 1") << "the same subtypes";
}

TEST_F(SlutPage, ABlockWithoutDitherMatrixLeavesTheParameter) {
  // The parameter is given a value beforehand, so that an overwritten or emptied one can be told
  // from one left alone.
  store.SetBytes(2340, {1, 2, 3});
  Give(0, zr::testkit::WriteSlutBlock(Block(10)));
  Give(1, zr::testkit::WriteSlutBlock(Block(50)));
  auto c = Block(90);
  // Index 2 is the matrix of the conversion's block, the place where the layers' matrices would
  // go. Without it no block can be made, but the page start still returns 0.
  c.erase(c.begin() + 2);
  Give(2, zr::testkit::WriteSlutBlock(c));
  store.SetInt(1295, 0);
  CStackedHalftoneStage s(0, 1);
  Open(s);
  EXPECT_EQ(StartPage(s), 0) << "the page goes on";
  EXPECT_EQ(Stored(), (std::vector<uint8_t>{1, 2, 3}));
}

// RGB and ink-plane images with a second LUT asked for: a second-LUT
// instance after the conversion instance, its LUT behind a 4-dimensional
// base LUT; a 3-dimensional base keeps its first section alone.
TEST_F(SlutPage, SecondLutInstanceAndSection) {
  page.AddImage(ZRHR_DATA_INK, {218}, 1, 64, 512);
  store.SetInt(837, 1);
  // The value 40 is the subtype of the second-LUT instance and appears as such in its
  // HTIF_Initialize line, where the conversion keeps 7.
  store.SetInt(1642, 40);
  store.SetInt(1295, 0);
  for (const uint32_t base : {0x1030u, 0x1010u}) {
    SCOPED_TRACE(base);
    Stub_Reset();
    std::vector<zr::testkit::SlutSection> c = Block(90);
    c[0].id = base;
    for (int k = 0; k < 4; ++k)
      Give(k, zr::testkit::WriteSlutBlock(k == 2 ? c : Block(static_cast<uint8_t>(10 + 40 * k))));
    CStackedHalftoneStage s(0, 1);
    Open(s);
    ASSERT_EQ(StartPage(s), 0) << holder.GetMessage();
    EXPECT_EQ(Lines("HTIF_Initialize"),
              (std::vector<std::string>{"HTIF_Initialize 0 7 0x3 layer 0 8e 0", "HTIF_Initialize 0 8 0x3 layer 1 8e 0",
                                        "HTIF_Initialize 0 7 0x10000001 layer 2 8e 0",
                                        "HTIF_Initialize 0 40 0x10000001 layer 3 8e 0"}));
    const std::vector<uint8_t> second = zr::testkit::WriteSlutBlock(Block(130));
    const uint32_t len = second[4] | second[5] << 8;
    std::vector<zr::testkit::SlutSection> want = {c[0]};
    // The section is copied from a written block, so it holds the data just as the stage reads it.
    // For base 0x1010 it is left out, although the instance is still opened and its block still
    // given.
    if (base == 0x1030u) want.push_back({0x103A, std::vector<uint8_t>(second.begin() + 8, second.begin() + 8 + len)});
    want.insert(want.end(), {{0x40000, zr::testkit::DitherNumberBody(2)},
                             {0x40010, Block(10)[2].data},
                             {0x40011, Block(50)[2].data},
                             c[3]});
    EXPECT_EQ(Stored(), zr::testkit::WriteSlutBlock(want));
  }
}

// Ink-plane images only (4 + 1 channels) with a second LUT asked for: the
// conversion instance itself becomes the second-LUT instance.
TEST_F(SlutPage, InkImagesMakeTheConversionTheSecondLut) {
  page.images.clear();
  page.ch_codes.clear();
  page.AddImage(ZRHR_DATA_INK, {201, 202, 203, 204}, 4, 64, 512);
  page.AddImage(ZRHR_DATA_INK, {218}, 1, 64, 512);
  store.SetInt(837, 1);
  store.SetInt(1642, 40);
  store.SetInt(1295, 0);
  // Only three blocks are given, since no fourth instance is expected: the conversion's block
  // itself serves as the second LUT.
  for (int k = 0; k < 3; ++k) Give(k, zr::testkit::WriteSlutBlock(Block(static_cast<uint8_t>(10 + 40 * k))));
  CStackedHalftoneStage s(0, 1);
  Open(s);
  ASSERT_EQ(StartPage(s), 0) << holder.GetMessage();
  EXPECT_EQ(Lines("HTIF_Initialize").back(), "HTIF_Initialize 0 40 0x10000001 layer 2 8e 0");
  auto c = Block(90);
  // The LUT's bytes stay those of the conversion and only its id changes, from 0x1030 to 0x103A.
  c[0].id = 0x103A;
  EXPECT_EQ(Stored(), zr::testkit::WriteSlutBlock({c[0],
                                                   {0x40000, zr::testkit::DitherNumberBody(2)},
                                                   {0x40010, Block(10)[2].data},
                                                   {0x40011, Block(50)[2].data},
                                                   c[3]}));
}

}  // namespace
