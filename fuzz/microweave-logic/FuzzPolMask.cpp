// Mask entries and model tables of any shape through the POL-mask build and
// the masking kernels: a code or patterns, never a read outside a table.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "microweave/pol/PolMask.h"

// Fills an ICM_RESOURCE field by field from the fuzz input, builds patterns from it, asks for
// reading positions in and around the table, then masks one line with each usable record. Many
// counts and list lengths are drawn apart, so they may contradict each other. Nothing is checked
// after the build: the later steps run on whatever the state then holds. The order of the draws is
// the input format, so adding or moving one gives saved inputs another meaning.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider p(data, size);
  ICM_RESOURCE icm;
  icm.bit_len = p.ConsumeIntegralInRange<std::uint16_t>(1, 2);
  const int entries = p.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < entries; ++i) {
    ICM_MASK_ENTRY e;
    // Bits 0 to 6, 9, 13 and 15 pass the mask; the other flags stay clear in each entry.
    e.mask_flags = p.ConsumeIntegral<std::uint32_t>() & 0xA27Fu;
    // The stated count and the list length are separate draws: a count of 6 may come with an empty
    // list.
    e.mask_value_num = p.ConsumeIntegralInRange<std::uint16_t>(0, 6);
    const int values = p.ConsumeIntegralInRange(0, 6);
    for (int v = 0; v < values; ++v) e.p_mask_value.push_back(p.ConsumeIntegralInRange<std::uint16_t>(0, 8));
    e.has_size = p.ConsumeBool();
    for (auto& s : e.size) s = p.ConsumeIntegralInRange<std::uint16_t>(0, 8);
    e.shift_a = p.ConsumeIntegralInRange<std::uint16_t>(0, 40);
    e.shift_b = p.ConsumeIntegralInRange<std::uint8_t>(0, 3);
    e.shift_c = p.ConsumeIntegral<std::uint8_t>();
    e.disperse_a = p.ConsumeIntegralInRange<std::uint16_t>(0, 40);
    e.disperse_b = p.ConsumeIntegralInRange<std::uint16_t>(0, 3);
    icm.p_mask_entry.push_back(std::move(e));
  }
  const int words = p.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < words; ++i) {
    // Each turn adds one word to each of the three tables, which keeps their lengths equal.
    icm.table1.push_back(p.ConsumeIntegral<std::uint32_t>());
    icm.table2.push_back(p.ConsumeIntegral<std::uint32_t>());
    icm.table3.push_back(p.ConsumeIntegral<std::uint32_t>());
  }
  const int offs = p.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < offs; ++i) {
    icm.table4.push_back(p.ConsumeIntegral<std::int8_t>());
    icm.table5.push_back(p.ConsumeIntegral<std::int8_t>());
    icm.table8.push_back(p.ConsumeIntegral<std::int8_t>());
  }
  const int t6 = p.ConsumeIntegralInRange(0, 2);
  for (int i = 0; i < t6; ++i) {
    ICM_TABLE6_ENTRY e;
    e.a = p.ConsumeIntegralInRange<std::int8_t>(-2, 6);
    e.b = p.ConsumeIntegralInRange<std::int8_t>(-2, 6);
    const std::vector<std::uint8_t> bytes = p.ConsumeBytes<std::uint8_t>(p.ConsumeIntegralInRange(0, 40));
    e.bytes.assign(bytes.begin(), bytes.end());
    icm.table6.push_back(std::move(e));
  }
  const int t7 = p.ConsumeIntegralInRange(0, 2);
  for (int i = 0; i < t7; ++i) {
    ICM_TABLE7_ENTRY e;
    // n and len may be zero or -1, and neither is tied to the number of bytes drawn below.
    e.n = p.ConsumeIntegralInRange<std::int8_t>(-1, 4);
    e.len = p.ConsumeIntegralInRange<std::int16_t>(-1, 8);
    const std::vector<std::uint8_t> data = p.ConsumeBytes<std::uint8_t>(p.ConsumeIntegralInRange(0, 40));
    e.data.assign(data.begin(), data.end());
    icm.table7.push_back(std::move(e));
  }
  icm.pol_num = p.ConsumeIntegralInRange<std::uint16_t>(0, 4);
  icm.column_num = p.ConsumeIntegralInRange<std::uint16_t>(0, 3);
  icm.p_line_ink = {1, 2};
  const std::vector<std::uint8_t> units = p.ConsumeBytes<std::uint8_t>(p.ConsumeIntegralInRange(0, 9));
  icm.p_unit_table.assign(units.begin(), units.end());
  const int pols = p.ConsumeIntegralInRange(0, 10);
  for (int i = 0; i < pols; ++i) icm.p_pol_table.push_back(p.ConsumeIntegralInRange<std::uint16_t>(0, 6));

  PMM_STATE st;
  st.per_colour = p.ConsumeBool();
  st.cbt_rows = p.ConsumeIntegralInRange(0, 3);
  st.cbt_columns = p.ConsumeIntegralInRange(0, 4);  // more columns than page inks
  const std::uint8_t inks[] = {1, 2, 3};
  PMM_Alloc_POLMaskPattern(&st, &icm, nullptr, 3, inks);
  const std::int32_t pass = p.ConsumeIntegral<std::int32_t>();
  // With at most 3 rows and 4 columns, these bounds step below zero and past the last index on
  // both axes.
  for (int r = -1; r <= 3; ++r)
    for (int c = -1; c <= 4; ++c) PMM_GetReadingPosition(&st, &icm, r, c, pass);
  // Takes all that is left, so no useful draw can follow. line must be declared before out, which
  // is sized from it; both may be empty.
  std::vector<std::uint8_t> line = p.ConsumeRemainingBytes<std::uint8_t>(), out(line.size());
  for (const PMM_DIS_POL_MASK& r : st.records) {
    if (r.pattern.empty() || r.row_len == 0) continue;
    PMM_MASK_INFO m;
    m.pattern = r.pattern.data();
    m.len = r.row_len;
    // The start is the line's length, not a place within the row: a line of 100 bytes starts at
    // 100 even when the row length is 8.
    m.start = static_cast<std::uint32_t>(line.size());
    m.pattern2 = r.inverse.data();
    m.len2 = r.row_len;
    m.start2 = 1;
    PMM_Masking_RasterData_polpol(line.data(), static_cast<std::int32_t>(line.size()), &m, out.data());
  }
  return 0;
}
