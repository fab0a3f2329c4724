// The model-resource parser. One cursor walks the body; every read is bounded
// by the block size that the resource getter hands over.
#include <algorithm>
#include <bit>
#include <new>

#include "microweave/resource/RscCodes.h"
#include "microweave/resource/RscModel.h"

namespace {

// Turns one model resource into the four records and five helper objects of an RSC_INSTANCE.
// RSC_Constructor makes those objects, fetches the block, checks its first bytes and hands it to
// RSC_GetResourceData, which runs a Parser over it. The parser walks the model, unit, logic and
// command sections in that order with one cursor; a section starts where the one before left off
// and uses counts kept in the parser's members. Failures leave the parser as exceptions and become
// return codes in RSC_GetResourceData. The caller receives an instance only when everything
// succeeded, and then borrows its records or takes over its helpers.
constexpr std::size_t kHeaderSize = 16;
// A mode whose two words are both this value has no logic. UnitSection ANDs the words, so a single
// cleared bit in either one makes the pair a real key.
constexpr std::uint32_t kNoLogic = 0xFFFFFFFFu;

// Key of a logic record. Before version 1.2 only the first word is stored and the second is set to
// 0, both for the wanted pairs and for the keys in MWUnitSection, so whole-pair comparison works
// for either layout.
struct LogicPair {
  std::uint32_t first;
  std::uint32_t second;
  bool operator==(const LogicPair&) const = default;
};

// Unsigned 16-bit count read as i16: a negative value is a damaged resource.
int Count16(RscCursor& c) {
  const int n = c.I16();
  // A stored 0x8000 arrives as -32768. Stopping here lets callers cast the count to an unsigned
  // size without it becoming huge.
  if (n < 0) RscFail(RSC_ERR_TRUNCATED);
  return n;
}

void Require(bool ok, std::int32_t code) {
  if (!ok) RscFail(code);
}

// Reads n signed values in either of two layouts: from 1.9 a packed list with one shared width
// byte, before that plain 16-bit values.
ZrfList<std::int32_t> ReadLengths(RscCursor& c, const RscVersion& v, std::uint32_t n) {
  ZrfList<std::int32_t> out;
  // An empty list takes no bytes, not even the width byte, so nothing may be read for it.
  if (n == 0) return out;
  if (v.AtLeast(1, 9)) {
    // Checked before the resize, so a damaged n fails on the block size instead of asking for a
    // huge list. The sum is 64-bit because n may be close to the 32-bit limit.
    c.Check(1 + std::uint64_t{n});  // width byte and at least one byte a value
    out.resize(n);
    const std::int32_t r = RSC_GetVariantFormatValue(c, out.data(), n);
    if (r != 0) RscFail(r);
  } else {
    c.Check(std::uint64_t{n} * 2);
    out.resize(n);
    for (auto& x : out) x = c.I16();
  }
  return out;
}

// Records selected by identifier: the first whose identifier is the job's.
// Returns the offset of the selected record from the first record, and the
// sizes of the records after it (for the position of the next section).
struct UnitDirectory {
  std::uint64_t recordsStart = 0;
  std::uint64_t selectedOffset = 0;
  std::uint64_t sizeAfter = 0;
  std::uint64_t totalSize = 0;
};

// The directory is a count, then all identifiers, then all sizes, then the records themselves. On
// return the cursor stands on the first byte of the selected record. An empty directory or an
// unknown identifier fails with the caller's own code, which lets the unit and command sections
// share this function.
UnitDirectory ReadDirectory(RscCursor& c, const RscVersion& v, std::uint32_t unitNo, std::int32_t missingCode) {
  const int n = Count16(c);
  ZrfList<std::uint32_t> ids(static_cast<std::size_t>(n));
  // Identifiers take 4 bytes from 1.2 and 1 byte before.
  c.Check(static_cast<std::uint64_t>(n) * (v.AtLeast(1, 2) ? 4 : 1));
  for (auto& id : ids) id = v.AtLeast(1, 2) ? c.U32() : c.U8();
  const ZrfList<std::uint32_t> sizes = c.U32s(static_cast<std::uint64_t>(n));
  UnitDirectory d;
  d.recordsStart = c.Pos();
  int selected = -1;
  for (int i = 0; i < n && selected < 0; ++i)
    if (ids[static_cast<std::size_t>(i)] == unitNo) selected = i;
  if (selected < 0) RscFail(missingCode);
  // With sizes 100, 40 and 60 and the second record selected, selectedOffset is 100 and sizeAfter
  // is 60. The sums are 64-bit, so 32-bit sizes cannot wrap them.
  for (int i = 0; i < n; ++i) {
    const std::uint64_t s = sizes[static_cast<std::size_t>(i)];
    if (i < selected) d.selectedOffset += s;
    if (i > selected) d.sizeAfter += s;
    d.totalSize += s;
  }
  c.Seek(d.recordsStart + d.selectedOffset);
  return d;
}

// Holds references into the instance, so its four records must exist before a parser is made. Use
// one parser for one run: several lists are filled by appending, and a second run would add to the
// first one's values.
class Parser {
 public:
  Parser(RSC_INSTANCE* rsc, const std::uint8_t* data, std::size_t size, RscVersion v)
      : r_(*rsc), c_(data, size, kHeaderSize), v_(v), icm_(*rsc->icm), mle_(*rsc->mle), esc_(*rsc->esc),
        rbm_(*rsc->rbm) {}

  // The code of the block being made: a refused list answers it.
  std::int32_t AllocCode() const { return at_; }

  // The order is fixed by data as well as by the cursor: ModelSection sets nh_ and nl_,
  // UnitSection needs nh_ and sets cc_, p_, s_ and pairs_, MWUnitSection loads the logics named in
  // pairs_, and CommandSection selects with p_ and s_.
  void Run() {
    ModelSection();
    UnitSection();
    MWUnitSection();
    CommandSection();
  }

 private:
  // Per paper source group: P values, of which value s is kept.
  template <class F>
  auto PerSource(F read) {
    decltype(read()) kept{};
    for (int i = 0; i < p_; ++i) {
      // Every source's value is read, kept or not, because the read is what moves the cursor past
      // it. With p_ = 3 and s_ = 1, three values are consumed and the second is returned.
      auto x = read();
      if (i == s_) kept = x;
    }
    return kept;
  }

  // Ends the parse with a helper's own nonzero code.
  void Sub(std::int32_t code) {
    if (code != 0) RscFail(code);
  }
  // Call this before the allocations it describes. The code stays in force until the next call, so
  // a step that follows another step's allocations has to set its own again.
  void At(std::int32_t code) { at_ = code; }

  // Reads what holds for the whole model: head and nozzle-line counts, per-head lists and the
  // numbered tables. Which tables exist is told by the flag word f.
  void ModelSection() {
    const std::uint16_t lengthUnit = c_.U16();
    Require(lengthUnit != 0, RSC_ERR_BAD_VALUE);
    icm_.length_unit = mle_.length_unit = lengthUnit;
    mle_.auto_bottom_length = c_.U32();
    nh_ = mle_.head_num = c_.U16();
    nl_ = mle_.nozzle_line_num = c_.U16();
    if (v_.AtLeast(1, 9)) {
      mle_.model_pos_a = static_cast<std::int32_t>(c_.U32());
      mle_.model_pos_b = static_cast<std::int32_t>(c_.U32());
    } else {
      mle_.model_pos_a = c_.I16();
      mle_.model_pos_b = c_.I16();
    }
    // Before 1.3 the word is not stored and counts as 0. The three prepare calls below still run,
    // with their options off.
    const std::uint16_t sub = v_.AtLeast(1, 3) ? c_.U16() : 0;
    const bool bit3 = (sub & 0x08) != 0, bit4 = (sub & 0x10) != 0, bit5 = (sub & 0x20) != 0;
    Sub(YDS_PrepareBeforeLoadingResource(nl_, bit3, bit4, r_.yds.get()));
    Sub(NLM_PrepareBeforeLoadingResource(nh_, nl_, bit5, r_.nlm.get()));
    Sub(RLS_PrepareBeforeLoadingModelResource(nl_, bit5, r_.rls.get()));

    const std::uint16_t f = c_.U16();
    c_.Skip(12);
    At(RSC_ERR_ALLOC_HEAD_NOZZLES);
    for (std::uint16_t x : c_.U16s(nh_)) mle_.p_head_nozzle_num.push_back(x);
    At(RSC_ERR_ALLOC_HEAD_OVERLAP);
    // Overlaps lie between neighbouring heads, so there is one fewer than heads. The test also
    // keeps nh_ = 0 from wrapping nh_ - 1u around to a huge count.
    if (nh_ >= 2)
      for (std::uint16_t x : c_.U16s(nh_ - 1u)) mle_.p_head_overlap.push_back(x);
    At(RSC_ERR_ALLOC_COLUMN_FACTOR);
    mle_.p_column_factor = c_.U16s(nl_);
    if (v_.AtLeast(1, 3)) {
      if (bit3) Sub(YDS_LoadResolutionBetweenNozzles(c_, r_.yds.get()));
      if (bit4) Sub(YDS_LoadHeadColumnOfNozzleLine(c_, r_.yds.get()));
      if (bit5) Sub(NLM_LoadHeadKindOfNozzleLine(c_, r_.nlm.get()));
      // Has to follow the NLM load above, which fills the list copied here.
      Sub(RLS_CopyHeadKindOfNozzleLine(r_.nlm->head_kind.data(), r_.rls.get()));
    }

    // Table counts in their stored order (bits 0-4, 8, 9, 5, 6); bit 15 drops
    // the counts of tables 4, 5 and 9.
    int count[10] = {};
    const bool noSmall = (f & 0x8000) != 0;
    struct Slot {
      int table;
      int bit;
    };
    // All counts come first and the tables follow in number order, so the counts must be collected
    // before any table is read. For f = 0x0121 the stored counts belong to tables 1 (bit 0), 6
    // (bit 8) and 8 (bit 5), in that order.
    for (const Slot s : {Slot{1, 0}, Slot{2, 1}, Slot{3, 2}, Slot{4, 3}, Slot{5, 4}, Slot{6, 8}, Slot{7, 9},
                         Slot{8, 5}, Slot{9, 6}}) {
      // Skips the read as well as the table: with bit 15 set no count is taken for these tables,
      // even if their own bits are set.
      if (noSmall && (s.table == 4 || s.table == 5 || s.table == 9)) continue;
      if (f & (1u << s.bit)) count[s.table] = Count16(c_);
    }
    At(RSC_ERR_ALLOC_MODEL_TABLE);
    if (count[1]) icm_.table1 = c_.U32s(static_cast<std::uint64_t>(count[1]));
    if (count[2]) icm_.table2 = c_.U32s(static_cast<std::uint64_t>(count[2]));
    if (count[3]) icm_.table3 = c_.U32s(static_cast<std::uint64_t>(count[3]));
    for (int t : {4, 5}) {
      if (!count[t]) continue;
      ZrfList<std::int8_t>& dst = t == 4 ? icm_.table4 : icm_.table5;
      for (std::uint8_t b : c_.Bytes(static_cast<std::uint64_t>(count[t]))) dst.push_back(static_cast<std::int8_t>(b));
    }
    for (int i = 0; i < count[6]; ++i) {
      ICM_TABLE6_ENTRY e;
      e.a = c_.I8();
      e.b = c_.I8();
      // The factors are signed bytes. A negative one must be refused before the casts below, which
      // would turn it into an enormous length.
      Require(e.a >= 0 && e.b >= 0, RSC_ERR_TRUNCATED);
      e.bytes = c_.Bytes(static_cast<std::uint64_t>(e.a) * static_cast<std::uint64_t>(e.b));
      icm_.table6.push_back(std::move(e));
    }
    for (int i = 0; i < count[7]; ++i) {
      ICM_TABLE7_ENTRY e;
      // From 1.4 an entry starts with a flag byte and three skipped bytes. The flags announce the
      // optional lists that follow the n * len data bytes: two of len bytes each, then words with
      // their own 8-bit count.
      if (v_.AtLeast(1, 4)) {
        e.entry_flags = c_.U8();
        c_.Skip(3);
      }
      e.n = c_.I8();
      e.len = c_.I16();
      Require(e.n >= 0 && e.len >= 0, RSC_ERR_TRUNCATED);
      e.data = c_.Bytes(static_cast<std::uint64_t>(e.n) * static_cast<std::uint64_t>(e.len));
      if (e.entry_flags & 1) e.extra1 = c_.Bytes(static_cast<std::uint64_t>(e.len));
      if (e.entry_flags & 2) e.extra2 = c_.Bytes(static_cast<std::uint64_t>(e.len));
      if (e.entry_flags & 4) e.words = c_.U32s(c_.U8());
      icm_.table7.push_back(std::move(e));
    }
    if (count[8])
      for (std::uint8_t b : c_.Bytes(static_cast<std::uint64_t>(count[8])))
        icm_.table8.push_back(static_cast<std::int8_t>(b));
    if (count[9]) icm_.table9 = c_.Bytes(static_cast<std::uint64_t>(count[9]));

    if (f & 0x0400) Sub(LNC_LoadModelResource(2, &icm_.loss_nozzle, c_, v_.AtLeast(1, 4)));

    icm_.cmd_table_num = c_.I16();
    At(RSC_ERR_ALLOC_CMD_TABLES);
    // The count is signed and a value below 1 means no tables. Both tables have the same length
    // and are stored one after the other.
    if (icm_.cmd_table_num >= 1) {
      icm_.p_cmd_table_a = c_.Bytes(static_cast<std::uint64_t>(icm_.cmd_table_num));
      icm_.p_cmd_table_b = c_.Bytes(static_cast<std::uint64_t>(icm_.cmd_table_num));
    }
    // A borrowed pointer to the instance's own mle record, not a copy. The icm record must not be
    // used after that record is gone.
    icm_.head_geometry = &mle_;
  }

  // Reads one mask entry. The optional parts are stored in the order tested here, which is not the
  // order of their bits.
  void MaskEntry(ICM_MASK_ENTRY& e) {
    e.mask_flags = v_.AtLeast(1, 10) ? c_.U32() : c_.U16();
    e.mask_value_num = c_.U16();
    At(RSC_ERR_ALLOC_MASK_PART);
    // The value list is present only if none of the bits 0x4000, 0x200, 0x8 and 0x4 is set, though
    // its count is stored either way. Flags of 0x0240 therefore give no list, then the shift part,
    // then the disperse part.
    if ((e.mask_flags & 0x420C) == 0 && e.mask_value_num > 0) e.p_mask_value = c_.U16s(e.mask_value_num);
    if (e.mask_flags & 0x40) {
      e.has_shift = true;
      e.shift_a = c_.U16();
      e.shift_b = c_.U8();
      e.shift_c = c_.U8();
    }
    if (e.mask_flags & 0x4000) {
      e.has_size = true;
      for (std::uint16_t& s : e.size) s = c_.U16();
    }
    if (e.mask_flags & 0x200) {
      e.has_disperse = true;
      e.disperse_a = c_.U16();
      e.disperse_b = v_.AtLeast(1, 7) ? c_.U16() : c_.U8();
    }
    if (e.mask_flags & 0x1000) {
      e.has_option = true;
      e.mask_option = c_.U8();
    }
  }

  // Reads the record of the job's unit, reduces per-source values to those of the job's paper
  // source, and collects the logics MWUnitSection has to load. The record must be consumed to its
  // exact end, because the final skip counts from there.
  void UnitSection() {
    At(RSC_ERR_ALLOC_BLOCK);
    c_.Skip(4);
    const UnitDirectory dir = ReadDirectory(c_, v_, r_.id->unit_no, RSC_ERR_NO_UNIT);
    unitRecordsStart_ = dir.recordsStart;

    const std::uint16_t hRes = c_.U16();
    const std::uint16_t vRes = c_.U16();
    const std::uint16_t bitLen = c_.U16();
    Require(hRes != 0 && vRes != 0 && (bitLen == 1 || bitLen == 2), RSC_ERR_BAD_VALUE);
    icm_.h_resolution = hRes;
    rbm_.h_resolution = static_cast<std::int16_t>(hRes);
    icm_.v_resolution = mle_.v_resolution = vRes;
    icm_.bit_len = bitLen;
    rbm_.bit_len = static_cast<std::int16_t>(bitLen);
    esc_.bit_len = static_cast<std::uint8_t>(bitLen);
    icm_.fold_cycle = mle_.fold_cycle = c_.U16();
    icm_.line_split_num = mle_.line_split_num = c_.U16();
    rbm_.line_split_num = static_cast<std::int16_t>(icm_.line_split_num);
    mle_.auto_bottom_flags = c_.U32();
    const std::uint16_t k = icm_.mask_entry_num = c_.U16();
    const std::uint16_t m = icm_.unit_table_num = c_.U16();
    cc_ = icm_.column_num = mle_.column_num = c_.U16();
    const std::uint16_t paperMask = c_.U16();
    const std::uint32_t source = r_.id->paper_source;
    // The range test has to come first: it keeps the shift from being done with a count of 32 or
    // more, which is undefined.
    Require(source <= 4 && (paperMask & (1u << source)) != 0, RSC_ERR_PAPER_SOURCE);
    // p_ is the number of sources the unit stores values for, and s_ is the job's position among
    // them. For paperMask 0x15 (sources 0, 2 and 4) and source 2, p_ is 3 and s_ is 1.
    p_ = std::popcount(static_cast<unsigned>(paperMask & 0x1F));
    s_ = std::popcount(static_cast<unsigned>(paperMask & ((1u << source) - 1u)));
    // Bits 0 to 3 say which modes have logic pairs further down. They also decide whether the
    // optional words after the unit table are present.
    modeMask_ = c_.U16();
    icm_.pol_num = c_.U16();
    for (int i = 0; i < k; ++i) {
      ICM_MASK_ENTRY e;
      MaskEntry(e);
      // MaskEntry leaves its own allocation code set, so the code for growing this list is set
      // again each time round.
      At(RSC_ERR_ALLOC_MASK_ENTRIES);
      icm_.p_mask_entry.push_back(std::move(e));
    }
    At(RSC_ERR_ALLOC_UNIT_TABLE);
    icm_.p_unit_table = c_.Bytes(m);
    if (modeMask_ & 0x8) mle_.auto_bottom_extent = c_.U32();
    if (modeMask_ & 0x6) {
      icm_.unit_pair[0] = c_.U32();
      icm_.unit_pair[1] = c_.U32();
    }

    mle_.head_top_base = PerSource([&] { return c_.U32(); });
    mle_.head_top_method = PerSource([&] { return static_cast<std::int16_t>(c_.I8()); });
    icm_.model_offarea_top = PerSource([&] { return c_.U32(); });
    icm_.model_offarea_bottom = PerSource([&] { return c_.U32(); });
    mle_.min_length = PerSource([&] { return c_.U32(); });
    mle_.pre_buffering_pos = PerSource([&] { return c_.U32(); });
    // The option word. Its bits switch the helper modules and announce most of the optional parts
    // below, so it has to be read before any of them.
    const std::uint32_t u = PerSource([&] { return c_.U32(); });
    r_.unit_option = icm_.unit_option = mle_.unit_option = u;
    mle_.column_factor_on = (u >> 12) & 1u;
    LHT_SetOnOff(r_.lht.get(), (u >> 16) & 1u);
    LHT_SetVirtualNozzleArrayNum(r_.lht.get(), cc_);
    SSS_SetOnOff(r_.sss.get(), (u >> 17) & 1u);
    RLS_SetOnOff(r_.rls.get(), (u >> 18) & 1u);
    // Below 1.8 both modules are on whatever bits 22 and 23 say.
    const bool oldModel = !v_.AtLeast(1, 8);
    YDS_SetOnOff(r_.yds.get(), oldModel || ((u >> 22) & 1u));
    NLM_SetOnOff(r_.nlm.get(), oldModel || ((u >> 23) & 1u));

    At(RSC_ERR_ALLOC_INK_CODES);
    mle_.p_column_ink = c_.Bytes(cc_);
    icm_.p_line_ink = mle_.p_column_ink;
    const bool split = (u >> 9) & 1u;
    if (!split) {
      const auto cc = static_cast<std::uint64_t>(cc_);
      // The first cc_ codes were read as the column inks, so only the rest follow: 2 heads with 6
      // columns make 12 codes, 6 of them still to read. The min keeps the unsigned subtraction at
      // 0 when there are no heads.
      const std::uint64_t more = cc * static_cast<std::uint64_t>(nh_) - std::min(cc, cc * static_cast<std::uint64_t>(nh_));
      for (std::uint8_t b : c_.Bytes(more)) icm_.p_line_ink.push_back(b);
      At(RSC_ERR_ALLOC_BLOCK);
      if (v_.AtLeast(1, 3)) {
        const int total = static_cast<int>(icm_.p_line_ink.size());
        // Taken only after the last append, since a growing list may move its storage.
        const std::uint8_t* codes = icm_.p_line_ink.data();
        Sub(YDS_SetRastelColorCodeInOrderOfNozzleLine(total, codes, r_.yds.get()));
        Sub(NLM_SetRastelColorCodeInOrderOfNozzleLine(total, codes, r_.nlm.get()));
        Sub(RLS_SetRastelColorCodeInOrderOfNozzleLine(total, codes, r_.rls.get()));
      }
    }
    At(RSC_ERR_ALLOC_COLUMN_OFFSETS);
    mle_.p_column_offset = c_.U16s(cc_);
    // The optional parts from here on are stored in the order 11, 13, 10, 9, 8, 6 of their bits.
    // Sorting these blocks would misread the resource.
    if (u & (1u << 11)) {
      mle_.u_bit11_flag = 1;
      At(RSC_ERR_ALLOC_BIT11);
      icm_.unit_bytes8 = c_.Bytes(8);
    }
    if (u & (1u << 13)) {
      At(RSC_ERR_ALLOC_BIT13);
      icm_.has_bit13 = true;
      ICM_BIT13_RECORD& b = icm_.bit13_record;
      b.value = c_.U16();
      // A record without entries is valid; the engine uses it only with one.
      b.num = static_cast<std::int16_t>(Count16(c_));
      b.a = c_.U16s(static_cast<std::uint64_t>(b.num));
      // One value for each entry and line split: 3 entries with a split of 2 give 3 values in a
      // and 6 in b.
      b.b = c_.U16s(static_cast<std::uint64_t>(b.num) * icm_.line_split_num);
    }
    if (u & (1u << 10)) {
      At(RSC_ERR_ALLOC_BIT10);
      icm_.has_bit10 = true;
      ICM_BIT10_RECORD& b = icm_.bit10_record;
      b.v1 = c_.U32();
      b.v2 = c_.U32();
      b.v3 = c_.U32();
      b.v4 = c_.U16();
      b.bytes = c_.Bytes(static_cast<std::uint64_t>(Count16(c_)));
    }
    if (split) {
      At(RSC_ERR_ALLOC_SPLIT);
      icm_.has_split = true;
      ICM_SPLIT_RECORD& sr = icm_.split_record;
      sr.flag = c_.U8();
      sr.d = c_.U16();
      sr.codes = c_.Bytes(static_cast<std::uint64_t>(nh_) * static_cast<std::uint64_t>(cc_) * sr.d);
      // Rescales the head lists read in ModelSection to the split: 180 nozzles with d = 2 become
      // 360. This must happen just once per parse.
      for (auto& x : mle_.p_head_nozzle_num) x *= sr.d;
      for (auto& x : mle_.p_head_overlap) x *= sr.d;
      if (v_.AtLeast(1, 3)) {
        const std::uint8_t* codes = sr.codes.data();
        Sub(YDS_SetRastelColorCodeInOrderOfNozzleLineForSplit(cc_, sr.d, codes, r_.yds.get()));
        Sub(NLM_SetRastelColorCodeInOrderOfNozzleLineForSplit(cc_, sr.d, codes, r_.nlm.get()));
        Sub(RLS_SetRastelColorCodeInOrderOfNozzleLineForSplit(cc_, sr.d, codes, r_.rls.get()));
      }
    }
    if (u & (1u << 8)) {
      At(RSC_ERR_ALLOC_BIT8);
      icm_.has_bit8 = true;
      icm_.bit8_record.value = c_.U16();
      const int n = Count16(c_);
      // Its first value, when there is one, replaces the vertical resolution
      // (a divisor: it may not be 0).
      icm_.bit8_record.values = c_.U16s(static_cast<std::uint64_t>(n));
      // The count is tested first, so values[0] is read only when it exists.
      Require(n == 0 || icm_.bit8_record.values[0] != 0, RSC_ERR_BAD_VALUE);
    }
    if (u & (1u << 6)) {
      At(RSC_ERR_ALLOC_STACK);
      // One object is shared by the mle and icm records, so a change through either is seen by
      // both, and it lives until the last owner lets go.
      auto st = std::allocate_shared<MLE_STACK>(ZrfAllocator<MLE_STACK>());
      st->value = c_.U16();
      st->num = static_cast<std::int16_t>(Count16(c_));
      st->column_ink = c_.Bytes(static_cast<std::uint64_t>(st->num));
      st->input_ink = c_.Bytes(static_cast<std::uint64_t>(st->num));
      st->column_no = c_.U16s(static_cast<std::uint64_t>(st->num));
      mle_.p_stack = icm_.p_stack = st;
    }
    // These loads depend on the switches set from the option word above. A module that is off has
    // no data here, and reading for it would shift everything after.
    if (LHT_GetEnable(r_.lht.get())) {
      Sub(LHT_LoadFromResource(c_, v_, r_.lht.get()));
      icm_.stacked_ht_each_nozzle_line = r_.lht->stacked_ht_each_nozzle_line;
      icm_.nozzle_area_ink_assign = r_.lht->nozzle_area_ink_assign;
      icm_.stack_num = r_.lht->stack_num;
    }
    if (r_.sss->sss_on) Sub(SSS_LoadFromResource(c_, r_.sss.get()));
    if (r_.rls->rls_on) Sub(RLS_LoadNozzleAreaOfEachDischargeTiming(c_, r_.rls.get()));
    if (u & (1u << 19)) Sub(LNC_LoadUnitResource(2, &icm_.loss_nozzle, c_, v_.AtLeast(1, 4)));
    if (u & (1u << 21)) Sub(LNC_LoadUnitResource(8, &icm_.loss_nozzle, c_, v_.AtLeast(1, 4)));
    mle_.nhc_on = 0;
    // The count stays 2 when bit 5 is clear, in which case no byte is stored.
    mle_.nhc_count = 2;
    if (u & (1u << 5)) {
      mle_.nhc_on = 1;
      mle_.nhc_count = c_.U8();
    }
    std::uint64_t polEntries;
    // With bit 7 the table has pol_num entries for each column, or for each stack entry if a stack
    // was read: 4 columns and pol_num 3 give 12. Without it there is one entry per mask entry, and
    // pol_num is overwritten to match.
    if (u & (1u << 7)) {
      const std::uint64_t cols = (u & (1u << 6)) && mle_.p_stack ? static_cast<std::uint64_t>(mle_.p_stack->num) : cc_;
      polEntries = cols * icm_.pol_num;
    } else {
      polEntries = k;
      icm_.pol_num = k;
    }
    At(RSC_ERR_ALLOC_POL_TABLE);
    icm_.p_pol_table = c_.U16s(polEntries);
    mle_.mask_switch_pos = PerSource([&] { return c_.U32(); });
    mle_.zero_margin_method = PerSource([&] { return c_.U32(); });
    if (v_.AtLeast(1, 10)) mle_.mask_switch_mode = PerSource([&] { return c_.U8(); });
    mle_.mask_switch_offset = PerSource([&] { return c_.U32(); });
    At(RSC_ERR_ALLOC_USE_HEAD);
    icm_.p_use_head = c_.Bytes(nh_);
    icm_.use_head_num = nh_;
    At(RSC_ERR_ALLOC_PAIRS);

    // Logic pairs of the selected paper source, one per mode bit.
    for (int i = 0; i < p_; ++i)
      for (int mode = 0; mode < 4; ++mode) {
        // A mode without its bit has no bytes stored, so it is skipped before reading.
        if (!(modeMask_ & (1u << mode))) continue;
        // The braces matter: a braced list is evaluated left to right, so the first word is read
        // first. Function arguments would give no such order.
        LogicPair pr{c_.U32(), v_.AtLeast(1, 2) ? c_.U32() : 0u};
        if (i == s_) modePair_[mode] = pr;
      }
    for (int mode = 0; mode < 4; ++mode) {
      if (!(modeMask_ & (1u << mode))) continue;
      const LogicPair pr = modePair_[mode];
      if ((pr.first & pr.second) == kNoLogic) continue;
      // Modes with equal pairs share one logic. Pairs A, A, B for modes 0, 1 and 2 give indexes 0,
      // 0, 1 and a logic_num of 2. The index is taken before the append, where a new pair's
      // position equals the current size and the iterator is still valid.
      auto it = std::find(pairs_.begin(), pairs_.end(), pr);
      mle_.logic_index[static_cast<std::size_t>(mode)] = static_cast<std::int32_t>(it - pairs_.begin());
      if (it == pairs_.end()) pairs_.push_back(pr);
    }
    mle_.logic_num = static_cast<std::int32_t>(pairs_.size());
    // The next section lies behind the last unit record.
    c_.Skip(dir.sizeAfter);
  }

  // Reads a position table stored column by column: all n lengths, then all n values of the next
  // list. The two flags tell which optional lists are present.
  void PosTable(MLE_POS_TABLE& t, std::uint32_t n, bool useRemainder, bool mwsw) {
    t.length = ReadLengths(c_, v_, n);
    if (useRemainder) t.use_remainder = c_.U16s(n);
    t.offset = c_.U16s(n);
    t.phase = c_.U16s(n);
    if (mwsw) t.mwsw_index = c_.U16s(n);
  }

  // Reads one logic record into g, which must be fresh because its lists are appended to. The
  // cursor has to stand at the record's start.
  void Logic(MLE_LOGIC& g) {
    g.nozzle_pitch = c_.U16();
    Require(g.nozzle_pitch != 0, RSC_ERR_BAD_VALUE);
    g.start_offset = v_.AtLeast(1, 6) ? c_.I32() : c_.I16();
    g.seq_num = c_.U32();
    g.span_num = c_.U16();
    g.logic_flags = v_.AtLeast(1, 7) ? c_.U32() : c_.U16();
    g.zero_margin_flags = c_.U16();
    // Flag bits from 16 up can be set only from 1.7, since older versions store a 16-bit flag
    // word.
    if (g.logic_flags & (1u << 16)) g.shift_value = c_.U32();
    g.null_pass_num = c_.I32();
    At(RSC_ERR_ALLOC_LOGIC_NULL);
    if (g.null_pass_num > 0) {
      const auto n = static_cast<std::uint64_t>(g.null_pass_num);
      // Each null pass takes 6 bytes, a 2-byte kind and a 4-byte number. The kinds are all stored
      // before the numbers.
      c_.Check(n * 6);
      for (std::uint16_t x : c_.U16s(n)) g.p_null_pass_kind.push_back(static_cast<std::int16_t>(x));
      for (std::uint32_t x : c_.U32s(n)) g.p_null_pass_no.push_back(static_cast<std::int32_t>(x));
      // Kind 10 is counted apart from the rest: kinds 10, 3, 10 add 2 to null_ftrans_num and 1 to
      // null_lower_num.
      for (std::int16_t kind : g.p_null_pass_kind) ++(kind == 10 ? g.null_ftrans_num : g.null_lower_num);
    }
    g.pos_b_num = static_cast<std::int16_t>(Count16(c_));
    g.pos_c_num = c_.U16();
    g.pos_d_num = static_cast<std::int16_t>(Count16(c_));
    // Every record takes at least 18 bytes (kind, two rasters, four counts):
    // bound the count by the bytes left.
    c_.Check(std::uint64_t{g.seq_num} * 18);
    for (std::uint32_t i = 0; i < g.seq_num; ++i) {
      At(RSC_ERR_ALLOC_SEQ_ARRAYS);
      MLE_PASS_SEQ s;
      s.kind = c_.U16();
      // Below 1.7 kinds are grouped in steps of 20, and this spreads them to steps of 200 while
      // keeping the remainder. Kind 45 is 2 * 20 + 5 and becomes 45 + 360 = 405.
      if (!v_.AtLeast(1, 7) && s.kind >= 20) s.kind += 180 * (s.kind / 20);
      s.start_raster = c_.I32();
      s.end_raster = c_.I32();
      s.step_num = c_.U16();
      s.group_num = c_.U16();
      s.sub_group_num = c_.U16();
      s.has_pol_index = c_.U16();
      s.p_feed = ReadLengths(c_, v_, s.step_num);
      c_.Check(std::uint64_t{s.step_num} * 4);
      for (std::uint16_t j = 0; j < s.step_num; ++j) {
        MLE_NOZZLE_RANGE r;
        r.first = c_.U16();
        r.end = c_.U16();
        s.p_nozzle_range.push_back(r);
      }
      s.p_group_no = c_.U16s(s.group_num);
      s.p_sub_group_no = c_.U16s(s.sub_group_num);
      if (s.has_pol_index != 0) s.p_pol_index = c_.U16s(s.step_num);
      // The same flag bit also adds the mwsw_index list to the pos_b table further down.
      if (g.logic_flags & (1u << 9)) {
        s.has_prop_area = true;
        s.prop_area.start_type = c_.U8();
        s.prop_area.start_value = c_.U32();
        s.prop_area.end_type = c_.U8();
        s.prop_area.end_value = c_.U32();
      }
      At(RSC_ERR_ALLOC_SEQS);
      g.p_seq.push_back(std::move(s));
    }
    At(RSC_ERR_ALLOC_LOGIC_TABLES);
    if (g.logic_flags & (1u << 6)) {
      g.fixed_feed_offset = v_.AtLeast(1, 9) ? c_.U32() : c_.U16();
      // Needs both bit 0 and bit 5, and is stored only inside the bit 6 part.
      if ((g.logic_flags & 0x21) == 0x21) g.tail_pass_num = c_.U16();
    }
    g.p_span = c_.U16s(g.span_num);
    const bool mwsw = (g.logic_flags & (1u << 9)) != 0;
    PosTable(g.pos_b, static_cast<std::uint32_t>(g.pos_b_num), true, mwsw);
    PosTable(g.pos_c, g.pos_c_num, true, false);
    PosTable(g.pos_d, static_cast<std::uint32_t>(g.pos_d_num), false, false);
    At(RSC_ERR_ALLOC_BLOCK);
    if (g.logic_flags & (1u << 17)) {
      // The helper reads through a copy, so c_ does not move. Nothing reads on from here:
      // MWUnitSection seeks to an absolute position for the next logic and again at the end.
      RscCursor copy = c_;
      Sub(LNC_LoadMWUnitResource(&icm_.loss_nozzle, copy));
    }
  }

  // Loads the logic record of each pair in pairs_, in that order, so that the indexes UnitSection
  // stored in logic_index fit p_logic. A pair without a matching key fails the whole resource.
  void MWUnitSection() {
    At(RSC_ERR_ALLOC_LOGICS);
    const int l = c_.U16();
    // One directory entry is a key of 8 bytes, or 4 before 1.2, plus a 4-byte size. The check
    // comes before the key list is allocated.
    c_.Check(static_cast<std::uint64_t>(l) * (v_.AtLeast(1, 2) ? 12 : 8));
    ZrfList<LogicPair> keys(static_cast<std::size_t>(l));
    for (auto& key : keys) key = {c_.U32(), v_.AtLeast(1, 2) ? c_.U32() : 0u};
    const ZrfList<std::uint32_t> sizes = c_.U32s(static_cast<std::uint64_t>(l));
    const std::uint64_t start = c_.Pos();
    std::uint64_t total = 0;
    for (std::uint32_t s : sizes) total += s;
    for (const LogicPair& pr : pairs_) {
      int found = -1;
      for (int i = 0; i < l; ++i)
        if (keys[static_cast<std::size_t>(i)] == pr) found = i;  // the last equal key
      if (found < 0) RscFail(RSC_ERR_NO_LOGIC);
      std::uint64_t off = 0;
      // Records lie in key order without offsets of their own, so the position is the sum of the
      // sizes before it.
      for (int i = 0; i < found; ++i) off += sizes[static_cast<std::size_t>(i)];
      c_.Seek(start + off);
      MLE_LOGIC g;
      Logic(g);
      At(RSC_ERR_ALLOC_LOGICS);
      mle_.p_logic.push_back(std::move(g));
    }
    // Moves behind all records, whichever were loaded and in whatever order, to reach the command
    // section.
    c_.Seek(start + total);
  }

  // Reads the job unit's command record. It has its own directory and missing-unit code, and the
  // directory's result is dropped because no section follows.
  void CommandSection() {
    At(RSC_ERR_ALLOC_BLOCK);
    ReadDirectory(c_, v_, r_.id->unit_no, RSC_ERR_NO_CMD_UNIT);
    icm_.cmd_value = PerSource([&] { return c_.U32(); });
    esc_.dot_size = c_.U8();
    esc_.print_method = v_.AtLeast(1, 2) ? c_.U32() : c_.U8();
    esc_.compression = c_.I8();
    // Length of setup_cmd, whose bytes come only after the fixed fields.
    const std::uint16_t n = c_.U16();
    esc_.header_base_unit = c_.U16();
    esc_.cmd_h_unit = c_.U16();
    esc_.cmd_v_unit = c_.U16();
    // The raster-resolution command divides the base unit by both.
    Require(esc_.cmd_h_unit != 0 && esc_.cmd_v_unit != 0, RSC_ERR_BAD_VALUE);
    const std::uint16_t rasterH = c_.U16();
    // The upper limit keeps the value positive in the signed 16-bit field below.
    Require(rasterH != 0 && rasterH <= 0x7FFF, RSC_ERR_BAD_VALUE);
    rbm_.raster_h_resolution = static_cast<std::int16_t>(rasterH);
    esc_.cmd_flags = c_.U16();
    // Holds 4 or 0, not 1 or 0.
    icm_.cmd_flag2 = esc_.cmd_flags & 0x4;
    esc_.setup_cmd = c_.Bytes(n);
    if (esc_.cmd_flags & 0x1) {
      At(RSC_ERR_ALLOC_REMAP);
      esc_.has_color_remap = true;
      const std::uint16_t m = c_.U16();
      // One count serves both lists, so source and target codes pair up by index.
      esc_.remap_source = c_.Bytes(m);
      esc_.remap_target = c_.Bytes(m);
    }
  }

  RSC_INSTANCE& r_;
  RscCursor c_;
  RscVersion v_;
  ICM_RESOURCE& icm_;
  MLE_RESOURCE& mle_;
  ESC_RESOURCE& esc_;
  RBM_RESOURCE& rbm_;
  // Counts of heads, nozzle lines and columns, kept as int for the size calculations of later
  // sections.
  int nh_ = 0, nl_ = 0, cc_ = 0;
  int p_ = 0, s_ = 0;
  std::uint16_t modeMask_ = 0;
  std::uint64_t unitRecordsStart_ = 0;
  LogicPair modePair_[4] = {};
  ZrfList<LogicPair> pairs_;
  // The starting value covers any allocation made before the first At call.
  std::int32_t at_ = RSC_ERR_ALLOC_BLOCK;
};

// Allocates without throwing, so a failure shows as a null pointer. Blocks already made are
// released together with the instance.
bool MakeBlocks(RSC_INSTANCE* r) {
  r->icm.reset(new (std::nothrow) ICM_RESOURCE);
  r->mle.reset(new (std::nothrow) MLE_RESOURCE);
  r->esc.reset(new (std::nothrow) ESC_RESOURCE);
  r->rbm.reset(new (std::nothrow) RBM_RESOURCE);
  return r->icm && r->mle && r->esc && r->rbm;
}

}  // namespace

// Reads one width byte w from 1 to 4, then count little-endian values of w bytes each,
// sign-extended to 32 bits. A bad width is returned as a code; ReadLengths turns it into a parse
// failure.
std::int32_t RSC_GetVariantFormatValue(RscCursor& c, std::int32_t* values, std::uint32_t count) {
  if (count == 0) return 0;
  const int w = c.U8();
  if (w < 1 || w > 4) return RSC_ERR_VARIANT_WIDTH;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t v = 0;
    for (int b = 0; b < w; ++b) v |= std::uint32_t{c.U8()} << (8 * b);
    const std::uint32_t top = 1u << (8 * w - 1);
    // Copies the sign bit into the unused upper bytes. With w = 2, the bytes FE FF give 0xFFFE,
    // top is 0x8000, and the result is 0xFFFFFFFE, which is -2. Four-byte values already fill the
    // word.
    if (w < 4 && (v & top)) v |= ~((top << 1) - 1u);
    values[i] = static_cast<std::int32_t>(v);
  }
  return 0;
}

std::int32_t RSC_GetResourceData(RSC_INSTANCE* rsc, const std::uint8_t* resource, std::size_t size, int major,
                                 int minor) {
  // The lists of the blocks come from the module's platform table.
  ZrfScope lists(rsc->zrf);
  // Declared outside the try block so that the handler can still ask it for the allocation code,
  // and after the scope so that its own list is destroyed while the scope is active.
  Parser parser(rsc, resource, size, RscVersion{major, minor});
  try {
    parser.Run();
    return 0;
  } catch (const RscParseError& e) {
    // The mle record may be half filled at this point, so it is made to announce no logics.
    rsc->mle->logic_num = 0;
    return e.code;
  } catch (const std::bad_alloc&) {
    rsc->mle->logic_num = 0;
    return parser.AllocCode();
  }
}

// Sets *out to null first and hands over the instance only at the very end. Every earlier return
// destroys it through the unique_ptr, together with whatever was made by then.
std::int32_t RSC_Constructor(RSC_INSTANCE** out, const RSC_UNIT_ID* id, const ZRF_COMMON* zrf) {
  if (out == nullptr) return RSC_ERR_ALLOC_OBJECT;
  *out = nullptr;
  if (id == nullptr || zrf == nullptr || zrf->GetResource == nullptr) return RSC_ERR_NOT_AVAILABLE;
  std::unique_ptr<RSC_INSTANCE> r(new (std::nothrow) RSC_INSTANCE);
  if (!r) return RSC_ERR_ALLOC_OBJECT;
  // Both pointers are stored as given, so the table and the identifier must stay valid as long as
  // the instance uses them.
  r->zrf = zrf;
  r->id = id;
  if (!MakeBlocks(r.get())) return RSC_ERR_ALLOC_BLOCK;
  r->lht = LHT_Allocate();
  r->sss = SSS_Allocate();
  r->yds = YDS_Allocate();
  r->nlm = NLM_Allocate();
  r->rls = RLS_Allocate();
  if (!r->lht) return LHT_ERR_ALLOC;
  if (!r->sss) return SSS_ERR_ALLOC;
  if (!r->yds) return YDS_ERR_ALLOC;
  if (!r->nlm) return NLM_ERR_ALLOC;
  if (!r->rls) return RLS_ERR_ALLOC;
  r->lht->zrf = r->sss->zrf = r->yds->zrf = r->nlm->zrf = r->rls->zrf = zrf;

  std::uint32_t size = 0;
  const std::uint8_t* res = zrf->GetResource(zrf->resourceContext, 256, &size);
  if (res == nullptr) return RSC_ERR_NOT_AVAILABLE;
  std::int32_t code = 0;
  // The version words and the byte at offset 4 need five bytes. They are judged before the full
  // header length, so a short resource with a bad version reports the version.
  if (size < 5) {
    code = RSC_ERR_TRUNCATED;
  } else {
    // Little-endian words: 01 00 09 00 is version 1.9. Words of 0x8000 and above turn negative in
    // the cast and are refused.
    const auto major = static_cast<std::int16_t>(res[0] | res[1] << 8);
    const auto minor = static_cast<std::int16_t>(res[2] | res[3] << 8);
    if (major < 0 || minor < 0)
      code = RSC_ERR_VERSION;
    else if (res[4] != 0)
      code = RSC_ERR_COMPRESSED;
    else if (size < kHeaderSize)
      code = RSC_ERR_TRUNCATED;
    else
      code = RSC_GetResourceData(r.get(), res, size, major, minor);
  }
  // The block goes back on success and failure alike, before the code is looked at. Nothing kept
  // in the records may point into it.
  if (zrf->FreeResource != nullptr) zrf->FreeResource(zrf->resourceContext, res);
  if (code != 0) return code;
  *out = r.release();
  return 0;
}

// Helpers already moved out by a transfer call are not destroyed here; they belong to their new
// owner.
void RSC_Destructor(RSC_INSTANCE* rsc) { delete rsc; }

// Like the three getters below, lends a pointer that the instance still owns. It is valid until
// RSC_Destructor and must not be deleted.
std::int32_t RSC_GetICMResourceData(RSC_INSTANCE* rsc, ICM_RESOURCE** out) {
  *out = rsc->icm.get();
  return 0;
}
std::int32_t RSC_GetMLEResourceData(RSC_INSTANCE* rsc, MLE_RESOURCE** out) {
  *out = rsc->mle.get();
  return 0;
}
std::int32_t RSC_GetESCResourceData(RSC_INSTANCE* rsc, ESC_RESOURCE** out) {
  *out = rsc->esc.get();
  return 0;
}
std::int32_t RSC_GetRBMResourceData(RSC_INSTANCE* rsc, RBM_RESOURCE** out) {
  *out = rsc->rbm.get();
  return 0;
}

// Moves ownership to the caller and leaves the instance's pointer null, so a second transfer of
// the same helper yields null.
template <class T>
static std::int32_t Transfer(std::unique_ptr<T>* out, std::unique_ptr<T>& from) {
  *out = std::move(from);
  return 0;
}
std::int32_t RSC_TransferLht(std::unique_ptr<LHT>* out, RSC_INSTANCE* rsc) { return Transfer(out, rsc->lht); }
std::int32_t RSC_TransferSss(std::unique_ptr<SSS>* out, RSC_INSTANCE* rsc) { return Transfer(out, rsc->sss); }
std::int32_t RSC_TransferYds(std::unique_ptr<YDS>* out, RSC_INSTANCE* rsc) { return Transfer(out, rsc->yds); }
std::int32_t RSC_TransferNlm(std::unique_ptr<NLM>* out, RSC_INSTANCE* rsc) { return Transfer(out, rsc->nlm); }
std::int32_t RSC_TransferRls(std::unique_ptr<RLS>* out, RSC_INSTANCE* rsc) { return Transfer(out, rsc->rls); }
