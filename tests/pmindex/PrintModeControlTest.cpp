// The print-mode table and control: result codes, loading and signatures,
// routing between the main and the add-media index with the base fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "PmiTestUtil.h"

using namespace zr::testkit;

namespace {
// Builds the images and loads them in one step. The image buffers are locals of the constructor,
// so whatever a test asks of the control comes after they are gone. A null add loads the main
// index alone, with a null pointer and length 0 for the second image.
struct Loaded {
  CPrintModeControl control;
  Loaded(const PmIndexModel& main, const PmIndexModel* add) {
    std::vector<unsigned char> a = BuildPmIndex(main);
    std::vector<unsigned char> b = add != nullptr ? BuildPmIndex(*add) : std::vector<unsigned char>{};
    rc = control.LoadPmIndex(a.data(), static_cast<unsigned int>(a.size()), add != nullptr ? b.data() : nullptr,
                             static_cast<unsigned int>(b.size()));
  }
  // The initializer runs before the constructor body, so -1 does not overwrite the load's result.
  int rc = -1;
};

// Reads a value in two calls: a null buffer of capacity 0 yields 0x02603100 and the count, then a
// vector of that size is filled. With any other first result the vector stays empty and rc_out
// carries that result.
std::vector<int> Value(CPrintModeControl& c, int pm, int id, int* rc_out) {
  int num = 0;
  int rc = c.GetPmInfoValue(pm, id, nullptr, 0, &num);
  std::vector<int> v;
  if (rc == 0x02603100) {
    v.resize(static_cast<size_t>(num));
    rc = c.GetPmInfoValue(pm, id, v.data(), num, &num);
  }
  *rc_out = rc;
  return v;
}
}  // namespace

TEST(PmControl, ConvertHrErrorCode) {
  const std::pair<unsigned int, int> cases[] = {
      {0, 0},
      {TDFF_ERR_FILE, 0x05601000},
      {TDFF_ERR_FILE_OPEN, 0x06601100},
      {TDFF_ERR_FILE_READ, 0x07601200},
      {TDFF_ERR_FILE_WRITE, 0x08601300},
      {TDFF_ERR_ALLOC_MEM, 0x09602000},
      {TDFF_ERR_MEMORY_ACCESS, 0x09602001},
      {TDFF_ERR_PARAM, 0x0A603000},
      {TDFF_ERR_INSUFFICENT_BUFFER, 0x02603100},
      {TDFF_ERR_NOTSUPPORT, 0x03603200},
      {TDFF_ERR_UNKNOWN, 0x7F60FFFF},
      {0x4242, 0x7F604242},
  };
  // The last case shows how a code outside the table is converted: 0x4242 keeps its low 16 bits
  // under 0x7F60, giving 0x7F604242.
  for (auto [in, out] : cases) EXPECT_EQ(ConvertHrErrorCode(in), out) << std::hex << in;
}

TEST(PmControl, MainAndAddMediaPrintModes) {
  const PmIndexModel add = SampleAddMedia();
  Loaded l(SampleModel(), &add);
  ASSERT_EQ(l.rc, 0);
  EXPECT_EQ(l.control.GetPrintIndexNum(), 5u);
  int pms[5] = {};
  int num = 0;
  // Room for 4 is one short of the 5 print modes, yet num still receives the full count, so a
  // caller can size its buffer from the refused call.
  EXPECT_EQ(l.control.EnumPmIndex(pms, 4, &num), 0x02603100);
  EXPECT_EQ(num, 5);
  EXPECT_EQ(l.control.EnumPmIndex(nullptr, 4, nullptr), 0x04000000);
  EXPECT_EQ(l.control.EnumPmIndex(pms, -1, &num), 0x03000000);
  ASSERT_EQ(l.control.EnumPmIndex(pms, 5, &num), 0);
  // The main index's print modes come first, followed by those of the add-media index.
  EXPECT_EQ(std::vector<int>(pms, pms + 5), (std::vector<int>{1, 2, 3, sample::kAddMediaPm1, sample::kAddMediaPm2}));
}

// An index without print modes refuses the enumeration and counts 0.
TEST(PmControl, NoPrintModesCountZero) {
  PmIndexModel m = SampleModel();
  m.print_modes.clear();
  Loaded l(m, nullptr);
  ASSERT_EQ(l.rc, 0);
  // num starts at 7 so that the 0 expected below must have been written by the refused call.
  int pms[5] = {}, num = 7;
  EXPECT_EQ(l.control.EnumPmIndex(pms, 5, &num), 0x7F000000);
  EXPECT_EQ(num, 0);
}

// An item is looked up in the add-media print mode first and in its base print mode when missing
// there. Intents and custom parameters follow the same rule, but as whole sets: a set of its own
// replaces the base's and is not merged with it.
TEST(PmControl, AddMediaFallsBackOnItsBasePrintMode) {
  const PmIndexModel add = SampleAddMedia();
  Loaded l(SampleModel(), &add);
  ASSERT_EQ(l.rc, 0);
  struct Case {
    int pm, id;
    std::vector<int> values;
  } const cases[] = {
      {sample::kAddMediaPm1, 1559, {5}},    // its own media item
      {sample::kAddMediaPm1, 512, {720}},   // from base print mode 1
      {sample::kAddMediaPm2, 512, {1440}},  // from base print mode 2
      {sample::kAddMediaPm2, 786, {200, 201, 202, 203, 218, 224}},
  };
  for (const Case& c : cases) {
    int rc = -1;
    EXPECT_EQ(Value(l.control, c.pm, c.id, &rc), c.values) << c.pm << " " << c.id;
    EXPECT_EQ(rc, 0);
  }
  int intents[8];
  unsigned int count = 0;
  ASSERT_EQ(l.control.GetSupportIntent(sample::kAddMediaPm1, intents, 8, &count), 0);  // no halftone set: base's
  EXPECT_EQ(std::vector<int>(intents, intents + count), (std::vector<int>{0, 1, 2}));
  ASSERT_EQ(l.control.GetSupportIntent(sample::kAddMediaPm2, intents, 8, &count), 0);  // its own set
  EXPECT_EQ(std::vector<int>(intents, intents + count), (std::vector<int>{0}));
  // Custom parameters: its own when it defines any, else the base print mode's.
  for (auto [pm, max] : {std::pair{sample::kAddMediaPm1, 150}, std::pair{sample::kAddMediaPm2, 120}}) {
    unsigned int num = 0, size = 0;
    // The sizing call reports both the number of records and the bytes needed.
    ASSERT_EQ(l.control.EnumCustomParamIDInfo(pm, nullptr, &num, &size), 0x02603100);
    // Words of eight bytes give the records their alignment, and the extra word covers the
    // division's remainder: 20 bytes need 3 words, 20 / 8 + 1.
    std::vector<uint64_t> buf(size / 8 + 1);
    auto* infos = reinterpret_cast<CUSTOM_PARAMID_INFO*>(buf.data());
    ASSERT_EQ(l.control.EnumCustomParamIDInfo(pm, infos, &num, &size), 0);
    ASSERT_EQ(num, 1u);
    EXPECT_EQ(infos[0].ranges[0].max, max);
  }
}

// Print modes up to 99,999,999 are the main index's, higher ones the add-media index's.
TEST(PmControl, NumberLimitRoutesToTheRightIndex) {
  PmIndexModel main = SampleModel();
  // The two print modes sit directly on either side of the limit, and their values for item 1559
  // differ (9 and 5), so an answer from the wrong index would show.
  main.PrintMode(sample::kPmPlain).pm = 99999999;
  PmIndexModel add = SampleAddMedia();
  add.PrintMode(sample::kAddMediaPm1).pm = 100000000;
  Loaded l(main, &add);
  ASSERT_EQ(l.rc, 0);
  int rc = -1;
  EXPECT_EQ(Value(l.control, 99999999, 1559, &rc), std::vector<int>{9});
  EXPECT_EQ(Value(l.control, 100000000, 1559, &rc), std::vector<int>{5});
}

TEST(PmControl, LoadRefusals) {
  PmIndexModel wrong_sig = SampleModel();
  // Each index accepts only its own signature; here the main index gets a different one, and below
  // the add-media index gets the main kind's.
  wrong_sig.signature = "ZRMI";
  EXPECT_EQ(Loaded(wrong_sig, nullptr).rc, 0x07300000);

  PmIndexModel add_sig = SampleAddMedia();
  add_sig.signature = "PMID";
  EXPECT_EQ(Loaded(SampleModel(), &add_sig).rc, 0x07300000);

  PmIndexModel other_model = SampleAddMedia();
  other_model.model_code = 0x1234;
  Loaded l(SampleModel(), &other_model);
  // A model code that differs from the main index's makes the load return an error, but the main
  // index stays loaded and usable.
  EXPECT_EQ(l.rc, 0x05601000);
  EXPECT_EQ(l.control.GetPrintIndexNum(), 3u);  // the add-media index was dropped

  // Damaged images of every length below the whole: refused, never a crash.
  std::vector<unsigned char> image = BuildPmIndex(SampleModel());
  // Lengths up to 64 are tried one by one, then in steps of 97: 64, 161, 258 and so on.
  for (size_t cut = 0; cut < image.size(); cut += (cut < 64 ? 1 : 97)) {
    CPrintModeControl c;
    std::vector<unsigned char> part(image.begin(), image.begin() + static_cast<long>(cut));
    part.push_back(0);  // a non-null buffer even for cut 0
    const int rc = c.LoadPmIndex(part.data(), static_cast<unsigned int>(cut), nullptr, 0);
    // The format check refuses it (module bits 0x30) or the load does (module 0x60).
    EXPECT_TRUE((rc & 0x00FF0000) == 0x00300000 || (rc & 0x00FF0000) == 0x00600000) << cut << " " << std::hex << rc;
    // The top byte must be set as well as the module bits, as in 0x05601000, where it is 0x05.
    EXPECT_NE(rc & 0xFF000000, 0) << cut;
  }
  CPrintModeControl c;
  EXPECT_EQ(c.LoadPmIndex("/nonexistent/pmi.tdf", nullptr), 0x06000000);
}

// The checks here are EXPECTs, which do not leave the test, so a failed one still lets the two
// files be removed at the end.
TEST(PmControl, LoadFromFilesAndCheckFormat) {
  const std::string main_file = pmitest::TempPath("pmi_main");
  const std::string add_file = pmitest::TempPath("zrmc_pmi");
  WritePmIndexFile(SampleModel(), main_file);
  WritePmIndexFile(SampleAddMedia(), add_file);
  CPrintModeControl c;
  EXPECT_EQ(c.LoadPmIndex(main_file.c_str(), add_file.c_str()), 0);
  EXPECT_EQ(c.GetPrintIndexNum(), 5u);
  EXPECT_EQ(c.CheckFormat(main_file.c_str(), PMI_KIND_MAIN), 0);
  // The file just accepted as a main index is refused as the other kind, so the kind asked for
  // decides, not only whether the file loads.
  EXPECT_EQ(c.CheckFormat(main_file.c_str(), PMI_KIND_ADD_MEDIA), 0x07000000);
  EXPECT_EQ(c.CheckFormat(add_file.c_str(), PMI_KIND_ADD_MEDIA), 0);
  EXPECT_EQ(c.CheckFormat(main_file.c_str(), 7), 0);  // unknown kind: loading is enough
  EXPECT_EQ(c.CheckFormat("/nonexistent", 7), 0x06000000);
  // The add-media index can be dropped and loaded again on its own.
  c.ClearZrmcPmIndex();
  EXPECT_EQ(c.GetPrintIndexNum(), 3u);
  // A null main path leaves the loaded main index in place: its 3 print modes and the 2 loaded
  // again make 5.
  EXPECT_EQ(c.LoadPmIndex(nullptr, add_file.c_str()), 0);
  EXPECT_EQ(c.GetPrintIndexNum(), 5u);
  std::remove(main_file.c_str());
  std::remove(add_file.c_str());
}

TEST(PmControl, PrintModeValues) {
  PmIndexModel m = SampleModel();
  m.PrintMode(sample::kPmFast).items.push_back({0x40003050 + 2, PmValue::Ints({1})});
  Loaded l(m, nullptr);
  ASSERT_EQ(l.rc, 0);
  int num = 0;
  char buf[64];
  EXPECT_EQ(l.control.GetPmInfoValue(sample::kPmFast, pmi::kPmDate1, buf, 1, &num), 0x03603200);  // a date
  // An item without values succeeds even with capacity 0, so callers must not expect 0x02603100
  // from every sizing call.
  EXPECT_EQ(l.control.GetPmInfoValue(sample::kPmFast, 789, buf, 0, &num), 0);  // count 0
  EXPECT_EQ(num, 0);
  // An unknown item gives the same code as the date above, so the code alone does not tell a
  // missing item from one of an unsuitable type.
  EXPECT_EQ(l.control.GetPmInfoValue(sample::kPmFast, 0x7777, buf, 4, &num), 0x03603200);
  EXPECT_EQ(l.control.GetPmInfoValue(sample::kPmFast, 512, buf, -1, &num), 0x03000000);
  EXPECT_EQ(l.control.GetPmInfoValue(sample::kPmFast, 512, buf, 4, nullptr), 0x04000000);
  int v[4] = {};
  EXPECT_EQ(l.control.GetPublicPmInfoValue(sample::kPmFast, 512, v, 4, &num), 0);
  EXPECT_EQ(v[0], 720);
  EXPECT_EQ(l.control.GetPublicPmInfoValue(sample::kPmFast, 787, v, 4, &num), 0x03603200);  // not public
  int ids[8];
  EXPECT_EQ(l.control.EnumPublicPmInfoID(ids, 8, &num), 0);
  EXPECT_EQ(num, 3);
}

TEST(PmControl, AllValuesOfAPrintMode) {
  const PmIndexModel m = SampleModel();
  Loaded l(m, nullptr);
  ASSERT_EQ(l.rc, 0);
  int num = 0, size = 0;
  EXPECT_EQ(l.control.EnumPmInfoValue(sample::kPmQuality, nullptr, &num, &size), 0x02603100);
  EXPECT_EQ(num, static_cast<int>(m.all_items.size()));
  std::vector<uint64_t> storage(static_cast<size_t>(size) / 8 + 1);
  auto* infos = reinterpret_cast<PRINTMODE_INFO*>(storage.data());
  // One byte too few is refused like a null buffer, and the size needed is written back over the
  // short one.
  int short_size = size - 1;
  EXPECT_EQ(l.control.EnumPmInfoValue(sample::kPmQuality, infos, &num, &short_size), 0x02603100);
  EXPECT_EQ(short_size, size);
  ASSERT_EQ(l.control.EnumPmInfoValue(sample::kPmQuality, infos, &num, &size), 0);
  std::map<int, std::vector<int>> got;
  // The values pointers lead into storage, so they hold only as long as that vector lives and is
  // not resized.
  for (int i = 0; i < num; ++i) got[infos[i].id] = std::vector<int>(infos[i].values, infos[i].values + infos[i].count);
  EXPECT_EQ(got[786], (std::vector<int>{200, 201, 202, 203, 218, 224}));
  EXPECT_EQ(got[1566], std::vector<int>{1440});
  EXPECT_EQ(got[1559], std::vector<int>{2});
  EXPECT_TRUE(got[789].empty());
  // One block holds everything: num records, then the values, with the first record's values
  // starting right behind the last record. The size reported by the sizing call therefore covers
  // both parts.
  EXPECT_EQ(infos[0].values, reinterpret_cast<int32_t*>(infos + num));  // values follow the records
}
