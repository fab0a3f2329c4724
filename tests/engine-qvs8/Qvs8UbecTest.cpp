/*
 * Tests the building of block dither tables and their serialising. The fixture turns thresholds,
 * ranks and dot rates into the inputs of QVSBuildUBECTable, and the tests read the result back
 * through two lookups: predec takes a state to a combination, and postdec takes that combination
 * to a dot pattern. Patterns are decoded by a reader independent of the library. Refusals show as
 * a null table or a result of 1, with a detail code that has to be cleared between checks because
 * the first one stays.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "halftone/engine/qvs8/Qvs8Ubec.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

// Digit counts of a 2-bit-per-pixel pattern, read apart from the writer:
// pairs of 3 (large), 2 (medium), 1 (small), and whether the digits fall
// from the lowest pair upwards with nothing after the first 0.
struct Digits {
  uint32_t large = 0, medium = 0, small = 0;
  bool ordered = true;
};
Digits Read(uint32_t pattern) {
  Digits d;
  // Starting at the largest digit lets the first pair hold any value. Pattern 0x1B reads 3, 2, 1,
  // then zeros: one dot of each kind, ordered. Pattern 0x4 reads 0 and then 1, so it is not
  // ordered.
  uint32_t previous = 3;
  bool ended = false;
  for (int pair = 0; pair < 16; ++pair) {
    const uint32_t v = (pattern >> (2 * pair)) & 3;
    if (v == 0) {
      ended = true;
      continue;
    }
    if (ended || v > previous) d.ordered = false;
    previous = v;
    (v == 3 ? d.large : v == 2 ? d.medium : d.small) += 1;
  }
  return d;
}

class Q8Ubec : public ::testing::Test {
 protected:
  Q8Ubec() {
    ClearDetail();
    for (uint32_t i = 0; i < 256; ++i) dec[i] = 256 * i, enc[i] = 32 * i;
    // The array holds 257 entries, and the last repeats entry 255 (8160) instead of continuing the
    // ramp.
    enc[256] = enc[255];
  }
  ~Q8Ubec() override { Mgr_DeleteMemMgr(mem); }

  // One block of w x h elements, thresholds `th`, ranks `rank`.
  QvsUbecDthData Dither(uint32_t w, uint32_t h, std::vector<uint32_t> th, std::vector<uint32_t> rank) {
    // The returned struct only points into these vectors, so the fixture keeps them alive. When
    // the outer vector grows, the inner ones are moved with their heap buffers, so pointers handed
    // out earlier stay valid.
    thresh.push_back(std::move(th));
    ranks.push_back(std::move(rank));
    return QvsUbecDthData{w, h, 1, 1, 0, 0, thresh.back().data(), ranks.back().data()};
  }
  // 256 gradations of one or three cumulative dot kinds.
  QvsSmlColor Sml(uint32_t dots, std::vector<uint32_t> rows) {
    // The rows lie gradation by gradation, with `dots` rates each, so 256 * dots values are
    // needed.
    rates.push_back(std::move(rows));
    return QvsSmlColor{256, dots, {1, 2, 3}, rates.back().data()};
  }
  static std::vector<uint32_t> Ramp() {
    std::vector<uint32_t> r(256);
    for (uint32_t i = 0; i < 256; ++i) r[i] = i * 16;
    return r;
  }

  // Declaration order matters: the callbacks come from the host and the memory manager from the
  // callbacks. The destructor body deletes the manager while both still exist.
  testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = QVSCreateMemMgr(cb.Calloc, cb.Free);
  uint32_t dec[256], enc[257];
  std::vector<std::vector<uint32_t>> thresh, ranks, rates;
};

TEST_F(Q8Ubec, LevelsAndPostEntries) {
  const QvsSmlColor s = Sml(1, Ramp());
  const struct {
    // Eight elements give 32 levels and sixteen give 64 at step 1; the last case has nine
    // elements, and its zero levels stand for an expected null table.
    uint32_t w, h, step, levels, post;
  } cases[] = {{4, 2, 1, 32, 256}, {4, 4, 1, 64, 1024}, {4, 2, 3, 64, 256}, {4, 4, 2, 32, 1024}, {3, 3, 1, 0, 0}};
  for (const auto& k : cases) {
    const uint32_t n = k.w * k.h;
    const QvsUbecDthData d = Dither(k.w, k.h, std::vector<uint32_t>(n, 100), std::vector<uint32_t>(n, 0));
    const QvsUbecTable* t = QVSBuildUBECTable(&d, s, k.step, dec, enc, mem);
    ASSERT_EQ(t != nullptr, k.levels != 0) << n;
    if (t == nullptr) continue;
    EXPECT_EQ(t->levels, k.levels) << n;
    EXPECT_EQ(t->post_entries, k.post) << n;
  }
}

TEST_F(Q8Ubec, PostDecodePatterns) {
  const QvsSmlColor s = Sml(1, Ramp());
  for (uint32_t n : {8u, 16u}) {
    const QvsUbecDthData d = Dither(4, n / 4, std::vector<uint32_t>(n, 100), std::vector<uint32_t>(n, 0));
    const QvsUbecTable* t = QVSBuildUBECTable(&d, s, 1, dec, enc, mem);
    ASSERT_NE(t, nullptr);
    // The number of (large, medium, small) triples whose sum is at most n is (n+1)(n+2)(n+3)/6:
    // 9*10*11/6 = 165 and 17*18*19/6 = 969.
    const uint32_t combinations = n == 8 ? 165 : 969;
    EXPECT_EQ(t->postdec[0], 0u) << "combination 0 is the empty block";
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> seen;
    for (uint32_t i = 1; i < combinations; ++i) {
      const Digits g = Read(t->postdec[i]);
      EXPECT_TRUE(g.ordered) << i;
      EXPECT_LE(g.large + g.medium + g.small, n) << i;
      EXPECT_TRUE(seen.insert({g.large, g.medium, g.small}).second) << i;
    }
    EXPECT_EQ(seen.size(), combinations - 1);
    for (uint32_t i = combinations; i < t->post_entries; ++i) EXPECT_EQ(t->postdec[i], 0u) << i;
  }
}

// With one dot kind the states count the dots of a block 0, 1, 2 ... as the
// rate passes each threshold.
TEST_F(Q8Ubec, OneDotKindCountsDots) {
  const QvsSmlColor s = Sml(1, Ramp());  // level L fires at rate 16 L
  const QvsUbecDthData d =
      Dither(4, 2, {400, 800, 1200, 1600, 2000, 2400, 2800, 3200}, {0, 1, 2, 3, 4, 5, 6, 7});
  const QvsUbecTable* t = QVSBuildUBECTable(&d, s, 1, dec, enc, mem);
  ASSERT_NE(t, nullptr);
  // Eight elements give nine states, from the empty block to the full one.
  for (uint32_t k = 0; k <= 8; ++k) {
    const Digits g = Read(t->postdec[t->predec[k]]);
    EXPECT_EQ(g.small, k) << k;
    EXPECT_EQ(g.large + g.medium, 0u) << k;
    // The rate 16 L passes threshold 400 k at L = 25 k + 1: state k - 1 ends at 25 k.
    if (k < 8) {
      // enc holds the last gradation of a state. Level 25 has rate 400, which does not exceed the
      // first threshold of 400, so state 0 ends there; level 26, with 416, starts state 1.
      EXPECT_EQ(t->enc[k], 25 * (k + 1)) << k;
    }
  }
  // State 8 begins at level 201 (rate 3216 against 3200) and runs to the top gradation.
  EXPECT_EQ(t->enc[8], 255);
  EXPECT_EQ(t->predec[9], 0) << "entries past the states are zero";
}

TEST_F(Q8Ubec, OrderTablePacking) {
  const QvsSmlColor s = Sml(1, Ramp());
  const QvsUbecDthData d8 = Dither(4, 2, std::vector<uint32_t>(8, 9), {3, 2, 1, 0, 7, 6, 5, 4});
  const QvsUbecTable* t = QVSBuildUBECTable(&d8, s, 1, dec, enc, mem);
  ASSERT_NE(t, nullptr);
  uint64_t want = 0;
  const uint32_t r8[8] = {3, 2, 1, 0, 7, 6, 5, 4};
  // Eight ranks of three bits fill 24 bits, lowest element first, and are compared as
  // little-endian bytes: 0x53, 0x70, 0x97, then five zeros.
  for (int e = 0; e < 8; ++e) want |= uint64_t{r8[e]} << (3 * e);
  uint8_t bytes[8];
  ASSERT_EQ(QVSGetUBECOrderTableData(bytes, t), 8u);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(bytes[k], static_cast<uint8_t>(want >> (8 * k))) << k;
  std::vector<uint32_t> r16(16);
  for (uint32_t e = 0; e < 16; ++e) r16[e] = 15 - e;
  const QvsUbecDthData d16 = Dither(4, 4, std::vector<uint32_t>(16, 9), r16);
  const QvsUbecTable* t16 = QVSBuildUBECTable(&d16, s, 1, dec, enc, mem);
  ASSERT_NE(t16, nullptr);
  EXPECT_EQ(t16->order[0], 0xEF) << "ranks 15 and 14 in four bits each";
  // The last two elements have ranks 1 and 0, the earlier one in the low four bits.
  EXPECT_EQ(t16->order[7], 0x01);
}

// Three dot kinds whose rates walk through more (large, medium, small)
// triples than a block's state list holds are refused, not written past.
TEST_F(Q8Ubec, TooManyStatesAreRefused) {
  std::vector<uint32_t> th(16);
  for (uint32_t e = 0; e < 16; ++e) th[e] = 100 * (e + 1);
  std::vector<uint32_t> rows(256 * 3, 0);
  // Row 0 stays all zero, the empty block, so the generated triples start at gradation 1.
  uint32_t L = 1;
  // Total 16 throughout, the key rising: (0,0,16), (0,1,15) ... (0,16,0), (1,0,15) ...
  for (uint32_t a = 0; a <= 3 && L < 256; ++a) {
    for (uint32_t b = 0; a + b <= 16 && L < 256; ++b, ++L) {
      const uint32_t c = 16 - a - b;
      // A rate of 100 n + 1 passes exactly n of the thresholds 100 to 1600. With a = 1 and b = 2
      // the rates are 101, 301 and 1601: one large dot, three large or medium, sixteen in all,
      // which leaves 13 small.
      rows[3 * L + 2] = 100 * a + 1;
      rows[3 * L + 1] = 100 * (a + b) + 1;
      rows[3 * L + 0] = 100 * (a + b + c) + 1;
    }
  }
  // The loops above make 62 rows (17 + 16 + 15 + 14); the remaining gradations repeat the last one
  // and so add no new state.
  for (; L < 256; ++L) std::copy(rows.begin() + 3 * (L - 1), rows.begin() + 3 * L, rows.begin() + 3 * L);
  const QvsSmlColor s = Sml(3, rows);
  const QvsUbecDthData d = Dither(4, 4, th, std::vector<uint32_t>(16, 0));
  EXPECT_EQ(QVSBuildUBECTable(&d, s, 2, dec, enc, mem), nullptr);
  EXPECT_EQ(DetailNow(), kQvsUbecStates);

  // Forty states fit the list but not 32 levels: the later ones are merged in pairs.
  std::vector<uint32_t> few(rows.begin(), rows.begin() + 3 * 41);
  // Row 40 is a = 2, b = 6, c = 8. Repeating it to the end makes that triple the final state,
  // which the last check expects.
  for (uint32_t l = 41; l < 256; ++l) few.insert(few.end(), rows.begin() + 3 * 40, rows.begin() + 3 * 41);
  const QvsSmlColor s40 = Sml(3, few);
  ClearDetail();
  const QvsUbecTable* t = QVSBuildUBECTable(&d, s40, 2, dec, enc, mem);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->enc[31], 255);
  for (int k = 1; k < 32; ++k) EXPECT_GE(t->enc[k], t->enc[k - 1]) << k;
  const Digits last = Read(t->postdec[t->predec[31]]);
  // Each count is at most 16, so weights of 1024, 32 and 1 keep the three apart in one number.
  EXPECT_EQ(last.large * 1024 + last.medium * 32 + last.small, 2u * 1024 + 6 * 32 + 8) << "the last state stays";
}

TEST_F(Q8Ubec, SerialisersAndTableList) {
  const QvsSmlColor s = Sml(1, Ramp());
  const QvsUbecDthData d = Dither(4, 2, std::vector<uint32_t>(8, 100), std::vector<uint32_t>(8, 0));
  std::vector<const QvsUbecTable*> tables;
  for (int i = 0; i < 5; ++i) tables.push_back(QVSBuildUBECTable(&d, s, 1, dec, enc, mem));
  // A null destination only asks for the size: one byte for each of 32 levels, two bytes for each
  // pre-decode entry, and four for each of 256 post-decode entries.
  EXPECT_EQ(QVSGetUBECEncTableData(nullptr, tables[0]), 32u);
  EXPECT_EQ(QVSGetUBECPreDecTableData(nullptr, tables[0]), 64u);
  EXPECT_EQ(QVSGetUBECPostDecTableData(nullptr, tables[0]), 1024u);
  uint8_t pre[64];
  QVSGetUBECPreDecTableData(pre, tables[0]);
  EXPECT_EQ(pre[2] | pre[3] << 8, tables[0]->predec[1]);

  const QvsUbecTable* list[4] = {};
  uint8_t count = 0, slotIndex[16] = {};
  // Colour i uses slot slots[i], and slotIndex is indexed by slot, not by colour. Colour 2 sits in
  // slot 1 and colour 4 in slot 4.
  const uint8_t slots[5] = {3, 0, 1, 2, 4};
  const QvsUbecTable* four[5] = {tables[0], tables[1], tables[0], tables[2], tables[3]};
  ASSERT_EQ(QVSGetUBECInfo(list, &count, slotIndex, slots, four, 5), 0u);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(slotIndex[1], 0) << "the third colour shares the first colour's table";
  EXPECT_EQ(slotIndex[4], 3);
  ClearDetail();
  // Five separately built tables count as five although their inputs are identical, one more than
  // the list holds.
  EXPECT_EQ(QVSGetUBECInfo(list, &count, slotIndex, slots, tables.data(), 5), 1u);
  EXPECT_EQ(DetailNow(), kQvsUbecTables);

  uint16_t bx[4], by[4], sh[4];
  uint8_t bw[4], bh[4];
  // The detail is deliberately not cleared before this call, so the earlier code must survive a
  // second failure.
  ASSERT_EQ(QVSGetUBECPram(bx, by, bw, bh, sh, tables.data(), 1), 1u) << "4 pixels across is below 8";
  EXPECT_EQ(DetailNow(), kQvsUbecTables) << "the first detail stays";
  ClearDetail();
  // A copy is altered, leaving the built table unchanged; two blocks of 4 pixels reach the
  // required width of 8.
  QvsUbecTable wide = *tables[0];
  wide.blocks_x = 2;
  const QvsUbecTable* one[1] = {&wide};
  ASSERT_EQ(QVSGetUBECPram(bx, by, bw, bh, sh, one, 1), 0u);
  EXPECT_EQ(bx[0], 2);
  EXPECT_EQ(bw[1], 0) << "unused slots are zero";
  // A height of 300 does not fit the 8-bit height output.
  wide.block_h = 300;
  EXPECT_EQ(QVSGetUBECPram(bx, by, bw, bh, sh, one, 1), 1u);
  EXPECT_EQ(DetailNow(), kQvsUbecHeight);
}

}  // namespace
}  // namespace zr::hte::q8test
