// Reader of the older model-resource layout. Every read goes through a cursor
// bounded by the block size that the platform table hands over; a read that
// would leave the block refuses the resource with RSC_ERR_RANGE.
#include <algorithm>
#include <new>
#include <cstring>

#include "microweave/resource/RscCursor.h"
#include "microweave/resource/RscQ3.h"

namespace mwq3 {
namespace {

// A block shorter than this is refused before its header bytes are read: the version words sit at
// bytes 0 to 3, and a chained block has its set word at bytes 14 and 15.
constexpr std::size_t kHeader = 16;

// The resource block held by the reader, handed back through the table.
class Block {
 public:
  explicit Block(const ZRF_COMMON* zrf) : zrf_(zrf) {}
  // Hands the block back on early returns and while an exception unwinds, so the parsing code has
  // no release calls on its error paths.
  ~Block() { Release(); }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  // Lets go of the block held before, so one Block object can serve a whole chain of resources in
  // turn.
  void Take(const std::uint8_t* data, std::uint32_t size) {
    Release();
    data_ = data;
    size_ = size;
  }
  // Clearing the pointer makes a second call do nothing. A table without FreeResource is accepted:
  // the pointer is then just dropped.
  void Release() {
    if (data_ != nullptr && zrf_->FreeResource != nullptr) zrf_->FreeResource(zrf_->resourceContext, data_);
    data_ = nullptr;
    size_ = 0;
  }
  // Built from the pointer and size held at this moment; a later Take does not update it, so a new
  // cursor is needed for the next block.
  RscCursor Cursor() const { return RscCursor(data_, size_, kHeader, RSC_ERR_RANGE); }

 private:
  const ZRF_COMMON* zrf_;
  const std::uint8_t* data_ = nullptr;
  std::uint32_t size_ = 0;
};

// Accepts 1.0 to 1.2, 2.0 and 3.0 to 3.4 for the blocks of a chain; 1.3 or 2.1, for example, is
// refused.
bool ChainVersionOk(int major, int minor) {
  return (major == 1 && minor <= 2) || (major == 2 && minor == 0) || (major == 3 && minor <= 4);
}

// A negative count is taken as zero. Without this, -1 cast to a 64-bit length would become an
// enormous value in the size computations that follow.
int Count(std::int16_t n) { return n > 0 ? n : 0; }

// Parses the parts into the records of one instance. The parts depend on each other: Part1 sets
// the head count that Part3 needs, and Part3 sets the paper-source rank and the logic identifiers
// that Part5 and Part4 need. Run each part once per instance, since lists are appended to and part
// 3 may scale values from part 1.
class Reader {
 public:
  Reader(RSC_Q3_INSTANCE* r, RscVersion v) : r_(r), v_(v) {}

  // Part 1; returns the chain identifiers of parts 3, 2 and 5.
  void Part1(RscCursor& c, std::uint32_t* id3, std::uint32_t* id2, std::uint32_t* id5) {
    MLE_RESOURCE& mle = *r_->mle;
    ICM_RESOURCE& icm = *r_->icm;
    mle.length_unit = icm.length_unit = c.U16();
    mle.auto_bottom_length = c.U32();
    // Kept as a member because part 3 sizes its line-ink, split and use-head data by the number of
    // heads.
    heads_ = Count(c.I16());
    mle.head_num = static_cast<std::uint16_t>(heads_);
    const int columns = Count(c.I16());
    mle.nozzle_line_num = static_cast<std::uint16_t>(columns);
    mle.model_pos_a = c.U16();
    mle.model_pos_b = c.U16();
    const std::uint16_t opt = static_cast<std::uint16_t>(c.U8() | c.U8() << 8);
    *id3 = c.U32();
    *id2 = c.U32();
    *id5 = c.U32();
    // Set ahead of the step that allocates, here and below: when an allocation throws, Read
    // reports the code stored last. A new allocating step needs its own assignment before it.
    alloc_ = RSC_ERR_P1_HEADS;
    mle.p_head_nozzle_num = I16sAs<std::uint32_t>(c, heads_);
    alloc_ = RSC_ERR_P1_BOUNDARIES;
    // One value per pair of neighbouring heads, so 4 heads have 3. The guard also keeps zero heads
    // from asking for -1 values.
    if (heads_ >= 2) mle.p_head_overlap = I16sAs<std::uint32_t>(c, heads_ - 1);
    alloc_ = RSC_ERR_P1_COLUMNS;
    mle.p_column_factor = c.U16s(static_cast<std::uint64_t>(columns));

    const bool b15 = (opt & 0x8000) != 0;
    // Takes a count word from the block when the option bit is set and the layout has the field;
    // otherwise it consumes nothing and gives 0. A wrong condition here would shift every later
    // read.
    auto count = [&](int bit, bool present) { return (opt >> bit & 1) && present ? Count(c.I16()) : 0; };
    // The order of these declarations is the order in the block: bits 0 to 4, then 8 and 9, then 5
    // to 7. With just bits 0 and 8 set, two words are read, for q1 and then e1. The lists below
    // follow in the same order as their counts.
    const int q1 = count(0, true), q2 = count(1, true), q3 = count(2, true);
    const int b1 = count(3, !b15), b2 = count(4, !b15);
    const int e1 = count(8, true), e2 = count(9, true);
    const int b3 = count(5, true), b4 = count(6, !b15), b5 = count(7, v_.major <= 2);
    alloc_ = RSC_ERR_P1_LISTS;
    icm.table1 = c.U32s(static_cast<std::uint64_t>(q1));
    icm.table2 = c.U32s(static_cast<std::uint64_t>(q2));
    icm.table3 = c.U32s(static_cast<std::uint64_t>(q3));
    icm.table4 = Signed(c.Bytes(static_cast<std::uint64_t>(b1)));
    icm.table5 = Signed(c.Bytes(static_cast<std::uint64_t>(b2)));
    for (int i = 0; i < e1; ++i) {
      ICM_TABLE6_ENTRY e;
      e.a = c.I8();
      e.b = c.I8();
      const int n = e.a * e.b;
      // The bytes are a grid of a by b: 3 and 4 give 12 bytes. A product of zero or less leaves
      // the entry without bytes, but the entry is still added so that the indexes stay in step.
      if (n > 0) e.bytes = c.Bytes(static_cast<std::uint64_t>(n));
      icm.table6.push_back(std::move(e));
    }
    for (int i = 0; i < e2; ++i) {
      ICM_TABLE7_ENTRY e;
      e.n = c.I8();
      e.len = c.I16();
      const int n = e.n * e.len;
      if (n > 0) e.data = c.Bytes(static_cast<std::uint64_t>(n));
      icm.table7.push_back(std::move(e));
    }
    icm.table8 = Signed(c.Bytes(static_cast<std::uint64_t>(b3)));
    icm.table9 = c.Bytes(static_cast<std::uint64_t>(b4));
    // For major 3 the count of bit 7 was not read either, so the count and its list are present or
    // absent together.
    if (v_.major <= 2) r_->q3.table_b5 = c.Bytes(static_cast<std::uint64_t>(b5));
  }

  // One count serves two byte lists stored one after the other: a count of 3 takes 2 + 3 + 3 = 8
  // bytes.
  void Part2(RscCursor& c) {
    ICM_RESOURCE& icm = *r_->icm;
    const int n = Count(c.I16());
    alloc_ = RSC_ERR_P2_TABLES;
    icm.cmd_table_num = static_cast<std::int16_t>(n);
    icm.p_cmd_table_a = c.Bytes(static_cast<std::uint64_t>(n));
    icm.p_cmd_table_b = c.Bytes(static_cast<std::uint64_t>(n));
  }

  // Part 3; returns the part-4 identifier.
  std::uint32_t Part3(RscCursor& c, bool singleBlock) {
    // Stands before the unit directory, so it is read before SelectUnit moves the cursor. The
    // chained form fetches part 4 with it; the single-block form ignores it.
    const std::uint32_t id4 = c.U32();
    const std::uint64_t rest = SelectUnit(c, RSC_ERR_NO_UNIT);
    Part3Block(c);
    // In the single-block form part 4 follows the last unit block, so the blocks after the chosen
    // one are stepped over. This relies on Part3Block having consumed exactly its own block; any
    // optional field misread there would also misplace part 4.
    if (singleBlock) c.Skip(rest);
    return id4;
  }

  // Part 4: the logic entries of the distinct identifiers.
  void Part4(RscCursor& c) {
    const int n = Count(c.I16());
    // Four bytes of identifier and four of size per entry, checked before the lists are allocated:
    // 5 entries need 40 bytes.
    c.Check(static_cast<std::uint64_t>(n) * 8);
    alloc_ = RSC_ERR_P4_LISTS;
    const ZrfList<std::uint32_t> ids = c.U32s(static_cast<std::uint64_t>(n));
    const ZrfList<std::uint32_t> sizes = c.U32s(static_cast<std::uint64_t>(n));
    std::vector<std::uint64_t> starts(ids.size());
    // The entries lie back to back after the directory. With the cursor at 100 and sizes 20 and
    // 30, they start at 100 and 120, and part 4 ends at 150. The sum is 64 bits wide so that
    // 32-bit sizes cannot wrap it.
    std::uint64_t at = c.Pos();
    for (std::size_t i = 0; i < ids.size(); ++i) {
      starts[i] = at;
      at += sizes[i];
    }
    const std::vector<std::int32_t>& logicIds = r_->q3.logic_ids;
    MLE_RESOURCE& mle = *r_->mle;
    // Kept parallel to the distinct identifiers from part 3, so the values in logic_index are
    // direct indexes into this list.
    mle.p_logic.resize(logicIds.size());
    for (std::size_t k = 0; k < logicIds.size(); ++k) {
      // The list size stands for "not found". The search does not stop at a match, so with
      // duplicate identifiers the last one counts.
      std::size_t hit = ids.size();
      for (std::size_t i = 0; i < ids.size(); ++i)
        if (static_cast<std::int32_t>(ids[i]) == logicIds[k]) hit = i;
      if (hit == ids.size()) RscFail(RSC_ERR_NO_LOGIC);
      // Works on a copy, because the entries are visited in the order of the job's identifiers and
      // not in directory order.
      RscCursor e = c;
      e.Seek(starts[hit]);
      LogicEntry(e, mle.p_logic[k]);
      // An entry that runs past its own size is as malformed as one past the block.
      if (e.Pos() > starts[hit] + sizes[hit]) RscFail(RSC_ERR_RANGE);
    }
    // Moves past all entries, also those the job does not use, to where part 5 begins in the
    // single-block form.
    c.Seek(at);
  }

  // Needs part 3 to have run, since PerSource uses the source count and rank found there.
  void Part5(RscCursor& c) {
    // The returned byte count is dropped: part 5 is the last to be read, so nothing has to be
    // found behind its unit blocks.
    SelectUnit(c, RSC_ERR_NO_CMD_UNIT);
    ICM_RESOURCE& icm = *r_->icm;
    ESC_RESOURCE& esc = *r_->esc;
    icm.cmd_value = static_cast<std::uint32_t>(PerSource(c));
    esc.dot_size = c.U8();
    esc.compression = c.I8();
    r_->q3.esc_byte3 = c.U8();
    // Length of the setup command, whose bytes come after the fixed fields below; it is held until
    // then.
    const std::uint16_t n = c.U16();
    esc.header_base_unit = c.U16();
    esc.cmd_h_unit = c.U16();
    esc.cmd_v_unit = c.U16();
    // Read even when there is no raster record to store it in, because the fields after it would
    // otherwise be taken from the wrong place.
    const std::int16_t fourth = c.I16();
    if (r_->rbm) r_->rbm->raster_h_resolution = fourth;
    esc.cmd_flags = c.U16();
    icm.cmd_flag2 = (esc.cmd_flags >> 2) & 1;
    // The length is limited before the copy; a longer command refuses the resource even if the
    // block holds all of its bytes.
    if (n > kRscCommandMax) RscFail(RSC_ERR_RANGE);
    esc.setup_cmd = c.Bytes(n);
    if (esc.cmd_flags & 1) {
      alloc_ = RSC_ERR_P5_REMAP;
      // One count for both lists. A count of zero or less still marks the remap as present, with
      // empty lists.
      const int m = Count(c.I16());
      esc.has_color_remap = true;
      esc.remap_source = c.Bytes(static_cast<std::uint64_t>(m));
      esc.remap_target = c.Bytes(static_cast<std::uint64_t>(m));
    }
  }

  std::int32_t AllocCode() const { return alloc_; }

 private:
  // Widens signed words to T. For an unsigned 32-bit T, a stored -1 becomes 0xFFFFFFFF. The length
  // check comes before sizing, so a large count in a short block is refused instead of allocated.
  template <class T>
  static ZrfList<T> I16sAs(RscCursor& c, int n) {
    c.Check(static_cast<std::uint64_t>(n) * 2);
    ZrfList<T> v(static_cast<std::size_t>(n));
    for (auto& x : v) x = static_cast<T>(c.I16());
    return v;
  }
  static ZrfList<std::int8_t> Signed(const ZrfList<std::uint8_t>& b) { return {b.begin(), b.end()}; }

  // The unit directory: count, unit numbers, block sizes; positions the
  // cursor at the job's unit block and returns the bytes of the blocks after it.
  std::uint64_t SelectUnit(RscCursor& c, std::int32_t missing) {
    const int n = Count(c.I16());
    const ZrfList<std::uint8_t> units = c.Bytes(static_cast<std::uint64_t>(n));
    const ZrfList<std::uint32_t> sizes = c.U32s(static_cast<std::uint64_t>(n));
    // The first matching unit number is taken if there are several. An empty directory ends in the
    // caller's missing-unit code as well.
    const auto it = std::find(units.begin(), units.end(), r_->id.unit_no);
    if (it == units.end()) RscFail(missing);
    const auto sel = static_cast<std::size_t>(it - units.begin());
    // With sizes 10, 20 and 30 and the second unit chosen, before is 10 and after is 30.
    std::uint64_t before = 0, after = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (i < sel) before += sizes[i];
      if (i > sel) after += sizes[i];
    }
    c.Skip(before);
    return after;
  }

  // One value of a per-paper-source list of i32.
  std::int32_t PerSource(RscCursor& c) {
    // The whole list is consumed whichever value is wanted, so the cursor ends behind it. Three
    // sources holding 5, 7 and 9 with rank 1 give 7 and take 12 bytes.
    c.Check(static_cast<std::uint64_t>(sources_) * 4);
    std::int32_t v = 0;
    for (int i = 0; i < sources_; ++i) {
      const std::int32_t x = c.I32();
      if (i == source_) v = x;
    }
    return v;
  }
  // As PerSource, for signed bytes: the value is sign-extended, so 0xFF comes back as -1.
  std::int32_t PerSource8(RscCursor& c) {
    std::int32_t v = 0;
    for (int i = 0; i < sources_; ++i) {
      const std::int8_t x = c.I8();
      if (i == source_) v = x;
    }
    return v;
  }
  std::uint16_t PerSource16(RscCursor& c) {
    std::uint16_t v = 0;
    for (int i = 0; i < sources_; ++i) {
      const std::uint16_t x = c.U16();
      if (i == source_) v = x;
    }
    return v;
  }

  // The statements follow the stored layout, and which fields exist depends on the version, the
  // masks and the mode word read on the way. Moving a read, or skipping one whose value seems
  // unneeded, misaligns everything after it.
  void Part3Block(RscCursor& c) {
    ICM_RESOURCE& icm = *r_->icm;
    MLE_RESOURCE& mle = *r_->mle;
    RBM_RESOURCE* rbm = r_->rbm.get();
    const bool from12 = v_.AtLeast(1, 2);
    const bool major3 = v_.major == 3;
    // Step 2: the block's leading values.
    const std::int16_t v0 = c.I16();
    icm.h_resolution = static_cast<std::uint16_t>(v0);
    const std::uint16_t v2 = c.U16();
    icm.v_resolution = mle.v_resolution = v2;
    const std::int16_t v4 = c.I16();
    icm.bit_len = static_cast<std::uint16_t>(v4);
    r_->esc->bit_len = static_cast<std::uint8_t>(v4 & 0xFF);
    const std::uint16_t v6 = c.U16();
    icm.fold_cycle = mle.fold_cycle = v6;
    const std::int16_t v8 = c.I16();
    icm.line_split_num = static_cast<std::uint16_t>(v8);
    mle.auto_bottom_extent = c.U32();
    // The raster record is absent for a chained resource opened without buffering; the other
    // records are filled regardless.
    if (rbm != nullptr) {
      rbm->h_resolution = v0;
      rbm->bit_len = v4;
      rbm->line_split_num = v8;
    }
    const int entries = Count(c.I16());
    icm.mask_entry_num = static_cast<std::uint16_t>(entries);
    int unitBytes = 0;
    // This count word is stored for major 3 alone; for older versions the unit table stays empty.
    if (major3) unitBytes = Count(c.I16());
    icm.unit_table_num = static_cast<std::uint16_t>(unitBytes);
    const int t = Count(c.I16());
    icm.column_num = mle.column_num = static_cast<std::uint16_t>(t);
    // Five paper sources, 0 to 4, have a bit here; higher bits of the word are discarded.
    const std::uint16_t sourceMask = c.U16() & 0x1F;
    const std::uint16_t logicMask = c.U16();
    bool hasLast = false;
    std::int16_t last = 0;
    if (from12) {
      last = c.I16();
      hasLast = true;
      icm.pol_num = static_cast<std::uint16_t>(last);
    }
    // Step 3: the job's paper source among the mask's set bits.
    const std::uint32_t ps = static_cast<std::uint32_t>(r_->id.paper_source);
    // The unsigned conversion turns a negative source into a large number, so one comparison
    // refuses both ends and keeps the shift in range.
    if (ps > 4 || !(sourceMask >> ps & 1)) RscFail(RSC_ERR_PAPER_SOURCE);
    sources_ = 0;
    // Per-source lists hold values for the set bits alone, so the job's source needs its rank
    // among them. Mask 0x15 (bits 0, 2 and 4) with source 2 gives 3 sources and rank 1.
    for (unsigned b = 0; b < 5; ++b) {
      if (!(sourceMask >> b & 1)) continue;
      if (b == ps) source_ = sources_;
      ++sources_;
    }
    r_->q3.paper_source_count = sources_;
    r_->q3.paper_source_index = source_;
    // Step 4: mask entries.
    alloc_ = RSC_ERR_P3_ENTRIES;
    // Flags and count, 4 bytes, are the least an entry takes; the optional fields are bounded as
    // they are read.
    c.Check(static_cast<std::uint64_t>(entries) * 4);
    for (int i = 0; i < entries; ++i) {
      ICM_MASK_ENTRY e;
      e.mask_flags = c.U16();
      const std::int16_t n = c.I16();
      e.mask_value_num = static_cast<std::uint16_t>(Count(n));
      alloc_ = RSC_ERR_P3_ENTRY_VALUES;
      // Bits 2, 3, 9 and 14 mean that no value list follows, although mask_value_num still records
      // the count. Bits 9 and 14 bring records of their own below.
      if (n > 0 && !(e.mask_flags & 0x420C)) e.p_mask_value = c.U16s(static_cast<std::uint64_t>(n));
      if (e.mask_flags & 0x40) {
        e.has_shift = true;
        e.shift_a = c.U16();
        e.shift_b = c.U8();
        e.shift_c = c.U8();
      }
      if (e.mask_flags & 0x4000) {
        e.has_size = true;
        for (auto& s : e.size) s = c.U16();
      }
      if (e.mask_flags & 0x200) {
        e.has_disperse = true;
        e.disperse_a = c.U16();
        e.disperse_b = c.U8();
      }
      // Back to the entry list's code, because the push below can allocate too.
      alloc_ = RSC_ERR_P3_ENTRIES;
      icm.p_mask_entry.push_back(std::move(e));
    }
    // Step 5.
    alloc_ = RSC_ERR_P3_UNIT_TABLE;
    if (major3) icm.p_unit_table = c.Bytes(static_cast<std::uint64_t>(unitBytes));
    // Step 6.
    if (logicMask & 0x8) mle.head_top_base = c.U32();
    // Either bit brings both words: with bit 1 alone, 8 bytes are still read.
    if (logicMask & 0x6) {
      icm.unit_pair[0] = c.U32();
      icm.unit_pair[1] = c.U32();
    }
    // Step 7: the per-paper-source lists.
    mle.min_length = static_cast<std::uint32_t>(PerSource(c));
    if (from12) r_->q3.logic_byte = static_cast<std::int8_t>(PerSource8(c));
    icm.model_offarea_top = static_cast<std::uint32_t>(PerSource(c));
    icm.model_offarea_bottom = static_cast<std::uint32_t>(PerSource(c));
    if (major3) r_->q3.logic_v3 = PerSource(c);
    if (v_.major == 3 && (v_.minor == 3 || v_.minor == 4)) r_->q3.logic_v33 = PerSource(c);
    const std::uint16_t m = PerSource16(c);
    // From here on this word decides which records the block contains.
    r_->mode_word = m;
    r_->q3.mode_word = m;
    icm.unit_option = mle.unit_option = m;
    r_->q3.mode_bit12 = (m >> 12 & 1) != 0;
    // As in the current layout, bit 12 switches the head-gap correction on.
    mle.column_factor_on = static_cast<std::uint8_t>(m >> 12 & 1);
    // Step 8: the line-ink tables.
    alloc_ = RSC_ERR_P3_LINE_TABLE;
    mle.p_column_ink = c.Bytes(static_cast<std::uint64_t>(t));
    icm.p_line_ink = mle.p_column_ink;
    // The first row, read above, serves the first head. With bit 9 clear the other heads' rows
    // follow: 3 heads and 4 columns give 4 + 8 = 12 bytes in p_line_ink. With bit 9 set the
    // per-head codes are in the split record instead.
    if (!(m & 0x200) && heads_ > 1) {
      const ZrfList<std::uint8_t> more = c.Bytes(static_cast<std::uint64_t>(heads_ - 1) * static_cast<std::uint64_t>(t));
      icm.p_line_ink.insert(icm.p_line_ink.end(), more.begin(), more.end());
    }
    alloc_ = RSC_ERR_P3_OFFSETS;
    mle.p_column_offset = c.U16s(static_cast<std::uint64_t>(t));
    // Step 9.
    if (m & 0x8000) RscFail(RSC_ERR_VERSION);
    // Step 10: the optional records.
    if (m & 0x800) {
      alloc_ = RSC_ERR_P3_BIT11;
      icm.unit_bytes8 = c.Bytes(8);
      mle.u_bit11_flag = 1;
    }
    // The records are stored in the order of bits 11, 13, 10, 9, 8, 6 and 5, not by rising or
    // falling bit number.
    if (m & 0x2000) {
      alloc_ = RSC_ERR_P3_BIT13;
      icm.has_bit13 = true;
      icm.bit13_record.value = c.U16();
      // The record keeps the count as stored, possibly negative, while n is the clipped one used
      // for sizes.
      const int n = Count(icm.bit13_record.num = c.I16());
      icm.bit13_record.a = c.U16s(static_cast<std::uint64_t>(n));
      // One value per entry and line split: 4 entries with a split of 2 give 8 values here against
      // 4 in the list before.
      icm.bit13_record.b = c.U16s(static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(Count(v8)));
    }
    if (m & 0x400) {
      alloc_ = RSC_ERR_P3_BIT10;
      icm.has_bit10 = true;
      icm.bit10_record.v1 = c.U32();
      icm.bit10_record.v2 = c.U32();
      icm.bit10_record.v3 = c.U32();
      icm.bit10_record.v4 = c.U16();
      const int n = Count(c.I16());
      icm.bit10_record.bytes = c.Bytes(static_cast<std::uint64_t>(n));
    }
    if (m & 0x200) {
      alloc_ = RSC_ERR_P3_BIT9;
      icm.has_split = true;
      icm.split_record.flag = c.U8();
      const int b = Count(c.I16());
      icm.split_record.d = static_cast<std::uint16_t>(b);
      icm.split_record.codes = c.Bytes(static_cast<std::uint64_t>(heads_) * static_cast<std::uint64_t>(t) *
                                       static_cast<std::uint64_t>(b));
      // Scales the part 1 figures in place: 180 nozzles with b = 2 become 360. A second pass over
      // the same record would scale them again.
      for (auto& v : mle.p_head_nozzle_num) v *= static_cast<std::uint32_t>(b);
      for (auto& v : mle.p_head_overlap) v *= static_cast<std::uint32_t>(b);
    }
    if (m & 0x100) {
      alloc_ = RSC_ERR_P3_BIT8;
      icm.has_bit8 = true;
      icm.bit8_record.value = c.U16();
      const int n = Count(c.I16());
      icm.bit8_record.values = c.U16s(static_cast<std::uint64_t>(n));
    }
    // Declared outside the branch because the pass-order length in step 12 may depend on it.
    int stackN = 0;
    if (m & 0x40) {
      alloc_ = RSC_ERR_P3_BIT6;
      auto s = std::make_shared<MLE_STACK>();
      s->value = c.U16();
      stackN = Count(s->num = c.I16());
      s->column_ink = c.Bytes(static_cast<std::uint64_t>(stackN));
      s->input_ink = c.Bytes(static_cast<std::uint64_t>(stackN));
      s->column_no = c.U16s(static_cast<std::uint64_t>(stackN));
      // Both records point to the same stack object, so a change made through one is seen through
      // the other.
      icm.p_stack = mle.p_stack = s;
      icm.stack_num = s->num;
    }
    // Step 11.
    r_->q3.logic_value = 512;
    // The byte goes into the high half with 1 in the low half: 3 gives 0x0301, or 769. The default
    // 512 has a low half of 0.
    if (m & 0x20) r_->q3.logic_value = static_cast<std::uint16_t>(1 | c.U8() << 8);
    // Step 12: the pass-order list.
    std::int64_t w;
    // Stored count times width, where the width is the stack size with bit 6 and the column count
    // without: 6 passes over 4 columns give 24. The 64-bit type lets a negative count show up as a
    // negative length, which is refused below.
    if (m & 0x80) {
      w = static_cast<std::int64_t>(hasLast ? last : 0) * ((m & 0x40) ? stackN : t);
    } else {
      w = entries;
      // Replaces the count stored from version 1.2 on, since the list now has one item per mask
      // entry.
      icm.pol_num = static_cast<std::uint16_t>(entries);
    }
    alloc_ = RSC_ERR_P3_POL;
    if (w < 0) RscFail(RSC_ERR_RANGE);
    if (from12) {
      icm.p_pol_table = c.U16s(static_cast<std::uint64_t>(w));
    } else {
      if (w > 0xFFFF) RscFail(RSC_ERR_RANGE);
      // Versions before 1.2 store no list, so the identity order 0, 1, 2 and so on is built. The
      // limit above keeps the indexes within 16 bits.
      icm.p_pol_table.resize(static_cast<std::size_t>(w));
      for (std::size_t i = 0; i < icm.p_pol_table.size(); ++i) icm.p_pol_table[i] = static_cast<std::uint16_t>(i);
    }
    // Step 13.
    if (major3) {
      for (auto& x : r_->q3.logic_tail) x = PerSource(c);
      alloc_ = RSC_ERR_P3_USE_HEAD;
      icm.p_use_head = c.Bytes(static_cast<std::uint64_t>(heads_));
      icm.use_head_num = static_cast<std::uint16_t>(heads_);
      // The count (part 1) and the flags (here) in one record, as the use-head
      // query hands it out.
      const std::int32_t count = heads_;
      // Four bytes of count in native byte order, then one flag byte per head: 3 heads make 7
      // bytes.
      icm.use_head_record.resize(sizeof count + icm.p_use_head.size());
      std::memcpy(icm.use_head_record.data(), &count, sizeof count);
      // With no heads the flag list is empty and its data pointer may be null, which memcpy must
      // not be given even for zero bytes.
      if (!icm.p_use_head.empty())
        std::memcpy(icm.use_head_record.data() + sizeof count, icm.p_use_head.data(), icm.p_use_head.size());
    }
    // Step 14: the logic identifiers of the four slots, reduced to distinct ones.
    alloc_ = RSC_ERR_P3_LOGIC_WORK;
    std::array<std::int32_t, 4> slotId = {-1, -1, -1, -1};
    // Identifiers are stored source by source, and within a source by rising bit. Two sources and
    // mask 0x5 make four of them, 16 bytes; all are read and the job's two are kept.
    for (int s = 0; s < sources_; ++s)
      for (int b = 0; b < 4; ++b)
        if (logicMask >> b & 1) {
          const std::int32_t id = c.I32();
          if (s == source_) slotId[static_cast<std::size_t>(b)] = id;
        }
    std::vector<std::int32_t>& ids = r_->q3.logic_ids;
    for (std::size_t b = 0; b < 4; ++b) {
      // Covers both a slot without a mask bit and a stored identifier of -1.
      if (slotId[b] == -1) {
        mle.logic_index[b] = -1;
        continue;
      }
      // Slots with the same identifier share one logic entry: {7, -1, 7, 9} gives the list {7, 9}
      // and the indexes {0, -1, 0, 1}.
      auto it = std::find(ids.begin(), ids.end(), slotId[b]);
      if (it == ids.end()) it = ids.insert(ids.end(), slotId[b]);
      mle.logic_index[b] = static_cast<std::int32_t>(it - ids.begin());
    }
    mle.logic_num = static_cast<std::int32_t>(ids.size());
  }

  void LogicEntry(RscCursor& c, MLE_LOGIC& e) {
    e.nozzle_pitch = c.U16();
    e.span_num = c.U16();
    const std::uint32_t r = c.U32();
    // Length of the span list, which comes much later in the entry, after the sequences.
    const int a = Count(c.I16());
    e.logic_flags = c.U16();
    e.zero_margin_flags = c.U16();
    if (v_.major == 3) {
      alloc_ = RSC_ERR_P4_NULL_PASS;
      const std::int32_t n = c.I32();
      // Refused rather than clipped, and tested before the cast below could turn it into a huge
      // length. An item needs 2 bytes of kind and 4 of number.
      if (n < 0) RscFail(RSC_ERR_RANGE);
      c.Check(static_cast<std::uint64_t>(n) * 6);
      e.null_pass_num = n;
      e.p_null_pass_kind.resize(static_cast<std::size_t>(n));
      // All kinds come before all numbers. They are tallied on the way: kinds 10, 3 and 10 add two
      // to the first counter and one to the second.
      for (auto& k : e.p_null_pass_kind) {
        k = c.I16();
        (k == 10 ? e.null_ftrans_num : e.null_lower_num)++;
      }
      e.p_null_pass_no.resize(static_cast<std::size_t>(n));
      for (auto& x : e.p_null_pass_no) x = c.I32();
    }
    const int c1 = Count(c.I16()), c2 = Count(c.I16()), c3 = Count(c.I16());
    alloc_ = RSC_ERR_P4_SEQ;
    // A sub-record takes at least 18 bytes, so R is checked before sizing.
    c.Check(static_cast<std::uint64_t>(r) * 18);
    e.seq_num = r;
    e.p_seq.resize(r);
    for (MLE_PASS_SEQ& s : e.p_seq) {
      s.kind = c.I16();
      s.start_raster = c.I32();
      s.end_raster = c.I32();
      const int n = Count(c.I16());
      const int mm = Count(c.I16());
      const int k = Count(c.I16());
      const std::int16_t flag = c.I16();
      alloc_ = RSC_ERR_P4_SEQ_LISTS;
      s.step_num = static_cast<std::uint16_t>(n);
      s.group_num = static_cast<std::uint16_t>(mm);
      s.sub_group_num = static_cast<std::uint16_t>(k);
      s.has_pol_index = flag != 0;
      // Each step: a 16-bit feed, then (after all feeds) its nozzle range as
      // a first and an end nozzle.
      c.Check(static_cast<std::uint64_t>(n) * 6);
      s.p_feed.resize(static_cast<std::size_t>(n));
      for (auto& f : s.p_feed) f = c.I16();
      s.p_nozzle_range.resize(static_cast<std::size_t>(n));
      for (auto& nr : s.p_nozzle_range) {
        nr.first = c.U16();
        nr.end = c.U16();
      }
      s.p_group_no = c.U16s(static_cast<std::uint64_t>(mm));
      s.p_sub_group_no = c.U16s(static_cast<std::uint64_t>(k));
      // One index per step, so the list is as long as the feeds when it is present.
      if (flag != 0) s.p_pol_index = c.U16s(static_cast<std::uint64_t>(n));
      alloc_ = RSC_ERR_P4_SEQ;
    }
    if (v_.major == 3 && v_.minor == 4) {
      if (e.logic_flags & 0x40) e.shift_value = c.U16();
      // Needs bits 0 and 5 together; with one of them alone no word is stored.
      if ((e.logic_flags & 0x21) == 0x21) e.fixed_feed_offset = c.U16();
    }
    alloc_ = RSC_ERR_P4_TABLES;
    e.tail_pass_num = static_cast<std::uint16_t>(a);
    e.p_span = c.U16s(static_cast<std::uint64_t>(a));
    // Reads a table column by column. Two rows take 2 x 2 x 4 = 16 bytes with the remainder column
    // and 12 without it.
    auto table = [&](MLE_POS_TABLE& p, int n, bool four) {
      const ZrfList<std::uint16_t> len = c.U16s(static_cast<std::uint64_t>(n));
      p.length.assign(len.begin(), len.end());
      if (four) p.use_remainder = c.U16s(static_cast<std::uint64_t>(n));
      p.offset = c.U16s(static_cast<std::uint64_t>(n));
      p.phase = c.U16s(static_cast<std::uint64_t>(n));
    };
    table(e.pos_b, c1, true);
    table(e.pos_c, c2, true);
    table(e.pos_d, c3, false);
    e.pos_b_num = static_cast<std::int16_t>(c1);
    e.pos_c_num = static_cast<std::uint16_t>(c2);
    e.pos_d_num = static_cast<std::int16_t>(c3);
  }

  // Not owned. The icm, mle and esc records must exist before a part is read.
  RSC_Q3_INSTANCE* r_;
  RscVersion v_;
  int heads_ = 0;
  int sources_ = 0;
  int source_ = 0;
  std::int32_t alloc_ = RSC_ERR_RECORD;
};

// Expects at least a full header, which RSC_Constructor checks first. Major 1 and below take the
// chained path; the others have all parts in this one block.
std::int32_t Read(RSC_Q3_INSTANCE* r, const std::uint8_t* res, std::uint32_t size) {
  const ZRF_COMMON* zrf = r->zrf;
  const int major = res[0] | res[1] << 8;
  const int minor = res[2] | res[3] << 8;
  const bool chained = major <= 1;
  if (!chained) {
    if (!((major == 2 && minor == 0) || (major == 3 && minor <= 4))) return RSC_ERR_VERSION;
    if (res[4] != 0) return RSC_ERR_BYTE4;
  }
  r->icm.reset(new (std::nothrow) ICM_RESOURCE);
  r->mle.reset(new (std::nothrow) MLE_RESOURCE);
  r->esc.reset(new (std::nothrow) ESC_RESOURCE);
  if (!r->icm || !r->mle || !r->esc) return RSC_ERR_RECORD;
  // Whether this record exists is also the answer RSC_isRASTELBufferingResourceEnabled gives
  // later. A single-block resource gets it even when buffering is off.
  if (!(major <= 1 && r->no_buffering)) {
    r->rbm.reset(new (std::nothrow) RBM_RESOURCE);
    if (!r->rbm) return RSC_ERR_RECORD;
  }
  // Created outside the try block so that the handlers can still ask it for the allocation code.
  Reader rd(r, RscVersion{major, minor});
  try {
    RscCursor c(res, size, kHeader, RSC_ERR_RANGE);
    std::uint32_t id3 = 0, id2 = 0, id5 = 0;
    rd.Part1(c, &id3, &id2, &id5);
    if (!chained) {
      rd.Part2(c);
      rd.Part3(c, true);
      rd.Part4(c);
      rd.Part5(c);
      return 0;
    }
    // The chained form: each part from a resource of its own, each block
    // handed back before the next is fetched.
    Block part(zrf);
    // Gives up the old block first, so no more than one chained block is held beside the main one.
    // A failure is thrown and leaves through the same handler as a parse error.
    auto fetch = [&](std::uint32_t id, std::uint16_t* setWord) {
      part.Release();
      const std::uint8_t* b = nullptr;
      std::uint32_t n = 0;
      const std::int32_t code = RSC_GetResource(static_cast<std::int32_t>(id), zrf, &b, &n, setWord);
      if (code != 0) RscFail(code);
      part.Take(b, n);
      return part.Cursor();
    };
    std::uint16_t set2 = 0, set3 = 0, set4 = 0, set5 = 0;
    RscCursor c2 = fetch(id2, &set2);
    rd.Part2(c2);
    RscCursor c3 = fetch(id3, &set3);
    // Part 4's identifier comes out of part 3, so this order cannot be changed.
    const std::uint32_t id4 = rd.Part3(c3, false);
    RscCursor c4 = fetch(id4, &set4);
    // Parts 4 and 5 must carry the same set word as part 3, which stops blocks of different sets
    // from being combined.
    if (set4 != set3) return RSC_ERR_SET_WORD;
    rd.Part4(c4);
    // Without buffering the chain ends here: part 5 is not fetched, and of the ESC record just the
    // bit length from part 3 has been read.
    if (r->no_buffering) return 0;
    RscCursor c5 = fetch(id5, &set5);
    if (set5 != set3) return RSC_ERR_SET_WORD;
    rd.Part5(c5);
    return 0;
  } catch (const RscParseError& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return rd.AllocCode();
  } catch (const std::length_error&) {
    // A container asked for more than its maximum size is reported like an allocation that failed.
    return rd.AllocCode();
  }
}

}  // namespace

// On success the caller has to hand the block back. On failure it has been handed back here
// already, the outputs stay null and zero, and setWord is not written.
std::int32_t RSC_GetResource(std::int32_t id, const ZRF_COMMON* zrf, const std::uint8_t** block, std::uint32_t* size,
                             std::uint16_t* setWord) {
  *block = nullptr;
  *size = 0;
  std::uint32_t n = 0;
  const std::uint8_t* b = zrf->GetResource(zrf->resourceContext, id, &n);
  if (b == nullptr) return RSC_ERR_CHAIN_MISSING;
  if (n < kHeader) {
    if (zrf->FreeResource != nullptr) zrf->FreeResource(zrf->resourceContext, b);
    return RSC_ERR_RANGE;
  }
  if (!ChainVersionOk(b[0] | b[1] << 8, b[2] | b[3] << 8)) {
    if (zrf->FreeResource != nullptr) zrf->FreeResource(zrf->resourceContext, b);
    return RSC_ERR_VERSION;
  }
  *setWord = static_cast<std::uint16_t>(b[14] | b[15] << 8);
  *block = b;
  *size = n;
  return 0;
}

std::int32_t RSC_Constructor(RSC_Q3_INSTANCE** out, const IRACS_IDENTIFIER_Q3* id, const ZRF_COMMON* zrf,
                             std::uint32_t instruction) {
  if (out == nullptr) return RSC_ERR_OBJECT;
  *out = nullptr;
  // FreeResource is not required, since the code that returns blocks tests for it.
  if (id == nullptr || zrf == nullptr || zrf->GetResource == nullptr) return RSC_ERR_NO_MODEL;
  std::unique_ptr<RSC_Q3_INSTANCE> r(new (std::nothrow) RSC_Q3_INSTANCE);
  if (!r) return RSC_ERR_OBJECT;
  // The pointer is kept, not the table's contents, while the identifier below is copied.
  r->zrf = zrf;
  r->id = *id;
  r->no_buffering = (instruction & kRscNoBuffering) != 0;
  std::uint32_t size = 0;
  const std::uint8_t* res = zrf->GetResource(zrf->resourceContext, 256, &size);
  if (res == nullptr) return RSC_ERR_NO_MODEL;
  // Owns the main block until this function returns, on success as on failure.
  Block model(zrf);
  model.Take(res, size);
  const std::int32_t code = size < kHeader ? RSC_ERR_RANGE : Read(r.get(), res, size);
  // The half-filled instance and its records are deleted with r, and the caller's pointer stays
  // null.
  if (code != 0) return code;
  *out = r.release();
  return 0;
}

void RSC_Destructor(RSC_Q3_INSTANCE* rsc) { delete rsc; }

// The record stays owned by the instance, here and in the getters below; the pointer ends with
// RSC_Destructor.
std::int32_t RSC_GetICMResourceData(RSC_Q3_INSTANCE* rsc, ICM_RESOURCE** out) {
  *out = rsc->icm.get();
  return 0;
}
std::int32_t RSC_GetMLEResourceData(RSC_Q3_INSTANCE* rsc, MLE_RESOURCE** out) {
  *out = rsc->mle.get();
  return 0;
}
std::int32_t RSC_GetESCResourceData(RSC_Q3_INSTANCE* rsc, ESC_RESOURCE** out) {
  *out = rsc->esc.get();
  return 0;
}
// Gives null with a return code of 0 when the instance has no raster record.
std::int32_t RSC_GetRBMResourceData(RSC_Q3_INSTANCE* rsc, RBM_RESOURCE** out) {
  *out = rsc->rbm.get();
  return 0;
}
std::int32_t RSC_isRASTELBufferingResourceEnabled(const RSC_Q3_INSTANCE* rsc) { return rsc->rbm ? 1 : 0; }

std::int32_t RSC_ConstructorForEngine(RSC_INSTANCE** out, const IRACS_IDENTIFIER_Q3* id, const ZRF_COMMON* zrf,
                                      std::uint32_t instruction) {
  if (out == nullptr) return RSC_ERR_OBJECT;
  *out = nullptr;
  RSC_Q3_INSTANCE* q3 = nullptr;
  if (std::int32_t rc = RSC_Constructor(&q3, id, zrf, instruction)) return rc;
  // Takes ownership at once, so the later returns delete the older instance. Once its records are
  // moved out, what is left in it, such as the q3 values, goes with it.
  std::unique_ptr<RSC_Q3_INSTANCE> read(q3);
  std::unique_ptr<RSC_INSTANCE> r(new (std::nothrow) RSC_INSTANCE);
  if (!r) return RSC_ERR_OBJECT;
  r->zrf = zrf;
  r->icm = std::move(read->icm);
  r->mle = std::move(read->mle);
  r->esc = std::move(read->esc);
  // May be null, in which case the engine's instance has no raster record either.
  r->rbm = std::move(read->rbm);
  // The older layout has none of the sub-modules: their stores stay empty.
  r->lht = LHT_Allocate();
  r->sss = SSS_Allocate();
  r->yds = YDS_Allocate();
  r->nlm = NLM_Allocate();
  r->rls = RLS_Allocate();
  // Tested together after all five calls; those that succeeded are released along with r.
  if (!r->lht || !r->sss || !r->yds || !r->nlm || !r->rls) return RSC_ERR_RECORD;
  *out = r.release();
  return 0;
}

}  // namespace mwq3
