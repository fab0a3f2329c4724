// Job data: the per-area job values, the cursor writers, SML tables and their
// correction, ordered-dither matrices and offsets, the RH dither record and
// the Rastel2 SML cache and LUT hooks, over resources written by the engine
// resource writers and parsed by the engine's parsers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "halftone/engine/CfgRes.h"
#include "halftone/engine/ClrMgr.h"
#include "halftone/engine/DataCtrl.h"
#include "halftone/engine/DthData.h"
#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/Rastel2Data.h"
#include "halftone/engine/SmlData.h"
#include "testkit/engine/FakeEngineHost.h"
#include "testkit/engine/JobDataKit.h"
#include "testkit/engine/LutCfgResWriter.h"
#include "testkit/engine/LutDataKit.h"

namespace zr::hte {
namespace {

using U32s = std::vector<uint32_t>;

// Builds a 32-word block in duty-factor form: the 16-byte id fills words 0 to 3, the factor sits
// in word 4 and words 5 to 31 stay all ones. The tests below depend on this layout when they
// damage one word to make the block unrecognisable.
U32s DutyFactorBlock(uint32_t factor) {
  U32s b(32, 0xFFFFFFFFu);
  std::memcpy(b.data(), kDutyFactorId, 16);
  b[4] = factor;
  return b;
}

// Base fixture for the tests that need engine memory. The destructor body deletes the memory
// manager before the members are destroyed, so resource bytes held by keep outlive the objects
// allocated from mem.
class JobData : public ::testing::Test {
 protected:
  // The error value is static state shared by the tests in the process, so it goes back to 0
  // before each test body runs.
  JobData() : mem(Mgr_CreateMemMgr(&std::calloc, &std::free, &std::memset)) { ErrorInfo<CprBuild>::Set(0); }
  ~JobData() override { Mgr_DeleteMemMgr(mem); }
  MgrMemMgr* mem;
  testkit::ResKeeper keep;
};

// ---- job values ------------------------------------------------------------

TEST_F(JobData, DutyRecords) {
  // Each copy differs from a good block in a single word: one bit of the second id word, or the
  // last filler word. That alone must make the block count as not being a duty factor.
  U32s wrongTag = DutyFactorBlock(2048), badTail = DutyFactorBlock(2048);
  wrongTag[1] ^= 1;
  badTail[31] = 0;
  struct Case {
    const char* what;
    U32s block;
    // Check 2 means the block has duty-factor form but its factor lies outside 128 to 8192, and
    // its value reads as kAbsent. Check 1 means another form, for which the value falls back to
    // 1024. The pairs 127/128 and 8192/8193 pin both ends of the range.
    uint32_t check, value;
  } cases[] = {
      {"127", DutyFactorBlock(127), 2, kAbsent},     {"8193", DutyFactorBlock(8193), 2, kAbsent},
      {"128", DutyFactorBlock(128), 0, 128},         {"8192", DutyFactorBlock(8192), 0, 8192},
      {"wrong tag", wrongTag, 1, 1024},              {"tail not all ones", badTail, 1, 1024},
      {"MDF values", U32s(32, 1024), 1, 1024},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Dcm_CheckDutyFactorParam(c.block.data()), c.check) << c.what;
    EXPECT_EQ(Dcm_GetDutyFactorValue(c.block.data()), c.value) << c.what;
  }
  // A null block gets the same code as a good one, not the 1 of a block in another form.
  EXPECT_EQ(Dcm_CheckDutyFactorParam(nullptr), 0u);
}

TEST_F(JobData, MdfValuesNeverReplaceADutyFactorSlot) {
  // Three slots of 32 words each. Slot 1, from word 32, becomes a duty factor block, while slots 0
  // and 2 keep plain values of 1024.
  U32s blocks(3 * 32, 1024);
  const U32s df = DutyFactorBlock(2048), mdf(32, 500);
  std::copy(df.begin(), df.end(), blocks.begin() + 32);
  EXPECT_EQ(Dcm_SetMDFValue(blocks.data(), 1, 3, mdf.data()), 50010u);
  // Slot -1 addresses all three slots. Slot 0 comes before the refusing slot 1, so its unchanged
  // first word shows that no copying starts before all slots have been checked.
  EXPECT_EQ(Dcm_SetMDFValue(blocks.data(), -1, 3, mdf.data()), 50010u) << "all slots, one in duty-factor mode";
  EXPECT_EQ(blocks[0], 1024u) << "nothing copied on refusal";
  EXPECT_EQ(Dcm_SetMDFValue(blocks.data(), 2, 3, mdf.data()), 0u);
  EXPECT_EQ(blocks[64], 500u);
  // Slot 2 accepted values a moment ago, so the refusal here comes from the null source alone,
  // though the code is the same 50010.
  EXPECT_EQ(Dcm_SetMDFValue(blocks.data(), 2, 3, nullptr), 50010u);
}

TEST_F(JobData, ClearFlagNeedsAClearInk) {
  struct Case {
    int32_t outputType;
    // Output type 27 has a clear ink and takes 1 as well as 5. Type 1 has none: it refuses 1 with
    // 50031 but still accepts 0, which asks for no clear ink.
    uint32_t value, rc;
  } cases[] = {{27, 1, 0}, {27, 5, 0}, {1, 1, 50031}, {1, 0, 0}};
  for (const auto& c : cases) {
    // The flags start at 9, a value that no case passes in, so both a missed write and a write
    // made despite refusal would show.
    U32s flags(3, 9);
    EXPECT_EQ(Dcm_SetClearFlag<CprBuild>(flags.data(), -1, 3, &c.value, c.outputType, &std::calloc, &std::free), c.rc)
        << c.outputType << "/" << c.value;
    EXPECT_EQ(flags, c.rc == 0 ? U32s(3, c.value) : U32s(3, 9));
  }
  U32s flags(3, 0);
  EXPECT_EQ(Dcm_SetClearFlag<CprBuild>(flags.data(), 1, 3, nullptr, 27, &std::calloc, &std::free), 50030u);
}

TEST_F(JobData, AdditionalLutIsCopiedPerArea) {
  std::vector<uint16_t> values = {1, 2, 3, 4, 5};
  // The record's byte size of 10 covers the five 16-bit values. The copies are compared over those
  // 10 bytes.
  const DcmAdditionalLut value{10, 2, values.data()};
  DcmAdditionalLut luts[3] = {};
  const U32s df = DutyFactorBlock(2048), mdf(32, 1024);
  ASSERT_EQ(Dcm_SetCopyAdditionalLUT(luts, -1, 3, df.data(), &value, 4, mem), 0u);
  for (int a = 0; a < 3; ++a) {
    ASSERT_NE(luts[a].data, nullptr);
    EXPECT_NE(luts[a].data, values.data());
    EXPECT_EQ(std::memcmp(luts[a].data, values.data(), 10), 0);
    EXPECT_EQ(luts[a].byteSize, 10u);
    for (int b = 0; b < a; ++b) EXPECT_NE(luts[a].data, luts[b].data) << "three separate copies";
  }
  const DcmAdditionalLut wide{10, 3, values.data()};
  // Apart from addressing slot 0, each of these calls departs from the accepted one in one
  // respect, so each code has one cause: a sixth argument of 1 instead of 4, a null record, a
  // block that is not a duty factor, and a record whose second field is 3 instead of 2.
  EXPECT_EQ(Dcm_SetCopyAdditionalLUT(luts, 0, 3, df.data(), &value, 1, mem), 50020u);
  EXPECT_EQ(Dcm_SetCopyAdditionalLUT(luts, 0, 3, df.data(), nullptr, 4, mem), 50021u);
  EXPECT_EQ(Dcm_SetCopyAdditionalLUT(luts, 0, 3, mdf.data(), &value, 4, mem), 50022u);
  EXPECT_EQ(Dcm_SetCopyAdditionalLUT(luts, 0, 3, df.data(), &wide, 4, mem), 50023u);
}

TEST_F(JobData, CursorWritersCountWhatTheyWrite) {
  // A small section: id, size, a flag byte, two bytes, fill to 4.
  auto section = [](uint8_t** cur) {
    // The fields take 4 + 4 + 1 + 2 = 11 bytes and the fill adds 1, giving 12. The value 0x1FF is
    // wider than its field, so only its low byte 0xFF is written.
    uint32_t n = Dcm_WriteLe4Byte(cur, 0x40010);
    n += Dcm_WriteLe4Byte(cur, 0x0A0B0C0D);
    n += Dcm_Write1Byte(cur, 0x1FF);
    n += Dcm_WriteLe2Byte(cur, 0xBEEF);
    // The fill length is worked out from the count so far, so this has to come after the last
    // field: 11 bytes need 1 more to reach a multiple of 4.
    n += Dcm_Write0(cur, Dcm_GetBurySizeAlign4(n));
    return n;
  };
  // A cursor that holds a null pointer turns the same code into a size pass. Running one function
  // for both passes keeps the computed size and the written bytes in step, and a null cursor
  // argument must count alike.
  uint8_t* none = nullptr;
  const uint32_t size = section(&none);
  EXPECT_EQ(none, nullptr) << "the size pass moves nothing";
  EXPECT_EQ(section(nullptr), size);
  // Four extra bytes of 0xAA follow the section. The final comparison includes them, so a write
  // past the counted size is caught.
  std::vector<uint8_t> buf(size + 4, 0xAA);
  uint8_t* cur = buf.data();
  ASSERT_EQ(section(&cur), size);
  EXPECT_EQ(cur - buf.data(), static_cast<std::ptrdiff_t>(size));
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.end()),
            (std::vector<uint8_t>{0x10, 0, 4, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0xFF, 0xEF, 0xBE, 0, 0xAA, 0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(U32s({Dcm_GetBurySizeAlign4(0), Dcm_GetBurySizeAlign4(1), Dcm_GetBurySizeAlign4(2),
                  Dcm_GetBurySizeAlign4(3)}),
            U32s({0, 3, 2, 1}));
  EXPECT_EQ(Dcm_GetBurySizeAlign2(5), 1u);
}

// ---- SML -------------------------------------------------------------------------

class Sml : public JobData {
 protected:
  // The base constructor has already made mem when this body runs, which the colour manager needs.
  // The derived members, lut among them, are destroyed before the base destructor deletes mem.
  Sml() : lut(LutSpec(), 1, 1) {
    colours = Cgr_CreateClrMgr<CprBuild>(1, 2, 0, mem);  // codes 1 2 3 0, three dot sizes
    // Matches the 256 levels that Res() writes into the SML resource.
    htc.smlGradNum = 256;
    job.InkElement = 1;
  }
  static testkit::LutSpec LutSpec(int elem = 1) {
    testkit::LutSpec s;
    s.elem = elem;
    s.codes = {1, 2, 3, 0};
    // The axis ends at 255 for one-byte elements and at 65280, which is 255 * 256, for two-byte
    // ones.
    s.axis = testkit::EvenAxis(2, elem == 2 ? 65280 : 255);
    s.value = [](const uint32_t*, uint32_t) { return uint16_t{0}; };
    return s;
  }
  // Describes a resource of 256 levels with one colour per code, in the colour manager's code
  // order. In the resource the rates lie dot by dot, so rates[256 * d + g] is level g of dot d.
  // The built tables are interleaved instead: rate[3 * g + d].
  testkit::SmlRes Res(uint16_t dg0 = 100, uint16_t dg255 = 100) {
    testkit::SmlRes r{256, {}};
    for (uint8_t code : {1, 2, 3, 0}) r.colors.push_back(testkit::RisingSmlColor(code, dg0, dg255));
    return r;
  }
  // Returns null both when the parser refuses the resource and when the table builder does, so a
  // test that expects null does not tell the two apart.
  SmlData* Build(const testkit::SmlRes& res, const RscLutParser* lutParser = nullptr) {
    RscSmlParser* p = testkit::MakeSmlParser(keep, res, mem);
    if (p == nullptr) return nullptr;
    return Dcs_CreateSmlData<CprBuild>(p, lutParser ? lutParser : lut.parser, &htc, 1, &job, colours, mem);
  }
  testkit::LutJobKit lut;
  CgrClrMgr* colours = nullptr;
  HtcJobInfo htc{};
  _QVS_CPR_JOB_SETTING job{};
};

TEST_F(Sml, TableChecks) {
  struct Case {
    const char* what;
    // Each edit works on a fresh resource. Indexes 255, 511 and 767 are level 255 of the first,
    // second and third dot, so the two level-sum cases set the total of that one level to exactly
    // 4080, the largest accepted, and to 4081.
    std::function<void(testkit::SmlRes&)> edit;
    bool ok;
  } cases[] = {
      {"as written", [](testkit::SmlRes&) {}, true},
      {"level sums 4080", [](testkit::SmlRes& r) { r.colors[2].rates[255] = 4080 - r.colors[2].rates[511] - r.colors[2].rates[767]; }, true},
      {"level sums 4081", [](testkit::SmlRes& r) { r.colors[2].rates[255] = 4081 - r.colors[2].rates[511] - r.colors[2].rates[767]; }, false},
      {"weights 10, 0, 20", [](testkit::SmlRes& r) {
         // A dot may have weight 0 as long as it does not fire, so all 256 rates of the middle dot
         // are cleared along with its weight.
         for (auto& c : r.colors) {
           c.weights = {100, 0, 200};
           for (int g = 0; g < 256; ++g) c.rates[256 + g] = 0;
         }
       }, true},
      {"weights 20, 10", [](testkit::SmlRes& r) { r.colors[0].weights = {200, 100, 300}; }, false},
      {"weight 0 firing", [](testkit::SmlRes& r) {
         r.colors[1].weights = {100, 0, 200};
         for (int g = 0; g < 256; ++g) r.colors[1].rates[256 + g] = 0;
         // A single rate of 1, at level 77 of the weightless middle dot, is enough to have the
         // table refused.
         r.colors[1].rates[256 + 77] = 1;
       }, false},
      {"two dots, colour manager says three", [](testkit::SmlRes& r) {
         r.colors[3].weights = {10, 20};
         // Two dots at 256 levels need 512 rates, so the colour is consistent in itself and only
         // disagrees with the three dot sizes of the colour manager.
         r.colors[3].rates.resize(512);
       }, false},
  };
  for (const auto& c : cases) {
    testkit::SmlRes r = Res();
    c.edit(r);
    EXPECT_EQ(Build(r) != nullptr, c.ok) << c.what;
  }
}

TEST_F(Sml, RunningSumsAndSplits) {
  // Each rate becomes the sum of itself and the rates of the later dots in its level: 5 + 3 + 2 =
  // 10, 3 + 2 = 5, and the last stays 2.
  uint32_t rates[6] = {5, 3, 2};
  SmlColorData c{1, 3, {1, 2, 4}, rates, nullptr, 0, 0, 0, 0};
  ASSERT_EQ(Dcs_AddRateSmlDataEveryColor(&c), 0u);
  EXPECT_EQ(U32s(rates, rates + 3), U32s({10, 5, 2}));
  struct Case {
    // Rates and weights come from opposite halves: upper 1 keeps the first three rates with the
    // last three weights, upper 0 the later rates with the first three weights. With five dots,
    // level 0 holds 1 to 5, so the missing sixth rate becomes 0 and not the 6 that begins level 1.
    uint32_t dots, upper;
    U32s rates, weights;
  } cases[] = {{6, 1, {1, 2, 3}, {40, 50, 60}}, {6, 0, {4, 5, 6}, {10, 20, 30}}, {5, 0, {4, 5, 0}, {10, 20, 30}}};
  for (const auto& k : cases) {
    uint32_t r[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    SmlColorData s{2, k.dots, {10, 20, 30, 40, 50, 60}, r, nullptr, 0, 0, 0, 0};
    ASSERT_EQ(Dcs_SplitSmlDataEveryColor(&s, k.upper), 0u);
    EXPECT_EQ(s.dotNum, 3u);
    EXPECT_EQ(U32s(r, r + 3), k.rates) << k.dots << " dots, upper " << k.upper;
    EXPECT_EQ(U32s(s.dotWeight, s.dotWeight + 3), k.weights);
    // The weight slot after the three kept dots must be cleared, so that no weight of the six-dot
    // record lingers there.
    EXPECT_EQ(s.dotWeight[3], 0u);
  }
  uint32_t r[3] = {1, 2, 3};
  SmlColorData three{1, 3, {}, r, nullptr, 0, 0, 0, 0};
  EXPECT_EQ(Dcs_SplitSmlDataEveryColor(&three, 2), 1u);
}

TEST_F(Sml, ExpansionIsExactAtWholeLevels) {
  SmlData* data = Build(Res());
  ASSERT_NE(data, nullptr);
  // One colour is copied twice, once at its own 256 levels and once with room for 65536. The
  // expansion then fills the wide record from the narrow one, so source level i must land
  // unchanged on wide level i * 256.
  SmlColorData wide{}, narrow{};
  ASSERT_EQ(Dcs_CopySmlDataEveryColor(&narrow, data, 1, mem), 0u);
  ASSERT_EQ(Dcs_CopySmlDataEveryColor16bit(&wide, data, 1, mem), 0u);
  ASSERT_EQ(Dcs_ExpandSml(&wide, &narrow), 0u);
  EXPECT_EQ(wide.gradNum, 65536u);
  for (uint32_t i = 0; i < 256; ++i)
    for (uint32_t d = 0; d < 3; ++d) ASSERT_EQ(wide.rate[(i * 256) * 3 + d], narrow.rate[i * 3 + d]) << i;
  // The last source level lands on 255 * 256 = 65280. There is no further level to interpolate
  // towards, so the rest of the table is zero.
  for (uint32_t g = 65281; g < 65536; ++g) ASSERT_EQ(wide.rate[g * 3], 0u) << g;
  // The third dot's rate must not fall between neighbours. The loop stops short of 65280 because
  // the table drops to zero after that level.
  for (uint32_t g = 1; g < 65280; ++g) ASSERT_GE(wide.rate[g * 3 + 2], wide.rate[(g - 1) * 3 + 2]) << g;
  EXPECT_EQ(Dcs_CheckCoordinationSml(data, data), 0u);
  SmlData other = *data;
  // The altered weight belongs to a sixth dot although these records use three, so a difference in
  // an unused weight slot counts as a mismatch too.
  other.color[2].dotWeight[5] = 1;
  EXPECT_EQ(Dcs_CheckCoordinationSml(data, &other), 1u);
}

// Every level between two source levels, rising and falling rates alike,
// against the rule written out: level i r + j is a + floor((a - b)(j - r) /
// 2^s) for b the rate of level i and a that of level i + 1 (s the bits of
// r - 1), level 0 the source's first, the last source level once, then
// zeros (levels past n r are not the rule's).
TEST(SmlExpansion, EveryLevelFollowsTheRule) {
  // The first two counts divide 65536 evenly and give r = 256 with s = 8, and r = 1024 with s =
  // 10. Three levels give r = 21845 with s = 15, where the divisor 32768 is larger than r, so the
  // interpolation no longer passes through the source levels.
  for (const uint32_t from : {256u, 64u, 3u}) {
    SCOPED_TRACE(from);
    const uint32_t dots = 2, to = 65536, r = to / from;
    uint32_t s = 0;  // the bits of r - 1
    for (uint32_t v = r - 1; v != 0; v >>= 1) ++s;
    // The destination starts as 0xDEAD, so an entry the expansion leaves unwritten shows up,
    // including those that must be zero.
    std::vector<uint32_t> src(from * dots), dst(to * dots, 0xDEADu);
    uint32_t seed = 99;
    for (uint32_t g = 0; g < from; ++g) {
      // A fixed generator whose unsigned arithmetic wraps by definition, so each run tests the
      // same rates.
      seed = seed * 1103515245u + 12345u;
      src[g * dots] = g * 4080 / from;                     // rising
      src[g * dots + 1] = (seed >> 16) % 2000 + (g & 1) * 7;  // up and down
    }
    SmlColorData narrow{from, dots, {10, 20}, src.data(), nullptr, 0, 0, 0, 0};
    // The destination claims one dot and no weights at first. The checks after the call show that
    // dot count and weights are taken over from the source.
    SmlColorData wide{to, 1, {}, dst.data(), nullptr, 0, 0, 0, 0};
    ASSERT_EQ(Dcs_ExpandSml(&wide, &narrow), 0u);
    // With three source levels 65536 leaves a remainder of 1, so the resulting level count is
    // checked only for the even divisions.
    if (to % from == 0) {
      EXPECT_EQ(wide.gradNum, to);
    }
    EXPECT_EQ(wide.dotNum, dots);
    EXPECT_EQ(wide.dotWeight[1], 20u);
    // Integer division in C++ truncates towards zero, while the rule needs the floor. For -7 / 2
    // this gives -(7 + 1) / 2 = -4, where plain division would give -3.
    const auto floorDiv = [](int64_t v, int64_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); };
    for (uint32_t level = 0; level < from * r; ++level) {
      const uint32_t i = level / r, j = level % r;
      for (uint32_t d = 0; d < dots; ++d) {
        int64_t want;
        // Level 0 needs its own branch because the general rule reproduces the source value only
        // when r equals 2^s, which fails for three source levels.
        if (level == 0) {
          want = src[d];
        } else if (i + 1 < from) {
          // The operands are signed 64-bit because j - r is negative here and a - b may be. For
          // 256 levels, b = 0, a = 15 and j = 128 give 15 + floor(-1920 / 256) = 7. For three
          // levels, b = 1360, a = 2720 and j = 0 give 2720 - 907 = 1813, not the source's 1360.
          const int64_t b = src[i * dots + d], a = src[(i + 1) * dots + d];
          want = a + floorDiv((a - b) * (int64_t{j} - r), int64_t{1} << s);
        } else {
          want = j == 0 ? src[i * dots + d] : 0;
        }
        ASSERT_EQ(dst[level * dots + d], static_cast<uint32_t>(want)) << "level " << level << " dot " << d;
      }
    }
  }
  // One level to one level changes nothing; a source longer than the
  // destination is refused.
  uint32_t a[2] = {5, 6}, b[2] = {7, 8};
  // With equal level counts the destination keeps its own 7 rather than receiving the source's 5,
  // so the call is not even a plain copy.
  SmlColorData one{1, 2, {}, a, nullptr, 0, 0, 0, 0}, same{1, 2, {}, b, nullptr, 0, 0, 0, 0};
  EXPECT_EQ(Dcs_ExpandSml(&same, &one), 0u);
  EXPECT_EQ(b[0], 7u);
  SmlColorData longer{2, 1, {}, a, nullptr, 0, 0, 0, 0};
  EXPECT_EQ(Dcs_ExpandSml(&same, &longer), 1u);
}

TEST_F(Sml, CorrectionWithTargetEqualWeightIsTheIdentity) {
  SmlData* data = Build(Res());
  ASSERT_NE(data, nullptr);
  DcsCrctSml* crct = Dcs_CreateCrctSmlData(data, colours, mem);
  ASSERT_NE(crct, nullptr);
  for (uint32_t code : {1u, 0u}) {
    // The SML records are indexed by output order while the table functions take a colour code, so
    // the code is translated before the two are compared.
    const uint32_t c = Cgr_GetOutputColorOrder(colours, code);
    std::vector<uint32_t> out(256 * 3);
    ASSERT_EQ(Dcs_GetSmlTable(out.data(), crct, data, code, colours), 0u);
    EXPECT_EQ(out, U32s(data->color[c].rate, data->color[c].rate + 256 * 3)) << code;
    uint32_t index[256];
    ASSERT_EQ(Dcs_GetSmlIndexTable(index, data, crct, code, colours), 0u);
    // Positions in a 256-level table carry 8 fraction bits, so an uncorrected value v maps to
    // exactly v << 8.
    for (uint32_t v = 0; v < 256; ++v) ASSERT_EQ(index[v], v << 8);
  }
  EXPECT_EQ(Dcs_GetSmlTable(nullptr, crct, data, 1, colours), 1u);
  uint32_t dummy[768];
  EXPECT_EQ(Dcs_GetSmlTable(dummy, crct, data, 9, colours), 1u) << "unknown colour";
}

TEST_F(Sml, SixteenBitJobsOnEightBitLutsLinearise) {
  // The LUT has one-byte elements while the job now asks for two-byte ink. This mix is what the
  // decoding step is tested on.
  job.InkElement = 2;
  testkit::SmlRes res = Res(150, 100);
  res.colors[3].dblGamma0 = 100;  // this colour is already linear
  SmlData* data = Build(res);
  ASSERT_NE(data, nullptr);
  // The rates are copied out before decoding because it rewrites the tables in place. Colour 3,
  // with a gamma of 100, must come through unchanged.
  const U32s untouched(data->color[3].rate, data->color[3].rate + 768);
  DcsCrctSml* crct = Dcs_CreateCrctSmlData(data, colours, mem);
  ASSERT_NE(crct, nullptr);
  ASSERT_EQ(Dcs_DecodeSml(data, crct, lut.parser, &job, colours, mem), 0u);
  EXPECT_EQ(U32s(data->color[3].rate, data->color[3].rate + 768), untouched);
  // The ink amount of the new rates rises linearly to dot weight x 4080.
  const SmlColorData& c = data->color[0];
  // The working gamma becomes 100 once the table is linear, while the value read from the
  // resource, 150, stays available beside it.
  EXPECT_EQ(c.doubleGamma0, 100u);
  EXPECT_EQ(c.readDoubleGamma0, 150u);
  for (uint32_t i = 0; i < 256; ++i) {
    // Rates are weighted by the dot weights 1, 2 and 4. Full ink is 4 * 4080 = 16320, so level 51,
    // a fifth of 255, must come to 3264 within the tolerance of 8 left for rounding.
    const double amount = 1.0 * c.rate[i * 3] + 2.0 * c.rate[i * 3 + 1] + 4.0 * c.rate[i * 3 + 2];
    EXPECT_NEAR(amount, 4.0 * 4080 * i / 255, 8.0) << i;
  }
}

TEST_F(Sml, LookupsAndCorrectionLimits) {
  // A table position has 16 bits split between level and fraction, so the fraction gets 16 minus
  // the bits of the level count: 16 for one level, 8 for 256, none for 65536.
  EXPECT_EQ(Dcs_GetSmlUnderDecimalBit(1), 16u);
  EXPECT_EQ(Dcs_GetSmlUnderDecimalBit(256), 8u);
  EXPECT_EQ(Dcs_GetSmlUnderDecimalBit(65536), 0u);
  // Correction values clamp to 0.5..1.5 of unit weight; none weighs 1.
  EXPECT_EQ(Dcs_CorrectWeight(20000), 32768u);
  // The upper limit is 98048, which is 256 short of 1.5 * 65536 = 98304.
  EXPECT_EQ(Dcs_CorrectWeight(120000), 98048u);
  EXPECT_EQ(Dcs_CorrectWeight(70000), 70000u);
  EXPECT_EQ(Dcs_CorrectWeight(kAbsent), 65536u);
  // Short tables: the tail slope reads no entry before level 0, and a flat
  // table extrapolates nothing.
  const uint32_t shortT[3] = {0, 100, 100}, flat[4] = {7, 7, 7, 7}, two[2] = {10, 90};
  // The last step of this table is flat, from 100 to 100, so a positive slope shows that the
  // calculation looks further back than the final pair.
  EXPECT_GT(Dcss_TailSlope(shortT, 3), 0u);
  EXPECT_EQ(Dcss_TailSlope(flat, 4), 0u);
  EXPECT_EQ(Dcss_GetSmlIndex(flat, 4, 100, 3), 3u << Dcs_GetSmlUnderDecimalBit(4));
  // Two levels leave 15 fraction bits, so 5 << 15 stands for level 5, well past the last level 1.
  // The result continues the slope beyond 90 instead of stopping there, and the inverse lookup of
  // 200 likewise lands past level 1.
  EXPECT_GT(Dcss_Interpolation(two, 2, 5ll << 15), 90u);
  EXPECT_GT(Dcss_GetSmlIndex(two, 2, 200, 1), 1u << 15);
  // Inverse and forward lookups agree inside a rising table.
  U32s t(256);
  for (uint32_t i = 0; i < 256; ++i) t[i] = i * i;
  // Neighbouring squares differ by up to 509 at the top of the table, so the tolerance of 300 is
  // smaller than the last step and a lookup that is off by a whole level there would fail.
  for (uint32_t v = 0; v < 65025; v += 97)
    EXPECT_NEAR(Dcss_Interpolation(t.data(), 256, Dcss_GetSmlIndex(t.data(), 256, v, 0)), v, 300.0) << v;
  // Correction ids: type '0' with a 16-bit length, type ' ' with a byte.
  const uint8_t wideCol[] = {0x30, 4, 0, 0, 9, 8, 7}, shortCol[] = {0x20, 3, 0, 5, 6}, oneCol[] = {0x20, 1, 0, 0},
                badCol[] = {0x41, 9, 9};
  const DcsCrctIdParser w = Dcs_CreateCrctIdParser(wideCol), s = Dcs_CreateCrctIdParser(shortCol);
  // The length counts one byte ahead of the ids, so the id count is the length minus 1: 4 gives
  // the ids 9, 8 and 7, and 3 gives 5 and 6. A length of 1 therefore holds no ids, and an unknown
  // type byte also gives a count of 0.
  EXPECT_EQ(w.count, 3u);
  EXPECT_EQ(Dcs_GetCrctId(&w, 2), 7u);
  EXPECT_EQ(Dcs_GetCrctId(&w, 3), kAbsent);
  EXPECT_EQ(s.count, 2u);
  EXPECT_EQ(Dcs_IsCrctIdAllZero(&s), 0u);
  EXPECT_EQ(Dcs_CreateCrctIdParser(oneCol).count, 0u);
  EXPECT_EQ(Dcs_CreateCrctIdParser(badCol).count, 0u);
}

// ---- dither ----------------------------------------------------------------------

TEST(DitherOffset, MatchesABruteForceTiling) {
  struct Case {
    int32_t w, h, shiftH, shiftV, offH, offV;
  } cases[] = {{16, 16, 5, 0, 0, 0}, {7, 5, 3, 0, 2, 9}, {6, 8, 0, 3, 4, 1}, {5, 3, 0, 0, 11, 2},
               // Offsets read from a resource may be negative: still a cell inside the matrix.
               {7, 5, 3, 0, -2, -9}, {6, 8, 0, 3, -13, -1}};
  for (const auto& c : cases) {
    // Stamp tiles: with a horizontal shift each band of tiles starts shiftH
    // further left, with a vertical one each column of tiles shiftV higher.
    const int W = 60, H = 40;
    // Pixels start at -1, which is no valid column or row, so a pixel the stamping misses would
    // fail the comparison instead of passing unnoticed.
    std::vector<int> col(W * H, -1), row(W * H, -1);
    // The tile range reaches well past the window on all sides, because shifts and offsets move
    // tiles in and out of it.
    for (int ty = -8; ty < 30; ++ty)
      for (int tx = -8; tx < 30; ++tx) {
        const int ox = tx * c.w - ty * c.shiftH, oy = ty * c.h - tx * c.shiftV;
        for (int y = 0; y < c.h; ++y)
          for (int x = 0; x < c.w; ++x) {
            // The offset moves the window, not the tiles, so it is subtracted. With the 7 x 5
            // matrix, shift 3 and offsets -2 and -9, pixel 0,0 falls in the tile with tx = -2 and
            // ty = -2 and must read column 6, row 1.
            const int px = ox + x - c.offH, py = oy + y - c.offV;
            if (px < 0 || py < 0 || px >= W || py >= H) continue;
            col[py * W + px] = x;
            row[py * W + px] = y;
          }
      }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        DthPosition p{};
        R2d_CalcDitherOffset(&p, c.w, c.h, c.shiftH, c.shiftV, c.offH, c.offV, x, y);
        ASSERT_EQ(p.column, col[y * W + x]) << c.w << "x" << c.h << " at " << x << "," << y;
        ASSERT_EQ(p.row, row[y * W + x]) << c.w << "x" << c.h << " at " << x << "," << y;
      }
  }
  DthPosition p{};
  // Row 16 is the first row of the second band, whose tiles start 5 further left, so column 0 of
  // the page reads column 5 of the matrix.
  R2d_CalcDitherOffset(&p, 16, 16, 5, 0, 0, 0, 0, 16);
  EXPECT_EQ(p.column, 5);
  EXPECT_EQ(p.row, 0);
}

// Thresholds step by 37 from the seed and stay below 4000. At the small sizes used here no value
// repeats within a matrix, so a misplaced cell is noticed. With horizontal set to 0 the shift
// applies vertically.
testkit::PlainDither Dither(uint16_t w, uint16_t h, uint16_t seed, uint16_t shift = 0, uint8_t horizontal = 1) {
  testkit::PlainDither d{w, h, false, shift, horizontal, {}};
  for (uint32_t i = 0; i < uint32_t{w} * h; ++i) d.thresholds.push_back(static_cast<uint16_t>((i * 37 + seed) % 4000));
  return d;
}

TEST_F(JobData, DitherMatrixLayouts) {
  CgrClrMgr* colours = Cgr_CreateClrMgr<CprBuild>(1, 1, 0, mem);
  const testkit::PlainDither d = Dither(6, 4, 3, 1, 0);  // shiftV 1
  // Colours 0 to 2 use the first dither and colour 3 the second, whose odd width of 5 serves the
  // refusal case further down.
  RscDthResMgr* res = testkit::MakeDthResMgr(keep, {d, Dither(5, 4, 1)}, {0, 0, 0, 1}, colours, mem);
  ASSERT_NE(res, nullptr);
  HtcJobInfo htc{};
  htc.dthDataBytes = 2;
  htc.dthUpdatePixel = 4;
  htc.dthThreshAddition = 8192;
  htc.dthDataType = 1;
  // The expected stored threshold is the resource's value plus the job's addition of 8192.
  const auto T = [&](uint32_t x, uint32_t y) { return static_cast<uint16_t>(d.thresholds[y * 6 + x] + 8192); };
  // Order 0 with four update pixels: each row carries the first four columns
  // of the row one further down (shiftV 1).
  DthMatrix* m0 = Dcds_CreateNormalDthData(res, &htc, 1, 0, 0, mem);
  ASSERT_NE(m0, nullptr);
  // The stride is the 6 matrix columns plus the 4 update pixels. The extra columns wrap vertically
  // as well: in row 3, column 6 repeats T(0, 0), because (3 + 1) % 4 is 0.
  EXPECT_EQ(m0->rowStride, 10u);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 10; ++x)
      ASSERT_EQ(m0->thresh[y * 10 + x], x < 6 ? T(x, y) : T(x - 6, (y + 1) % 4)) << x << "," << y;
  // Order 1: row pairs interleaved column by column.
  DthMatrix* m1 = Dcds_CreateNormalDthData(res, &htc, 1, 1, 0, mem);
  ASSERT_NE(m1, nullptr);
  // Here the stride stays 6 and two rows share 12 entries. For y = 2 and x = 1, entries 14 and 15
  // hold T(1, 2) and T(1, 3). Pairing columns this way is what rules out an odd width.
  EXPECT_EQ(m1->rowStride, 6u);
  for (uint32_t y = 0; y < 4; y += 2)
    for (uint32_t x = 0; x < 6; ++x) {
      ASSERT_EQ(m1->thresh[y * 6 + 2 * x], T(x, y));
      ASSERT_EQ(m1->thresh[y * 6 + 2 * x + 1], T(x, y + 1));
    }
  EXPECT_EQ(Dcds_CreateNormalDthData(res, &htc, 1, 1, 3, mem), nullptr) << "odd width with order type 1";
  EXPECT_EQ(Dcds_CreateNormalDthData(res, &htc, 1, 2, 0, mem), nullptr) << "order type 2";
  EXPECT_EQ(Dcds_CreateNormalDthData(res, &htc, 3, 0, 0, mem), nullptr) << "output kind 3";
  // Rastel3 and RH add nothing and store no extra columns.
  DthMatrix* r3 = Dcds_CreateNormalDthData(res, &htc, 2, 0, 0, mem);
  ASSERT_NE(r3, nullptr);
  EXPECT_EQ(r3->rowStride, 6u);
  // Entry 7 is row 1, column 1 at stride 6, and it must equal the resource's value without the
  // 8192.
  EXPECT_EQ(r3->thresh[7], d.thresholds[7]);
  // Colours 0..2 share one dither: one matrix, counted once.
  _QVS_CPR_JOB_SETTING job{};
  uint32_t distinct = 0;
  DthMatrix** list = Dcd_CreateDthData(&distinct, res, &htc, 1, 0, &job, colours, mem);
  ASSERT_NE(list, nullptr);
  // The count covers distinct matrices while the list has an entry per colour, so entries may
  // repeat the same pointer. Whoever walks the list must not take each entry for a matrix of its
  // own.
  EXPECT_EQ(distinct, 2u);
  EXPECT_EQ(list[0], list[2]);
  EXPECT_NE(list[0], list[3]);
  EXPECT_EQ(list[32], nullptr);
  DthOffset* off = Dcd_CreateDthOffData<CprBuild>(res, colours, mem);
  ASSERT_NE(off, nullptr);
  EXPECT_EQ(off[3].offsetH, 0u);
}

// RH: distinct matrices of all areas, by output order of the halftone colours.
class RhDither : public JobData {
 protected:
  RhDither() : colours(Cgr_CreateClrMgr<CprBuild>(1, 1, 0, mem)) {}
  // Makes a matrix without extra columns, so the stride equals the width. Thresholds count up from
  // the seed, which makes matrices of equal size and seed equal in content though they are
  // separate allocations.
  DthMatrix* Matrix(uint32_t w, uint32_t h, uint16_t seed) {
    auto* m = static_cast<DthMatrix*>(Mgr_AllocMem(mem, sizeof(DthMatrix)));
    m->thresh = static_cast<uint16_t*>(Mgr_AllocMem(mem, w * h * 2 + 2));
    for (uint32_t i = 0; i < w * h; ++i) m->thresh[i] = static_cast<uint16_t>(i + seed);
    m->sizeH = m->rowStride = w;
    m->sizeV = h;
    return m;
  }
  // Makes an area whose first entries follow byColour. Colour k gets the offsets k and 2k, so the
  // two directions cannot be confused: colour 3 must later show a vertical offset of 6.
  DthAreaData* Area(std::vector<DthMatrix*> byColour) {
    auto* a = static_cast<DthAreaData*>(Mgr_AllocMem(mem, sizeof(DthAreaData)));
    a->matrices = static_cast<DthMatrix**>(Mgr_AllocMem(mem, 64 * sizeof(DthMatrix*)));
    a->offsets = static_cast<DthOffset*>(Mgr_AllocMem(mem, 32 * sizeof(DthOffset)));
    for (size_t k = 0; k < byColour.size(); ++k) {
      a->matrices[k] = byColour[k];
      a->offsets[k] = {static_cast<uint32_t>(k), static_cast<uint32_t>(2 * k)};
    }
    return a;
  }
  std::unique_ptr<RhDthData> rec = std::make_unique<RhDthData>();
  CgrClrMgr* colours;
};

TEST_F(RhDither, SharesEqualMatricesAndChecksLimits) {
  DthMatrix* a = Matrix(4, 2, 0);
  DthMatrix* same = Matrix(4, 2, 0);
  DthMatrix* other = Matrix(4, 2, 0);
  other->thresh[7] = 999;  // one threshold differs
  // Matrices are shared by content, not by pointer: a and same are separate blocks, yet both get
  // index 0, across areas too. Only other, with its one changed threshold, earns index 1.
  DthAreaData* areas[2] = {Area({a, same, other, a}), Area({same, same, same, same})};
  ASSERT_EQ(Rhd_CreateRHDthData<CprBuild>(rec.get(), areas, 2, colours, mem), 0u);
  EXPECT_EQ(rec->matrixCount, 2u);
  EXPECT_EQ(U32s(rec->index[0], rec->index[0] + 4), U32s({0, 0, 1, 0}));
  EXPECT_EQ(U32s(rec->index[1], rec->index[1] + 4), U32s({0, 0, 0, 0}));
  // The 4 x 2 thresholds take 2 bytes each, 16 in all. Threshold 7 occupies bytes 14 and 15, low
  // byte first, so 999 is stored as 0xE7, 0x03.
  EXPECT_EQ(rec->matrixBytes[1], 16u);
  EXPECT_EQ(rec->matrix[1][14], 999 & 0xFF);
  EXPECT_EQ(rec->matrix[1][15], 999 >> 8);
  EXPECT_EQ(rec->offsetV[1][3], 6u);
  struct Case {
    // The largest accepted matrix is 1200 wide and 8192 high, and one more in either direction is
    // refused. Each case fills a fresh record, so an earlier result cannot influence it.
    uint32_t w, h, rc;
  } cases[] = {{1, 1, 0}, {1200, 1, 0}, {1, 8192, 0}, {1201, 1, 1210008}, {1, 8193, 1210008}};
  for (const auto& c : cases) {
    DthMatrix* m = Matrix(c.w, c.h, 1);
    DthAreaData* one[1] = {Area({m, m, m, m})};
    auto r = std::make_unique<RhDthData>();
    EXPECT_EQ(Rhd_CreateRHDthData<CprBuild>(r.get(), one, 1, colours, mem), c.rc) << c.w << "x" << c.h;
  }
  // Both matrices hold the thresholds 0 to 7, so only the shape, 8 x 1 against 4 x 2, makes the
  // mixture unacceptable.
  DthMatrix* wide = Matrix(8, 1, 0);
  DthAreaData* mixed[1] = {Area({a, wide, a, a})};
  EXPECT_EQ(Rhd_CreateRHDthData<CprBuild>(rec.get(), mixed, 1, colours, mem), 1210008u) << "sizes differ";
  DthAreaData* hole[1] = {Area({a, nullptr, a, a})};
  EXPECT_EQ(Rhd_CreateRHDthData<CprBuild>(rec.get(), hole, 1, colours, mem), 1210007u) << "a colour without a matrix";
  EXPECT_EQ(Rhd_CreateRHDthData<CprBuild>(rec.get(), areas, 0, colours, mem), 1210007u);
  EXPECT_EQ(Rhd_CreateRHDthData<CprBuild>(nullptr, areas, 2, colours, mem), 1210000u);
}

TEST_F(RhDither, CollectsEveryDistinctMatrixOfSixtyFourAreas) {
  // 64 areas of the sixteen-colour special type, every matrix distinct.
  CgrClrMgr* twelve = Cgr_CreateClrMgr<CprBuild>(1016, 2, 0, mem);
  ASSERT_NE(twelve, nullptr);
  const uint32_t n = Cgr_GetHalftoneColorNum(twelve);
  std::vector<DthAreaData*> areas;
  uint16_t seed = 0;
  for (int a = 0; a < 64; ++a) {
    std::vector<DthMatrix*> ms;
    // Each 1 x 1 matrix takes the next seed as its single threshold, so no two are equal. The
    // 16-bit seed would repeat only after 65536 matrices, far more than are made here.
    for (uint32_t k = 0; k < n; ++k) ms.push_back(Matrix(1, 1, seed++));
    areas.push_back(Area(ms));
  }
  ASSERT_EQ(Rhd_CreateRHDthData<CprBuild>(rec.get(), areas.data(), 64, twelve, mem), 0u);
  EXPECT_EQ(rec->matrixCount, 64 * n);
  // Indexes are handed out area by area and colour by colour, so the last colour of the last area
  // holds the highest one.
  EXPECT_EQ(rec->index[63][n - 1], 64 * n - 1);
  // The vector holds just 64 pointers, so this call relies on the count being refused before a
  // 65th is read.
  EXPECT_EQ(Rhd_CreateRHDthData<CprBuild>(rec.get(), areas.data(), 65, twelve, mem), 1210007u) << "65 areas";
}

// ---- Rastel2 ---------------------------------------------------------------------

class Rastel2 : public Sml {
 protected:
  // The order matters: the correction is derived from the SML data, and the entry stores both
  // pointers as they are at that moment.
  Rastel2() {
    data = Build(Res());
    crct = Dcs_CreateCrctSmlData(data, colours, mem);
    entry = {data, crct, nullptr};
    rec = R2s_CreateRASTEL2SmlData(nullptr, mem);
  }
  SmlData* data;
  DcsCrctSml* crct;
  DcsSmlEntry entry;
  R2SmlData* rec;
};

TEST_F(Rastel2, SmlCacheScaleAndBrs) {
  ASSERT_NE(rec, nullptr);
  // The arguments after the entry select area 0 and kind 0. Table lookups must name the same area
  // and kind to find this data.
  ASSERT_EQ(R2s_SetSmlData(rec, &entry, 0, 0, 1, colours, mem), 0u);
  const SmlColorData* full = R2s_GetSmlTable(rec, 2, 0, 0, 255, 0, 1, colours);
  ASSERT_NE(full, nullptr);
  const SmlColorData& src = data->color[1];  // code 2
  EXPECT_EQ(U32s(full->rate, full->rate + 768), U32s(src.rate, src.rate + 768)) << "scale 255: rates as corrected";
  // Cached: a changed target does not show while kind and scale stay.
  crct->target2[1][100] = 0;
  // Rate 300 is level 100 of the first dot, 100 * 3, the level whose target was just cleared. The
  // old rate must still be returned.
  EXPECT_EQ(R2s_GetSmlTable(rec, 2, 0, 0, 255, 0, 1, colours)->rate[300], src.rate[300]);
  // Changing the scale from 255 to 0 makes the cached table unusable and forces a rebuild.
  const SmlColorData* none = R2s_GetSmlTable(rec, 2, 0, 0, 0, 0, 1, colours);
  ASSERT_NE(none, nullptr);
  for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(none->rate[i], 0u) << "scale 0";
  // With BRS on every call rebuilds.
  R2s_GetSmlTable(rec, 2, 0, 0, 255, 0, 1, colours);
  // Level 100 gets its weight back as target and level 101 loses its own. The table for scale 255
  // is cached at this point, so a zero at rate 303, which is 101 * 3, can only come from a
  // rebuild.
  crct->target2[1][100] = crct->weight[1][100];
  crct->target2[1][101] = 0;
  rec->brs.on = 1;
  const SmlColorData* rebuilt = R2s_GetSmlTable(rec, 2, 0, 0, 255, 0, 1, colours);
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_EQ(rebuilt->rate[303], 0u) << "level 101 now targets no ink";
  EXPECT_EQ(R2s_GetSmlTable(rec, 2, 0, 2, 255, 0, 1, colours), nullptr) << "kind 2";
  EXPECT_EQ(R2s_GetSmlTable(rec, 77, 0, 0, 255, 0, 1, colours), nullptr) << "unknown colour";
}

TEST_F(Rastel2, PatternDitherUpperValueIsNeverNegative) {
  const uint32_t order = Cgr_GetOutputColorOrder(colours, 2);
  EXPECT_EQ(R2s_CalibPatternDitherUpperValue(&entry, 100, order, 2, colours, mem), 100u) << "uncorrected";
  // Every corrected level lays down more ink than level 0 asks for.
  for (uint32_t i = 0; i < 256; ++i) crct->target2[order][i] = crct->weight[order][i] + 5000;
  // Level 0 would need a position below the start of the table to match its ink amount, so the
  // result has to stop at 0 instead of wrapping to a huge unsigned value.
  EXPECT_EQ(R2s_CalibPatternDitherUpperValue(&entry, 0, order, 2, colours, mem), 0u);
}

// The Rastel2 SML data over a counting host: every way out of the builders
// leaves the host with exactly the blocks it had, failed allocations included.
class HostedRastel2 : public Sml {
 protected:
  // The base constructors have already built the LUT and colour manager from the ordinary memory
  // manager. Only what is built between the two swaps counts as host blocks, and the second swap
  // gives each destructor its own manager back to delete.
  HostedRastel2() {
    cb = host.Callbacks();
    hosted = Mgr_CreateMemMgr(cb.Calloc, cb.Free, cb.Memset);
    std::swap(mem, hosted);  // the fixture's builders allocate from the host
    data = Build(Res());
    crct = Dcs_CreateCrctSmlData(data, colours, mem);
    entry = {data, crct, nullptr};
    rec = R2s_CreateRASTEL2SmlData(nullptr, mem);
    std::swap(mem, hosted);
  }
  // This body runs before the members are destroyed, so the host still exists while the manager
  // returns its blocks.
  ~HostedRastel2() override { Mgr_DeleteMemMgr(hosted); }
  testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb{};
  MgrMemMgr* hosted = nullptr;
  SmlData* data = nullptr;
  DcsCrctSml* crct = nullptr;
  DcsSmlEntry entry{};
  R2SmlData* rec = nullptr;
};

TEST_F(HostedRastel2, PatternDitherUpperValueReturnsBothCopiesOnEveryWayOut) {
  ASSERT_NE(rec, nullptr);
  const uint32_t order = Cgr_GetOutputColorOrder(colours, 2);
  // The baseline is taken after the fixture's own allocations, so any difference later comes from
  // the call under test.
  const size_t live = host.liveBlocks();
  EXPECT_EQ(R2s_CalibPatternDitherUpperValue(&entry, 100, order, 2, colours, hosted), 100u);
  EXPECT_EQ(host.liveBlocks(), live) << "success";
  // Levels run from 0 to 255, so 256 is the first one past the table.
  EXPECT_EQ(R2s_CalibPatternDitherUpperValue(&entry, 256, order, 2, colours, hosted), kAbsent);
  EXPECT_EQ(host.liveBlocks(), live) << "level past the table";
  EXPECT_EQ(R2s_CalibPatternDitherUpperValue(&entry, 100, order, 77, colours, hosted), kAbsent);
  EXPECT_EQ(host.liveBlocks(), live) << "no corrected table for the code";
  // The call takes two host blocks, one per working copy. Failing the second checks that the first
  // is given back. Setting the failure point to 0 afterwards disarms it for the next round.
  for (int failAt : {1, 2}) {
    host.FailAllocationAt(failAt);
    EXPECT_EQ(R2s_CalibPatternDitherUpperValue(&entry, 100, order, 2, colours, hosted), kAbsent) << failAt;
    EXPECT_EQ(host.liveBlocks(), live) << "allocation " << failAt << " failed";
    host.FailAllocationAt(0);
  }
}

TEST_F(HostedRastel2, SmlDataKeepsOneWorkingPairPerColour) {
  ASSERT_NE(rec, nullptr);
  ASSERT_EQ(R2s_SetSmlData(rec, &entry, 0, 0, 1, colours, hosted), 0u);
  const size_t live = host.liveBlocks();
  // The second kind of the area replaces the colours' working pairs.
  ASSERT_EQ(R2s_SetSmlData(rec, &entry, 0, 1, 1, colours, hosted), 0u);
  EXPECT_EQ(host.liveBlocks(), live);
  const SmlColorData* table = R2s_GetSmlTable(rec, 2, 0, 1, 255, 0, 1, colours);
  ASSERT_NE(table, nullptr);
  // The rates are copied out, because the pointer refers to a cached table that the following
  // calls may rewrite.
  const U32s before(table->rate, table->rate + 768);
  // A failure part way through any colour leaves no new block; the colours
  // replaced before it hold the same records again.
  const uint32_t colourCount = Cgr_GetHalftoneColorNum(colours);
  // Each colour needs two allocations, hence the limit of twice the colour count. With four
  // colours, failing the fifth means two colours are already replaced and the third stops at its
  // first block.
  for (int failAt = 1; failAt <= static_cast<int>(2 * colourCount); ++failAt) {
    host.FailAllocationAt(failAt);
    EXPECT_EQ(R2s_SetSmlData(rec, &entry, 0, 1, 1, colours, hosted), 1u) << failAt;
    host.FailAllocationAt(0);
    EXPECT_EQ(host.liveBlocks(), live) << "allocation " << failAt << " failed";
  }
  const SmlColorData* again = R2s_GetSmlTable(rec, 2, 0, 1, 255, 0, 1, colours);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(U32s(again->rate, again->rate + 768), before);
}

TEST_F(JobData, UserColourTableClearRows) {
  CgrClrMgr* colours = Cgr_CreateClrMgr<CprBuild>(27, 1, 0, mem);  // eight inks, clear last
  const testkit::Bytes lutBytes =
      testkit::WriteUserLut(8, 0, {{10, 20, 30, 40, 50, 60, 70, 80}, {1, 2, 3, 4, 5, 6, 7, 8}});
  const uint8_t* table = keep.Keep(lutBytes);
  struct Case {
    int32_t flag;
    // Flag 2 zeroes the clear ink and leaves the others, flags 4 and 5 zero ink 0 and keep the
    // clear ink, and flags 0, 1 and 3 change neither.
    uint32_t ink0, clear;
  } cases[] = {{0, 10, 80}, {1, 10, 80}, {2, 10, 0}, {3, 10, 80}, {4, 0, 80}, {5, 0, 80}};
  for (const auto& c : cases) {
    const CnvUserColourTable* user = R2l_CreateRASTEL2LutUserData(table, c.flag, colours, mem);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->inkCount, 8u);
    EXPECT_EQ(user->valueSize, 1u);
    const uint32_t* t = user->entries;
    // One-byte values are packed four to a word, lowest ink in the lowest byte. Eight inks take
    // two words per entry, so the two entries fill words 0 to 3 and word 4 is the first one past
    // them.
    EXPECT_EQ(t[0] & 0xFF, c.ink0) << "flag " << c.flag;
    EXPECT_EQ(t[1] >> 24, c.clear) << "flag " << c.flag;  // ink 7: word 1 at shift 24
    EXPECT_EQ(t[4], 0u) << "entries past the table read zero";
  }
  EXPECT_EQ(R2l_CreateRASTEL2LutUserData(table, 0, Cgr_CreateClrMgr<CprBuild>(1, 1, 0, mem), mem), nullptr)
      << "four LUT inks against eight";
}

TEST_F(Sml, Rastel2CreateParametersAndUpperValues) {
  U32s flags(2, 3);
  DclDutyHolder holder{nullptr, nullptr, flags.data()};
  HtcJobInfo info{};
  info.lutType = 3;
  info.lutGridNum = 64;
  DclLutJob job{};
  job.htc = &info;
  job.dutyHolder = &holder;
  DclLutCreateParam p{};
  // The accepted call comes first. Each later refusal then spoils one input, and the test restores
  // it before the next, so that every error code can be traced to a single cause.
  EXPECT_EQ(R2l_GetCreateLutParam(&p, lut.parser, nullptr, &job, 1), 0u);
  EXPECT_EQ(p.type, 3u);
  EXPECT_EQ(p.rebuildGridCount, 64u);
  EXPECT_EQ(p.clearFlag, 3u);
  EXPECT_EQ(p.colorControlFlag, 1u) << "no adjustment resource";
  EXPECT_EQ(R2l_GetCreateLutParam(nullptr, lut.parser, nullptr, &job, 1), 1010001u);
  holder.clearFlags = nullptr;
  EXPECT_EQ(R2l_GetCreateLutParam(&p, lut.parser, nullptr, &job, 1), 1010002u);
  holder.clearFlags = flags.data();
  info.lutType = 5;
  EXPECT_EQ(R2l_GetCreateLutParam(&p, lut.parser, nullptr, &job, 1), 1010003u);
  // A resource rebuild grid of another size than the converter's.
  testkit::LutSpec spec = LutSpec();
  // Three grid points against the job's 64. The LUT type is set back to 3 before the call so that
  // the grid is the only thing left to refuse.
  spec.rebuildGrid = {0, 128, 255};
  testkit::LutJobKit withGrid(spec, 1, 1);
  info.lutType = 3;
  EXPECT_EQ(R2l_GetCreateLutParam(&p, withGrid.parser, nullptr, &job, 1), 1010004u);
  ColorCvtLutInfo lutInfo{};
  // Both entries point at the same LUT info, so a write made through the type 17 entry would
  // overwrite the 77. Here 1 reports that the value was stored and 0 that it was not, the reverse
  // of the builders' convention.
  DclLutEntry e3{&lutInfo, 3}, e17{&lutInfo, 17};
  EXPECT_EQ(R2l_SetPatternDitherUpperValue(&e3, 77, 5), 1u);
  EXPECT_EQ(lutInfo.patternDitherUpper[5], 77u);
  EXPECT_EQ(R2l_SetPatternDitherUpperValue(&e17, 99, 5), 0u);
  EXPECT_EQ(lutInfo.patternDitherUpper[5], 77u);
}

}  // namespace
}  // namespace zr::hte
