// Weave logics of any shape (records, positioning tables, flags, column
// offsets) through page start and the schedule builder: a code or a
// schedule, never a read outside a record or a table, and no endless walk.
// Built for both generations; the older one also builds its pass-feed record
// and answers its page queries.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "microweave/logic/MleEngine.h"
#include "microweave/platform/ResourceData.h"
#include "microweave/pol/PolMask.h"
#include "testkit/microweave/ModelBuilder.h"

namespace {

namespace mw = zr::testkit::mw;

// Turns the fuzz input into a small model, serialises it as resource 256 and takes the engine
// through one page: start, schedule, passes, queries, mask build, schedule rebuild and end. The
// values here are the kinds a sequence can be given, so a kind missing from the list is not
// reached. A failed step skips those that depend on it, while objects already constructed are
// still destroyed. Once the input is used up, a ranged draw returns its lower bound, so short
// inputs still give a complete model.
constexpr int kKinds[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 17, 19, 20, 21, 22, 23, 24, 25, 26, 201, 205};

// Appends up to three rows to a positioning table held as parallel columns, one value per column
// and row so that the lengths agree. The mwsw column is filled only on request; otherwise it is
// left as it was.
void Table(FuzzedDataProvider& p, mw::PosTable& t, bool mwsw) {
  const int n = p.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < n; ++i) {
    t.length.push_back(p.ConsumeIntegralInRange<std::int32_t>(-20, 300));
    t.use_remainder.push_back(p.ConsumeIntegralInRange<std::uint16_t>(0, 1));
    t.offset.push_back(p.ConsumeIntegralInRange<std::uint16_t>(0, 40));
    t.phase.push_back(p.ConsumeIntegralInRange<std::uint16_t>(0, 6));
    if (mwsw) t.mwsw.push_back(p.ConsumeIntegralInRange<std::uint16_t>(0, 2));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider p(data, size);
  mw::Model m = mw::SmallModel(1, 10);
  mw::Unit& u = m.units[0];
  mw::Logic& g = m.logics[0];
  g.nozzle_pitch = p.ConsumeIntegralInRange<std::uint16_t>(1, 4);
  g.start_offset = p.ConsumeIntegralInRange<std::int32_t>(-10, 10);
  // Keeps bits 0 to 2, 4 to 6, 8, 9, 14, 15 and 18. Bit 9 (0x200) is read again below, where it
  // decides whether table b gets its mwsw column.
  g.flags = p.ConsumeIntegral<std::uint32_t>() & 0x4C377u;
  const int seqs = p.ConsumeIntegralInRange(1, 7);
  for (int i = 0; i < seqs; ++i) {
    mw::PassSeq s;
    s.stored_kind = static_cast<std::uint16_t>(p.PickValueInArray(kKinds));
    // Start and end are independent, so a sequence may end above its start or have no length at
    // all.
    s.start_raster = p.ConsumeIntegralInRange<std::int32_t>(-400, 400);
    s.end_raster = p.ConsumeIntegralInRange<std::int32_t>(-400, 400);
    const int steps = p.ConsumeIntegralInRange(0, 4);
    for (int k = 0; k < steps; ++k) {
      // Feeds may be zero or negative, so a schedule need not move forward from one step to the
      // next.
      s.feed.push_back(p.ConsumeIntegralInRange<std::int32_t>(-4, 40));
      // The two values are not sorted, so the first may exceed the second. Braces fix the order of
      // the two draws from left to right; plain function arguments would not.
      s.ranges.push_back(
          {p.ConsumeIntegralInRange<std::uint16_t>(0, 40), p.ConsumeIntegralInRange<std::uint16_t>(0, 40)});
    }
    const int groups = p.ConsumeIntegralInRange(0, 3);
    for (int k = 0; k < groups; ++k) s.groups.push_back(p.ConsumeIntegralInRange<std::uint16_t>(0, 3));
    const int subs = p.ConsumeIntegralInRange(0, 2);
    for (int k = 0; k < subs; ++k) s.sub_groups.push_back(p.ConsumeIntegralInRange<std::uint16_t>(0, 2));
    if (p.ConsumeBool()) {
      s.has_pol_index = 1;
      // One index per step, matching feed and ranges; the values themselves cover the full 16
      // bits.
      for (int k = 0; k < steps; ++k) s.pol_index.push_back(p.ConsumeIntegral<std::uint16_t>());
    }
    s.prop_start_type = p.ConsumeIntegralInRange<std::uint8_t>(0, 4);
    s.prop_end_type = p.ConsumeIntegralInRange<std::uint8_t>(0, 4);
    s.prop_start_value = p.ConsumeIntegralInRange<std::uint32_t>(0, 300);
    s.prop_end_value = p.ConsumeIntegralInRange<std::uint32_t>(0, 300);
    g.seqs.push_back(std::move(s));
  }
  g.fixed_feed_offset = p.ConsumeIntegralInRange<std::uint32_t>(0, 40);
  g.tail_pass_num = p.ConsumeIntegralInRange<std::uint16_t>(0, 6);
  const int nulls = p.ConsumeIntegralInRange(0, 2);
  for (int i = 0; i < nulls; ++i) {
    // Kind and number are pushed together, so the two lists stay the same length.
    g.null_kind.push_back(p.ConsumeBool() ? 10 : 2);
    g.null_no.push_back(p.ConsumeIntegralInRange<std::int32_t>(0, 4));
  }
  if (p.ConsumeBool()) g.spans = {p.ConsumeIntegralInRange<std::uint16_t>(0, 100)};
  Table(p, g.b, (g.flags & 0x200) != 0);
  Table(p, g.c, false);
  Table(p, g.d, false);
  // Zero is a possible cycle, so the engine also meets a model without a usable one.
  u.fold_cycle = p.ConsumeIntegralInRange<std::uint16_t>(0, 8);
  if (p.ConsumeBool()) {
    u.unit_option = {1u << 5};
    u.nhc_count = p.ConsumeIntegralInRange<std::uint8_t>(0, 4);
  }
  const std::int32_t length = p.ConsumeIntegralInRange<std::int32_t>(1, 2000);

  const std::vector<std::uint8_t> res = mw::Build(m);
  CIRACResourceData store;
  // The block has exactly the size of the built model, with no slack after its last byte.
  std::uint8_t* block = store.AllocResource(static_cast<std::uint32_t>(res.size()));
  std::memcpy(block, res.data(), res.size());
  store.AddReplaceResource(256, block, static_cast<std::uint32_t>(res.size()));
  ZRF_COMMON zrf = MakeZrfCommon();
  zrf.resourceContext = zrf.resourceContext2 = &store;
  const RSC_UNIT_ID id{7, 0};
  RSC_INSTANCE* rsc = nullptr;
  // A refused model is a valid outcome, and the run ends here without calling the destructor.
  if (RSC_Constructor(&rsc, &id, &zrf) != 0) return 0;
  MLE_INSTANCE* mle = nullptr;
  if (MLE_Constructor(&mle, 0, &zrf, rsc) == 0) {
    const std::uint8_t inks[] = {1};
    std::int32_t top = 0, vpos = 0;
    std::uint8_t finished = 0;
    // The schedule is built only if the page started. Either failure skips the walk and the
    // queries, but not the page end and destructor below.
    if (MLE_StartPage(mle, length, 1, inks, &top) == 0 && MLE_CreateSchedulingTable(mle, 0, &vpos) == 0) {
      // Every pass's head table and nozzle window, then the page queries.
      for (int guard = 0; guard < 20000; ++guard) {
        // The walk stops at the end of the schedule, on an error, or after 20000 passes if neither
        // comes. The queries below run in all three cases.
        MLE_NOZZLE_INFO* ni = nullptr;
        MLE_GetNozzleInfo(mle, 0, 0, &ni);
        if (MLE_Next(mle, &vpos, &finished) != 0 || finished) break;
      }
      std::int32_t a = 0, b = 0;
      std::uint32_t w = 0;
      MLE_BRSPositioningGap(mle, &a);
      MLE_BRSCorrectLowerPosition(mle, &a);
      MLE_GetHTMaskSwitchingPosition(mle, &w, &a);
      MLE_GetAutoBottomRange(mle, &a, &b);
      for (std::int32_t k = 0; k < 8; ++k) MLE_IsInsertNullPass(mle, k);
#if ZR_MWQ3
      const MLE_MIR* mir = nullptr;
      MLE_GetMIR(mle, &mir);
      MLE_GetFooterTopPosition(mle, &a, &b);
      MLE_GetNozzleEndPosition(mle);
      MLE_GetNormalMaxFeed(mle);
      std::uint8_t codes[4] = {};
      MLE_GetRASTELColorCode(mle, &a, codes, sizeof codes);
#endif
      PMM_STATE st;
      // Uses the low bit of the page length instead of another draw: 1999 gives true, 2000 false.
      st.per_colour = (length & 1) != 0;
      // The resource may have no mask part, in which case there is nothing to build from. The live
      // engine is passed in, so this must come before its destructor.
      if (rsc->icm) PMM_Alloc_POLMaskPattern(&st, rsc->icm.get(), mle, 1, inks);
      // Rebuilds after the walk, when the engine has already moved through its passes. With no
      // input left the value drawn is -50.
      MLE_ReCreateSchedulingTable(mle, 1, p.ConsumeIntegralInRange<std::int32_t>(-50, 50), &finished);
    }
    MLE_EndPage(mle);
    MLE_Destructor(mle);
  }
  // Released last, because the engine was constructed on this instance.
  RSC_Destructor(rsc);
  return 0;
}
