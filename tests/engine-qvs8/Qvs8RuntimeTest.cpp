/*
 * Checks the choices made while lines are being processed: which dither area a line belongs to,
 * and which SML record is handed out for a colour and a BRS level. The dither tests tell the areas
 * apart by the addresses of empty records, so no threshold is read. Switch positions are created
 * once and may then be moved, as long as their number stays the same. The SML test builds a real
 * data manager from a resource and follows one prepared record through caching, rescaling and
 * comparison with its source.
 */
#include <gtest/gtest.h>

#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8Runtime.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

// Members are initialised in the order they are declared, so host, cb and mem must stay in that
// order: each is built from the one before. The constructor body then links manager, lists and
// data, whose addresses stay fixed for the life of the fixture.
class Q8Runtime : public ::testing::Test {
 protected:
  Q8Runtime() {
    ClearDetail();
    for (int a = 0; a < 3; ++a) mgr.list[a] = &lists[a];
    for (int a = 0; a < 3; ++a) lists[a].dth[0] = &data[a];
    mgr.area_num = 3;
    r = QVSCreateRuntimeDither(mem);
    QVSSetDthMgr(r, &mgr);
  }
  ~Q8Runtime() override { Mgr_DeleteMemMgr(mem); }
  testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  QvsDthData data[3] = {};
  QvsDthList lists[3] = {};
  QvsDthDataMgr mgr{};
  QvsRuntimeDither* r;
};

TEST_F(Q8Runtime, SwitchPositionsSelectTheArea) {
  EXPECT_EQ(QVSGetDthDataSingleInfo(r, 500, 0), &data[0]) << "without switching: area 0";
  // The first entry is the number of positions and the rest are the lines at which the next area
  // begins. Two positions thus divide the lines among three areas.
  const int32_t list[] = {2, 100, 200};
  ASSERT_EQ(QVSCreatDthSwitchInfo(r, list, mem), 1u);
  const struct {
    int32_t line;
    int area;
  } lines[] = {{0, 0}, {99, 0}, {100, 1}, {199, 1}, {200, 2}, {100000, 2}};
  for (const auto& k : lines) EXPECT_EQ(QVSGetDthDataSingleInfo(r, k.line, 0), &data[k.area]) << k.line;
  const int32_t moved[] = {2, 10, 20};
  ASSERT_EQ(QVSResetDthSwitchInfo(r, moved), 1u);
  EXPECT_EQ(QVSDitherAreaOfLine(r, 15), 1);
  // Moving needs as many positions as were created, so three are refused where two exist.
  const int32_t three[] = {3, 1, 2, 3};
  EXPECT_EQ(QVSResetDthSwitchInfo(r, three), 0u);
  EXPECT_EQ(DetailNow(), kQvsSwitchCount);
}

TEST_F(Q8Runtime, SwitchRefusalsAndOneArea) {
  const struct {
    std::vector<int32_t> list;
    uint32_t detail;
  } cases[] = {{{3, 1, 2, 3}, kQvsSwitchAreas}, {{2, 200, 100}, kQvsSwitchOrder}, {{1, -1}, kQvsSwitchOrder}};
  for (const auto& k : cases) {
    ClearDetail();
    EXPECT_EQ(QVSCreatDthSwitchInfo(r, k.list.data(), mem), 0u);
    EXPECT_EQ(DetailNow(), k.detail);
  }
  // The runtime dither was given the address of mgr, so this change reaches it without another
  // QVSSetDthMgr call.
  mgr.area_num = 1;
  const int32_t list[] = {3, 1, 2, 3};
  ASSERT_EQ(QVSCreatDthSwitchInfo(r, list, mem), 1u) << "a one-area dither takes any positions";
  EXPECT_EQ(QVSGetDthDataSingleInfo(r, 2, 0), &data[0]);
  EXPECT_EQ(QVSGetDthDataSingleInfo(r, 2, 16), nullptr);
}

// The prepared SML record of a line: the BRS level scales every rate as
// rate x level / 255, and an unchanged request returns the cached record.
TEST(Qvs8RuntimeSmlTest, BrsLevelAndCache) {
  Q8Job job;
  MgrMemMgr* mem = QVSCreateMemMgr(job.cb.Calloc, job.cb.Free);
  CgrClrMgr* colours = Cgr_CreateClrMgr<Q8Build>(1, 1, 0, mem);
  testkit::SmlRes res;
  res.gradations = 256;
  std::vector<uint16_t> ramp(256);
  // Rates rise by 16 per gradation up to 255 x 16 = 4080, the stated maximum, so expected values
  // can be worked out from g.
  for (uint16_t g = 0; g < 256; ++g) ramp[g] = static_cast<uint16_t>(g * 16);
  for (uint8_t code : {1, 2, 3, 0}) res.colors.push_back({code, 4080, {10}, 100, 100, ramp});
  const Bytes bytes = testkit::WriteSmlRes(res);
  QvsReadController rc{};
  rc.mode_num = 1;
  rc.mode[0].sml[0] = Rsc_CreateSmlResParser<Q8Build>(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr,
                                                      job.cb.Memcmp, mem);
  const int32_t info = 0;
  uint32_t status = 0;
  QvsSmlDataMgr* m = QVSCreateRASTEL2SmlDataMgr(&rc, 0, 0, &info, 0, 1, nullptr, 0, colours, mem, &status);
  ASSERT_NE(m, nullptr);
  QvsRuntimeSml* rt = QVSCreateRuntimeSml(mem);
  ASSERT_EQ(QVSSetSmlData(rt, m, 0, 0, 1, colours, mem), 0u);
  const QvsSmlColor* full = QVSGetRnrzSmlTable(rt, 2, 0, 0, 255, 1, colours);
  ASSERT_NE(full, nullptr);
  for (uint32_t g = 0; g < 256; ++g) EXPECT_EQ(full->rate[g], g * 16) << g;
  // The prepared record is one place whatever happens: a mark left in it
  // tells a cached answer (the mark stays) from one prepared anew.
  const uint32_t kept = full->rate[10];
  // Gradation 10 holds 160, and 77777 cannot come from the ramp, so the mark shows whether the
  // record was filled again.
  const_cast<QvsSmlColor*>(full)->rate[10] = 77777;
  const QvsSmlColor* again = QVSGetRnrzSmlTable(rt, 2, 0, 0, 255, 1, colours);
  ASSERT_EQ(again, full);
  EXPECT_EQ(again->rate[10], 77777u) << "the same kind and level, no BRS: not prepared again";
  const QvsSmlColor* half = QVSGetRnrzSmlTable(rt, 2, 0, 0, 128, 1, colours);
  ASSERT_NE(half, nullptr);
  // 160 x 128 / 255 = 80. Scaling starts from the manager's rates, because the marked record would
  // have given 39040.
  EXPECT_EQ(half->rate[10], kept * 128 / 255) << "another level is prepared anew";
  for (uint32_t g = 0; g < 256; ++g) EXPECT_EQ(half->rate[g], g * 16 * 128 / 255) << g;
  EXPECT_EQ(half->rate[255], 2048u) << "4080 x 128 / 255, not 4080 x (128 / 255) = 0";
  EXPECT_EQ(QVSGetRnrzSmlTable(rt, 2, 0, 0, 128, 4, colours), nullptr) << "XMTP needs the XMTP LUT";
  // The colour's own record: the manager's, whatever was prepared from it.
  const QvsSmlColor* org = QVSGetRnrzOrgSmlTable(rt, 2, 0, 0, colours);
  ASSERT_NE(org, nullptr);
  // The record is found by the colour's output order, not by its code, and the pointer leads into
  // the manager's own data, which must therefore outlive it.
  EXPECT_EQ(org, &m->sml->color[Cgr_GetOutputColorOrder(colours, 2)]);
  EXPECT_EQ(org->rate[255], 4080u) << "not the level-scaled copy";
  EXPECT_EQ(QVSGetRnrzOrgSmlTable(rt, 7, 0, 0, colours), nullptr) << "no output order for code 7";
  EXPECT_EQ(QVSGetRnrzOrgSmlTable(rt, 2, 0, 1, colours), nullptr) << "no SML data of kind 1";
  EXPECT_EQ(QVSGetRnrzOrgSmlTable(rt, 2, 1, 0, colours), nullptr);
  EXPECT_EQ(QVSGetRnrzOrgSmlTable(rt, 2, 2, 0, colours), nullptr);
  EXPECT_EQ(QVSGetRnrzOrgSmlTable(nullptr, 2, 0, 0, colours), nullptr);
  Mgr_DeleteMemMgr(mem);
}

}  // namespace
}  // namespace zr::hte::q8test
