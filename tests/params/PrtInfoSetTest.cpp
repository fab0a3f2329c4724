// The parameter set: initialisation from a generated print-mode index, the
// set-level rules of SetValue, identifiers, filtered lists, print modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

#include "ParamsFixture.h"

using namespace paramstest;
using namespace zr::testkit;

namespace {
// Records what the set hands to the derived-parameter operations.
struct RecordingDerived : IDerivedParameters {
  std::vector<std::string> calls;
  int fail_color = 0;
  int SetMdfArrary(CPRTInfoSet&, int*, int n, int kind) override {
    calls.push_back("mdf kind " + std::to_string(kind) + " n " + std::to_string(n));
    return 0;
  }
  int SetOneInkMdfRatio(CPRTInfoSet&, int ratio, int code) override {
    calls.push_back("ink " + std::to_string(code) + " " + std::to_string(ratio));
    return 0;
  }
  int SetColorMDF(CPRTInfoSet&, int ratio) override {
    calls.push_back("color " + std::to_string(ratio));
    return fail_color;
  }
  int CheckYCalibData(CPRTInfoSet&, PARAM_ID id) override {
    calls.push_back("calib " + std::to_string(id));
    return id == 1622 ? 0x03000000 : 0;
  }
};

struct FakeLog {
  bool on = true;
  std::vector<std::string> lines;
  bool IsLogLevel(int bits) const { return on && (bits & 1) != 0; }
  void DumpAPI_SetValue(void*, ZRHR_PARAM_ID pub, void*, int count, int kind, const char* name) {
    lines.push_back("set " + std::to_string(pub) + " " + std::to_string(count) + " " + std::to_string(kind) + " " +
                    (name != nullptr ? name : "-"));
  }
  void DumpAPI_GetValue(void*, ZRHR_PARAM_ID pub, void*, int* count, int kind, const char* name) {
    lines.push_back("get " + std::to_string(pub) + " " + std::to_string(*count) + " " + std::to_string(kind) + " " +
                    (name != nullptr ? name : "-"));
  }
};
}  // namespace

TEST(ParamSet, InitialisationFromTheIndex) {
  const std::vector<ST_MODULE_PATH> paths = {{261, "/opt/zr/"}, {262, "/opt/zr/pmi.tdf"}, {269, ""}};
  const std::vector<ST_INI_VALUE> ini = {{289, 4}, {300, 65536}};
  Store s(TestModel(), &paths, &ini);
  ASSERT_EQ(s.load_rc, 0);
  ASSERT_EQ(s.rc, 0) << s.set.GetMessage();
  EXPECT_EQ(s.Int(259), 3);
  EXPECT_EQ(s.Int(260), CPRTInfo::ParamIdEnd());
  EXPECT_EQ(s.Text(262), "/opt/zr/pmi.tdf");
  EXPECT_EQ(s.Text(269), "");  // empty paths are not applied
  EXPECT_EQ(s.Int(289), 4);
  EXPECT_EQ(s.Int(300), 65536);
  EXPECT_EQ(s.Int(258), sample::kPmFast);  // the default print mode is loaded
  EXPECT_EQ(s.Int(1559), 1);
  EXPECT_EQ(s.Int(1592), 90);  // custom default of that print mode
  struct Map {
    ZRHR_PARAM_ID pub;
    int rc;
    PARAM_ID id;
  } const maps[] = {
      {5019, 0, 1299},         // from the index
      {322, 0, 796},           // old-identifier table
      {622, 0, 1570},
#if ZR_RDQ7
      {528, 0x03000000, 0},    // no special meaning in this build
#else
      {528, 0, 786},           // public 528 not listed: the full ink set
#endif
      {3018, 0x03000000, 0},   // 786 has no public identifier
      {-1, 0x03000000, 0},
  };
  for (const Map& m : maps) {
    PARAM_ID id = 0;
    EXPECT_EQ(s.set.ConvertToInternalID(m.pub, &id), m.rc) << m.pub;
    if (m.rc == 0) {
      EXPECT_EQ(id, m.id) << m.pub;
    }
  }
  ZRHR_PARAM_ID pub = 0;
  EXPECT_EQ(s.set.ConvertToPublicID(796, &pub), 0);
  EXPECT_EQ(pub, 322);
  EXPECT_EQ(s.set.ConvertToPublicID(786, &pub), 0x03000000);
  EXPECT_EQ(s.set.ConvertToPublicID(310, &pub), 0x03000000);
  EXPECT_EQ(s.set.ConvertToInternalID(5019, nullptr), 0x0A000000);
  EXPECT_EQ(CPRTInfoSet::OldPublicId(256 + 3), 103);
  EXPECT_EQ(CPRTInfoSet::OldPublicId(256 + 4), -1);
  EXPECT_EQ(CPRTInfoSet::OldPublicId(2048 + 10), 810);
}

TEST(ParamSet, InitialisationFailures) {
  const std::vector<ST_INI_VALUE> bad_ini = {{289, 99}};
  Store a(TestModel(), nullptr, &bad_ini);
  EXPECT_EQ(a.rc, 0x03000000);
  EXPECT_STREQ(a.set.GetMessage(), "Initialize Parameter Error! : SetValue(id=121h, value=99) failed. id \n");

  PmIndexModel m = TestModel();
  m.Param(kAllowed).def = PmValue::Ints({7});  // its default fails its own check
  Store b(m);
  EXPECT_EQ(b.rc, 0x05000000);
  EXPECT_STREQ(b.set.GetMessage(), "Initialize ParameterID Error! : Set value(id = T_ALLOWED) failed.\n");

  PmIndexModel q = TestModel();
  q.params.push_back(IntParam(2376, "OUTSIDE", 0));
  Store c(q);
  EXPECT_EQ(c.rc, 0x03000000);
  EXPECT_STREQ(c.set.GetMessage(),
               "Initialize ParameterID Error! : Not found parameter id information in PMI resource. (id = 2376) \n");

  CPRTInfoSet bare;
  EXPECT_EQ(bare.InitializeInternalParameter(nullptr, nullptr), 0x7F000000);
  EXPECT_EQ(bare.SetValue(258, nullptr, 0, 0), 0x7F000000);
}

// A print mode that cannot be loaded leaves the store as it was.
TEST(ParamSet, PrintModeSwitchAndRollback) {
  PmIndexModel m = TestModel();
  m.Param(1559).Ranges({{0, 8}});
  m.PrintMode(sample::kPmPlain).items.insert(m.PrintMode(sample::kPmPlain).items.begin(), {512, PmValue::Ints({360})});
  // Print mode 3 also narrows a check that print mode 2 does not define.
  m.customs.push_back({sample::kPmPlain, kAllowed, CheckDef{2, {}, {1}}, std::nullopt, PmValue::Ints({1})});
  // Print mode 1 keeps an empty custom-parameter directory.
  m.customs.erase(m.customs.begin());
  std::vector<unsigned char> image = BuildPmIndex(m);
  {
    CTdffData doc;
    ASSERT_EQ(doc.Load(image.data(), static_cast<unsigned int>(image.size()), 1), 0);
    const int marker[] = {pmi::kParamInfo, pmi::kCustomParams, sample::kPmFast, 1, -1};
    const int32_t one = 1;
    ASSERT_EQ(doc.SetValue(marker, TDFF_TYPE_SINT32, 1, &one), 0);
    ASSERT_EQ(doc.GetEditor()->DeleteDirectoryEntry(marker), 0);
    unsigned int size = 0;
    doc.Save(nullptr, 0, &size, TDFF_ENDIAN_LITTLE);
    image.assign(size, 0);
    ASSERT_EQ(doc.Save(image.data(), size, &size, TDFF_ENDIAN_LITTLE), 0);
  }
  Store s(image);
  ASSERT_EQ(s.rc, 0) << s.set.GetMessage();
  ASSERT_EQ(s.SetInt(258, sample::kPmQuality), 0);
  EXPECT_EQ(s.Int(512), 1440);
  EXPECT_EQ(s.Ints(786).size(), 6u);
  EXPECT_EQ(s.Int(1592), 100);
  ASSERT_EQ(s.SetInt(1566, 2880, 0), 0);

  CPRTInfo before;
  ASSERT_EQ(before.CopyFrom(s.table), 0);
  EXPECT_EQ(s.SetInt(258, sample::kPmPlain), 0x05000000);  // 1559 = 9 is out of range
  EXPECT_STREQ(s.set.GetMessage(), "PMI Error! : Set value(id = MEDIA_TYPE) failed.\n");
  EXPECT_EQ(s.Int(258), sample::kPmQuality);
  EXPECT_EQ(s.Int(512), 1440);  // set before the failing item, restored
  EXPECT_EQ(s.Int(1566), 2880);
  EXPECT_EQ(s.SetInt(kAllowed, 3), 0);  // the narrowed check went with the failed load
  for (PARAM_ID id : {512, 513, 786, 1559, 1566, 1592}) {
    int n1 = 0, n2 = 0;
    s.table.GetValueNum(id, &n1, 0);
    before.GetValueNum(id, &n2, 0);
    EXPECT_EQ(n1, n2) << id;
  }
  // Its default is restored too: a reset gives the print mode's value back.
  ASSERT_EQ(s.table.ResetValue(512, 0), 0);
  EXPECT_EQ(s.Int(512), 1440);
  // A print mode with an empty custom-parameter directory loads.
  EXPECT_EQ(s.SetInt(258, sample::kPmFast), 0);
  EXPECT_EQ(s.SetInt(258, -1), 0x03000000);  // refused before anything is loaded
  EXPECT_EQ(s.SetInt(258, 42), 0x03603200);  // no such print mode
  EXPECT_EQ(s.Int(258), sample::kPmFast);
}

TEST(ParamSet, ReinitialisationKeepsModulePathsOnly) {
  const std::vector<ST_MODULE_PATH> paths = {{262, "/opt/zr/pmi.tdf"}};
  const std::vector<ST_INI_VALUE> ini = {{289, 4}};
  Store s(TestModel(), &paths, &ini);
  ASSERT_EQ(s.rc, 0);
  ASSERT_EQ(s.SetInt(1299, 2), 0);
  int one = 1;
  EXPECT_EQ(s.set.SetValue(257, &one, 2, 1), 0x03000000);
  EXPECT_EQ(s.set.SetValue(257, nullptr, 0, 1), 0x04000000);
  ASSERT_EQ(s.set.SetValue(257, &one, 1, 1), 0);
  EXPECT_EQ(s.Int(1299), 0);
  EXPECT_EQ(s.Text(262), "/opt/zr/pmi.tdf");
  EXPECT_EQ(s.Int(289), 1);  // INI values are not applied again
  EXPECT_EQ(s.Int(257), 0);  // nothing stored
}

TEST(ParamSet, SetLevelRules) {
  Store s(TestModel());
  ASSERT_EQ(s.rc, 0);
  // 1079 needs 835 (print mode 1 offers it, print mode 2 does not).
  EXPECT_EQ(s.SetInt(1079, 1), 0);
  EXPECT_EQ(s.SetInt(1079, 0), 0);
  ASSERT_EQ(s.SetInt(258, sample::kPmQuality), 0);
  EXPECT_EQ(s.SetInt(1079, 1), 0x03000000);
  EXPECT_EQ(s.SetInt(1079, 0), 0);
  // 1299 with its companion 1295.
  EXPECT_EQ(s.SetInt(1299, 1), 0);
  EXPECT_EQ(s.Int(1295), 1);
  EXPECT_EQ(s.SetInt(1299, 7), 0x03000000);
  EXPECT_EQ(s.Int(1295), 0);
  EXPECT_EQ(s.Int(1299), 1);
  // Job information is cut to its longest allowed length.
  const std::string long_name(300, 'n');
  EXPECT_EQ(s.set.SetValue(1280, const_cast<char*>(long_name.c_str()), 301, 1), 0);
  EXPECT_EQ(s.Text(1280), std::string(255, 'n'));
  // 1302 also sets 2344 to its length.
  char key[] = "abc";
  EXPECT_EQ(s.set.SetValue(1302, key, 4, 1), 0);
  EXPECT_EQ(s.Int(2344), 3);
  // 1549 drops its 2-byte wrapper.
  uint8_t wrapped[10] = {0x20, 0x02, 0x20, 0x00, 0x01, 5, 6, 7, 8, 9};
  EXPECT_EQ(s.set.SetValue(1549, wrapped, 10, 1), 0);
  int n = 0;
  s.set.GetValueNum(1549, &n, 0);
  EXPECT_EQ(n, 8);
  uint8_t* stored = nullptr;
  s.set.GetValue(1549, reinterpret_cast<void**>(&stored), 0);
  EXPECT_EQ(stored[0], 0x20);
  EXPECT_EQ(stored[3], 5);
  uint8_t plain[6] = {0x20, 0x03, 0x20, 0x00, 0x01, 5};
  EXPECT_EQ(s.set.SetValue(1549, plain, 6, 1), 0);
  s.set.GetValueNum(1549, &n, 0);
  EXPECT_EQ(n, 6);
}

TEST(ParamSet, DerivedParameterHandOver) {
  Store s(TestModel());
  ASSERT_EQ(s.rc, 0);
  RecordingDerived derived;
  s.set.SetDerivedParameters(&derived);
  int raw[4] = {1024, 512, 0, 2048};
  int ratio[4] = {100, 50, 0, 200};
  EXPECT_EQ(s.set.SetValue(1555, raw, 4, 1), 0);
  EXPECT_EQ(s.set.SetValue(1591, ratio, 4, 1), 0);
  EXPECT_EQ(s.SetInt(1592, 80), 0);
  EXPECT_EQ(s.SetInt(1593, 70), 0);
  EXPECT_EQ(s.SetInt(1594, 60), 0);
  EXPECT_EQ(s.set.SetValue(1592, nullptr, 0, 1), 0x04000000);
  uint8_t calib[3] = {1, 2, 3};
  EXPECT_EQ(s.set.SetValue(1612, calib, 3, 1), 0);
  EXPECT_EQ(s.set.SetValue(1622, calib, 3, 1), 0x03000000);  // the check's answer
  const std::vector<std::string> expected = {"mdf kind 2 n 4", "ink 224 100", "mdf kind 1 n 4", "ink 224 100",
                                             "color 80",        "ink 218 70",  "ink 219 60",     "calib 1612",
                                             "calib 1622"};
  EXPECT_EQ(derived.calls, expected);
  derived.fail_color = 0x03000000;
  EXPECT_EQ(s.SetInt(1592, 90), 0x03000000);
  EXPECT_EQ(s.Int(1592), 80);  // not stored after a failed update
  s.set.SetDerivedParameters(nullptr);
  EXPECT_EQ(s.SetInt(1592, 90), 0);
}

TEST(ParamSet, FilteredInkLists) {
  Store s(TestModel());
  ASSERT_EQ(s.rc, 0);
  int list[] = {203, -1, 205};
  ASSERT_EQ(s.table.SetValue(786, list, 3, 0), 0);
  int out[3] = {};
  int n = 3;
  EXPECT_EQ(s.set.GetValueWriteBack(786, out, &n, 1), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(out[1], 205);
  n = 1;
  EXPECT_EQ(s.set.GetValueWriteBack(786, out, &n, 1), 0x02000000);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(s.set.GetValueNum(786, &n, 1), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(s.set.GetValueNum(786, &n, 0), 0);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(s.set.GetValueWriteBack(786, out, nullptr, 1), 0x0A000000);
  // More than 20 entries cannot be read through the filter.
  std::vector<int> many(21, 200);
  ASSERT_EQ(s.table.SetValue(787, many.data(), 20, 0), 0);
  PmIndexModel m = TestModel();
  m.Param(787).count_ranges = {{0, 30}};
  Store t(m);
  ASSERT_EQ(t.table.SetValue(787, many.data(), 21, 0), 0);
  n = 7;
  EXPECT_EQ(t.set.GetValueWriteBack(787, out, &n, 1), 0x02000000);
  EXPECT_EQ(n, 7);
}

TEST(ParamSet, AddMediaFolder) {
  char dir[] = "/tmp/zr_addmedia_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  WritePmIndexFile(SampleAddMedia(), std::string(dir) + "/zrmc_pmi.tdf");
  Store s(TestModel());
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.set.SetValue(1042, dir, static_cast<int>(std::strlen(dir) + 1), 1), 0);
  EXPECT_EQ(s.Int(259), 5);
  EXPECT_EQ(s.Text(1042), dir);
  EXPECT_EQ(s.SetInt(258, sample::kAddMediaPm1), 0);
  EXPECT_EQ(s.Int(1559), 5);
  EXPECT_EQ(s.Int(512), 720);  // from its base print mode
  EXPECT_EQ(s.set.CheckIntentValue(2), 0);
  char unterminated[4] = {'/', 't', 'm', 'p'};
  EXPECT_EQ(s.set.SetValue(1042, unterminated, 4, 1), 0x03000000);
  char nowhere[] = "/nonexistent/folder";
  EXPECT_EQ(s.set.SetValue(1042, nowhere, sizeof nowhere, 1) & 0xFF000000, 0x06000000);
  EXPECT_EQ(s.Text(1042), dir);  // the failed folder is not stored
  EXPECT_EQ(s.Int(259), 5);      // and the loaded add-media index stays
  std::string too_long = std::string(dir) + "/" + std::string(1100, 'x');
  EXPECT_EQ(s.set.SetValue(1042, too_long.data(), static_cast<int>(too_long.size() + 1), 1), 0x03000000);
  EXPECT_EQ(s.Int(259), 5);  // a refused value loads nothing
  EXPECT_EQ(s.set.SetValue(1042, nullptr, 0, 1), 0);
  EXPECT_EQ(s.Int(259), 3);
  std::system((std::string("rm -rf ") + dir).c_str());
}

TEST(ParamSet, AvailablePrintModesBySpoolType) {
  struct Case {
    int spool;  // -1: not set
    std::vector<int> modes;
  } const cases[] = {{-1, {1, 2, 3}}, {5, {1, 3}}, {2, {1, 2}}, {7, {3}}};
  for (const Case& c : cases) {
    Store s(TestModel());
    ASSERT_EQ(s.rc, 0);
    if (c.spool >= 0) {
      ASSERT_EQ(s.table.SetValue(308, &c.spool, 1, 0), 0);
    }
    int list[8] = {};
    int count = 8;
    EXPECT_EQ(s.set.GetAvalablePrintMode(list, &count), 0) << c.spool;
    EXPECT_EQ(std::vector<int>(list, list + count), c.modes) << c.spool;
    EXPECT_EQ(s.Int(259), static_cast<int>(c.modes.size()));
    count = 0;
    EXPECT_EQ(s.set.GetAvalablePrintMode(nullptr, &count) & 0xFF000000, 0x02000000);
    EXPECT_EQ(count, static_cast<int>(c.modes.size()));
    count = 1;
    if (c.modes.size() > 1) {
      EXPECT_EQ(s.set.GetAvalablePrintMode(list, &count) & 0xFF000000, 0x02000000);
    }
  }
  Store s(TestModel());
  EXPECT_EQ(s.set.GetAvalablePrintMode(nullptr, nullptr), 0x04000000);
}

TEST(ParamSet, IntentsRangesAndReset) {
  Store s(TestModel());
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.set.CheckIntentValue(2), 0);
  EXPECT_EQ(s.set.CheckIntentValue(3), 0x03000000);
  ASSERT_EQ(s.SetInt(258, sample::kPmQuality), 0);
  EXPECT_EQ(s.set.CheckIntentValue(3), 0);
  // Print mode 1's custom check narrowed 1592 to 50..150.
  EXPECT_EQ(s.set.CheckRenge(1592, 250), 150);
  EXPECT_EQ(s.set.CheckRenge(1592, -5), 50);
  EXPECT_EQ(s.set.CheckRenge(1593, 250), 200);
  EXPECT_EQ(s.set.CheckRenge(1592, 50), 50);
  EXPECT_EQ(s.set.CheckRenge(kAllowed, 9), 9);  // no ranges: unchanged
  // Resetting 258 loads the default print mode again.
  ASSERT_EQ(s.set.ResetValue(258, 1), 0);
  EXPECT_EQ(s.Int(258), sample::kPmFast);
  EXPECT_EQ(s.Int(512), 720);
  int kind = 0;
  EXPECT_EQ(s.set.GetType(1280, &kind), 0);
  EXPECT_EQ(kind, -4);
}

TEST(ParamSet, ApiLogsNameKnownIdentifiers) {
  Store s(TestModel());
  ASSERT_EQ(s.rc, 0);
  FakeLog log;
  int v = 1;
  s.set.DumpAPI_SetValue(&log, nullptr, 5019, &v, 1);
  int n = 1;
  s.set.DumpAPI_GetValue(&log, nullptr, 77777, &v, &n);
  log.on = false;
  s.set.DumpAPI_SetValue(&log, nullptr, 5019, &v, 1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"set 5019 1 1 ZRIDS32_J_INKAMOUNT_CALC_MODE", "get 77777 1 0 -"}));
  // Components read through the abstract interface.
  IPrtInfoSet& store = s.set;
  PARAM_ID id = 0;
  EXPECT_EQ(store.ConvertToInternalID(5019, &id), 0);
  EXPECT_EQ(id, 1299);
  EXPECT_EQ(store.CheckIntentValue(1), 0);
}

// The page-record holder reads a print mode's own ink set through the store;
// the store answers from the print-mode index, not from the current values.
TEST(ParamSet, PrintModeValueComesFromTheIndex) {
  Store s(TestModel());
  ASSERT_EQ(s.rc, 0);
  ASSERT_EQ(s.SetInt(258, sample::kPmFast), 0);
  int32_t codes[20] = {};
  int n = 0;
  ASSERT_EQ(s.set.GetPrintModeValue(sample::kPmQuality, 786, codes, 20, &n), 0);
  EXPECT_EQ(std::vector<int32_t>(codes, codes + n), (std::vector<int32_t>{200, 201, 202, 203, 218, 224}));
  ASSERT_EQ(s.set.GetPrintModeValue(sample::kPmFast, 786, codes, 20, &n), 0);
  EXPECT_EQ(std::vector<int32_t>(codes, codes + n), (std::vector<int32_t>{200, 201, 202, 203}));
  // Too small a buffer answers the size; an unknown print mode is refused.
  EXPECT_EQ(s.set.GetPrintModeValue(sample::kPmQuality, 786, codes, 2, &n) & 0xFF000000, 0x02000000);
  EXPECT_EQ(n, 6);
  EXPECT_NE(s.set.GetPrintModeValue(42, 786, codes, 20, &n), 0);

  CPRTInfoSet bare;
  EXPECT_EQ(bare.GetPrintModeValue(sample::kPmFast, 786, codes, 20, &n), 0x7F000000);
}

// 1299 stores its companion 1295 under the caller's access rights: a host may
// not set the mode through a companion it is not allowed to write.
TEST(ParamSet, InkAmountModeCompanionKeepsTheHostFlag) {
  PmIndexModel model = TestModel();
  model.Param(1295).Access(1);
  Store s(model);
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.SetInt(1299, 1, 1), 0x03000000);
  EXPECT_EQ(s.Int(1295), 0);
  EXPECT_EQ(s.Int(1299), 0);
  EXPECT_EQ(s.SetInt(1299, 1, 0), 0);
  EXPECT_EQ(s.Int(1295), 1);
  EXPECT_EQ(s.Int(1299), 1);
}
