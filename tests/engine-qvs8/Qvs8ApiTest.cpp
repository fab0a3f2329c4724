/*
 * Takes the exported calls through the life of a job on a fake host: create an instance, set
 * values, start the job, query it, end it and delete it. Q8Job supplies the host, its resources
 * and the input records, and each test changes just what its case needs. Results are judged by the
 * return code, by the shared detail number that Q8Job clears on construction, and by the host's
 * counts of live blocks and resources. Q8Job deletes its handle on destruction, so a test that
 * deletes it earlier to count blocks sets it to null.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "halftone/engine/qvs8/Qvs8Api.h"
#include "tests/engine-qvs8/Q8JobSupport.h"

namespace zr::hte::q8test {
namespace {

TEST(Qvs8DefaultsTest, DefaultsAndNullOption) {
  _QVS_OPTION_INFO o;
  // The fill pattern makes sure that the values checked below were written by the call and were
  // not zero by chance.
  std::memset(&o, 0x5A, sizeof(o));
  ASSERT_EQ(QVS_GetDefaultValue(&o), 0u);
  EXPECT_EQ(o.color_adj.gamma, -1);
  EXPECT_EQ(o.color_adj.saturation, 0);
  EXPECT_EQ(o.xmtp_adj.mono_gamma, 220);
  EXPECT_EQ(o.xmtp_adj.max_od, 0);
  EXPECT_EQ(o.printer_id, nullptr);
  EXPECT_EQ(o.multi_duty[15], 1024u);
  EXPECT_EQ(o.intchg_intent_type, -1);
  EXPECT_EQ(o.intchg_clear_flag, -1);
  EXPECT_EQ(QVS_GetDefaultValue(nullptr), 101u);

  // A null option record is allowed and stands for the defaults. The handle is kept outside the
  // job, so it has to be deleted here before the blocks are counted.
  Q8Job job;
  void* h = nullptr;
  ASSERT_EQ(QVS_CreateInstanceEx(&h, &job.image, &job.halftone, nullptr, &job.cb, 1), 0u);
  EXPECT_EQ(static_cast<_QVS_INSTANCE*>(h)->option.xmtp_adj.mono_gamma, 220);
  EXPECT_EQ(static_cast<_QVS_INSTANCE*>(h)->mdf[1][3], 1024u);
  QVS_DeleteInstance(h);
  EXPECT_EQ(job.host.liveBlocks(), 0u);
}

// Some refusals share a return code and differ only in the detail: a printer id led by X and a
// clash of two intents both give 20005, but only the first sets 9051. Intent 7 is refused together
// with 3 and accepted together with 24.
TEST(Qvs8CreateTest, Refusals) {
  const uint8_t badId[] = {'X', 3, 1, 2, 3};
  const uint8_t blankId[] = {' ', 2, 'a', 'b'};
  struct Case {
    const char* what;
    void (*setup)(Q8Job&);
    uint32_t result;
    uint32_t detail;
  };
  // The setup lambdas must not capture, or they would not convert to the function pointers in the
  // table; static pointers can be used without a capture.
  static const uint8_t* bad = badId;
  static const uint8_t* blank = blankId;
  const Case cases[] = {
      {"null string copy", [](Q8Job& j) { j.cb.Strcpy = nullptr; }, 20002, 9021},
      {"printer id led by X", [](Q8Job& j) { j.option.printer_id = bad; }, 20005, 9051},
      {"intents 7 and 3", [](Q8Job& j) { j.halftone.intent_type = 7, j.option.intchg_intent_type = 3; }, 20005, 0},
      {"intents 3 and 24", [](Q8Job& j) { j.option.intchg_intent_type = 24; }, 20005, 0},
      {"no output type row", [](Q8Job& j) { j.halftone.output_type = 999; }, 20006, 9012},
      {"intents 7 and 24", [](Q8Job& j) { j.halftone.intent_type = 7, j.option.intchg_intent_type = 24; }, 0, 0},
      {"intent 3 alone", [](Q8Job& j) { j.halftone.intent_type = 3; }, 0, 0},
      {"blank printer id", [](Q8Job& j) { j.option.printer_id = blank; }, 0, 0},
  };
  for (const Case& k : cases) {
    Q8Job job;
    k.setup(job);
    EXPECT_EQ(job.Create(), k.result) << k.what;
    EXPECT_EQ(DetailNow(), k.detail) << k.what;
    // The handle is null exactly when creation was refused. The block count below then shows that
    // the refused call released its own memory, since there is no instance left to delete.
    EXPECT_EQ(job.handle == nullptr, k.result != 0) << k.what;
    QVS_DeleteInstance(job.handle);
    job.handle = nullptr;
    EXPECT_EQ(job.host.liveBlocks(), 0u) << k.what;
  }
  Q8Job job;
  // Starting from a non-null handle proves that a refused creation overwrites it with null.
  void* h = &job;
  EXPECT_EQ(QVS_CreateInstanceEx(&h, nullptr, &job.halftone, nullptr, &job.cb, 1), 20001u);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(QVS_CreateInstanceEx(nullptr, &job.image, &job.halftone, nullptr, &job.cb, 1), 20001u);
}

TEST(Qvs8CreateTest, HostTablesAreCopiedWithTheirOwnLengths) {
  Q8Job job;
  // The length of each table is read from its own header. The id has 3 header bytes and 3 data
  // bytes, giving 6, and the user table has 4 header bytes and 2 * 3 values, giving 10. The
  // trailing 0xEE belongs to neither and must not be counted.
  std::vector<uint8_t> id = {'0', 3, 0, 'a', 'b', 'c', 0xEE};
  std::vector<uint8_t> user = {2, 0, 3, 0, 1, 2, 3, 4, 5, 6, 0xEE};
  job.option.printer_id = id.data();
  job.option.user_spec_color = user.data();
  ASSERT_EQ(job.Create(), 0u);
  _QVS_INSTANCE* in = job.Inst();
  EXPECT_EQ(in->printer_id_size, 6u);
  EXPECT_EQ(in->user_spec_color_size, 10u);
  EXPECT_NE(in->option.printer_id, id.data());
  id[3] = 'z';
  EXPECT_EQ(in->option.printer_id[3], 'a') << "no host memory is referenced after creation";
}

// Every kind's rule, with the result and what stays stored.
TEST(Qvs8SetValueTest, KindTable) {
  const std::vector<uint32_t> duty = DutyRecord(2048);
  const uint32_t one = 1, two = 2, three = 3;
  const uint8_t lutBytes[] = {1, 2, 3};
  const _QVS_ADDITIONAL_LUT addLut{3, lutBytes};
  struct Case {
    const char* what;
    uint32_t mask;
    int32_t hExpansion;
    int kind;
    const void* value;
    uint32_t result;
    uint32_t detail;
  };
  // The creation mask decides which check an additional LUT reaches: with mask 1 it is refused at
  // once with 20119, while with mask 4 it gets as far as the missing duty record and 20120.
  const Case cases[] = {
      {"reduction method with x2 expansion", 1, 2, QVS_REDUCTION_METHOD, &one, 20124, 0},
      {"reduction method 2", 1, kQvsHalving, QVS_REDUCTION_METHOD, &two, 20123, 0},
      {"reduction method on halving", 1, kQvsHalving, QVS_REDUCTION_METHOD, &one, 0, 0},
      {"text enhance 3 on 4 colours without halving", 1, 1, QVS_TEXT_ENHANCE, &three, 20122, 0},
      {"text enhance 3 on halving 2-bit 4 colours", 1, kQvsHalving, QVS_TEXT_ENHANCE, &three, 0, 0},
      {"text enhance 2", 1, 1, QVS_TEXT_ENHANCE, &two, 20121, 0},
      {"additional LUT without the RH bit", 1, 1, QVS_COPY_ADDITIONAL_LUT, &addLut, 20119, 20401},
      {"additional LUT without a duty record", 4, 1, QVS_COPY_ADDITIONAL_LUT_1, &addLut, 20120, 20402},
      {"unknown kind", 1, 1, 4096, &one, 20106, 0},
      {"white print output 3", 1, 1, QVS_LUT_ADJUST_W_PRINT_OUTPUT, &three, 20109, 0},
      {"white print output 2", 1, 1, QVS_LUT_ADJUST_W_PRINT_OUTPUT, &two, 0, 0},
      {"duty record", 1, 1, QVS_CALIB_OTHER_MDF_1, duty.data(), 0, 0},
  };
  for (const Case& k : cases) {
    Q8Job job;
    // The expansion has to be set before creation, because the instance works on its own halftone
    // record.
    job.halftone.h_expansion = k.hExpansion;
    ASSERT_EQ(job.Create(k.mask), 0u) << k.what;
    EXPECT_EQ(QVS_SetValue(job.handle, k.kind, k.value), k.result) << k.what;
    EXPECT_EQ(DetailNow(), k.detail) << k.what;
    // The state bit follows the result, so a refused value must not mark the instance as having
    // values set.
    EXPECT_EQ((job.Inst()->state & kQvsValueSet) != 0, k.result == 0) << k.what;
  }
}

// Each duty slot takes one record, and a second one is refused with a code of its own even if it
// is identical. The additional LUT is accepted once the records are in.
TEST(Qvs8SetValueTest, DutyRecordOnceAndAdditionalLutAfterIt) {
  Q8Job job;
  ASSERT_EQ(job.Create(4), 0u);
  const std::vector<uint32_t> duty = DutyRecord(512);
  EXPECT_EQ(QVS_SetValue(job.handle, QVS_CALIB_MDF, duty.data()), 0u);
  EXPECT_EQ(QVS_SetValue(job.handle, QVS_CALIB_MDF, duty.data()), 20107u);
  EXPECT_EQ(QVS_SetValue(job.handle, QVS_CALIB_OTHER_MDF_1, duty.data()), 0u);
  EXPECT_EQ(QVS_SetValue(job.handle, QVS_CALIB_OTHER_MDF_1, duty.data()), 20108u);
  const uint8_t bytes[] = {9, 8, 7, 6};
  const _QVS_ADDITIONAL_LUT lut{4, bytes};
  ASSERT_EQ(QVS_SetValue(job.handle, QVS_COPY_ADDITIONAL_LUT_1, &lut), 0u);
  // The bytes are compared unscaled although a factor of 512 is already stored: setting the value
  // copies it and does not apply the duty.
  const QvsAdditionalLut& copy = job.Inst()->additional_lut[1];
  ASSERT_EQ(copy.size, 4u);
  EXPECT_EQ(std::memcmp(copy.data, bytes, 4), 0);
  EXPECT_NE(copy.data, bytes);
}

// A refused value stores nothing, not even the words before the failing one.
TEST(Qvs8SetValueTest, RefusedValuesStoreNothing) {
  Q8Job job;
  ASSERT_EQ(job.Create(), 0u);
  _QVS_INSTANCE* in = job.Inst();
  // Output type 1: colour codes 1 and 2 are output orders 0 and 1.
  uint32_t upper[16] = {200, 100, 0, 7};
  EXPECT_EQ(QVS_SetValue(job.handle, QVS_PATTERN_DITHER_UPPER, upper), 20117u);
  EXPECT_EQ(in->pd_upper[0][0], 0u);
  upper[3] = 0;
  upper[1] = 256;
  EXPECT_EQ(QVS_SetValue(job.handle, QVS_PATTERN_DITHER_UPPER_1, upper), 20113u);
  EXPECT_EQ(in->pd_upper[1][0], 0u);
  upper[1] = 255;
  EXPECT_EQ(QVS_SetValue(job.handle, QVS_PATTERN_DITHER_UPPER_1, upper), 0u);
  EXPECT_EQ(in->pd_upper[1][1], 255u);

  const uint32_t one = 1;
  EXPECT_EQ(QVS_SetValue(job.handle, QVS_PIXEL_UNDER_WHITE, &one), 20115u) << "RGB input";
  EXPECT_EQ(in->under_white, 0u);

  _QVS_W_PRINT_W_INFO w{};
  // Only the last rate is out of range. The first one in the record is 0, so finding 0xFFFFFFFF in
  // the instance shows that no part was copied before the failure.
  w.reduction_rate[15] = 0x8001;
  w.w_max = 10;
  EXPECT_EQ(QVS_SetValue(job.handle, QVS_LUT_ADJUST_W_PRINT_CALC_W, &w), 20110u);
  EXPECT_EQ(in->w_print.reduction_rate[0], 0xFFFFFFFFu);
  EXPECT_EQ(in->w_print.flags, 0u);
}

// Once started, a job cannot be started again and takes no more values, so values have to be set
// between creation and start.
TEST(Qvs8JobTest, DataMaskZeroJobStartsReadsDoubleGammaAndRefusesLaterValues) {
  Q8Job job;
  ASSERT_EQ(job.Create(0), 0u);
  ASSERT_EQ(QVS_StartJob(job.handle), 0u) << DetailNow();
  EXPECT_EQ(QVS_StartJob(job.handle), 20204u);
  const uint32_t one = 1;
  EXPECT_EQ(QVS_SetValue(job.handle, QVS_TEXT_ENHANCE, &one), 20105u);
  int32_t lut0 = 0, lut255 = 0, sml0[16] = {}, sml255[16] = {};
  EXPECT_EQ(QVS_GetDoubleGamma(job.handle, &lut0, &lut255, sml0, sml255), 0u);
  EXPECT_EQ(lut0, 100);
  EXPECT_EQ(sml255[3], 100);
  signed char order[16] = {};
  // The return value is the number of colours, not an error code.
  EXPECT_EQ(QVS_GetOutputColorOrder(job.handle, order), 4);
  EXPECT_EQ(order[0], 1);
  EXPECT_EQ(order[3], 3) << "the black code of ink set 3_CMYK";
  EXPECT_EQ(job.host.liveResources(), 0u) << "the job start gives every resource back";
  EXPECT_EQ(QVS_EndPage(job.handle), 0u);
  EXPECT_EQ(QVS_EndJob(job.handle), 0u);
}

// The index and the default LUT and SML all say 100. A LUT starting at 90 disagrees with the index
// and gives 1504; an SML ending at 90 disagrees with the LUT and gives 1507. The job start itself
// still succeeds, and the mismatch is only reported when the double gamma is asked for.
TEST(Qvs8JobTest, DoubleGammaChecks) {
  struct Case {
    const char* what;
    Bytes lut;
    Bytes sml;
    uint32_t result;
  };
  const Case cases[] = {
      {"LUT differs from the index", Lut(90, 100), Sml(), 1504},
      {"SML differs from the LUT", Lut(), Sml(100, 90), 1507},
  };
  for (const Case& k : cases) {
    Q8Job job;
    job.host.SetResource(10, k.lut);
    job.host.SetResource(30, k.sml);
    ASSERT_EQ(job.Create(0), 0u);
    ASSERT_EQ(QVS_StartJob(job.handle), 0u) << k.what;
    int32_t a, b, c[16], d[16];
    EXPECT_EQ(QVS_GetDoubleGamma(job.handle, &a, &b, c, d), k.result) << k.what;
  }
}

TEST(Qvs8JobTest, StartRefusals) {
  struct Case {
    const char* what;
    void (*setup)(Q8Job&);
    uint32_t mask;
    uint32_t result;
    uint32_t detail;
  };
  // Index, mode and dither failures all return 20205, and only the detail tells them apart: 0,
  // 4151 and 5055. The Rastel2 row needs no setup, because the default LUT carries just the clut
  // and cdbg tags and mask 1 asks for data that needs more.
  const Case cases[] = {
      {"duty change for an intent that does not exist",
       [](Q8Job& j) { QVS_SetValue(j.handle, QVS_CALIB_OTHER_MDF_1, DutyRecord(512).data()); }, 0, 20220, 0},
      {"no index", [](Q8Job& j) { j.host.RemoveResource(0); }, 0, 20205, 0},
      {"no matching mode", [](Q8Job& j) { j.Inst()->halftone.h_resolution = 300; }, 0, 20205, 4151},
      {"dither offset of the other format",
       [](Q8Job& j) { j.host.SetResource(41, testkit::WriteDitherOffset(2, {{1, 1, 0, 1, 1, 0}})); }, 0, 20205,
       5055},
      {"white print output 0 with nothing to compute",
       [](Q8Job& j) {
         // This local is gone before the job starts, so the row relies on the call keeping the
         // value and not the pointer.
         const int32_t zero = 0;
         QVS_SetValue(j.handle, QVS_LUT_ADJUST_W_PRINT_OUTPUT, &zero);
       },
       0, 20217, 0},
      {"Rastel2 data whose LUT has no gamma", [](Q8Job&) {}, 1, 20207, 6355},
      {"input type the converter does not know", [](Q8Job& j) { j.Inst()->image.input_type = 113; }, 1, 20206, 9002},
  };
  for (const Case& k : cases) {
    Q8Job job;
    ASSERT_EQ(job.Create(k.mask), 0u) << k.what;
    // The setup runs on an existing instance, so it can set values, alter the instance's own
    // records or swap host resources without creation refusing the job first.
    k.setup(job);
    // The setup may have left a detail of its own, and an earlier number would win over the one
    // from the start.
    ClearDetail();
    EXPECT_EQ(QVS_StartJob(job.handle), k.result) << k.what;
    EXPECT_EQ(DetailNow(), k.detail) << k.what;
    EXPECT_EQ(job.Inst()->state & kQvsJobStarted, 0u) << k.what;
    EXPECT_EQ(job.host.liveResources(), 0u) << k.what;
    // Unlike a refused creation, a failed start leaves the instance alive, and its deletion has to
    // release what the start had allocated.
    QVS_DeleteInstance(job.handle);
    job.handle = nullptr;
    EXPECT_EQ(job.host.liveBlocks(), 0u) << k.what;
    EXPECT_EQ(job.host.badFrees(), 0) << k.what;
  }
}

// Whichever allocation fails, creation and job start fail cleanly and the
// instance's deletion releases every block exactly once.
TEST(Qvs8JobTest, EveryAllocationFailingInTurn) {
  // The failing position moves up by one per round until a round succeeds, which means the failure
  // lay beyond the last allocation needed. The limit of 400 ends the test if that never happens.
  for (int failAt = 1;; ++failAt) {
    ASSERT_LT(failAt, 400);
    Q8Job job;
    // The blank-led id passes the creation checks and adds the copying of a host table to the
    // allocations under test.
    std::vector<uint8_t> id = {' ', 2, 'a', 'b'};
    job.option.printer_id = id.data();
    job.host.FailAllocationAt(failAt);
    // The start is tried only after a successful creation, so rc holds the first failure of either
    // step.
    uint32_t rc = job.Create(0);
    if (rc == 0) rc = QVS_StartJob(job.handle);
    QVS_DeleteInstance(job.handle);
    job.handle = nullptr;
    EXPECT_EQ(job.host.liveBlocks(), 0u) << failAt;
    EXPECT_EQ(job.host.badFrees(), 0) << failAt;
    EXPECT_EQ(job.host.liveResources(), 0u) << failAt;
    // The checks come before this exit, so the successful round is tested for leaks too.
    if (rc == 0) break;
  }
}

TEST(Qvs8JobTest, CallsWithoutAJobAndUnsupportedCalls) {
  Q8Job job;
  ASSERT_EQ(job.Create(), 0u);
  int32_t sizes[16];
  unsigned char* slut = nullptr;
  int32_t size = 0;
  // The calls run in row order on one instance that is never started. A null handle and a missing
  // job have separate codes, as in 601 and 603 for the page start, while ending a page without a
  // job is accepted.
  const struct {
    uint32_t got, want;
  } rows[] = {
      {QVS_GetDotCount(job.handle, nullptr, 0, 0), 1205},
      {QVS_GetDotCount64(job.handle, nullptr, 0), 1303},
      {QVS_GetColorConvertData(job.handle, nullptr, nullptr), 2305},
      {QVS_StartPage(job.handle, nullptr), 603},
      {QVS_StartPage(nullptr, nullptr), 601},
      {QVS_Halftone(job.handle, nullptr, nullptr, nullptr, nullptr, 8, 0, 1, 0), 702},
      {QVS_ConvertColor(job.handle, nullptr, nullptr, nullptr, nullptr, nullptr, 8, 0, 1, 0), 802},
      {QVS_ResetSwitchingPos(job.handle, nullptr), 502},
      {QVS_SetBRSFunc(job.handle, nullptr), 303},
      {QVS_SetDataShiftFunc(job.handle, nullptr), 403},
      {QVS_SetABRFunc(job.handle, nullptr), 1603},
      {QVS_GetOutputBufferSize(job.handle, sizes), 1004},
      {QVS_GetInkBufferSize(job.handle, &size), 1103},
      {QVS_GetSlut(job.handle, &slut, &size), 1403},
      {QVS_EndPage(job.handle), 0},
      {QVS_EndJob(nullptr), 20301},
      {QVS_StartJob(nullptr), 20201},
      {QVS_SetValue(job.handle, QVS_TEXT_ENHANCE, nullptr), 20102},
  };
  for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) EXPECT_EQ(rows[i].got, rows[i].want) << "row " << i;
}

// A later failure does not replace the first, so callers see 4152 and not 9021. The text pointer
// is optional.
TEST(Qvs8ErrorInfoTest, FirstFailureKeptZeroClears) {
  ClearDetail();
  QVSSetErrorInfo(4152);
  QVSSetErrorInfo(9021);
  const char* text = nullptr;
  EXPECT_EQ(QVS_GetErrorInfo(&text), 4152u);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  QVSSetErrorInfo(0);
  EXPECT_EQ(QVS_GetErrorInfo(nullptr), 0u);
}

// The callbacks alone are enough for this query. Its result is a colour count, so an unknown
// output type and a null array both give 0, not an error code, and nothing stays allocated
// afterwards.
TEST(Qvs8RoughOrderTest, WithoutAnInstance) {
  testkit::FakeEngineHost host;
  const _QVS_CALLBACK_FUNC cb = host.Callbacks();
  signed char order[16] = {};
  EXPECT_EQ(QVS_GetOutputColorOrderRough(3, order, &cb), 6);
  EXPECT_EQ(order[4], 4);
  EXPECT_EQ(QVS_GetOutputColorOrderRough(999, order, &cb), 0);
  EXPECT_EQ(QVS_GetOutputColorOrderRough(3, nullptr, &cb), 0);
  EXPECT_EQ(host.liveBlocks(), 0u);
}

}  // namespace
}  // namespace zr::hte::q8test
