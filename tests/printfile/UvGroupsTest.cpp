// The UV writer's output groups before a page starts, in each family: the
// current one prints the printer ink set (786) as one group, the Q3 family
// the union of the groups' own inks, and it leaves a page of one group as it
// is.
#include <cstring>

#include "render/pagerecords/BuildVariant.h"
#include "render/writer/UvFilePrintData.h"
#include "tests/printfile/PrintFileFixture.h"

namespace {

using zr::pftest::PrintFile;
using Codes = std::vector<int32_t>;

constexpr bool kQ3 = ZR_RDQ3 != 0;

class UvGroups : public PrintFile {
 protected:
  void SetUp() override {
    PrintFile::SetUp();
    store.SetInts(786, {201, 202, 218, 217});
    store.SetInts(518, {201, 202, 218, 217});
    store.SetInts(787, {201, 202});
    store.SetInts(519, {201, 202});
    store.SetInts(284, {100, 101, 102, 201, 202, 203, 204, 217, 218, 219, 220});
    store.SetInts(287, {17, 50, 51, 52, 100, 101, 102, 201, 202, 203, 204, 217, 218, 219, 220});
    store.SetInts(2345, {201, 202, 218, 217});
    store.SetInts(1632, {217, 218});
    store.SetInt(2342, 0);
  }
  Codes GroupCodes(int g) const {
    const ZRHR_OUT_GROUP_INFO& info = holder.GetOutGroupInfo()[g];
    return Codes(info.p_out_ink_code, info.p_out_ink_code + info.out_ink_num);
  }
};

TEST_F(UvGroups, GroupsBeforeThePageStarts) {
  struct Row {
    const char* what;
    std::vector<Codes> groups;
    Codes current, q3;  // the one group's inks afterwards
  } rows[] = {
      {"two groups", {{201, 202}, {202, 218}}, {201, 202, 218, 217}, {201, 202, 218}},
      {"first appearance orders", {{218}, {202, 201, 218}}, {201, 202, 218, 217}, {218, 202, 201}},
      {"one group", {{202, 201}}, {201, 202, 218, 217}, {202, 201}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    page = zr::pagetest::Page();
    for (const Codes& g : row.groups) page.AddGroup(g, {0});
    SetPage(100, 10, 7);
    ASSERT_EQ(holder.GetOutGroupNum(), static_cast<int>(row.groups.size()));
    for (size_t g = 0; g < row.groups.size(); ++g) ASSERT_EQ(GroupCodes(static_cast<int>(g)), row.groups[g]);
    CUvFilePrintData w;
    w.SetPRTInfoSet(&store);
    ASSERT_EQ(w.PreStartPage(&holder), 0) << w.GetMessage();
    ASSERT_EQ(holder.GetOutGroupNum(), 1);
    EXPECT_EQ(holder.GetBaseInfo()->out_group_info_num, 1);
    EXPECT_EQ(GroupCodes(0), kQ3 ? row.q3 : row.current);
  }
}

// Q3: the codes 100 and 101 stay out of the union; a group without its code
// list, or more inks in the union than the page's one group can hold, is
// refused before anything changes.
TEST_F(UvGroups, SkippedCodesAndRefusalsOfTheUnion) {
  if (!kQ3) GTEST_SKIP() << "the union is the Q3 family's";
  page.AddGroup({201, 202}, {0});
  page.AddGroup({218}, {0});
  SetPage(100, 10, 7);
  // The holder's copies hold no group codes (it expands 100 and 101 into
  // their inks) and always have a list; the writer still skips and checks.
  auto* info = const_cast<ZRHR_OUT_GROUP_INFO*>(holder.GetOutGroupInfo());
  {
    CCorvelStructCTRL copy(holder);
    auto* copied = const_cast<ZRHR_OUT_GROUP_INFO*>(copy.GetOutGroupInfo());
    copied[0].p_out_ink_code[0] = 100;
    copied[1].p_out_ink_code[0] = 101;
    CUvFilePrintData w;
    w.SetPRTInfoSet(&store);
    ASSERT_EQ(w.PreStartPage(&copy), 0);
    const ZRHR_OUT_GROUP_INFO& g = copy.GetOutGroupInfo()[0];
    EXPECT_EQ(Codes(g.p_out_ink_code, g.p_out_ink_code + g.out_ink_num), (Codes{202}));
  }
  int32_t* kept = info[1].p_out_ink_code;
  info[1].p_out_ink_code = nullptr;
  CUvFilePrintData w;
  w.SetPRTInfoSet(&store);
  EXPECT_EQ(w.PreStartPage(&holder), 0x04000000);
  EXPECT_STREQ(w.GetMessage(), "out_gourp_info[1].p_out_ink_code = NULL\n");
  EXPECT_EQ(holder.GetOutGroupNum(), 2);
  info[1].p_out_ink_code = kept;

  // 20 inks in one group and two more in the other.
  Codes many, listed = {100, 101};
  for (int32_t c = 300; c < 320; ++c) many.push_back(c);
  listed.insert(listed.end(), many.begin(), many.end());
  listed.insert(listed.end(), {201, 202});
  store.SetInts(284, listed);
  store.SetInts(786, many);
  store.SetInts(518, many);
  page = zr::pagetest::Page();
  page.AddGroup(many, {0});
  page.AddGroup({201, 202}, {0});
  SetPage(100, 10, 7);
  EXPECT_EQ(w.PreStartPage(&holder), 0x0A000000);
  EXPECT_EQ(holder.GetOutGroupNum(), 2);
  EXPECT_EQ(GroupCodes(0), many);
}

// A page whose print-file ink table (2345) holds an ink the page does not
// print (218, which the print mode does not list as special): the current
// family decides which inks print, publishes that (2346, 2358 to 2360) and
// writes those inks alone; the Q3 family decides and publishes nothing and
// writes every ink of the table, in its order, the missing one as zero
// records. Read back with the body reader to the band's planes.
TEST_F(UvGroups, APageInTheOrderOfTheInkTable) {
  store.SetInts(2345, {201, 202, 218});
  store.SetInts(1632, {217});
  store.Declare(2364, PRT_KIND_INT_ARRAY);
  constexpr int kWidth = 37, kHeight = 6, kLineBytes = 5, kRecord = 8;
  store.SetInt(2342, kHeight);
  // What the writer may publish, as the print mode gives it (the Q3 family
  // takes the ink count from it).
  for (PARAM_ID id : {2358, 2359, 2360}) store.SetInt(id, 99);
  store.SetInt(2346, 3);
  page = zr::pagetest::Page();
  page.AddGroup({201, 202, 218}, {0});
  SetPage(kWidth, kHeight, 7);
  CUvFilePrintData w;
  ASSERT_EQ(Open(w, 7), 0);
  ASSERT_EQ(w.StartJob(), 0);
  ASSERT_EQ(w.PreStartPage(&holder), 0) << w.GetMessage();
  const auto value = [&](PARAM_ID id) {
    int32_t v = -1;
    zr::stage::ReadIntParam(&store, id, &v);
    return v;
  };
  EXPECT_EQ(value(2358), kQ3 ? 99 : 1);
  EXPECT_EQ(value(2359), kQ3 ? 99 : 0);
  EXPECT_EQ(value(2360), kQ3 ? 99 : 0);
  EXPECT_EQ(value(2346), kQ3 ? 3 : 2);
  ASSERT_EQ(StartPage(w, {201, 202, 218}), 0) << w.GetMessage();
  // The band's planes in another order than the table's.
  std::vector<zr::pftest::Band> layers{zr::pftest::Band({202, 201}, 4, kLineBytes, 9)};
  CHTOutputSet set = zr::pftest::SetOf(layers, 0);
  ASSERT_EQ(w.CreatePrintData(set, 2, layers[0].codes.data(), 0), 0) << w.GetMessage();
  ASSERT_EQ(w.EndPage(1, 0), 0) << w.GetMessage();
  const Codes order = kQ3 ? Codes{201, 202, 218} : Codes{201, 202};
  std::vector<std::vector<std::vector<uint8_t>>> want(
      order.size(), std::vector<std::vector<uint8_t>>(kHeight, std::vector<uint8_t>(kLineBytes, 0)));
  for (size_t k = 0; k < order.size(); ++k)
    for (int p = 0; p < 2; ++p)
      if (layers[0].codes[static_cast<size_t>(p)] == order[k])
        for (int y = 0; y < 4; ++y) want[k][static_cast<size_t>(y)] = layers[0].LineCopy(p, y);
  const auto bodies = host.PageBodies();
  ASSERT_EQ(bodies.size(), 1u);
  zr::testkit::FilePage got;
  size_t used = 0;
  std::string error;
  ASSERT_TRUE(zr::testkit::ReadUvPage(bodies[0].data(), bodies[0].size(), kHeight, static_cast<int>(order.size()),
                                      kRecord, kLineBytes, got, used, error))
      << error;
  EXPECT_EQ(used, bodies[0].size());
  EXPECT_EQ(got.planes, want);
  ASSERT_EQ(w.EndJob(), 0);
}

}  // namespace
