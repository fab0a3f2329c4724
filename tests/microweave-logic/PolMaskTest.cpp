// POL-mask helpers: offset tables, pattern height, dither rows, bit doubling,
// the work pattern and the masking kernels against bytewise references.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <set>

#include "microweave/logic/MleEngine.h"
#include "microweave/pol/PolMask.h"

namespace {

// The built-in tables hold no repeats where that is checked: table4 has 63 distinct values from 1
// to 63, so it is a permutation of that range. The first entries of table5 are those of table4
// less 32, for example 58 - 32 = 26, and table9 opens with the same three but also contains 0.
TEST(PolMask, OffsetTablesWhenTheModelHasNone) {
  ICM_RESOURCE icm;
  ASSERT_EQ(PMM_Alloc_OffsetTable_1B(&icm), 0);
  ASSERT_EQ(icm.table4.size(), 63u);
  EXPECT_EQ((std::vector<int>{icm.table4[0], icm.table4[1], icm.table4[2]}), (std::vector<int>{58, 57, 44}));
  EXPECT_EQ(std::set<int>(icm.table4.begin(), icm.table4.end()).size(), 63u);
  EXPECT_EQ(*std::min_element(icm.table4.begin(), icm.table4.end()), 1);
  EXPECT_EQ(*std::max_element(icm.table4.begin(), icm.table4.end()), 63);

  ASSERT_EQ(PMM_Alloc_OffsetTable_2B(&icm), 0);
  ASSERT_EQ(icm.table5.size(), 31u);
  EXPECT_EQ((std::vector<int>{icm.table5[0], icm.table5[1], icm.table5[2]}), (std::vector<int>{26, 25, 12}));

  ASSERT_EQ(PMM_Alloc_OffsetTable_9(&icm), 0);
  ASSERT_EQ(icm.table9.size(), 32u);
  EXPECT_EQ(std::vector<int>(icm.table9.begin(), icm.table9.begin() + 7), (std::vector<int>{26, 25, 12, 3, 14, 29, 0}));
  EXPECT_EQ(std::set<int>(icm.table9.begin(), icm.table9.end()).size(), 32u);

  // Tables that came with the model must survive the three calls unchanged, even when they are
  // much shorter than the built-in ones.
  ICM_RESOURCE own;
  own.table4 = {5, 7};
  own.table5 = {3};
  own.table9 = {1, 2};
  ASSERT_EQ(PMM_Alloc_OffsetTable_1B(&own), 0);
  ASSERT_EQ(PMM_Alloc_OffsetTable_2B(&own), 0);
  ASSERT_EQ(PMM_Alloc_OffsetTable_9(&own), 0);
  EXPECT_EQ(own.table4, (std::vector<std::int8_t>{5, 7}));
  EXPECT_EQ(own.table5, (std::vector<std::int8_t>{3}));
  EXPECT_EQ(own.table9, (std::vector<std::uint8_t>{1, 2}));
}

// The height is the number of rows until the rotation returns to its start, capped by the second
// argument. One pass through v turns by 12; 64 / gcd(12, 64) = 16 passes of 2 rows give 32, and a
// cap of 20 cuts that to 20.
TEST(PolMask, PatternHeight) {
  const std::int8_t v[] = {5, 7};
  EXPECT_EQ(PMM_Get_DisPOLMaskPatternHeight(1, 100, 2, v), 32);  // S = 12, gcd 4, h = 16
  EXPECT_EQ(PMM_Get_DisPOLMaskPatternHeight(1, 20, 2, v), 20);
  const std::int8_t whole[] = {32, 32};
  EXPECT_EQ(PMM_Get_DisPOLMaskPatternHeight(1, 100, 2, whole), 2);  // a full turn: h = 1
  // At two bits per dot the turn is 32 steps instead of 64, so 8 passes of 2 rows give 16.
  EXPECT_EQ(PMM_Get_DisPOLMaskPatternHeight(2, 100, 2, v), 16);     // 32 / gcd(12, 32) = 8
}

TEST(PolMask, DitherRowsAreComplementary) {
  std::vector<std::uint8_t> matrix(4 * 3);
  // Thresholds run from 0 to 231 in steps of 21, so the level 100 used below splits the matrix
  // into on and off dots.
  for (std::size_t i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<std::uint8_t>(i * 21);
  for (int bits : {1, 2})
    for (int phase = 0; phase < 6; ++phase) {
      const int dots = 40;
      std::vector<std::uint8_t> out(static_cast<std::size_t>(dots * bits / 8)), inv(out.size());
      d_mask(bits, phase, dots, 6, 100, 4, 3, 1, matrix.data(), out.data(), inv.data());
      for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i] & inv[i], 0);
        EXPECT_EQ(out[i] | inv[i], 0xFF);
      }
    }
  // The first row of phase 0 at one bit: thresholds 0, 21, 42, 63 < 100 are on,
  // then the next matrix row (84, 105, 126, 147): only 84.
  std::uint8_t out = 0, inv = 0;
  d_mask(1, 0, 8, 6, 100, 4, 3, 1, matrix.data(), &out, &inv);
  // The first dot is the top bit: four dots on from the first matrix row, then 84 on and 105, 126,
  // 147 off, which reads 11111000.
  EXPECT_EQ(out, 0xF8);
}

// Checks all 256 inputs against a plain loop that copies source bit i to bits 2i and 2i + 1 of a
// 16-bit word. For example 0x81 becomes 0xC003, so hi is 0xC0 and lo is 0x03.
TEST(PolMask, BitFlagsDoubled) {
  for (int x = 0; x < 256; ++x) {
    std::uint8_t hi = 0, lo = 0;
    PMM_Expand_BitFlagTwice(static_cast<std::uint8_t>(x), &hi, &lo);
    std::uint16_t want = 0;
    for (int i = 0; i < 8; ++i)
      if (x & (1 << i)) want = static_cast<std::uint16_t>(want | (3u << (2 * i)));
    EXPECT_EQ((hi << 8) | lo, want) << x;
  }
}

// The order of the entries matters. With the one-value entry ahead, its byte 0x21 fills each work
// word and the two-value entry behind it does no harm; with the two-value entry first, the
// allocation is refused.
TEST(PolMask, WorkPattern) {
  ICM_MASK_ENTRY plain, one, two;
  one.mask_flags = 0x10;
  one.p_mask_value = {0x21};
  two.mask_flags = 0x20;
  two.p_mask_value = {1, 2};
  const ICM_MASK_ENTRY entries[] = {plain, one, two};
  PMM_WORK w;
  ASSERT_EQ(PMM_Alloc_POLMaskWork(&w, 3, entries, 4), 0);
  EXPECT_EQ(w.work_pattern, (std::vector<std::uint32_t>(4, 0x21212121u)));
  EXPECT_EQ(w.work_inverse[0], ~0x21212121u);
  PMM_ShiftPOLMaskPattern(&w, 4, 4, 2, 3);  // words 0: 2 steps, 1..3: 1 step
  // A step is 4 bits, so word 0 turns by 8 and looks unchanged because its bytes are equal. Word 1
  // turns by 4 and becomes 0x12121212, so it is the word that proves a rotation took place.
  EXPECT_EQ(w.work_pattern[0], std::rotr(0x21212121u, 8));
  EXPECT_EQ(w.work_pattern[1], std::rotr(0x21212121u, 4));
  EXPECT_EQ(w.work_inverse[1], ~std::rotr(0x21212121u, 4));

  const ICM_MASK_ENTRY many[] = {two, one};
  PMM_WORK w2;
  EXPECT_EQ(PMM_Alloc_POLMaskWork(&w2, 2, many, 4), PMM_ERR_WORK_VALUES);
}

// The second pattern's byte for output byte j, written out from the rule:
// bytewise while the first pattern (of a length that is a multiple of 4) has
// not reached a word boundary; from there on the second position is a word
// index, rounded down to a multiple of 4 where that boundary is reached.
std::uint32_t SecondPatternByte(std::uint32_t start1, std::uint32_t len1, std::uint32_t start2, std::uint32_t len2,
                                std::uint32_t j) {
  // Counts the 0 to 3 bytes before the first pattern reaches a word boundary. Start 5 of 24 needs
  // 3 bytes to reach 8.
  std::uint32_t lead = 0;
  while ((start1 % len1 + lead) % 4 != 0) ++lead;
  if (j < lead) return (start2 + j) % len2;
  // Rounding down can read bytes twice. With start1 = 1, start2 = 4 and len2 = 20, lead is 3:
  // bytes 0 to 2 read positions 4, 5, 6, then position 7 drops to 4 and byte 3 reads position 4
  // again.
  std::uint32_t word = (start2 + lead) % len2;
  word -= word % 4;
  return (word + (j - lead)) % len2;
}

TEST(PolMask, MaskingEqualsBytewiseReference) {
  // The fixed seed gives the same bytes on each run, so a failing combination can be repeated.
  std::mt19937 rng(7);
  std::vector<std::uint8_t> in(200), p1(24), p2(20);
  for (auto* v : {&in, &p1, &p2})
    for (auto& b : *v) b = static_cast<std::uint8_t>(rng());
  // Input and output are shifted together through the four word alignments, while starts up to 29
  // run past the 24-byte pattern and exercise the wrap. The longest case ends at byte 153 of the
  // 200 input bytes.
  for (std::uint32_t off = 0; off < 4; ++off)
    for (std::uint32_t start = 0; start < 30; ++start)
      for (std::int32_t length : {0, 1, 3, 4, 5, 17, 64, 150}) {
        PMM_MASK_INFO m;
        m.pattern = p1.data();
        m.len = static_cast<std::uint32_t>(p1.size());
        m.start = start;
        m.pattern2 = p2.data();
        m.len2 = static_cast<std::uint32_t>(p2.size());
        // Start2 moves by 3 while start moves by 1, so the two patterns meet in differing
        // alignments, and it also runs beyond the 20 bytes of the second pattern.
        m.start2 = start * 3 + 1;
        // The 8 spare bytes leave room for an offset of up to 3 plus the 0xEE guard byte that is
        // checked behind the data.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(length) + 8, 0xEE), out2(out);
        PMM_Masking_RasterData_pol(in.data() + off, length, &m, out.data() + off);
        PMM_Masking_RasterData_polpol(in.data() + off, length, &m, out2.data() + off);
        for (std::int32_t j = 0; j < length; ++j) {
          const std::uint8_t a =
              in[off + static_cast<std::size_t>(j)] & p1[(start + static_cast<std::uint32_t>(j)) % 24];
          const std::uint8_t b = a & p2[SecondPatternByte(start, 24, m.start2, 20, static_cast<std::uint32_t>(j))];
          ASSERT_EQ(out[off + static_cast<std::size_t>(j)], a) << off << " " << start << " " << length << " " << j;
          ASSERT_EQ(out2[off + static_cast<std::size_t>(j)], b) << off << " " << start << " " << length << " " << j;
        }
        EXPECT_EQ(out[off + static_cast<std::size_t>(length)], 0xEE);  // nothing written past the length
      }
}

}  // namespace

namespace {

// Each bit must be set in exactly one of pattern and inverse. The check for an empty pattern comes
// first because the loop would otherwise pass without testing a byte. A failing ASSERT leaves just
// this helper, so the calling test carries on.
void ExpectComplementary(const PMM_DIS_POL_MASK& r, const char* what) {
  ASSERT_EQ(r.pattern.size(), r.inverse.size()) << what;
  ASSERT_FALSE(r.pattern.empty()) << what;
  for (std::size_t i = 0; i < r.pattern.size(); ++i) {
    ASSERT_EQ(r.pattern[i] & r.inverse[i], 0) << what << " byte " << i;
    ASSERT_EQ(r.pattern[i] | r.inverse[i], 0xFF) << what << " byte " << i;
  }
}

// Builds a one-bit model with a single mask entry whose flags select how the pattern is made. The
// caller adds the tables and entry fields that this kind needs.
ICM_RESOURCE WithEntry(std::uint32_t flags) {
  ICM_RESOURCE icm;
  icm.bit_len = 1;
  ICM_MASK_ENTRY e;
  e.mask_flags = flags;
  icm.p_mask_entry = {e};
  return icm;
}

TEST(PolMaskPatterns, RotatedWordsFromTable1) {
  ICM_RESOURCE icm = WithEntry(0x1);
  // Values count from 1: value 1 names word pair 0, the sole pair in table1.
  icm.p_mask_entry[0].p_mask_value = {1, 1};
  icm.table1 = {0x01234567u, 0x89ABCDEFu};
  icm.table8 = {0};
  icm.table4 = {8};  // every step rotates by one byte
  PMM_DIS_POL_MASK r;
  ASSERT_EQ(PMM_MakeEntryPattern(&icm, 0, 2, &r), 0);
  EXPECT_EQ(r.row_len, 64u);
  EXPECT_EQ(r.row_num, 2);
  ASSERT_EQ(r.pattern.size(), 128u);
  // The two words act as one 64-bit value, 0123456789ABCDEF, turned right by one byte before it is
  // first written. The next 8 bytes still belong to row 0, as a row has 64 bytes, and are turned
  // by one byte more.
  EXPECT_EQ(std::vector<int>(r.pattern.begin(), r.pattern.begin() + 8),
            (std::vector<int>{0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD}));
  EXPECT_EQ(std::vector<int>(r.pattern.begin() + 8, r.pattern.begin() + 16),
            (std::vector<int>{0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}));
  ExpectComplementary(r, "rotated words");

  icm.p_mask_entry[0].p_mask_value = {1, 5};  // names word pair 4 of a table of one pair
  PMM_DIS_POL_MASK bad;
  EXPECT_EQ(PMM_MakeEntryPattern(&icm, 0, 2, &bad), PMM_ERR_BAD_ENTRY);
}

TEST(PolMaskPatterns, RotatedWordsWithHeightAndDither) {
  ICM_RESOURCE h = WithEntry(0x4);
  h.table2 = {0x0F0F0F0Fu, 0x33333333u};
  // The steps 5 and 7 sum to 12, so the pattern repeats after 32 rows and the 100 rows asked for
  // shrink to that.
  h.table4 = {5, 7};
  PMM_DIS_POL_MASK r;
  ASSERT_EQ(PMM_MakeEntryPattern(&h, 0, 100, &r), 0);
  EXPECT_EQ(r.row_num, 32);
  ExpectComplementary(r, "height");

  for (int bits : {1, 2}) {
    ICM_RESOURCE d = WithEntry(0x40);
    d.bit_len = static_cast<std::uint16_t>(bits);
    d.p_mask_entry[0].shift_a = 8;
    d.p_mask_entry[0].shift_c = 1;
    d.p_mask_entry[0].p_mask_value = {60, 120, 200};
    ICM_TABLE6_ENTRY t6;
    // The matrix is 4 by 2, matching its 8 threshold bytes.
    t6.a = 4;
    t6.b = 2;
    t6.bytes = {0, 40, 80, 120, 160, 200, 240, 255};
    d.table6 = {t6};
    PMM_DIS_POL_MASK dr;
    ASSERT_EQ(PMM_MakeEntryPattern(&d, 0, 3, &dr), 0);
    // Three rows of shift_a = 8 bytes; the size is the same at one and at two bits per dot.
    EXPECT_EQ(dr.pattern.size(), 24u);
    ExpectComplementary(dr, "dither");
    d.p_mask_entry[0].shift_a = 6;  // rows of 6 bytes cannot be masked by words
    PMM_DIS_POL_MASK odd;
    EXPECT_EQ(PMM_MakeEntryPattern(&d, 0, 3, &odd), PMM_ERR_BAD_ENTRY);
    // The valid row length is put back so that the matrix index is the one remaining reason for
    // the refusal.
    d.p_mask_entry[0].shift_a = 8;
    d.p_mask_entry[0].shift_b = 3;  // no such matrix
    EXPECT_EQ(PMM_MakeEntryPattern(&d, 0, 3, &odd), PMM_ERR_BAD_ENTRY);
  }
}

TEST(PolMaskPatterns, StoredRows) {
  ICM_RESOURCE s = WithEntry(0x200);
  s.bit_len = 2;
  s.p_mask_entry[0].disperse_a = 8;
  s.p_mask_entry[0].disperse_b = 0;
  ICM_TABLE7_ENTRY t7;
  // The len field counts pattern rows and inverse rows together, each n bytes long, so 4 rows
  // serve 2 passes.
  t7.n = 2;
  t7.len = 4;
  t7.data = {0x81, 0x0F, 0x18, 0xF0, 0x7E, 0xF0, 0xE7, 0x0F};  // rows 2, 3 complement rows 0, 1
  t7.words = {11, 12};
  s.table7 = {t7};
  PMM_DIS_POL_MASK r;
  ASSERT_EQ(PMM_MakeEntryPattern(&s, 0, 2, &r), 0);
  // At two bits per dot the stored bits are doubled: 0x81 gives C0 03 and 0x0F gives 00 FF. These
  // 4 bytes are then repeated to fill the 8-byte row set by disperse_a.
  EXPECT_EQ(std::vector<int>(r.pattern.begin(), r.pattern.begin() + 8),
            (std::vector<int>{0xC0, 0x03, 0x00, 0xFF, 0xC0, 0x03, 0x00, 0xFF}));
  EXPECT_EQ(r.values, (std::vector<std::uint32_t>{11, 12}));
  ExpectComplementary(r, "stored");

  // Six stored rows give 3 for the pattern and 3 for the inverse, too few for 4 passes. The data
  // grows to 6 * 2 = 12 bytes to match, leaving the pass count as the error.
  s.table7[0].len = 6;
  s.table7[0].data.resize(12, 0);
  PMM_DIS_POL_MASK tooMany;
  EXPECT_EQ(PMM_MakeEntryPattern(&s, 0, 4, &tooMany), PMM_ERR_STORED_ROWS);
}

}  // namespace

namespace {

TEST(PolMaskState, CrpmTableAndRecords) {
  ICM_RESOURCE icm;
  icm.p_mask_entry.resize(2);
  icm.pol_num = 3;
  icm.column_num = 2;
  icm.p_line_ink = {1, 2};
  icm.p_pol_table = {0, 1, 1, 0, 0, 0};
  PMM_STATE shared;
  const std::uint8_t inks[] = {2, 9};
  ASSERT_EQ(PMM_Alloc_POLMaskPattern(&shared, &icm, nullptr, 2, inks), 0);
  EXPECT_EQ(shared.crpm_columns, 1);
  // Without per_colour the table is read as one column, so the three rows take its first three
  // entries 0, 1, 1, whatever the inks are.
  EXPECT_EQ(shared.crpm, (std::vector<std::uint16_t>{0, 1, 1}));
  ASSERT_EQ(shared.records.size(), 2u);
  EXPECT_EQ(shared.records[0].entry_index, 0);
  EXPECT_EQ(shared.records[1].entry_index, 1);

  PMM_STATE colour;
  colour.per_colour = true;
  ASSERT_EQ(PMM_Alloc_POLMaskPattern(&colour, &icm, nullptr, 2, inks), 0);
  // Ink 2 is column 1: entries 1, 0, 0 of rows 0..2; ink 9 is no column.
  EXPECT_EQ(colour.crpm, (std::vector<std::uint16_t>{1, 0xFFFF, 0, 0xFFFF, 0, 0xFFFF}));

  icm.p_pol_table = {5, 0, 0};  // names a third entry of two
  PMM_STATE bad;
  EXPECT_EQ(PMM_Alloc_POLMaskPattern(&bad, &icm, nullptr, 1, inks), PMM_ERR_BAD_ENTRY);

  // With no POL rows the call succeeds and builds nothing, so callers must expect empty tables
  // after a zero return.
  icm.pol_num = 0;
  PMM_STATE none;
  ASSERT_EQ(PMM_Alloc_POLMaskPattern(&none, &icm, nullptr, 1, inks), 0);
  EXPECT_TRUE(none.crpm.empty());
  EXPECT_TRUE(none.records.empty());
}

// One layered array of three layers (halftone indices 10, 11, 12) whose POL
// record 0 carries the layer values {0, 5, 9} over 4 rows.
struct LayerState {
  LHT lht;
  PMM_STATE st;
  // The layer fields are filled before the nozzle arrays are created from them. The lht member
  // ends up pointing at st in the same object, so a copy of LayerState would still refer to the
  // original's state.
  LayerState(std::vector<std::uint32_t> values, std::int32_t rows) {
    lht.lht_on = true;
    lht.va_num = 1;
    lht.stack_num = 3;
    lht.layer_start = {0, 100, 200};
    lht.layer_ht_index = {10, 11, 12};
    LHT_CreateLayerArrayOfVirtualNozzleArray(8, &lht);
    st.crpm_rows = 1;
    st.crpm_columns = 1;
    st.crpm = {0};
    st.records.resize(1);
    st.records[0].values.assign(values.begin(), values.end());
    st.records[0].row_num = rows;
    lht.pol_state = &st;
  }
};

TEST(PolMaskState, LayerByPass) {
  LayerState s({0, 5, 9}, 4);
  const int arrays[] = {0};
  // Mode 1 compares with the layer values: 6 lies between 5 and 9 and gives layer 1, 4 gives layer
  // 0, and -1, below them all, gives the last layer. Mode 2 goes by row instead: 6 modulo 4 rows
  // is 2, hence layer 2.
  struct Case {
    int value, mode, layer;
  } cases[] = {{6, 1, 1}, {4, 1, 0}, {6, 2, 2}, {1, 2, 1}, {9, 1, 2}, {-1, 1, 2}};
  for (const Case& c : cases) {
    LHT_UpdateLayerArrayOfVirtualNozzleArray(&s.lht, 1, arrays, 3, 0, c.value, c.mode);
    EXPECT_EQ(s.lht.layer_of_nozzle[0][3], c.layer) << c.value << "/" << c.mode;
    EXPECT_EQ(s.lht.ht_index_of_nozzle[0][3], 10 + c.layer) << c.value << "/" << c.mode;
  }
  EXPECT_EQ(s.lht.last_pol, 0);
  PMM_INTERNAL_VALUE v;
  EXPECT_EQ(PMM_GetInternalValue(&s.st, 1, &v), PMM_ERR_KIND);
}

}  // namespace

namespace {

TEST(PolMaskState, PageRebuildReusesEqualRecords) {
  ICM_RESOURCE icm;
  ICM_MASK_ENTRY e;
  e.mask_flags = 0x200;
  e.mask_value_num = 2;
  e.disperse_a = 4;
  icm.p_mask_entry = {e};
  ICM_TABLE7_ENTRY t7;
  t7.n = 1;
  t7.len = 4;
  t7.data = {0x0F, 0x33, 0xF0, 0xCC};
  icm.table7 = {t7};
  icm.bit_len = 1;
  icm.pol_num = 1;
  icm.column_num = 1;
  icm.p_line_ink = {1};
  icm.p_pol_table = {0};
  PMM_STATE st;
  st.per_colour = true;
  const std::uint8_t inks[] = {1};
  ASSERT_EQ(PMM_Alloc_POLMaskPattern(&st, &icm, nullptr, 1, inks), 0);
  ASSERT_EQ(st.records.size(), 1u);
  // The address is kept because equal contents alone would not show whether the rows were reused
  // or built again. It is compared and not read through, since a rebuild may free that buffer.
  const std::uint8_t* rows = st.records[0].pattern.data();
  const ZrfList<std::uint8_t> before = st.records[0].pattern;
  ASSERT_EQ(PMM_ReAlloc_POLMaskPattern(&st, &icm, nullptr, 1, inks), 0);
  EXPECT_EQ(st.records[0].pattern.data(), rows);  // the same rows, not built again
  EXPECT_EQ(st.records[0].pattern, before);

  // A different pass count builds new rows.
  icm.p_mask_entry[0].mask_value_num = 1;
  // Going from 2 passes to 1 makes the old record unequal to the entry, so reuse would leave one
  // row too many.
  ASSERT_EQ(PMM_ReAlloc_POLMaskPattern(&st, &icm, nullptr, 1, inks), 0);
  EXPECT_EQ(st.records[0].row_num, 1);
}

}  // namespace

namespace {

// A mask entry without its own pass count, held by the first feed-transition
// POL: its record takes that POL's pass count and its stored-pattern rows
// (row k of the table entry, inverse row len/2 + k, repeated to the row
// length).
TEST(PolMaskState, FirstFeedTransitionEntryTakesThePolPassCount) {
  MLE_RESOURCE logic;
  logic.p_logic.resize(1);
  MLE_PASS_SEQ seq;
  seq.has_pol_index = 1;
  seq.p_pol_index = {0};
  logic.p_logic[0].p_seq = {seq};
  MLE_INSTANCE mle;
  // The instance holds a plain pointer to logic, which therefore has to stay alive while mle is in
  // use.
  mle.rsc = &logic;
  mle.logic.logic_flags = 0x10;  // feed-transition passes counted
  const ZRF_COMMON zrf = MakeZrfCommon();
  ASSERT_TRUE(mle.ftrans_table.Allocate(&zrf, 1));
  mle.ftrans_table[0].pol_index = 0;
  mle.ftrans_table[0].end = 2;  // two passes
  mle.count[MLE_FTRANS] = 1;

  ICM_RESOURCE icm;
  ICM_MASK_ENTRY e;
  e.mask_flags = 0x200;
  // Zero means the entry has no count of its own, so the 2 passes can come just from the
  // feed-transition table set up above.
  e.mask_value_num = 0;
  e.disperse_a = 4;
  e.disperse_b = 0;
  icm.p_mask_entry = {e};
  ICM_TABLE7_ENTRY t7;
  t7.n = 1;
  t7.len = 6;
  // The inverse rows are deliberately not complements: 0x11 pairs with 0x44, not 0xEE, which shows
  // that they are read from the table. Two passes use rows 0 and 1 with rows 3 and 4, leaving 0x33
  // and 0x66 unread.
  t7.data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  icm.table7 = {t7};
  icm.bit_len = 1;
  icm.pol_num = 1;
  icm.column_num = 1;
  icm.p_line_ink = {1};
  icm.p_pol_table = {0};
  PMM_STATE st;
  const std::uint8_t inks[] = {1};
  ASSERT_EQ(PMM_Alloc_POLMaskPattern(&st, &icm, &mle, 1, inks), 0);
  ASSERT_EQ(st.records.size(), 1u);
  const PMM_DIS_POL_MASK& r = st.records[0];
  EXPECT_EQ(r.entry_index, 0);
  EXPECT_EQ(r.row_num, 2);
  EXPECT_EQ(r.pattern, (std::vector<std::uint8_t>{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}));
  EXPECT_EQ(r.inverse, (std::vector<std::uint8_t>{0x44, 0x44, 0x44, 0x44, 0x55, 0x55, 0x55, 0x55}));
}

// Two mask entries, the first read at pass positions; three line inks, two
// unit-table rows of start bytes.
ICM_RESOURCE PassPositionModel() {
  ICM_RESOURCE icm;
  icm.p_mask_entry.resize(2);
  icm.p_mask_entry[0].mask_flags = 0x8000;
  icm.pol_num = 2;
  icm.p_pol_table = {0, 1};
  icm.column_num = 3;
  icm.p_line_ink = {5, 6, 7};
  // Two rows of three bytes, one byte per line ink: ink 6 is column 1 and starts at 11 in row 0
  // and at 21 in row 1.
  icm.p_unit_table = {10, 11, 12, 20, 21, 22};
  return icm;
}

}  // namespace

TEST(PolMaskState, ColumnByteTableFromTheUnitTable) {
  struct Case {
    const char* what;
    std::uint32_t flags;
    std::vector<std::uint8_t> unit;
    int rows;
    std::vector<std::uint8_t> inks;
    std::vector<std::uint8_t> table;  // rows x inks
  };
  // In the first case inks 7, 5, 9 map to columns 2, 0 and none, so row 0 gives 12, 10, 0. A row
  // number past the unit table stays on its last row, which is also why a single unit row serves
  // them all.
  const Case cases[] = {
      // Ink 9 is no column: 0. Row 2 reads the last unit row.
      {"rows past the unit table", 0x8000, {10, 11, 12, 20, 21, 22}, 3, {7, 5, 9}, {12, 10, 0, 22, 20, 0, 22, 20, 0}},
      {"flag 0x2000 alike", 0x2000, {10, 11, 12, 20, 21, 22}, 1, {6}, {11}},
      {"one unit row for every row", 0x8000, {10, 11, 12}, 2, {6, 7}, {11, 12, 11, 12}},
      // Shorter than one row of column_num bytes: nothing is read.
      {"unit table shorter than a row", 0x8000, {10, 11}, 2, {5}, {0, 0}},
      {"no entry reads at pass positions", 0x1000, {10, 11, 12}, 2, {5}, {}},
  };
  for (const Case& c : cases) {
    ICM_RESOURCE icm = PassPositionModel();
    icm.p_mask_entry[0].mask_flags = c.flags;
    icm.p_unit_table.assign(c.unit.begin(), c.unit.end());
    PMM_STATE st;
    // The table dimensions must be set before the allocation, which sizes the column byte table
    // from them.
    st.cbt_rows = c.rows;
    st.cbt_columns = static_cast<int>(c.inks.size());
    ASSERT_EQ(PMM_Alloc_POLMaskPattern(&st, &icm, nullptr, st.cbt_columns, c.inks.data()), 0) << c.what;
    EXPECT_EQ(st.column_byte_table, c.table) << c.what;
  }
}

TEST(PolMaskState, ColumnByteTablePerPageAndReadingPositions) {
  ICM_RESOURCE icm = PassPositionModel();
  PMM_STATE st;
  st.cbt_rows = 2;
  st.cbt_columns = 2;
  const std::uint8_t first[] = {5, 7};
  ASSERT_EQ(PMM_Alloc_POLMaskPattern(&st, &icm, nullptr, 2, first), 0);
  EXPECT_EQ(st.column_byte_table, (std::vector<std::uint8_t>{10, 12, 20, 22}));
  // An entry reading at pass positions creates the 32-value period table.
  ASSERT_EQ(icm.table9.size(), 32u);
  ASSERT_EQ(icm.table9[0], 26);
  struct Case {
    int row, column, pass;
    std::uint32_t expected;
  };
  // The expected position is the start byte plus the pass, brought into 0 to 31, looked up in
  // table9 and multiplied by 4. For start 22 and pass 13, 35 wraps to 3, table9[3] is 3 and the
  // result is 12.
  const auto t9 = [&](int i) { return static_cast<std::uint32_t>(icm.table9[static_cast<std::size_t>(i)]) * 4u; };
  const Case cases[] = {
      {0, 0, 0, t9(10)},         // the row's own position: start byte 10
      {0, 1, 3, t9(15)},         // 12 + 3
      {1, 0, 2, t9(22 % 32)},    // 20 + 2
      {1, 1, 13, t9(35 % 32)},   // 22 + 13 wraps
      {0, 0, -11, t9(31)},       // 10 - 11 is raised by a period
      {0, 0, -75, t9(31)},       // by several
      {2, 0, 0, 0},              // outside the table
      {0, 2, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PMM_GetReadingPosition(&st, &icm, c.row, c.column, c.pass), c.expected)
        << c.row << "," << c.column << " pass " << c.pass;

  // The next page prints other inks on more heads: the old bytes do not stay.
  st.cbt_rows = 3;
  // Both dimensions change along with the ink, so the table has to be resized as well as refilled.
  // Ink 6 gives 11 and 21, and the third row repeats 21.
  st.cbt_columns = 1;
  const std::uint8_t second[] = {6};
  ASSERT_EQ(PMM_ReAlloc_POLMaskPattern(&st, &icm, nullptr, 1, second), 0);
  EXPECT_EQ(st.column_byte_table, (std::vector<std::uint8_t>{11, 21, 21}));
  // Cell 0, 0 is still valid here, so the zero comes from the empty period table, which must not
  // be indexed.
  icm.table9.clear();
  EXPECT_EQ(PMM_GetReadingPosition(&st, &icm, 0, 0, 1), 0u);
}
