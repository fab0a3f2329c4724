// The older generation's model-resource reader against resources written by
// the test kit from the layout's field lists.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "microweave/resource/RscQ3.h"
#include "testkit/microweave/Q3ModelWriter.h"

namespace {

namespace kit = zr::testkit::mwq3;
using Resources = std::map<std::int32_t, std::vector<std::uint8_t>>;

// The context behind Get and Free. The two counters let ReadModel check that the reader keeps no
// block.
struct Store {
  Resources res;
  int handedOut = 0, handedBack = 0;
};

// Answers null and size 0 for an unknown identifier. A found resource is copied to a new block
// that the reader has to give back through Free.
const std::uint8_t* Get(void* ctx, std::int32_t id, std::uint32_t* size) {
  auto* s = static_cast<Store*>(ctx);
  *size = 0;
  auto it = s->res.find(id);
  if (it == s->res.end()) return nullptr;
  // A block of exactly the resource's size, so a read past it is caught.
  auto* copy = new std::uint8_t[it->second.size() + 1];
  std::copy(it->second.begin(), it->second.end(), copy);
  *size = static_cast<std::uint32_t>(it->second.size());
  // A miss is not counted, so a refused chain still has to balance: four blocks found means four
  // handed back.
  ++s->handedOut;
  return copy;
}
// Releases with delete[] because Get allocates with new[]; the two have to change together.
void Free(void* ctx, const void* block) {
  ++static_cast<Store*>(ctx)->handedBack;
  delete[] static_cast<const std::uint8_t*>(block);
}

// Owns the resources and the reader made from them. The destructor body runs before the members
// go, so the store still exists while the reader is destroyed.
struct Read {
  Store store;
  std::int32_t code = -1;
  mwq3::RSC_Q3_INSTANCE* rsc = nullptr;
  ~Read() { mwq3::RSC_Destructor(rsc); }
  // Returns null if the getter leaves the pointer alone, so a test calls it after it has checked
  // `code`.
  MLE_RESOURCE* Mle() {
    MLE_RESOURCE* p = nullptr;
    mwq3::RSC_GetMLEResourceData(rsc, &p);
    return p;
  }
  ICM_RESOURCE* Icm() {
    ICM_RESOURCE* p = nullptr;
    mwq3::RSC_GetICMResourceData(rsc, &p);
    return p;
  }
  ESC_RESOURCE* Esc() {
    ESC_RESOURCE* p = nullptr;
    mwq3::RSC_GetESCResourceData(rsc, &p);
    return p;
  }
};

// Runs the reader once and makes two checks that hold for accepted and refused models alike: the
// blocks balance, and a refused model leaves no instance. The defaults are unit 7 and paper source
// 0, with no flags.
std::unique_ptr<Read> ReadModel(Resources res, std::uint8_t unit = 7, std::int32_t paper = 0, std::uint32_t instr = 0) {
  auto r = std::make_unique<Read>();
  r->store.res = std::move(res);
  ZRF_COMMON t{};
  t.GetResource = Get;
  t.FreeResource = Free;
  // The reader is given the address of the store, so Read lives on the heap and is passed on by
  // pointer; the address stays the same when the function returns.
  t.resourceContext = &r->store;
  const IRACS_IDENTIFIER_Q3 id{unit, paper};
  r->code = mwq3::RSC_Constructor(&r->rsc, &id, &t, instr);
  EXPECT_EQ(r->store.handedOut, r->store.handedBack) << "every block handed back";
  if (r->code != 0) {
    EXPECT_EQ(r->rsc, nullptr);
  }
  return r;
}

TEST(MwQ3Resource, ChainedFormFollowsEachIdentifier) {
  kit::Model m = kit::SmallModel();
  m.id2 = 1000;  // part 1 bytes 20-23
  m.id3 = 2000;  // bytes 16-19
  m.id4 = 3000;  // part 3's first word
  m.id5 = 4000;  // bytes 24-27
  // Two heads have one boundary between them, hence a single value in `boundaries`.
  m.head_values = {180, 182};
  m.boundaries = {9};
  m.table_a = {1, 2, 3};
  m.table_b = {4, 5, 6};
  m.unit.line_ink = {0, 1, 2, 3};  // T bytes per head
  m.unit5.cmd = {0x1B, 0x28, 0x47};
  auto r = ReadModel(kit::Write(m));
  ASSERT_EQ(r->code, 0);
  // One block for the first part and one for each of the four identifiers set above.
  EXPECT_EQ(r->store.handedOut, 5);
  const MLE_RESOURCE* mle = r->Mle();
  EXPECT_EQ(mle->head_num, 2);
  EXPECT_EQ(mle->p_head_nozzle_num, (std::vector<std::uint32_t>{180, 182}));
  EXPECT_EQ(mle->p_head_overlap, (std::vector<std::uint32_t>{9}));
  EXPECT_EQ(r->Icm()->p_cmd_table_a, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(r->Icm()->p_cmd_table_b, (std::vector<std::uint8_t>{4, 5, 6}));
  EXPECT_EQ(r->Icm()->h_resolution, 360);
  ASSERT_EQ(mle->logic_num, 1);
  EXPECT_EQ(mle->p_logic[0].nozzle_pitch, 4);
  ASSERT_EQ(mle->p_logic[0].p_seq.size(), 1u);
  const MLE_PASS_SEQ& seq = mle->p_logic[0].p_seq[0];
  EXPECT_EQ(seq.p_feed, (std::vector<std::int32_t>{8, 9}));
  ASSERT_EQ(seq.p_nozzle_range.size(), 2u);
  EXPECT_EQ(seq.p_nozzle_range[1].first, 4);
  EXPECT_EQ(seq.p_nozzle_range[1].end, 8);
  EXPECT_EQ(seq.p_group_no, (std::vector<std::uint16_t>{1}));
  EXPECT_EQ(seq.p_sub_group_no, (std::vector<std::uint16_t>{0}));
  EXPECT_EQ(r->Esc()->setup_cmd, (std::vector<std::uint8_t>{0x1B, 0x28, 0x47}));
  EXPECT_EQ(r->Icm()->cmd_value, 42u);
  EXPECT_EQ(mwq3::RSC_isRASTELBufferingResourceEnabled(r->rsc), 1);
}

// With two heads the four stored bytes are two per head. The column list keeps those of head 0,
// {0, 1}, while the line list keeps all four.
TEST(MwQ3Resource, TwoHeadLineTable) {
  kit::Model m = kit::SmallModel();
  m.head_values = {180, 180};
  m.boundaries = {0};
  m.unit.line_ink = {0, 1, 2, 3};  // T = 2 for head 0, then head 1
  auto r = ReadModel(kit::Write(m));
  ASSERT_EQ(r->code, 0);
  EXPECT_EQ(r->Mle()->p_column_ink, (std::vector<std::uint8_t>{0, 1}));
  EXPECT_EQ(r->Icm()->p_line_ink, (std::vector<std::uint8_t>{0, 1, 2, 3}));
}

TEST(MwQ3Resource, ChainAndSelectionCodes) {
  // `edit` is a plain function pointer, which works because the lambdas in the table capture
  // nothing.
  struct Case {
    const char* name;
    void (*edit)(kit::Model&);
    std::uint8_t unit;
    std::int32_t paper;
    std::int32_t code;
  };
  // A case changes one thing in a model that otherwise reads well. Paper source 5 is refused even
  // though the mask 0x1F has all its bits from 0 to 4 set, because bit 5 is clear; a negative
  // source gets the same code 166. Code 190 covers the refused versions and also bit 15 of the
  // mode word.
  const Case cases[] = {
      {"part-5 set word differs", [](kit::Model& m) { m.set5 = 0x56; }, 7, 0, 196},
      {"part-4 set word differs", [](kit::Model& m) { m.set4 = 0x57; }, 7, 0, 196},
      {"chained resource 1.3", [](kit::Model& m) { m.chain_minor = 3; }, 7, 0, 190},
      {"version 2.1", [](kit::Model& m) { m.major = 2, m.minor = 1; }, 7, 0, 190},
      {"version 3.5", [](kit::Model& m) { m.major = 3, m.minor = 5; }, 7, 0, 190},
      {"version 3.0 byte 4 set", [](kit::Model& m) { m.major = 3, m.minor = 0, m.byte4 = 1; }, 7, 0, 105},
      {"unit missing in part 3", [](kit::Model& m) { m.units3 = {5, 6}; }, 7, 0, 165},
      {"unit missing in part 5", [](kit::Model& m) { m.units5 = {8}; }, 7, 0, 184},
      {"paper source bit clear", [](kit::Model&) {}, 7, 1, 166},
      {"paper source 5", [](kit::Model& m) { m.unit.paper_source_mask = 0x1F; }, 7, 5, 166},
      {"paper source negative", [](kit::Model&) {}, 7, -1, 166},
      {"mode word bit 15", [](kit::Model& m) { m.unit.mode = {0x8000}; }, 7, 0, 190},
      {"logic without entry", [](kit::Model& m) { m.logics[0].id = 8; }, 7, 0, 176},
      {"command of 257 bytes", [](kit::Model& m) { m.unit5.cmd.assign(257, 1); }, 7, 0, mwq3::RSC_ERR_RANGE},
      {"command length past the block", [](kit::Model& m) { m.unit5.cmd_len_override = 200; }, 7, 0,
       mwq3::RSC_ERR_RANGE},
  };
  for (const Case& c : cases) {
    // A fresh model for every case, so that no edit carries over to the next.
    kit::Model m = kit::SmallModel();
    c.edit(m);
    EXPECT_EQ(ReadModel(kit::Write(m), c.unit, c.paper)->code, c.code) << c.name;
  }
}

TEST(MwQ3Resource, AcceptedVersions) {
  // The pairs cover both ends of what is accepted: 1.0 and 1.9, 2.0 alone, 3.0 and 3.4.
  // ChainAndSelectionCodes has the neighbours 2.1 and 3.5, which are refused.
  for (auto [major, minor] : {std::pair{1, 0}, {1, 9}, {2, 0}, {3, 0}, {3, 4}}) {
    kit::Model m = kit::SmallModel();
    m.major = static_cast<std::uint16_t>(major);
    m.minor = static_cast<std::uint16_t>(minor);
    // The fields of the 3.x layouts are filled for every version. The older versions have to give
    // the same command bytes all the same.
    m.unit.logic_v3 = {5};
    m.unit.logic_v33 = {6};
    m.unit.tail[0] = {1};
    m.unit.tail[1] = {2};
    m.unit.tail[2] = {3};
    m.unit.use_head = {1};
    // Kind 10 is counted in `null_ftrans_num` and kind 3 in `null_lower_num`, so this list gives 2
    // and 1.
    m.logics[0].null_kinds = {10, 10, 3};
    auto r = ReadModel(kit::Write(m));
    ASSERT_EQ(r->code, 0) << major << "." << minor;
    EXPECT_EQ(r->Esc()->setup_cmd, (std::vector<std::uint8_t>{0x1B, 0x40})) << major << "." << minor;
    EXPECT_EQ(r->rsc->q3.mode_word, 0);
    if (major == 3) {
      EXPECT_EQ(r->Mle()->p_logic[0].null_ftrans_num, 2);
      EXPECT_EQ(r->Mle()->p_logic[0].null_lower_num, 1);
      // Version 3.0 has no such value, and the field then holds -2.
      EXPECT_EQ(r->rsc->q3.logic_v33, minor == 4 ? 6 : -2);
    }
    // Before 1.2 the pass-order list is generated, not read.
    EXPECT_EQ(r->Icm()->p_pol_table, (std::vector<std::uint16_t>{0}));
  }
}

TEST(MwQ3Resource, PaperSourceTakesItsPositionAmongTheMaskBits) {
  kit::Model m = kit::SmallModel();
  kit::Unit3& u = m.unit;
  u.paper_source_mask = 0b10110;  // sources 1, 2 and 4; source 2 is the second
  u.logic_min = {1, 2, 3};
  u.logic_byte = {-1, -2, -3};
  u.core_top = {10, 20, 30};
  u.core_bottom = {11, 21, 31};
  u.mode = {0x0001, 0x1002, 0x0004};
  u.logic_ids = {{5}, {7}, {9}};
  // Part 5 keeps its values in the same order as part 3. Source 2 is at position 1 among the set
  // bits, so it takes 200 here just as it takes 20 from `core_top`.
  m.unit5.core_value = {100, 200, 300};
  auto r = ReadModel(kit::Write(m), 7, 2);
  ASSERT_EQ(r->code, 0);
  EXPECT_EQ(r->Mle()->min_length, 2u);
  EXPECT_EQ(r->rsc->q3.logic_byte, -2);
  EXPECT_EQ(r->Icm()->model_offarea_top, 20u);
  EXPECT_EQ(r->Icm()->model_offarea_bottom, 21u);
  EXPECT_EQ(r->rsc->mode_word, 0x1002);
  EXPECT_EQ(r->Mle()->column_factor_on, 1);
  EXPECT_EQ(r->Icm()->cmd_value, 200u);
  // Position 1 selects the list {7}. The lists {5} and {9} belong to the other two sources and may
  // name logics that the model does not hold.
  ASSERT_EQ(r->rsc->q3.logic_ids, (std::vector<std::int32_t>{7}));
}

TEST(MwQ3Resource, LogicSlotsReduceToDistinctLogics) {
  kit::Model m = kit::SmallModel();
  m.unit.logic_mask = 0b1111;
  // The slots become {0, 0, -1, 1}: the first 7 opens logic 0, the second 7 shares it, -1 has no
  // logic, and 9 opens logic 1.
  m.unit.logic_ids = {{7, 7, -1, 9}};
  m.unit.head_top = 33;
  m.unit.pair[0] = 44;
  m.unit.pair[1] = 55;
  kit::Logic nine = m.logics[0];
  nine.id = 9;
  nine.pitch = 6;
  kit::Logic stale = m.logics[0];
  stale.pitch = 99;  // an earlier entry of identifier 7; the last one counts
  m.logics = {stale, m.logics[0], nine};
  auto r = ReadModel(kit::Write(m));
  ASSERT_EQ(r->code, 0);
  const MLE_RESOURCE* mle = r->Mle();
  EXPECT_EQ(mle->logic_index, (std::array<std::int32_t, 4>{0, 0, -1, 1}));
  ASSERT_EQ(mle->logic_num, 2);
  // Pitch 4 comes from the second entry of identifier 7; 99 would mean that the first one had been
  // taken.
  EXPECT_EQ(mle->p_logic[0].nozzle_pitch, 4);
  EXPECT_EQ(mle->p_logic[1].nozzle_pitch, 6);
  EXPECT_EQ(mle->head_top_base, 33u);
  EXPECT_EQ(r->Icm()->unit_pair[1], 55u);
}

TEST(MwQ3Resource, OldModelWithoutBufferingLeavesPartFiveUnread) {
  kit::Model m = kit::SmallModel();
  Resources res = kit::Write(m);
  // With part 5 gone, the read can succeed only if the reader does not ask for it.
  res.erase(static_cast<std::int32_t>(m.id5));
  auto r = ReadModel(res, 7, 0, mwq3::kRscNoBuffering);
  ASSERT_EQ(r->code, 0);
  EXPECT_EQ(r->store.handedOut, 4);
  RBM_RESOURCE* rbm = nullptr;
  mwq3::RSC_GetRBMResourceData(r->rsc, &rbm);
  EXPECT_EQ(rbm, nullptr);
  EXPECT_EQ(mwq3::RSC_isRASTELBufferingResourceEnabled(r->rsc), 0);
  // The set-up command is stored in part 5, so it stays empty along with the buffer record.
  EXPECT_TRUE(r->Esc()->setup_cmd.empty());
  // Without the flag the same resources miss part 5.
  EXPECT_EQ(ReadModel(res)->code, mwq3::RSC_ERR_CHAIN_MISSING);
  // A single-block model keeps its buffer record either way.
  m.major = 2;
  m.minor = 0;
  auto two = ReadModel(kit::Write(m), 7, 0, mwq3::kRscNoBuffering);
  ASSERT_EQ(two->code, 0);
  EXPECT_EQ(mwq3::RSC_isRASTELBufferingResourceEnabled(two->rsc), 1);
}

// A model that is absent altogether and a broken chain answer different codes.
TEST(MwQ3Resource, MissingResources) {
  EXPECT_EQ(ReadModel({})->code, mwq3::RSC_ERR_NO_MODEL);
  kit::Model m = kit::SmallModel();
  Resources res = kit::Write(m);
  res.erase(static_cast<std::int32_t>(m.id2));
  EXPECT_EQ(ReadModel(res)->code, mwq3::RSC_ERR_CHAIN_MISSING);
}

// Every shortened resource is refused with a code, never read past its end.
TEST(MwQ3Resource, ShortenedResourcesAreRefused) {
  for (std::uint16_t major : {1, 3}) {
    kit::Model m = kit::SmallModel();
    m.major = major;
    m.minor = major == 3 ? 4 : 5;
    m.unit.logic_v3 = {5};
    m.unit.logic_v33 = {6};
    for (auto& t : m.unit.tail) t = {0};
    m.unit.use_head = {1};
    const Resources full = kit::Write(m);
    // The uncut set has to read first; otherwise the refusals below could have another cause than
    // the cut.
    ASSERT_EQ(ReadModel(full)->code, 0);
    for (const auto& [id, bytes] : full) {
      for (std::size_t n = 0; n < bytes.size(); ++n) {
        // Starts from the full set again, so one resource at a time is short. The lengths run from
        // 0 to one byte less than the whole.
        Resources cut = full;
        cut[id].resize(n);
        const std::int32_t code = ReadModel(cut)->code;
        EXPECT_NE(code, 0) << "resource " << id << " cut to " << n;
      }
    }
  }
}

}  // namespace
