/*
 * Drives the resource controller and its LUT edit over a fake host that answers parameters by
 * number and a temporary TDFF file of raw blocks. A scripted calibration logs each step it is
 * given, can fail at a chosen one, and returns a LUT with one added to every byte, so an edited
 * table is easy to tell from a raw one. Host parameters are set before the controller starts,
 * because the need for an edit is settled at initialisation. The later tables check the decisions
 * around the edit: dual initialisation, changed calibration data, changed ink values and
 * re-initialisation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halftone/calibfile/YCalibFile.h"
#include "halftone/htlib/HTResourceController.h"
#include "halftone/inkctl/TotalInkLimit.h"
#include "testkit/htlib/ScriptedCalibration.h"
#include "testkit/tdff/TdffWriter.h"
#include "tests/htlib/HtFixtures.h"

using zr::testkit::FakeHtHost;
using zr::testkit::ScriptedCalibration;
using zr::testkit::TdffWriter;
using Bytes = std::vector<uint8_t>;
using Calls = std::vector<std::string>;

namespace {

constexpr int kLut = 5;
constexpr int kOther = 6;

// A rendering instance with a total ink limit and one listed LUT; each
// library instance is a controller with the edit values its engines found.
struct EditSetup {
  TempDir dir;
  std::string ht = dir / "ht.tdf";
  FakeHtHost host;
  PageRecords page{host};
  CTotalInkLimit limit;

  EditSetup() {
    TdffWriter w;
    w.Raw({kHTResourceDirTag, kLut}, {10, 20, 30});
    w.Raw({kHTResourceDirTag, kOther}, {1, 2});
    // Seventeen one-byte LUTs, ids 100 to 116, each holding its own id; they stay unlisted until a
    // test puts them in parameter 1616.
    for (int id = 100; id < 117; ++id) w.Raw({kHTResourceDirTag, id}, {static_cast<uint8_t>(id)});
    w.WriteFile(ht);
    // 1616 lists the LUTs to edit, here kLut but not kOther. 1627 is the slot holding the record
    // that controllers on this host share.
    host.Ints(1616, {kLut}).Ints(1596, {200, 201}).Bytes(1626, {1, 0}).Slot(1627);
  }
  // Call this before Start: with neither a limit nor calibration data the controller creates no
  // edit object.
  void WithLimit() { host.Int(1628, 200); }

  // Initialize has to succeed before the edit values are handed over, so a failure returns its
  // code at once. The two inks get different mdf values and a swapped order, so a mix-up between
  // them would show in the shared record.
  int32_t Start(CHTResourceController& c) {
    const int32_t r = c.Initialize(1, ht.c_str(), nullptr, CHTParam(&page.init));
    if (r != 0) return r;
    const int32_t dg0[] = {100, 100}, dg255[] = {100, 100}, mdf[] = {1024, 900};
    const uint8_t order[] = {1, 0};
    c.SetInkOrder(2, order);
    c.SetDoubleGamma(2, dg0, dg255);
    c.SetMdf(2, mdf);
    c.SetTotalInkLimitObj(&limit);
    return 0;
  }
};

}  // namespace

// Two library instances of one rendering instance: the LUT is edited once,
// both serve the same cached table, releasing it keeps it, other resources
// pass unchanged, and the last layer's end clears the cache.
TEST(HTResourceEdit, ListedLutEditedOnceForAllInstances) {
  ScriptedCalibration::Guard calib;
  EditSetup s;
  s.WithLimit();
  {
    // The inner scope destroys both controllers before the slot's count is checked below.
    CHTResourceController a, b;
    ASSERT_EQ(s.Start(a), 0);
    ASSERT_EQ(s.Start(b), 0);
    ASSERT_NE(a.GetEdit(), nullptr);
    const void* first = nullptr;
    const void* second = nullptr;
    EXPECT_EQ(Fetch(a, kLut, &first), (Bytes{11, 21, 31}));
    EXPECT_EQ(Fetch(b, kLut, &second), (Bytes{11, 21, 31}));
    // Equal bytes could come from two separate edits; equal addresses show that b was served the
    // table a had cached.
    EXPECT_EQ(first, second);
    EXPECT_EQ(Fetch(a, kLut), (Bytes{11, 21, 31}));
    EXPECT_EQ(ScriptedCalibration::Get().creates, 1);
    // The number after the second colon is a byte count: 8 is one int32 for each of two inks. The
    // plain "get" asks for the size and "get:buf" then fills a buffer of that size. One such
    // sequence in the log covers three fetches by two controllers.
    EXPECT_EQ(ScriptedCalibration::Get().calls,
              (Calls{"create", "setup:2", "set:7:4", "set:6:8", "set:3:8", "set:4:8", "set:5:8", "set:10:8", "get",
                     "get:buf", "delete"}));
    EXPECT_EQ(Fetch(a, kOther), (Bytes{1, 2}));
    EXPECT_EQ(s.host.SelfStores(), 0);

    // The slot's bytes are the shared record itself, so the limit from the host and the values
    // passed to the setters can be read back from it.
    const auto* record = reinterpret_cast<const htm_convert_screening_st*>(s.host.Find(1627)->bytes.data());
    EXPECT_EQ(record->lut_num, 1);
    EXPECT_EQ(record->total_ink_limit, 200u);
    EXPECT_EQ(record->edit.ink_num, 2u);
    EXPECT_EQ(record->edit.mdf[1], 900u);
    EXPECT_EQ(record->edit.ink_order[0], 1u);
  }
  EXPECT_EQ(s.host.Find(1627)->count, 0);
}

// A listed LUT without calibration data and limit is cached as a copy
// without any calibration.
TEST(HTResourceEdit, UncalibratedLutCachedAsCopy) {
  ScriptedCalibration::Guard calib;
  EditSetup s;
  s.host.Bytes(820, {1});
  CHTResourceRegular base;
  ASSERT_EQ(base.Initialize(s.ht.c_str(), nullptr), 0);
  CHTParam param(&s.page.init);
  // Declared after base, so it is destroyed first, while the resource object it reads from still
  // exists.
  CHTResourceEdit edit(&base, param);
  const uint8_t order[] = {0, 1};
  EXPECT_EQ(edit.SetInkOrder(2, order), 0);
  uint32_t size = 0;
  void* first = edit.GetResource(kLut, &size);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Bytes(static_cast<uint8_t*>(first), static_cast<uint8_t*>(first) + size), (Bytes{10, 20, 30}));
  edit.ReleaseResource(first);
  // The same address after a release shows that releasing leaves the cached copy in place.
  EXPECT_EQ(edit.GetResource(kLut, &size), first);
  EXPECT_EQ(ScriptedCalibration::Get().creates, 0);
}

// No limit is set here, so the calibration block alone triggers the edit. The log has "set:2:40"
// for the 40-byte resource packed into the block, and none of the ink value steps seen with a
// limit.
TEST(HTResourceEdit, CalibrationResourceHandedToCalibration) {
  ScriptedCalibration::Guard calib;
  EditSetup s;
  Bytes data;
  const Bytes profile(128, 0x11), resource(40, 0x22);
  ASSERT_EQ(CYCalibFile::MakeCalibData(profile.data(), 128, "media", resource.data(), 40, data), 0);
  s.host.Bytes(1612, data).Int(1623, 1);
  CHTResourceController c;
  ASSERT_EQ(s.Start(c), 0);
  EXPECT_EQ(Fetch(c, kLut), (Bytes{11, 21, 31}));
  EXPECT_EQ(ScriptedCalibration::Get().calls, (Calls{"create", "set:2:40", "get", "get:buf", "delete"}));
}

struct FailCase {
  const char* name;
  // The log entry at which the scripted calibration fails, spelled exactly as it appears in the
  // call log.
  std::string call;
};

class HTResourceEditFailures : public ::testing::TestWithParam<FailCase> {};

// A failing calibration step serves nothing, ends the calibration and
// leaves nothing behind (the leak checker watches the base buffer); the
// next request tries again.
TEST_P(HTResourceEditFailures, FailedEditServesNull) {
  ScriptedCalibration::Guard calib;
  EditSetup s;
  s.WithLimit();
  ScriptedCalibration::Get().fail_at = GetParam().call;
  ScriptedCalibration::Get().fail_code = HTIF_ERR_RESOURCE;
  CHTResourceController c;
  ASSERT_EQ(s.Start(c), 0);
  EXPECT_TRUE(Fetch(c, kLut).empty());
  // Holds for the "create" case too: the calibration is deleted even when its creation reported
  // the failure.
  EXPECT_EQ(ScriptedCalibration::Get().calls.back(), "delete");
  ScriptedCalibration::Get().fail_at.clear();
  // The same controller succeeds once the failure is lifted, so a failed edit must not be cached
  // as a result.
  EXPECT_EQ(Fetch(c, kLut), (Bytes{11, 21, 31}));
}

INSTANTIATE_TEST_SUITE_P(Steps, HTResourceEditFailures,
                         ::testing::Values(FailCase{"Create", "create"}, FailCase{"Limit", "set:10:8"},
                                           FailCase{"Size", "get"}, FailCase{"Copy", "get:buf"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Until the calibration classes are built in, a LUT that needs them is not
// served uncalibrated.
TEST(HTResourceEdit, BuiltInCalibrationRefuses) {
  // No scripted calibration is installed here, so the built-in one answers. kLut is refused, while
  // kOther is not listed and passes through unedited.
  EditSetup s;
  s.WithLimit();
  CHTResourceController c;
  ASSERT_EQ(s.Start(c), 0);
  EXPECT_TRUE(Fetch(c, kLut).empty());
  EXPECT_EQ(Fetch(c, kOther), (Bytes{1, 2}));
}

TEST(HTResourceEdit, SeventeenthLutRefusedWithoutOverflow) {
  ScriptedCalibration::Guard calib;
  EditSetup s;
  s.WithLimit();
  std::vector<int32_t> ids;
  for (int id = 100; id < 117; ++id) ids.push_back(id);
  // Lists seventeen LUTs, one more than the shared record takes.
  s.host.Ints(1616, ids);
  CHTResourceController c;
  ASSERT_EQ(s.Start(c), 0);
  for (int id = 100; id < 116; ++id) EXPECT_EQ(Fetch(c, id), (Bytes{static_cast<uint8_t>(id + 1)})) << id;
  // Ids 100 to 115 fill the sixteen places, so 116 gets nothing, not even its raw byte. The fetch
  // of 100 afterwards shows that the refusal left the earlier entries intact.
  EXPECT_TRUE(Fetch(c, 116).empty());
  EXPECT_EQ(Fetch(c, 100), (Bytes{101}));
}

TEST(HTResourceEdit, EditValuesBoundedByLayer) {
  EditSetup s;
  // A null base is enough because this test requests no resource.
  CHTResourceEdit edit(nullptr, CHTParam(&s.page.init));
  const int32_t many[17] = {};
  const uint8_t order[17] = {};
  EXPECT_EQ(edit.SetMdf(17, many), HTIF_ERR_PARAM);
  EXPECT_EQ(edit.SetDoubleGamma(17, many, many), HTIF_ERR_PARAM);
  EXPECT_EQ(edit.SetInkOrder(17, order), HTIF_ERR_PARAM);
  EXPECT_EQ(edit.GetInkNum(), 0);
  // The refused array held zeros, so finding the initial 1024 in each place proves that nothing
  // was copied before the count was rejected.
  for (int i = 0; i < CHTResourceEdit::kMaxInk; ++i) EXPECT_EQ(edit.GetMdf()[i], 1024);
}

struct DualCase {
  const char* name;
  int32_t data_type;
  int32_t limit;  // -2: parameter absent
  int32_t geometric;
  int expected;
};

class HTResourceDual : public ::testing::TestWithParam<DualCase> {};

TEST_P(HTResourceDual, Table) {
  const DualCase& c = GetParam();
  FakeHtHost host;
  PageRecords page(host, {c.data_type});
  // Leaves 1628 unset for -2, which keeps a missing parameter distinct from a stored -1.
  if (c.limit != -2) host.Int(1628, c.limit);
  host.Int(1079, c.geometric);
  EXPECT_EQ(CHTResourceController::IsNeedDualInitialize(CHTParam(&page.init)), c.expected);
}

// The last four rows each change one value of the "Rgb" row and turn the answer to 0. "Cmyk16"
// shows that a limit of 0 still counts as a limit and that a geometric value of -1 does not block
// the dual initialisation.
INSTANTIATE_TEST_SUITE_P(
    Table, HTResourceDual,
    ::testing::Values(DualCase{"Rgb", ZRHR_DATA_RGB, 200, 0, 1}, DualCase{"Cmyk16", ZRHR_DATA_CMYK16, 0, -1, 1},
                      DualCase{"Ink", ZRHR_DATA_INK, 200, 0, 0}, DualCase{"NoLimit", ZRHR_DATA_RGB, -2, 0, 0},
                      DualCase{"NegativeLimit", ZRHR_DATA_RGB, -1, 0, 0},
                      DualCase{"Geometric", ZRHR_DATA_RGB, 200, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct CalibHeaderCase {
  const char* name;
  size_t held, given;  // block sizes: at construction, at the check
  int changed_at;      // a byte of the given block changed (-1: none)
  bool differs;
};

class HTResourceCalibHeader : public ::testing::TestWithParam<CalibHeaderCase> {};

// The calibration block's head (its first 768 bytes, or all of a shorter
// block) decides whether the block changed: an unchanged short block is not
// taken for a new one at every re-initialisation.
TEST_P(HTResourceCalibHeader, Table) {
  const CalibHeaderCase& c = GetParam();
  EditSetup s;
  Bytes block(1000);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
  s.host.Bytes(1612, Bytes(block.begin(), block.begin() + static_cast<ptrdiff_t>(c.held)));
  // The constructor keeps the head of the block the host holds now; the host's block is then
  // replaced, so the check compares old with new.
  CHTResourceEdit edit(nullptr, CHTParam(&s.page.init));
  Bytes given(block.begin(), block.begin() + static_cast<ptrdiff_t>(c.given));
  // XOR with 0xFF changes the byte whatever its value was.
  if (c.changed_at >= 0) given[static_cast<size_t>(c.changed_at)] ^= 0xFF;
  s.host.Bytes(1612, given);
  EXPECT_EQ(edit.DifferenceYCalibHeader(CHTParam(&s.page.init)), c.differs);
}

// Byte 767 is the last one compared, so a change there counts and one at 800 does not. A block cut
// from 1000 to 700 bytes differs although the bytes it still has are equal, because its head is
// now shorter than 768.
INSTANTIATE_TEST_SUITE_P(
    Table, HTResourceCalibHeader,
    ::testing::Values(CalibHeaderCase{"ShortSame", 100, 100, -1, false},
                      CalibHeaderCase{"ShortChanged", 100, 100, 99, true},
                      CalibHeaderCase{"ShorterThanHeld", 100, 60, -1, true},
                      CalibHeaderCase{"LongSame", 1000, 1000, -1, false},
                      CalibHeaderCase{"LongChangedPastTheHead", 1000, 1000, 800, false},
                      CalibHeaderCase{"LongChangedInTheHead", 1000, 1000, 767, true},
                      CalibHeaderCase{"LongCutShort", 1000, 700, -1, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct OpCase {
  const char* name;
  int op_ratio;  // -1: parameter absent
  std::vector<int32_t> mdf;
  bool differs;
};

class HTResourceOpRatio : public ::testing::TestWithParam<OpCase> {};

TEST_P(HTResourceOpRatio, Table) {
  const OpCase& c = GetParam();
  EditSetup s;
  CHTResourceEdit edit(nullptr, CHTParam(&s.page.init));
  const int32_t held[] = {1024, 900};
  ASSERT_EQ(edit.SetMdf(2, held), 0);
  if (c.op_ratio >= 0) s.host.Bytes(820, {static_cast<uint8_t>(c.op_ratio)});
  if (!c.mdf.empty()) s.host.Ints(1555, c.mdf);
  EXPECT_EQ(edit.DifferenceOpRatio(CHTParam(&s.page.init)), c.differs);
}

// Mdf values matter just when the ratio is present and zero: "Absent" reports no difference
// although {1, 2} is not the held {1024, 900}, and "NonZero" reports one although the values
// match.
INSTANTIATE_TEST_SUITE_P(Table, HTResourceOpRatio,
                         ::testing::Values(OpCase{"Absent", -1, {1, 2}, false}, OpCase{"NonZero", 3, {1024, 900}, true},
                                           OpCase{"ZeroSameMdf", 0, {1024, 900}, false},
                                           OpCase{"ZeroOtherMdf", 0, {1024, 1000}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HTResourceEdit, ReInitialiseWhenEditNeedChanges) {
  EditSetup s;
  CHTResourceController c;
  ASSERT_EQ(s.Start(c), 0);
  // Without a limit there is no edit object, and the check agrees that nothing has changed.
  EXPECT_EQ(c.GetEdit(), nullptr);
  EXPECT_EQ(c.IsNeedReInitialize(CHTParam(&s.page.init)), 0);
  s.WithLimit();
  EXPECT_EQ(c.IsNeedReInitialize(CHTParam(&s.page.init)), 1);
  ASSERT_EQ(s.Start(c), 0);
  ASSERT_NE(c.GetEdit(), nullptr);
  // The controller already holds a pointer to this object, so filling it now gives the check a
  // held state equal to the host's: limit 200 and mdf {1024, 900}. Changing the host's limit to
  // 150 afterwards is then the sole difference.
  s.limit.Initialize(200, std::vector<int>{1024, 900}.data(), std::vector<int>{100, 100}.data(),
                     std::vector<int>{100, 100}.data(), 2);
  s.host.Ints(1555, {1024, 900});
  EXPECT_EQ(c.IsNeedReInitialize(CHTParam(&s.page.init)), 0);
  s.host.Int(1628, 150);
  EXPECT_EQ(c.IsNeedReInitialize(CHTParam(&s.page.init)), 1);
}
