/*
 * Checks how dither resources become the threshold data used for each area and colour. The fixture
 * registers resources with a fake host, builds a dither manager over one of them and places it in
 * a controller, from which the data manager under test is made. The tests then look up entries by
 * area and output order, covering memory layout, sharing between colours and areas, block data and
 * refusals. One test fills the structures by hand to check the search alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/qvs8/Qvs8DthData.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

// Output type 1: colours 1 2 3 0 (output orders 0 to 3) at dither-offset
// positions 1 2 3 0.
class Q8DthData : public ::testing::Test {
 protected:
  Q8DthData() {
    ClearDetail();
    host.SetResource(60, Offsets());
    cb = host.Callbacks();
    res = Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, cb.context, cb.Memcpy, mem);
    colours = Cgr_CreateClrMgr<Q8Build>(1, 2, 0, mem);
  }
  // The resource manager was created from mem, so it is deleted while mem still exists.
  ~Q8DthData() override {
    QVSDeleteResMgr(res);
    Mgr_DeleteMemMgr(mem);
  }
  // A dither manager over resource `no`, reached as intent 0 of a controller.
  QvsDthDataMgr* Build(uint32_t no, const QvsDthShape& shape) {
    // Null means that one of the two managers could not be created. The controller is a fixture
    // member, so it outlives this call, and a second call replaces the dither manager in its slot
    // 0.
    dth = QVSCreateDthResMgr(no, 60, colours, cb.Memcmp, res, mem);
    if (dth == nullptr) return nullptr;
    rc.mode_num = 1;
    rc.mode[0].dth = dth;
    return QVSCreateRASTEL2DthDataMgr(&rc, 0, shape, colours, mem);
  }
  // Members are initialised in the order they are declared, and these three depend on it: cb comes
  // from host, and mem is created with the functions in cb.
  testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  RscResMgr* res;
  CgrClrMgr* colours;
  QvsDthResMgr* dth = nullptr;
  QvsReadController rc{};
};

TEST_F(Q8DthData, RowOrderWidensRowsByTheUpdatePixels) {
  host.SetResource(40, PlainDither(64, 2));  // T(x, y) = 64 y + x
  QvsDthDataMgr* m = Build(40, {1, 5, 2, 3, 1, kQvsDthNormal});
  ASSERT_NE(m, nullptr);
  const QvsDthData* d = QVSGetRASTEL2DthDataMgrDthSingleInfo(m, 0, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->stored_width, 66u);
  std::vector<uint32_t> row1;
  // Row 1 starts at entry 66, not 64, because a stored row includes the two widened columns. The 5
  // in the shape is added to each threshold: column 0 of row 1 holds 64 + 5 = 69, and entry 64 of
  // that row holds 69 again.
  for (uint32_t i = 66; i < 132; ++i) row1.push_back(QVSDthEntry(d, i));
  EXPECT_EQ(row1[0], 64u + 5);
  EXPECT_EQ(row1[63], 127u + 5);
  EXPECT_EQ(row1[64], 64u + 5) << "the widened columns continue with the next tile";
  EXPECT_EQ(row1[65], 65u + 5);
  EXPECT_EQ(d->thresh[0], (1u + 5) << 16 | (0u + 5)) << "two 16-bit entries to a word, the first low";
  EXPECT_EQ(QVSGetRASTEL2DthDataNum(m), 1) << "all colours share the one matrix";
  EXPECT_EQ(QVSGetRASTEL2DthDataMgrDthSingleInfo(m, 0, 3), d);
  EXPECT_EQ(QVSGetRASTEL2DthDataMgrDthSingleInfo(m, 0, 16), nullptr) << "16 colour slots";
  EXPECT_EQ(QVSGetRASTEL2DthDataMgrDthSingleInfo(m, 5, 0), d) << "one area serves every area";
  EXPECT_EQ(QVSDeleteRASTEL2DthDataMgr(m, mem), 0u);
}

TEST_F(Q8DthData, RowPairsAndOddSizes) {
  host.SetResource(40, PlainDither(2, 2));
  host.SetResource(41, PlainDither(3, 4));
  QvsDthDataMgr* m = Build(40, {2, 0, 4, 0, 1, kQvsDthNormal});
  ASSERT_NE(m, nullptr);
  const QvsDthData* d = QVSGetRASTEL2DthDataMgrDthSingleInfo(m, 0, 1);
  ASSERT_NE(d, nullptr);
  // The matrix is 0 1 over 2 3. Rows are stored in pairs, column by column, so 0 and 2 come first
  // and then 1 and 3, with one 4-byte entry to a word.
  EXPECT_EQ(std::vector<uint32_t>(d->thresh, d->thresh + 4), (std::vector<uint32_t>{0, 2, 1, 3}));
  ClearDetail();
  // This matrix has 4 rows, which would pair up, but its width of 3 is odd. The manager is still
  // returned, so a caller has to check the area's list as well.
  QvsDthDataMgr* odd = Build(41, {2, 0, 4, 0, 1, kQvsDthNormal});
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->list[0], nullptr) << "the area's list failed";
  EXPECT_EQ(DetailNow(), kQvsDthOddSize);
}

TEST_F(Q8DthData, AreasSharingAMatrixBuildItOnce) {
  host.SetResource(40, PlainDither(4, 4));
  // The thresholds of this matrix start at 100 instead of 0, so the first entry tells which of the
  // two dithers a lookup returned.
  host.SetResource(41, PlainDither(4, 4, 100));
  // Two areas: {40, 41, 41, 40} and {41, 41, 40, 40} by dither-offset position.
  Bytes sw = {0, 0, 0, 0, 0xFC, 0xF9, 0x2E, 0xB8, 2, 4, 2, 0, 0, 0, 0, 0, 24, 0, 0, 0, 32, 0, 0, 0};
  for (uint16_t n : {40, 41, 41, 40, 41, 41, 40, 40}) {
    // Numbers are stored as 16 bits, low byte first. The high byte can be a constant 0 because
    // both dither numbers are below 256.
    sw.push_back(static_cast<uint8_t>(n));
    sw.push_back(0);
  }
  host.SetResource(50, sw);
  QvsDthDataMgr* m = Build(50, {1, 0, 4, 0, 1, kQvsDthNormal});
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(QVSGetRASTEL2DthAreaNum(m), 2);
  EXPECT_EQ(QVSGetRASTEL2DthDataNum(m), 2);
  // Code 1 (order 0) is at position 1: dither 41 in area 0, 41 in area 1.
  EXPECT_EQ(QVSGetRASTEL2DthDataMgrDthSingleInfo(m, 1, 0), QVSGetRASTEL2DthDataMgrDthSingleInfo(m, 0, 0));
  EXPECT_EQ(QVSDthEntry(QVSGetRASTEL2DthDataMgrDthSingleInfo(m, 1, 0), 0), 100u);
  EXPECT_EQ(QVSGetRASTEL2DthDataMgrDthSingleInfo(m, 2, 0), nullptr) << "area past the count";
  QvsDthData* distinct[96];
  ASSERT_EQ(QVSGetRASTEL2DthSingleInfoDataList(m, distinct), 2);
  EXPECT_EQ(QVSSherchRASTEL2DthSingleInfoData(m, distinct, 2, 1, 3), 0) << "code 0 in area 1 is dither 40";
  const int32_t* off = QVSGetRASTEL2DthDataMgrDthOffSingleInfo(m, 1, 2);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off[0], 4) << "1 x 4 / 1 + 0";
  EXPECT_EQ(QVSDeleteRASTEL2DthDataMgr(m, mem), 0u) << "a shared record released twice would fail";
  EXPECT_EQ(QVSDeleteRASTEL2DthDataMgr(nullptr, mem), 7311u);
}

// A colour without normal dither data (its slot holds UBEC data only) is
// not in the distinct list: it takes the list length while that is below the
// dither count, like any entry the list lacks.
TEST(Q8DthSearch, EmptySlotTakesTheListLength) {
  QvsDthData a{}, b{}, other{};
  QvsUbecDthData u{};
  QvsDthList list{};
  list.dth[0] = &a;
  list.dth[1] = &b;
  list.dth[3] = &other;
  list.ubec[2] = &u;  // colour 2: UBEC only
  QvsDthDataMgr m{};
  m.area_num = 1;
  m.list[0] = &list;
  QvsDthData* distinct[2] = {&a, &b};
  struct Row {
    uint32_t count;
    int32_t order, want;
  };
  // The list has 2 entries, so a missing colour gets 2 if that is below the count: with count 3,
  // orders 2 and 3 give 2, while with count 2 the result is -1. The count also limits real
  // matches: b is at index 1, but count 1 gives -1.
  const Row rows[] = {{3, 0, 0}, {3, 1, 1}, {3, 2, 2}, {3, 3, 2}, {2, 2, -1}, {2, 1, 1}, {1, 1, -1}};
  for (const Row& r : rows) {
    m.dth_num = r.count;
    EXPECT_EQ(QVSSherchRASTEL2DthSingleInfoData(&m, distinct, 2, 0, r.order), r.want)
        << "count " << r.count << " order " << r.order;
  }
}

TEST_F(Q8DthData, UbecBlocksOfAPlainMatrix) {
  testkit::PlainDither p;
  p.width = 8;
  p.height = 2;
  // Thresholds fall along each row, so sorting a block really reorders it. With rising values each
  // rank would equal its own index and prove little.
  p.thresholds = {7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8};
  host.SetResource(40, testkit::WritePlainDither(p));
  QvsDthDataMgr* m = Build(40, {1, 0, 2, 0, 3, kQvsDthUbec});  // 4 x 2 blocks
  ASSERT_NE(m, nullptr);
  const QvsUbecDthData* u = QVSGetRASTEL2DthDataMgrUBECSingleInfo(m, 0, 0);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->blocks_x, 2u);
  EXPECT_EQ(u->blocks_y, 1u);
  // Block 0 holds 7 6 5 4 / 15 14 13 12: element e's value is the e-th
  // smallest, its rank that of the element's own threshold.
  EXPECT_EQ(std::vector<uint32_t>(u->thresh, u->thresh + 8), (std::vector<uint32_t>{4, 5, 6, 7, 12, 13, 14, 15}));
  // A rank is an index into the sorted values, so thresh[rank[e]] gives back the element's own
  // threshold: element 0 has rank 3, and thresh[3] is 7.
  EXPECT_EQ(std::vector<uint32_t>(u->rank, u->rank + 8), (std::vector<uint32_t>{3, 2, 1, 0, 7, 6, 5, 4}));
  EXPECT_EQ(QVSGetRASTEL2DthDataMgrDthSingleInfo(m, 0, 0), nullptr) << "no normal data asked for";
  EXPECT_EQ(QVSDeleteRASTEL2DthDataMgr(m, mem), 0u);
  QvsDthDataMgr* four = Build(40, {1, 0, 4, 0, 3, kQvsDthUbec});
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(four->list[0], nullptr) << "UBEC data takes 2-byte entries only";
}

}  // namespace
}  // namespace zr::hte::q8test
