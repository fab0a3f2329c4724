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

}  // namespace
