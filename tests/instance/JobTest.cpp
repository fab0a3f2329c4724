// Whole jobs through the exports of the plug-ins against the stand-in
// halftone, microweave and ink-consumption libraries.
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/instance/PluginFixture.h"
#include "tests/instance/Records.h"

namespace zr::test {
namespace {

class Job : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(api.Load(GetParam()));
    Stub_Reset();
  }
  void TearDown() override {
    if (handle != nullptr) api.ZRHR_DeleteInstance(handle);
  }
  bool IsQ7() const { return std::string(GetParam()) == "ZRHR_RDQ7"; }

  int Create(int spool_type = 0, const std::string& extra = "") {
    folder.WriteModel(ForFamily(model, IsQ7()));
    const std::string ini = folder.StandardIni(extra);
    return api.ZRHR_CreateInstance2(&handle, const_cast<char*>(ini.c_str()), spool_type, spool.Func(), &spool);
  }
  std::string Message() {
    int module = 0, detail = 0;
    char* text = nullptr;
    api.ZRHR_GetErrDetails(handle, &module, &detail, &text);
    return text != nullptr ? text : "";
  }
  int StartPage(RgbPage& p) { return api.ZRHR_StartPage(handle, &p.base, 1, &p.image, 1, &p.conv); }
  int Band2(RgbPage& p, int top, int bottom) {
    ZRHR_AREA_INFO area{{0, top, p.width, bottom}, {0, 0, p.width, bottom - top}};
    uint8_t* row = p.Row(top);
    uint8_t* ch[4] = {row, row + 1, row + 2, row};
    ZRHR_BANDBMP_INFO_2 bmp{ch, p.Pitch(), 0};
    return api.ZRHR_BandOut2(handle, 1, &area, 1, &bmp, 0);
  }
  int PrvInt(PARAM_ID id, int32_t* v) {
    int n = 1;
    return api.ZRHR_PrvGetValue(handle, id, v, &n);
  }
  std::vector<int32_t> Ints(PARAM_ID id) {
    std::vector<int32_t> v(32);
    int n = static_cast<int>(v.size());
    EXPECT_EQ(api.ZRHR_GetValue(handle, Pub(id), v.data(), &n), 0) << id << ": " << Message();
    v.resize(static_cast<size_t>(std::max(n, 0)));
    return v;
  }
  int SetInt(PARAM_ID id, int32_t v) { return api.ZRHR_SetValue(handle, Pub(id), &v, 1); }
  // A print file of a print mode that allows the edge treatment, asked for in
  // stacked printing at the image's own resolution: the page and its blurred
  // edges are printed together. Starts the job and the page.
  void StartGeometricPage(RgbPage& page) {
    // The print file's code of each ink.
    Put(model, testkit::IntArrayParam(2348, "DTF_INK_CODE", {1, 2, 3, 4}));
    ASSERT_EQ(Create(6), 0) << folder.ErrorLog();
    ASSERT_EQ(SetInt(258, testkit::sample::kPmFast), 0) << Message();
    ASSERT_EQ(SetInt(1079, 1), 0) << Message();
    ASSERT_EQ(SetInt(1610, 2), 0) << Message();
    ASSERT_EQ(SetInt(1080, 720), 0) << Message();
    ASSERT_EQ(SetInt(1081, 720), 0) << Message();
    ASSERT_EQ(api.ZRHR_StartJob(handle), 0) << Message();
    ASSERT_EQ(StartPage(page), 0) << Message() << folder.ErrorLog();
    int32_t geometric = -1;
    ASSERT_EQ(PrvInt(1079, &geometric), 0);
    EXPECT_EQ(geometric, 1);
  }

  ZrhrApi api;
  HostFolder folder;
  testkit::PmIndexModel model = JobModel();
  Spool spool;
  void* handle = nullptr;
};

TEST_P(Job, RunsPagesAndBandsThroughTheLibraries) {
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0) << Message();
  RgbPage page(16, 8);
  ASSERT_EQ(StartPage(page), 0) << Message();
  ASSERT_EQ(Band2(page, 0, 4), 0) << Message();
  ASSERT_EQ(Band2(page, 4, 8), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndPage(handle, 0), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndJob(handle), 0) << Message();
  EXPECT_EQ(spool.bytes, "MW 0 4\nMW 4 4\nMW page end\n");
  // A second pass over each band's share finds it done; with whole process
  // blocks nothing is held for the page end.
  EXPECT_EQ(Stub_Calls("HTIF_DoHalftone"), 4);
  EXPECT_EQ(Stub_Calls("HTIF_RemaindNormal"), 0);
  EXPECT_EQ(Stub_Calls("HTIF_EndPage"), 1);
  EXPECT_EQ(api.ZRHR_DeleteInstance(handle), 0);
  handle = nullptr;
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
  EXPECT_EQ(Stub_Get("MWIF.live", 0), 0);
}

// A multi-level stacked page through the plug-in: one stacked layer whose
// 2-bit planes the command writer splits into two levels (a halftone grid of
// 720 x 1440: even lines to level 0, odd lines to level 1), one microweave
// instance each. Seven lines in bands of 3 and 4 leave a line held by the
// split after each band; at the page end the stage holds nothing, and the
// held last line still goes out as both levels' last row (row 3).
TEST_P(Job, MultiLevelStackedPagePrintsItsLastLine) {
  Put(model, testkit::IntParam(1645, "MLHT_LEVELS", 2));
  Put(model, testkit::IntParam(2341, "MLHT_MODE", 1));
  for (auto& set : model.ht_sets)
    for (auto& [id, v] : set.items)
      if (id == 1567) v = testkit::PmValue::Ints({1440});
  // Printed on the 720 x 1440 grid at 2 bits a dot, stacked from the
  // instance's creation on (the job control is chosen then).
  for (auto& p : model.params)
    if (p.id == 1568) p.def = testkit::PmValue::Ints({2});
    else if (p.id == 1610) p.def = testkit::PmValue::Ints({1});
    else if (p.id == 770) p.def = testkit::PmValue::Ints({720});
    else if (p.id == 771) p.def = testkit::PmValue::Ints({1440});
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0) << Message();
  RgbPage page(16, 7);
  page.image.image_res_y = 1440;
  ASSERT_EQ(StartPage(page), 0) << Message();
  ASSERT_EQ(Band2(page, 0, 3), 0) << Message() << folder.ErrorLog();
  ASSERT_EQ(Band2(page, 3, 7), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndPage(handle, 1), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndJob(handle), 0) << Message();
  // Rows of each feed unit of two rows, level 0's then level 1's, and a move
  // of one unit; then each level's page end.
  const std::string move("\x1B(v\x04\x00\x02\x00\x00\x00", 9);
  EXPECT_EQ(spool.bytes, "MW 0 1\nMW 1 2\nMW 0 1\nMW 1 2\n" + move + "MW 3 1\nMW 3 1\n" + move +
                             "MW page end\nMW page end\n");
}

TEST_P(Job, TheThreeBandCalls) {
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0);
  RgbPage page(16, 8);
  ASSERT_EQ(StartPage(page), 0) << Message();
  // One interleaved buffer per image.
  ZRHR_AREA_INFO area{{0, 0, 16, 4}, {0, 0, 16, 4}};
  ZRHR_BANDBMP_INFO b1[2] = {{page.Row(0), page.Pitch(), 0}, {page.Row(0), page.Pitch(), 0}};
  EXPECT_EQ(api.ZRHR_BandOut(handle, 1, &area, 2, b1), 0x03000000);
  EXPECT_EQ(Message(), "image_info_num(1) != bandbmp_info_num(2)\n");
  ZRHR_BANDBMP_INFO none{nullptr, page.Pitch(), 0};
  EXPECT_EQ(api.ZRHR_BandOut(handle, 1, &area, 1, &none), 0x04000000);
  EXPECT_EQ(api.ZRHR_BandOut(handle, 1, nullptr, 1, b1), 0x04000000);
  EXPECT_EQ(api.ZRHR_BandOut(handle, 1, &area, 1, b1), 0) << Message();
  // Planes already in the printer's form.
  uint8_t* ch[4] = {page.Row(4), page.Row(4) + 1, page.Row(4) + 2, page.Row(4)};
  ZRHR_BANDBMP_INFO_2 b2[2] = {{ch, page.Pitch(), 0}, {ch, page.Pitch(), 0}};
  ZRHR_AREA_INFO lower{{0, 4, 16, 8}, {0, 0, 16, 4}};
  EXPECT_EQ(api.ZRHR_HtBandOutIA(handle, 1, &lower, 2, b2, 0), 0x03000000);
  EXPECT_EQ(Message(), "bandbmp_info num(2) <= 1\n");
  EXPECT_EQ(api.ZRHR_HtBandOutIA(handle, 0, &lower, 1, b2, 0), 0x03000000);
  EXPECT_EQ(Message(), "area_info num(0) >= 1\n");
  b2[0].bytes_for_next_line = 0;
  EXPECT_EQ(api.ZRHR_BandOut2(handle, 1, &lower, 1, b2, 0), 0x03000000);
  EXPECT_EQ(Message(), "bandbmp_info[0].bytes_for_next_line(0) >= 1]\n");
  b2[0].bytes_for_next_line = page.Pitch();
  EXPECT_EQ(api.ZRHR_HtBandOutIA(handle, 1, &lower, 1, b2, 0), 0) << Message();
  // Values cannot change inside a page.
  int32_t v = 1;
  EXPECT_EQ(api.ZRHR_SetValue(handle, Pub(2357), &v, 1), 0x01000000);
  ASSERT_EQ(api.ZRHR_EndPage(handle, 0), 0) << Message();
  EXPECT_EQ(spool.bytes, "MW 0 4\nMW 4 4\nMW page end\n");
  ASSERT_EQ(api.ZRHR_EndJob(handle), 0);
}

TEST_P(Job, ValuesAndPrintModeQueries) {
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  int32_t v = 1;
  int n = 1;
  EXPECT_EQ(api.ZRHR_SetValue(handle, Pub(2357), &v, -1), 0x03000000);
  EXPECT_EQ(Message(), "SetValue num(-1) < 0\n");
  EXPECT_EQ(api.ZRHR_SetValue(handle, Pub(2357), &v, 1), 0) << Message();
  int32_t back[4] = {};
  n = 0;
  EXPECT_EQ(api.ZRHR_GetValue(handle, Pub(2357), back, &n), 0x02000000);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(api.ZRHR_GetValue(handle, Pub(2357), back, &n), 0);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(api.ZRHR_GetValue(handle, Pub(2357), back, nullptr), 0x04000000);
  EXPECT_EQ(Message(), "pNum = ZR_NULL\n");

  n = 0;
  EXPECT_EQ(api.ZRHR_EnumPmIndex(handle, nullptr, nullptr), 0x04000000);
  EXPECT_EQ(Message(), "p_data_num = NULL\n");
  std::vector<int32_t> modes(16);
  n = 16;
  ASSERT_EQ(api.ZRHR_EnumPmIndex(handle, modes.data(), &n), 0) << Message();
  modes.resize(static_cast<size_t>(n));
  EXPECT_NE(std::find(modes.begin(), modes.end(), testkit::sample::kPmFast), modes.end());

  // Every public value of every print mode can be asked for.
  std::vector<int32_t> ids(64);
  n = 64;
  ASSERT_EQ(api.ZRHR_EnumPmInfoID(handle, ids.data(), &n), 0) << Message();
  ids.resize(static_cast<size_t>(n));
  EXPECT_FALSE(ids.empty());
  for (int32_t pm : modes)
    for (int32_t id : ids) {
      int32_t values[64];
      int count = 64;
      EXPECT_EQ(api.ZRHR_GetPmInfoValue(handle, pm, id, values, &count), 0) << pm << " " << id << ": " << Message();
      EXPECT_GT(count, 0) << pm << " " << id;
    }
  EXPECT_EQ(api.ZRHR_EnumPmInfoID(handle, ids.data(), nullptr), 0x04000000);
  EXPECT_EQ(Message(), "p_data_num = ZR_NULL\n");

  int32_t res = 0;
  n = 1;
  EXPECT_EQ(api.ZRHR_GetPmInfoValue(handle, testkit::sample::kPmFast, Pub(512), &res, &n), 0) << Message();
  EXPECT_EQ(res, 720);
  EXPECT_EQ(api.ZRHR_GetPmInfoValue(handle, testkit::sample::kPmFast, Pub(512), &res, nullptr), 0x04000000);
  // Ink sets give their non-negative entries; a short buffer the needed count.
  int32_t inks[20] = {};
  n = 1;
  EXPECT_EQ(api.ZRHR_GetPmInfoValue(handle, testkit::sample::kPmFast, Pub(787), inks, &n), 0x02000000);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(api.ZRHR_GetPmInfoValue(handle, testkit::sample::kPmFast, Pub(787), inks, &n), 0) << Message();
  EXPECT_EQ(inks[0], 200);
  EXPECT_EQ(inks[3], 203);
}

TEST_P(Job, PublicItemsAreListedWithHostIdentifiers) {
  model.public_items = {512, 513, 786, 833};
  Put(model, testkit::IntArrayParam(786, "INKSET_ALL").Access(1).Public(Pub(786)));
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  std::vector<int32_t> ids(64);
  int n = 64;
  ASSERT_EQ(api.ZRHR_EnumPmInfoID(handle, ids.data(), &n), 0) << Message();
  ids.resize(static_cast<size_t>(n));
  EXPECT_EQ(ids, (std::vector<int32_t>{Pub(512), Pub(513), Pub(786), Pub(833)}));
}

TEST_P(Job, APublicItemWithoutHostIdentifierIsAnIndexFault) {
  model.public_items = {512, 513, 786, 833};
  Put(model, testkit::IntArrayParam(786, "INKSET_ALL").Access(1));
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  std::vector<int32_t> ids(64);
  int n = 64;
  EXPECT_EQ(api.ZRHR_EnumPmInfoID(handle, ids.data(), &n), 0x7F000000);
  EXPECT_EQ(n, 0);
}

TEST_P(Job, RepeatMode) {
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  EXPECT_EQ(api.ZRHR_StartRepeatMode(handle), 0x01000000) << "outside a job";
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0);
  ASSERT_EQ(api.ZRHR_StartRepeatMode(handle), 0) << Message();
  int32_t on = -1;
  EXPECT_EQ(PrvInt(795, &on), 0);
  EXPECT_EQ(on, 1);
  RgbPage page(16, 4);
  for (int copy = 0; copy < 2; ++copy) {
    ASSERT_EQ(StartPage(page), 0) << Message();
    ASSERT_EQ(Band2(page, 0, 4), 0) << Message();
    ASSERT_EQ(api.ZRHR_EndPage(handle, 0), 0) << Message();
    if (copy == 0) {
      ASSERT_EQ(api.ZRHR_DoRepeat(handle), 0) << Message();
    }
  }
  EXPECT_EQ(api.ZRHR_EndJob(handle), 0x01000000) << "still in repeat mode";
  ASSERT_EQ(api.ZRHR_EndRepeatMode(handle), 0) << Message();
  EXPECT_EQ(PrvInt(795, &on), 0);
  EXPECT_EQ(on, 0);
  ASSERT_EQ(api.ZRHR_EndJob(handle), 0);
}

TEST_P(Job, RepeatModeRefusedByTheModel) {
  Put(model, testkit::IntParam(288, "REPEAT_SUPPORTED", 0).Public(Pub(288)));
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0);
  EXPECT_EQ(api.ZRHR_StartRepeatMode(handle), 0x01000000);
  EXPECT_EQ(Message(), "Repeatitive Print Mode is not supported in this model.\n");
}

TEST_P(Job, ThumbnailsBecomeTheirParameters) {
  struct Case {
    std::vector<uint8_t> given;
    std::vector<uint8_t> jpeg;  // parameter 1072 afterwards
    std::vector<uint8_t> app;   // parameter 1076 afterwards
  } cases[] = {
      {{2, 0, 0, 0, 3, 0, 0, 0, 0xAA, 0xBB, 0xCC}, {}, {0xAA, 0xBB, 0xCC}},
      {{0xFF, 0xD8, 1, 2}, {0xFF, 0xD8, 1, 2}, {}},
      // Type 1, then type 2 behind four bytes the layout skips.
      {{1, 0, 0, 0, 2, 0, 0, 0, 7, 8, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 9}, {7, 8}, {9}},
      // Lengths beyond the value are not taken.
      {{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1}, {}, {}},
      {{1, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1}, {5}, {}},
      {{3, 0, 0, 0, 1, 0, 0, 0, 5}, {}, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.given));
    if (handle != nullptr) api.ZRHR_DeleteInstance(handle);
    handle = nullptr;
    ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
    ASSERT_EQ(api.ZRHR_SetValue(handle, Pub(1297), c.given.data(), static_cast<int>(c.given.size())), 0) << Message();
    ASSERT_EQ(api.ZRHR_StartJob(handle), 0);
    RgbPage page(16, 4);
    ASSERT_EQ(StartPage(page), 0) << Message();
    for (auto [id, want] : {std::pair{1072, c.jpeg}, std::pair{1076, c.app}}) {
      std::vector<uint8_t> got(64);
      int n = 64;
      ASSERT_EQ(api.ZRHR_GetValue(handle, Pub(id), got.data(), &n), 0) << Message();
      got.resize(static_cast<size_t>(n));
      EXPECT_EQ(got, want) << id;
    }
    ASSERT_EQ(api.ZRHR_EndPage(handle, 0), 0);
    ASSERT_EQ(api.ZRHR_EndJob(handle), 0);
  }
}

TEST_P(Job, WhiteUseFlagFollowsTheConversions) {
  Put(model, testkit::IntArrayParam(1046, "WHITE_USE", {-1}).Counts({{0, 4}}, true).Public(Pub(1046)));
  struct Case {
    std::vector<int32_t> inks;
    int32_t expected;
  } cases[] = {
      {{200, 201, 202, 203}, 0},  // colour inks only
      {{100}, 2},                 // every ink: white and colour
      {{218}, 1},                 // white only
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.inks[0]);
    if (handle != nullptr) api.ZRHR_DeleteInstance(handle);
    handle = nullptr;
    ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
    int32_t pm = testkit::sample::kPmQuality;
    ASSERT_EQ(api.ZRHR_PrvSetValue(handle, 258, &pm, 1), 0) << Message();
    ASSERT_EQ(api.ZRHR_StartJob(handle), 0);
    RgbPage page(16, 4);
    page.conv.out_ink_num = static_cast<int32_t>(c.inks.size());
    page.conv.p_out_ink_code = c.inks.data();
    ASSERT_EQ(StartPage(page), 0) << Message();
    int32_t flag = -1;
    EXPECT_EQ(PrvInt(2357, &flag), 0);
    EXPECT_EQ(flag, c.expected);
    ASSERT_EQ(api.ZRHR_EndPage(handle, 0), 0);
    ASSERT_EQ(api.ZRHR_EndJob(handle), 0);
  }
}

TEST_P(Job, PlatenSizeMustBeListed) {
  Put(model, testkit::IntArrayParam(1325, "PLATEN_LIST", {1, 2}).Counts({{0, 8}}, true).Public(Pub(1325)));
  Put(model, testkit::IntArrayParam(1294, "PLATEN_SIZE", {3}).Counts({{0, 4}}, true).Public(Pub(1294)));
  if (IsQ7()) {
    // The Q7 table has no platen list; its page start makes no platen check.
    ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
    ASSERT_EQ(api.ZRHR_StartJob(handle), 0);
    RgbPage page(16, 4);
    EXPECT_EQ(StartPage(page), 0) << Message();
    return;
  }
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0);
  RgbPage page(16, 4);
  EXPECT_EQ(StartPage(page), 0x03000000);
  EXPECT_EQ(Message(), "Not support platen size (3)\n");
  int32_t size = 2;
  ASSERT_EQ(api.ZRHR_SetValue(handle, Pub(1294), &size, 1), 0) << Message();
  EXPECT_EQ(StartPage(page), 0) << Message();
}

TEST_P(Job, PageRecordsAreChecked) {
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0);
  RgbPage page(16, 4);
  EXPECT_EQ(api.ZRHR_StartPage(handle, &page.base, 1, nullptr, 1, &page.conv), 0x04000000);
  EXPECT_EQ(Message(), "image_info = NULL\n");
  EXPECT_EQ(api.ZRHR_StartPage(handle, nullptr, 1, &page.image, 1, &page.conv), 0x04000000);
  EXPECT_EQ(Message(), "base_info = NULL\n");
  page.image.image_res_x = 0;
  EXPECT_EQ(StartPage(page), 0x03000000);
  page.image.image_res_x = 720;
  ASSERT_EQ(StartPage(page), 0) << Message();
  // The host's base record holds the paper size the store settled.
  EXPECT_GT(page.base.paper_size_x, 0);
}

TEST_P(Job, TheLibrariesReadThePaperSizeSettledAtPageStart) {
  // A print-mode rule that widens the paper for intent 1, which the page
  // start learns from the page's conversion only after its first settling.
  Put(model, testkit::IntParam(1660, "COLOR_INTENT", 0));
  model.convert_tables.push_back({{0, {{1660, {1}}}, {{784, {5000}}}}});
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0) << Message();
  RgbPage page(16, 8);
  page.conv.color_reproduction = 1;
  ASSERT_EQ(StartPage(page), 0) << Message();
  EXPECT_EQ(Stub_Get("HTIF.paper_size_x", -1), 5000);
}

// A convert-table condition whose parameter cannot be read (1661 has no
// definition in the print-mode index) counts as met; as the table's last
// condition its read failure fails the page start.
TEST_P(Job, AConditionThatCannotBeReadCountsAsMetUnlessLast) {
  Put(model, testkit::IntParam(1660, "COLOR_INTENT", 0));
  const testkit::PmIndexModel plain = model;
  for (const bool last : {false, true}) {
    SCOPED_TRACE(last ? "unreadable condition last" : "unreadable condition first");
    model = plain;
    std::vector<std::pair<int, std::vector<int32_t>>> conditions = {{1661, {1}}, {1660, {1}}};
    if (last) std::swap(conditions[0], conditions[1]);
    model.convert_tables.push_back({{0, conditions, {{784, {5000}}}}});
    ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
    ASSERT_EQ(api.ZRHR_StartJob(handle), 0) << Message();
    RgbPage page(16, 8);
    page.conv.color_reproduction = 1;
    if (last) {
      EXPECT_NE(StartPage(page), 0);
      EXPECT_EQ(Message(), "Internal parameter setting error\n");
    } else {
      ASSERT_EQ(StartPage(page), 0) << Message();
      EXPECT_EQ(Stub_Get("HTIF.paper_size_x", -1), 5000);
    }
    api.ZRHR_DeleteInstance(handle);
    handle = nullptr;
  }
}

// Spool type 3: the host receives the halftoned planes.
struct PlaneSpool {
  int calls = 0;
  int lines = 0;
  int inks = 0;
  static int Receive(void* context, signed char** planes, int ink_num, int*, ZRHR_RECT* rect, int, int, int) {
    auto* s = static_cast<PlaneSpool*>(context);
    ++s->calls;
    s->inks = ink_num;
    if (planes == nullptr || rect == nullptr) return 0;
    s->lines += rect->bottom - rect->top;
    return 1;
  }
};

TEST_P(Job, PlaneSpoolType) {
  folder.WriteModel(ForFamily(model, IsQ7()));
  const std::string ini = folder.StandardIni();
  RgbPage page(16, 8);
  {
    PlaneSpool planes;
    ASSERT_EQ(api.ZRHR_CreateInstance2(&handle, const_cast<char*>(ini.c_str()), 3,
                                       reinterpret_cast<void*>(&PlaneSpool::Receive), &planes),
              0)
        << folder.ErrorLog();
    ASSERT_EQ(api.ZRHR_StartJob(handle), 0);
    ASSERT_EQ(StartPage(page), 0) << Message();
    ASSERT_EQ(Band2(page, 0, 4), 0) << Message();
    ASSERT_EQ(Band2(page, 4, 8), 0) << Message();
    ASSERT_EQ(api.ZRHR_EndPage(handle, 0), 0) << Message();
    ASSERT_EQ(api.ZRHR_EndJob(handle), 0);
    EXPECT_EQ(planes.calls, 2);
    EXPECT_EQ(planes.lines, 8);
    EXPECT_EQ(planes.inks, 4);
    EXPECT_EQ(Stub_Calls("MWIF_Initialize"), 0);
    ASSERT_EQ(api.ZRHR_DeleteInstance(handle), 0);
    handle = nullptr;
  }
  // Print files have suites of their own.
}

// A job of two pages, the second a repeat block of two prints, handing
// halftone planes to the host with the log at level 3: each print's band
// images and handed planes are appended to one file per image and per
// group and ink, named by page and, in the block, by repeat number; each
// halftone callback's text is in the HTO log.
TEST_P(Job, DumpsOfATwoPageJobWithRepeats) {
  folder.WriteModel(ForFamily(model, IsQ7()));
  const std::string ini = folder.StandardIni();
  folder.WriteFile("log/3", "");
  struct Planes {
    std::string print;  // the print the test runs
    std::map<std::string, std::string> got;  // "<print>_g<group>_c<ink>" -> bytes handed over
    int calls = 0;
    static int Take(void* ctx, signed char** planes, int n, int*, ZRHR_RECT* rect, int, int bpl, int layer) {
      auto* s = static_cast<Planes*>(ctx);
      ++s->calls;
      for (int i = 0; i < n; ++i)
        if (planes[i] != nullptr)
          s->got[s->print + "_g" + std::to_string(layer) + "_c" + std::to_string(i)].append(
              reinterpret_cast<const char*>(planes[i]), static_cast<size_t>(bpl) * (rect->bottom - rect->top));
      return 1;
    }
  } sink;
  ASSERT_EQ(api.ZRHR_CreateInstance2(&handle, const_cast<char*>(ini.c_str()), 3, reinterpret_cast<void*>(&Planes::Take),
                                     &sink),
            0)
      << folder.ErrorLog();
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0);
  RgbPage page(16, 8);
  auto print = [&](const std::string& name) {
    sink.print = name;
    ASSERT_EQ(StartPage(page), 0) << Message();
    ASSERT_EQ(Band2(page, 0, 4), 0) << Message();
    ASSERT_EQ(Band2(page, 4, 8), 0) << Message();
    ASSERT_EQ(api.ZRHR_EndPage(handle, 1), 0) << Message();
  };
  print("p1");
  ASSERT_EQ(api.ZRHR_StartRepeatMode(handle), 0);
  print("p2_r1");
  ASSERT_EQ(api.ZRHR_DoRepeat(handle), 0);
  print("p2_r2");
  ASSERT_EQ(api.ZRHR_EndRepeatMode(handle), 0);
  ASSERT_EQ(api.ZRHR_EndJob(handle), 0);
  ASSERT_EQ(api.ZRHR_DeleteInstance(handle), 0);
  handle = nullptr;

  // The dump files, by the part of their names after the instance prefix.
  std::map<std::string, std::string> files;
  glob_t g{};
  if (glob((folder.Path("log") + "/*.dat").c_str(), 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) {
      const std::string path = g.gl_pathv[i];
      std::ifstream in(path, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      const size_t at = path.find("_IMG_") != std::string::npos ? path.find("_IMG_") : path.find("_HTO_");
      files[path.substr(at + 1)] = ss.str();
    }
  }
  globfree(&g);
  // The page's image has four channels (RGB and the extra one) in 3-byte
  // pixels: not interleaved, so one file per channel, each line its plane's
  // bytes up to its last pixel's sample (15 pixels on, one byte).
  const int offsets[4] = {0, 1, 2, 0};  // the band's planes (Band2)
  std::map<std::string, std::string> want;
  for (const char* p : {"p1", "p2_r1", "p2_r2"})
    for (int c = 0; c < 4; ++c) {
      std::string& bytes = want[std::string("IMG_") + p + "_i0_c" + std::to_string(c) + ".dat"];
      for (int y = 0; y < page.height; ++y)
        bytes.append(reinterpret_cast<const char*>(page.Row(y) + offsets[c]), static_cast<size_t>(15 * 3 + 1));
    }
  for (const auto& [key, bytes] : sink.got) want["HTO_" + key + ".dat"] = bytes;
  ASSERT_FALSE(sink.got.empty());
  EXPECT_EQ(files, want);
  const std::string hto = folder.Logs("HTO.log");
  int blocks = 0;
  for (size_t at = hto.find("CallBack_Halftone\n"); at != std::string::npos; at = hto.find("CallBack_Halftone\n", at + 1))
    ++blocks;
  EXPECT_EQ(blocks, sink.calls);
}

TEST_P(Job, Rastel3ClearsItsByteFlag) {
  model.public_items.push_back(835);
  // A level-3 page start writes the printable size from the paper size and
  // the margins, which the model must then define.
  Put(model, testkit::IntParam(817, "PRINTABLE_SIZE_X", 0));
  Put(model, testkit::IntParam(818, "PRINTABLE_SIZE_Y", 0));
  Put(model, testkit::IntParam(528, "MARGIN_BOTTOM", 0));
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  int32_t flag = -1;
  int n = 1;
  ASSERT_EQ(api.ZRHR_GetPmInfoValue(handle, testkit::sample::kPmFast, Pub(835), &flag, &n), 0) << Message();
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(api.ZRHR_DeleteInstance(handle), 0);
  handle = nullptr;

  ASSERT_EQ(Create(5), 0) << folder.ErrorLog();
  n = 1;
  ASSERT_EQ(api.ZRHR_GetPmInfoValue(handle, testkit::sample::kPmFast, Pub(835), &flag, &n), 0) << Message();
  EXPECT_EQ(flag, 0);
  int32_t pm = testkit::sample::kPmFast;
  ASSERT_EQ(api.ZRHR_SetValue(handle, Pub(258), &pm, 1), 0) << Message();
  ASSERT_EQ(PrvInt(835, &flag), 0);
  EXPECT_EQ(flag, 0);
  // A Rastel3 page: the band's own image goes to the host.
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0) << Message();
  RgbPage page(16, 4);
  ASSERT_EQ(StartPage(page), 0) << Message();
  ASSERT_EQ(Band2(page, 0, 4), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndPage(handle, 0), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndJob(handle), 0) << Message();
  EXPECT_FALSE(spool.bytes.empty());
}

TEST_P(Job, MdfRatiosDeriveTheRawArray) {
  ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
  // Inks 200..203 (the colour inks), 218, 224.
  ASSERT_EQ(SetInt(258, testkit::sample::kPmQuality), 0) << Message();
  std::vector<int32_t> ratios = {80, 120, 100, 50, 70, 150};
  ASSERT_EQ(api.ZRHR_SetValue(handle, Pub(1591), ratios.data(), static_cast<int>(ratios.size())), 0) << Message();
  // Raw = ratio x 1024 / 100, rounded; ink 224 stays at 100 %.
  EXPECT_EQ(Ints(1555), (std::vector<int32_t>{819, 1229, 1024, 512, 717, 1024}));
  EXPECT_EQ(Ints(1591), (std::vector<int32_t>{80, 120, 100, 50, 70, 100}));
  EXPECT_EQ(Ints(1592), (std::vector<int32_t>{88}));  // (80 + 120 + 100 + 50) / 4, rounded
  EXPECT_EQ(Ints(1593), (std::vector<int32_t>{70}));  // ink 218
}

// The stand-in libraries' calls of the given names, in order, with their details.
std::vector<std::string> Calls(const std::string& log, std::initializer_list<std::string> names) {
  std::vector<std::string> calls;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    for (const std::string& name : names)
      if (line == name || line.rfind(name + " ", 0) == 0) calls.push_back(line);
  return calls;
}

std::string StubLog() {
  std::string text(static_cast<size_t>(Stub_CopyLog(nullptr, 0)) + 1, '\0');
  Stub_CopyLog(text.data(), static_cast<int>(text.size()));
  text.resize(text.size() - 1);
  return text;
}

TEST_P(Job, GeometricPageIsReprintedInBandsOf64Lines) {
  // The stand-in library's lines are 64 bytes of one bit a pixel: 512 pixels.
  RgbPage page(512, 130);
  ASSERT_NO_FATAL_FAILURE(StartGeometricPage(page));
  ASSERT_EQ(Band2(page, 0, 100), 0) << Message();
  ASSERT_EQ(Band2(page, 100, 130), 0) << Message();
  const size_t before = StubLog().size();
  ASSERT_EQ(api.ZRHR_EndPage(handle, 0), 0) << Message() << folder.ErrorLog();
  const std::string page_end = StubLog().substr(before);
  // The ink-amount pass ends and lets its library go; then the processed page
  // goes through the instance's own job control in bands of 64 lines, each
  // band on both conversions' instances, the second pass finding the share done.
  std::vector<std::string> expected = {"HTIF_EndPage", "HTIF_Terminate"};
  for (const char* band : {"HTIF_DoHalftone 64", "HTIF_DoHalftone 64", "HTIF_DoHalftone 2"})
    expected.insert(expected.end(), 4, band);
  expected.insert(expected.end(), 2, "HTIF_EndPage");
  EXPECT_EQ(Calls(page_end, {"HTIF_DoHalftone", "HTIF_EndPage", "HTIF_Terminate"}), expected) << page_end;
  EXPECT_FALSE(spool.bytes.empty());

  // The instance has its own job control back: an ordinary page follows.
  ASSERT_EQ(SetInt(1079, 0), 0) << Message();
  const size_t next = StubLog().size();
  RgbPage plain(16, 8);
  ASSERT_EQ(StartPage(plain), 0) << Message();
  ASSERT_EQ(Band2(plain, 0, 8), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndPage(handle, 0), 0) << Message();
  EXPECT_EQ(Calls(StubLog().substr(next), {"HTIF_DoHalftone"}),
            (std::vector<std::string>{"HTIF_DoHalftone 8", "HTIF_DoHalftone 8"}));
  ASSERT_EQ(api.ZRHR_EndJob(handle), 0) << Message();
  EXPECT_EQ(api.ZRHR_DeleteInstance(handle), 0);
  handle = nullptr;
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
}

TEST_P(Job, GeometricPageReprintsTheInkAmountsOfEveryLine) {
  // The ink-amount pass delivers one byte a pixel per ink, each line its own
  // values; the reprint must hand back exactly those lines.
  constexpr int kWidth = 40, kHeight = 130;
  Stub_Set("HTIF.fill", 1);
  Stub_Set("HTIF.line_bytes", kWidth);
  RgbPage page(kWidth, kHeight);
  ASSERT_NO_FATAL_FAILURE(StartGeometricPage(page));
  ASSERT_EQ(Band2(page, 0, 100), 0) << Message();
  ASSERT_EQ(Band2(page, 100, kHeight), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndPage(handle, 0), 0) << Message() << folder.ErrorLog();
  const int inks = static_cast<int>(Stub_Get("HTIF.ink_num", 4));
  for (int y = 0; y < kHeight; ++y) {
    long long want = 0;
    for (int k = 0; k < inks; ++k)
      for (int x = 0; x < kWidth; ++x) want += StubOutputByte(k, y, x);
    char key[48];
    std::snprintf(key, sizeof key, "HTIF.in_sum.%d", y);
    ASSERT_EQ(Stub_Get(key, -1), want) << "page line " << y;
  }
}

TEST_P(Job, OrdinaryPagesAfterAStackedGeometricPageKeepTheirLimits) {
  RgbPage page(64, 8);
  ASSERT_NO_FATAL_FAILURE(StartGeometricPage(page));
  ASSERT_EQ(Band2(page, 0, 8), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndPage(handle, 0), 0) << Message();
  ASSERT_EQ(SetInt(1079, 0), 0) << Message();
  // Three images, each converted on its own: more than the geometric page's
  // image and edge image, within the print mode's limits.
  ZRHR_IMAGE_INFO images[3] = {page.image, page.image, page.image};
  ZRHR_CONVERT_INFO convs[3] = {page.conv, page.conv, page.conv};
  for (int i = 0; i < 3; ++i) convs[i].image_index = i;
  EXPECT_EQ(api.ZRHR_StartPage(handle, &page.base, 3, images, 3, convs), 0) << Message();
}

// A host can release the instance wherever it stands in the call order.
TEST_P(Job, DeletionIsAcceptedInEveryState) {
  const struct {
    const char* state;
    int calls;  // job start, page start, band, page end, repeat mode
  } rows[] = {{"created", 0}, {"in a job", 1}, {"in a page", 2}, {"after a band", 3}, {"between pages", 4},
              {"in repeat mode", 5}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.state);
    Stub_Reset();
    ASSERT_EQ(Create(0), 0) << folder.ErrorLog();
    RgbPage page(16, 8);
    const std::function<int()> steps[] = {[&] { return api.ZRHR_StartJob(handle); },
                                          [&] { return StartPage(page); },
                                          [&] { return Band2(page, 0, 8); },
                                          [&] { return api.ZRHR_EndPage(handle, 0); },
                                          [&] { return api.ZRHR_StartRepeatMode(handle); }};
    for (int i = 0; i < r.calls; ++i) ASSERT_EQ(steps[i](), 0) << i << ": " << Message();
    EXPECT_EQ(api.ZRHR_DeleteInstance(handle), 0) << Message();
    handle = nullptr;
    EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
    EXPECT_EQ(Stub_Get("MWIF.live", 0), 0);
  }
}

TEST_P(Job, DeletingInsideAGeometricPageReleasesBothJobControls) {
  RgbPage page(512, 130);
  ASSERT_NO_FATAL_FAILURE(StartGeometricPage(page));
  ASSERT_EQ(Band2(page, 0, 64), 0) << Message();
  // The page's wrapper goes, and with it the ink-amount pass; the instance's
  // own job control still releases its libraries.
  EXPECT_EQ(api.ZRHR_DeleteInstance(handle), 0) << Message();
  handle = nullptr;
  EXPECT_EQ(Stub_Get("HTIF.live", 0), 0);
  EXPECT_EQ(Stub_Get("MWIF.live", 0), 0);
  EXPECT_EQ(Stub_Calls("AnDeleteInstance"), 2);
}

INSTANTIATE_TEST_SUITE_P(Plugins, Job, ::testing::Values("ZRHR_RDQ9", "ZRHR_RDQ7"));

}  // namespace
}  // namespace zr::test
