// Both readers of the print-mode index (the strict one and the caching one the
// plug-in uses) answer the same questions the same way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <fstream>
#include <map>
#include <sstream>
#include <type_traits>

#include "PmiTestUtil.h"

using namespace zr::testkit;
using pmitest::Ints;

// The fixture holds no state. Its parameter reaches the test bodies as TypeParam, and they create
// and load their own readers, so nothing carries over between tests.
template <class Reader>
class PmReader : public ::testing::Test {};
using Readers = ::testing::Types<CPmIndexTdff, CPmiResourceReader>;
// Runs the typed tests below once per reader. An expectation written without a type switch is
// therefore a promise that both readers agree, and the few known differences are spelled out with
// is_same_v.
TYPED_TEST_SUITE(PmReader, Readers);

TYPED_TEST(PmReader, ItemResolutionPrintModeThenHalftoneThenMedia) {
  TypeParam r;
  pmitest::LoadInto(r, SampleModel());
  // Lookup goes from the print mode's own items to its halftone set and then to its media set, and
  // the first hit wins. An unknown tag and an unknown print mode give the same code and an empty
  // list.
  struct Case {
    int pm, tag;
    int rc;
    std::vector<int32_t> values;
  } const cases[] = {
      {sample::kPmQuality, 1566, 0, {1440}},  // print mode beats its halftone set
      {sample::kPmFast, 1566, 0, {720}},      // halftone set beats media set
      {sample::kPmFast, 1559, 0, {1}},        // only in the media set
      {sample::kPmPlain, 1559, 0, {9}},       // own value, no media set
      {sample::kPmFast, 0x7777, TDFF_ERR_NOTSUPPORT, {}},
      {42, 512, TDFF_ERR_NOTSUPPORT, {}},     // no such print mode
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so a lookup that leaves rc unwritten is noticed.
    int rc = -1;
    EXPECT_EQ(Ints(r, c.pm, c.tag, &rc), c.values) << c.pm << " " << c.tag;
    EXPECT_EQ(rc, c.rc) << c.pm << " " << c.tag;
  }
}

// A print mode without a media set must not see the media set of the print
// mode looked up before it.
TYPED_TEST(PmReader, AnswersDoNotDependOnLookupOrder) {
  PmIndexModel m = SampleModel();
  // Takes away the plain print mode's own 1559. It has no media set either, so nothing may answer
  // that tag, while the fast print mode still gets 1 from its media set.
  std::erase_if(m.PrintMode(sample::kPmPlain).items, [](auto& i) { return i.first == 1559; });
  // The reference answer: a new reader that has looked up nothing before, built again for each
  // question.
  auto fresh = [&](int pm, int tag) {
    TypeParam r;
    pmitest::LoadInto(r, m);
    int rc = -1;
    auto v = Ints(r, pm, tag, &rc);
    return std::pair{rc, v};
  };
  TypeParam r;
  pmitest::LoadInto(r, m);
  // The plain print mode comes once after the fast one and once after the quality one, and it and
  // the fast one are visited twice. Leftovers of an earlier print mode or a wrong return to one
  // would differ from the fresh answer.
  for (int pm : {sample::kPmFast, sample::kPmPlain, sample::kPmQuality, sample::kPmPlain, sample::kPmFast}) {
    for (int tag : {1559, 1566, 512, pmi::kIntentItem}) {
      int rc = -1;
      auto v = Ints(r, pm, tag, &rc);
      EXPECT_EQ(std::pair(rc, v), fresh(pm, tag)) << pm << " " << tag;
    }
  }
  int rc = 0;
  // States the answer outright, because the comparison above would still hold if the fresh reader
  // were wrong in the same way. Leftover media data from the fast print mode would give 1 here
  // instead of the error.
  Ints(r, sample::kPmFast, 1559);
  Ints(r, sample::kPmPlain, 1559, &rc);
  EXPECT_EQ(rc, static_cast<int>(TDFF_ERR_NOTSUPPORT));
}

TYPED_TEST(PmReader, SizeQueryOfItems) {
  TypeParam r;
  pmitest::LoadInto(r, SampleModel());
  unsigned int type = 0, count = 0;
  // A null buffer of capacity 0 still fills in type and count, so a caller can allocate and ask
  // again. A capacity of 5 for 6 elements is refused with the same code; there is no partial
  // success.
  EXPECT_EQ(r.GetPmItemInfo(sample::kPmQuality, 786, &type, &count, nullptr, 0),
            static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER));
  EXPECT_EQ(type, TDFF_TYPE_SINT32);
  EXPECT_EQ(count, 6u);
  int small[5];
  EXPECT_EQ(r.GetPmItemInfo(sample::kPmQuality, 786, &type, &count, small, 5),
            static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER));
  // Zero elements fit a capacity of zero, so an empty item succeeds at once. A caller must not
  // expect the buffer error from every size query.
  EXPECT_EQ(r.GetPmItemInfo(sample::kPmQuality, 789, &type, &count, nullptr, 0), 0);  // empty item
  EXPECT_EQ(count, 0u);
  // The type pointer is required, even for a caller that wants just the count.
  EXPECT_EQ(r.GetPmItemInfo(sample::kPmQuality, 786, nullptr, &count, nullptr, 0), static_cast<int>(TDFF_ERR_PARAM));
}

TYPED_TEST(PmReader, CountryFilter) {
  struct Case {
    std::optional<uint32_t> file_country;
    std::vector<int> expected;
  } const cases[] = {
      {std::nullopt, {1, 2, 3}},  // no country entry: every print mode
      {0x1u, {1, 3}},             // print mode 3 has no mask: always offered
      {0x2u, {2, 3}},
      {0x4u, {3}},
  };
  // A print mode is offered when its mask shares a bit with the file's country or when it has no
  // mask. For 0x2 that drops print mode 1 and keeps 2 and 3.
  for (const Case& c : cases) {
    PmIndexModel m = SampleModel();
    m.country = c.file_country;
    TypeParam r;
    pmitest::LoadInto(r, m);
    std::vector<int> got;
    int pm = 0;
    // The index counts the offered print modes, not those in the file: with 0x2, index 0 yields
    // print mode 2. The first index past the end returns TDFF_ERR_PARAM, which is what ends this
    // loop.
    for (int n = 0; r.EnumPmIndex(n, &pm) == 0; ++n) got.push_back(pm);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(r.GetPmIndexNum(), c.expected.size());
    EXPECT_EQ(r.EnumPmIndex(static_cast<int>(c.expected.size()), &pm), static_cast<int>(TDFF_ERR_PARAM));
  }
}

TYPED_TEST(PmReader, LoadWithoutCountryKeepsTheMask) {
  PmIndexModel m = SampleModel();
  m.country.reset();
  TypeParam r;
  // The mask is chosen before the load. Since the file has no country entry, loading must neither
  // clear nor replace it, and the first print mode offered is the quality one, not print mode 1.
  r.SelectCountry(0x2);
  pmitest::LoadInto(r, m);
  EXPECT_EQ(r.GetCountryMask(), 0x2u);
  int pm = 0;
  ASSERT_EQ(r.EnumPmIndex(0, &pm), 0);
  EXPECT_EQ(pm, sample::kPmQuality);
}

TYPED_TEST(PmReader, UnitNumbers) {
  TypeParam r;
  pmitest::LoadInto(r, SampleModel());
  // A threshold includes its own value: 1000 already gives unit 3 while 999 still gives 2. The
  // quality print mode has no answer, and the failed call leaves unit at 77.
  struct Case {
    int pm;
    unsigned int b;
    int rc;
    unsigned int unit;
  } const cases[] = {
      {sample::kPmFast, 1200, 0, 3}, {sample::kPmFast, 1000, 0, 3}, {sample::kPmFast, 999, 0, 2},
      {sample::kPmFast, 0, 0, 1},    {sample::kPmQuality, 5000, TDFF_ERR_NOTSUPPORT, 77},
  };
  for (const Case& c : cases) {
    unsigned int unit = 77;
    EXPECT_EQ(r.GetUnitNo(c.pm, 0x300, c.b, &unit), c.rc) << c.b;
    EXPECT_EQ(unit, c.unit) << c.b;
  }
  // Thresholds compare unsigned: a "negative" threshold is huge and never matches.
  PmIndexModel m = SampleModel();
  // As a signed number this threshold would be -16, so 5 would pass it and yield unit 9.
  m.ir_sets[0].units[0].entries = {{0xFFFFFFF0u, 9}};
  TypeParam r2;
  pmitest::LoadInto(r2, m);
  unsigned int unit = 77;
  // No matching threshold still returns 0 and leaves the output alone. A caller has to preset unit
  // to notice that nothing was found.
  EXPECT_EQ(r2.GetUnitNo(sample::kPmFast, 0x300, 5, &unit), 0);
  EXPECT_EQ(unit, 77u);
}

TYPED_TEST(PmReader, ParameterDefinitionsWithSizeQuery) {
  const PmIndexModel m = SampleModel();
  TypeParam r;
  pmitest::LoadInto(r, m);
  unsigned int num = 0, size = 0;
  // First of the two calls: without a record buffer it reports the number of records and the bytes
  // needed for them together with their names and lists.
  ASSERT_EQ(r.EnumParamIDInfo(nullptr, &num, &size), static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER));
  ASSERT_EQ(num, m.params.size());
  // 64-bit words give the records the alignment their pointers need, which a byte vector does not
  // promise. Dividing by 8 and adding one rounds up, so 17 bytes get three words, or 24 bytes.
  std::vector<uint64_t> storage(size / 8 + 1);
  auto* infos = reinterpret_cast<PARAMID_INFO*>(storage.data());
  // One byte too few must already be refused, so the reported size is exact and no estimate.
  unsigned int short_size = size - 1;
  EXPECT_EQ(r.EnumParamIDInfo(infos, &num, &short_size), static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER));
  ASSERT_EQ(r.EnumParamIDInfo(infos, &num, &size), 0);
  for (unsigned int i = 0; i < num; ++i) {
    const PARAMID_INFO& got = infos[i];
    const ParamDef& want = m.params[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.id, static_cast<uint32_t>(want.id));
    EXPECT_EQ(got.type, want.kind);
    EXPECT_EQ(got.access, want.access);
    EXPECT_STREQ(got.name, want.name.c_str());
    EXPECT_EQ(got.public_id, want.public_id);
    EXPECT_EQ(got.check_kind, want.check_kind);
    // Stops here on a wrong count, since the loop below would otherwise index past the reader's
    // list.
    ASSERT_EQ(got.range_count, want.ranges.size());
    for (size_t k = 0; k < want.ranges.size(); ++k) {
      EXPECT_EQ(got.ranges[k].min, want.ranges[k].min);
      EXPECT_EQ(got.ranges[k].max, want.ranges[k].max);
    }
    EXPECT_EQ(got.count_range_count, want.count_ranges.size());
    EXPECT_EQ(got.default_count, want.def.Count());
  }
  // One definition on its own, its area right after the record.
  unsigned int one = 0;
  ASSERT_EQ(r.GetParamIDInfo(1299, nullptr, &one), static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER));
  std::vector<uint64_t> buf(one / 8 + 1);
  auto* info = reinterpret_cast<PARAMID_INFO*>(buf.data());
  ASSERT_EQ(r.GetParamIDInfo(1299, info, &one), 0);
  ASSERT_EQ(info->allowed_count, 3u);
  EXPECT_EQ(info->allowed[2], 2);
  // The pointers in a record lead into the caller's own buffer. A record is usable only while that
  // buffer lives, and copying the struct alone does not copy its lists.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(info->allowed), reinterpret_cast<unsigned char*>(info + 1));
}

TYPED_TEST(PmReader, CountCheckDefaultsWhenAbsent) {
  PmIndexModel m = SampleModel();
  // Two parameters of different kind lose their count check, because the fallback depends on the
  // kind. Both end up with check kind 0 and no ranges, but an empty value is allowed for 1591 and
  // not for 1299.
  m.Param(1299).NoCountCheck();  // kind 1
  m.Param(1591).NoCountCheck();  // kind -1
  TypeParam r;
  pmitest::LoadInto(r, m);
  for (auto [id, empty] : {std::pair{1299, 0}, std::pair{1591, 1}}) {
    unsigned int size = 0;
    ASSERT_EQ(r.GetParamIDInfo(id, nullptr, &size), static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER));
    std::vector<uint64_t> buf(size / 8 + 1);
    auto* info = reinterpret_cast<PARAMID_INFO*>(buf.data());
    ASSERT_EQ(r.GetParamIDInfo(id, info, &size), 0);
    EXPECT_EQ(info->count_check_kind, 0);
    EXPECT_EQ(info->count_range_count, 0u);
    EXPECT_EQ(info->empty_allowed, empty) << id;
  }
}

// Definitions the store could misread are refused by both readers alike.
TYPED_TEST(PmReader, MalformedDefinitionsAreFileErrors) {
  // Each damage edits a loaded document through a path of tags that ends with -1. The ASSERT
  // macros need a function returning void and leave only the lambda, so after a failed edit the
  // loop body still runs on.
  const std::vector<std::pair<const char*, std::function<void(CTdffData&)>>> damages = {
      {"odd range list",
       [](CTdffData& d) {
         const int p[] = {pmi::kParamInfo, pmi::kParams, 1299, pmi::kDefRanges, -1};
         // Range lists hold pairs of minimum and maximum. Of three values the last has no partner,
         // and a reader that paired them regardless would read past the list.
         const int32_t v[] = {1, 2, 3};
         ASSERT_EQ(d.SetValue(p, TDFF_TYPE_SINT32, 3, v), 0);
       }},
      {"odd count-range list",
       [](CTdffData& d) {
         const int p[] = {pmi::kParamInfo, pmi::kParams, 1299, pmi::kDefCountRanges, -1};
         const int32_t v[] = {1};
         ASSERT_EQ(d.SetValue(p, TDFF_TYPE_SINT32, 1, v), 0);
       }},
      {"byte default of an integer",
       [](CTdffData& d) {
         const int p[] = {pmi::kParamInfo, pmi::kParams, 1299, pmi::kDefDefault, -1};
         // The entry is removed before a value of another element type takes its place. The two
         // list damages above write SINT32 and skip this step.
         ASSERT_EQ(d.GetEditor()->DeleteDirectoryEntry(p), 0);
         const uint8_t v[] = {1, 2};
         ASSERT_EQ(d.SetValue(p, TDFF_TYPE_UINT8, 2, v), 0);
       }},
      {"date as kind",
       [](CTdffData& d) {
         const int p[] = {pmi::kParamInfo, pmi::kParams, 1299, pmi::kDefKind, -1};
         ASSERT_EQ(d.GetEditor()->DeleteDirectoryEntry(p), 0);
         VALUEDATE date{};
         ASSERT_EQ(d.SetValue(p, TDFF_TYPE_DATE, 1, &date), 0);
       }},
  };
  for (const auto& [what, damage] : damages) {
    SCOPED_TRACE(what);
    std::vector<unsigned char> image = BuildPmIndex(SampleModel());
    CTdffData doc;
    ASSERT_EQ(doc.Load(image.data(), static_cast<unsigned int>(image.size()), 1), 0);
    damage(doc);
    unsigned int size = 0;
    // Save follows the same two-step pattern as the readers: a null buffer yields the size and the
    // buffer error, and the second call writes the image.
    ASSERT_EQ(doc.Save(nullptr, 0, &size, TDFF_ENDIAN_LITTLE), static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER));
    image.assign(size, 0);
    ASSERT_EQ(doc.Save(image.data(), size, &size, TDFF_ENDIAN_LITTLE), 0);
    TypeParam r;
    // Loading succeeds in spite of the damage. It comes to light when the definitions are read, so
    // a successful Load says nothing about them.
    ASSERT_EQ(r.Load(image.data(), size, 0), 0);
    unsigned int num = 0, need = 0;
    // One bad definition fails the whole enumeration, even during the size query, and not just the
    // request for 1299 itself.
    EXPECT_EQ(r.EnumParamIDInfo(nullptr, &num, &need), static_cast<int>(TDFF_ERR_FILE));
    EXPECT_EQ(r.GetParamIDInfo(1299, nullptr, &need), static_cast<int>(TDFF_ERR_FILE));
  }
}

TYPED_TEST(PmReader, CustomParameters) {
  TypeParam r;
  pmitest::LoadInto(r, SampleModel());
  unsigned int num = 0, size = 0;
  ASSERT_EQ(r.EnumCustomParamIDInfo(sample::kPmFast, nullptr, &num, &size),
            static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER));
  std::vector<uint64_t> buf(size / 8 + 1);
  auto* infos = reinterpret_cast<CUSTOM_PARAMID_INFO*>(buf.data());
  ASSERT_EQ(r.EnumCustomParamIDInfo(sample::kPmFast, infos, &num, &size), 0);
  ASSERT_EQ(num, 1u);
  EXPECT_EQ(infos[0].id, 1592u);
  EXPECT_EQ(infos[0].has_check, 1);
  // A custom entry replaces just the parts it carries, and the has_ fields tell which ones. Here
  // it sets the range and the default, while has_count_check is 0.
  ASSERT_EQ(infos[0].range_count, 1u);
  EXPECT_EQ(infos[0].ranges[0].max, 150);
  EXPECT_EQ(infos[0].has_count_check, 0);
  EXPECT_EQ(infos[0].has_default, 1);
  ASSERT_EQ(infos[0].default_count, 1u);
  int32_t def = 0;
  // The default is stored as untyped bytes. Copying them out avoids assuming an alignment or a
  // pointer type.
  std::memcpy(&def, infos[0].default_value, 4);
  EXPECT_EQ(def, 90);
  EXPECT_EQ(r.EnumCustomParamIDInfo(sample::kPmPlain, nullptr, &num, &size), static_cast<int>(TDFF_ERR_NOTSUPPORT));
}

TYPED_TEST(PmReader, HeaderDatesAndIntents) {
  TypeParam r;
  pmitest::LoadInto(r, SampleModel());
  unsigned int code = 0;
  EXPECT_EQ(r.GetModelCode(&code), 0);
  EXPECT_EQ(code, sample::kModelCode);
  VALUEDATE date{};
  EXPECT_EQ(r.GetFileDate(pmi::kFileDate2, &date, 0), 0);
  EXPECT_EQ(date.field[1], 6);
  EXPECT_EQ(r.GetFileDate(pmi::kPmDate1, &date, sample::kPmFast), 0);
  // A tag that is not one of the known dates is a parameter error, not a missing item.
  EXPECT_EQ(r.GetFileDate(0x40003052, &date, sample::kPmFast), static_cast<int>(TDFF_ERR_PARAM));
  int intents[4];
  unsigned int count = 0;
  EXPECT_EQ(r.GetSupportIntent(sample::kPmQuality, intents, 4, &count), 0);
  EXPECT_EQ(std::vector<int>(intents, intents + count), (std::vector<int>{0, 3}));
  char sig[8];
  // len is the buffer size going in and the length coming out. The result counts the terminator:
  // four letters and one NUL make 5.
  unsigned int len = sizeof sig;
  EXPECT_EQ(r.GetSignature(sig, &len), 0);
  EXPECT_STREQ(sig, "PMID");
  EXPECT_EQ(len, 5u);
}

TEST(PmTagCatalogue, RowsAndLookup) {
  int rows = 0;
  while (g_stTagInfoTable[rows].tag != -1) ++rows;
  EXPECT_EQ(rows, 112);
  // No file is loaded into this reader. The answers come from the built-in catalogue, whose end is
  // marked by a row with tag -1.
  CPmIndexTdff r;
  unsigned int type = 99, count = 99;
  EXPECT_EQ(r.GetPmTagInfo(0x648, &type, &count), 0);
  EXPECT_EQ(type, TDFF_TYPE_UINT8);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(r.GetPmTagInfo(0x622, &type, &count), 0);
  EXPECT_EQ(type, TDFF_TYPE_SINT32);
  // Set back to 99 because an unknown tag also returns 0 and leaves the outputs as they were. The
  // return code alone does not show whether a row was found.
  type = count = 99;
  EXPECT_EQ(r.GetPmTagInfo(0x1234, &type, &count), 0);
  EXPECT_EQ(type, 99u);
}

TEST(PmConvertTables, CachedTablesMatchTheStrictReader) {
  CPmIndexTdff strict;
  CPmiResourceReader cached;
  pmitest::LoadInto(strict, SampleModel());
  pmitest::LoadInto(cached, SampleModel());
  std::vector<std::vector<CONVERTTABLE_INFO>> tables;
  // The cached reader delivers the tables in one call, indexed by table and then by entry. The
  // strict reader fetches single entries under the same two numbers, which lets the loops below
  // compare them directly.
  ASSERT_EQ(cached.EnumConvInfo(tables), 0);
  ASSERT_EQ(tables.size(), 2u);
  ASSERT_EQ(tables[0].size(), 3u);  // two paper sizes and the fallback
  EXPECT_EQ(tables[0][2].conditions[0].id, 783);
  EXPECT_EQ(tables[0][2].conditions[0].values, std::vector<int32_t>{-1});
  EXPECT_EQ(tables[0][0].targets[1].id, 785);
  EXPECT_EQ(tables[0][0].targets[1].values, std::vector<int32_t>{4209});
  EXPECT_TRUE(tables[1][1].conditions.empty());
  for (size_t t = 0; t < tables.size(); ++t) {
    for (size_t i = 0; i < tables[t].size(); ++i) {
      CONVERTTABLE_INFO one;
      ASSERT_EQ(strict.GetConvertInfo(static_cast<int>(t), static_cast<int>(i), &one), 0);
      // The counts are asserted before the values so that the inner loop cannot run past the
      // shorter list.
      ASSERT_EQ(one.conditions.size(), tables[t][i].conditions.size());
      for (size_t k = 0; k < one.conditions.size(); ++k) EXPECT_EQ(one.conditions[k].values, tables[t][i].conditions[k].values);
      ASSERT_EQ(one.targets.size(), tables[t][i].targets.size());
    }
  }
  // A missing table number fails the whole load and leaves nothing cached.
  PmIndexModel m = SampleModel();
  m.convert_tables.clear();
  std::vector<unsigned char> image = BuildPmIndex(m);
  CTdffData doc;
  ASSERT_EQ(doc.Load(image.data(), static_cast<unsigned int>(image.size()), 1), 0);
  // Creates table 5 in a file that has no other, so numbers 0 to 4 are missing. The table numbers
  // must run from 0 without a gap.
  const int p[] = {pmi::kConvertTables, 5, 0, pmi::kConditions, 258, -1};
  const int32_t v = 1;
  ASSERT_EQ(doc.SetValue(p, TDFF_TYPE_SINT32, 1, &v), 0);
  unsigned int size = 0;
  doc.Save(nullptr, 0, &size, 0);
  image.assign(size, 0);
  ASSERT_EQ(doc.Save(image.data(), size, &size, 0), 0);
  CPmiResourceReader broken;
  ASSERT_EQ(broken.Load(image.data(), size, 0), 0);
  EXPECT_NE(broken.EnumConvInfo(tables), 0);
  // After a new load the answers come from the new file.
  pmitest::LoadInto(broken, SampleModel());
  // The same reader object works again after the reload, so neither the failure nor anything kept
  // from the broken file may survive a Load.
  EXPECT_EQ(broken.EnumConvInfo(tables), 0);
  EXPECT_EQ(tables.size(), 2u);
}

TEST(PmCache, OneDirectoryReadPerPrintMode) {
  CPmiResourceReader r;
  pmitest::LoadInto(r, SampleModel());
  Ints(r, sample::kPmFast, 512);
  // A second item of the same print mode must be served from what the first lookup read. The
  // counter therefore stays at 1 and rises only when another print mode is asked for.
  Ints(r, sample::kPmFast, 1559);
  EXPECT_EQ(r.PmLoadCount(), 1u);
  Ints(r, sample::kPmQuality, 512);
  EXPECT_EQ(r.PmLoadCount(), 2u);
}

// The generator's file read by an independent python reading.
TEST(PmGenerator, IndependentReading) {
  // Without a python interpreter the test is skipped and not failed, as the check then has nothing
  // to compare with.
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  const PmIndexModel m = SampleModel();
  const std::string file = pmitest::TempPath("pmi_reference");
  WritePmIndexFile(m, file);
  const std::string out = file + ".txt";
  // The three literals are joined at compile time, so ZR_SOURCE_DIR has to be a string literal. A
  // script that exits with an error stops the test here.
  ASSERT_EQ(std::system(("python3 " ZR_SOURCE_DIR "/tests/pmindex/pmi_reference.py " + file + " > " + out).c_str()), 0);
  std::ifstream in(out);
  std::map<std::string, std::vector<std::string>> facts;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string kind;
    ls >> kind;
    // Whole lines are filed under their first word in the order printed. That order counts: the
    // PARAM lines are matched with the model's definitions by index.
    facts[kind].push_back(line);
  }
  // Both files go before the comparisons, so a failed expectation leaves nothing behind.
  std::remove(file.c_str());
  std::remove(out.c_str());
  EXPECT_EQ(facts["SIG"], std::vector<std::string>{"SIG PMID"});
  EXPECT_EQ(facts["MODEL"], std::vector<std::string>{"MODEL " + std::to_string(sample::kModelCode)});
  // The last column is the country mask, with "-" for print mode 3, which has none. CountryFilter
  // relies on the same three masks.
  EXPECT_EQ(facts["PM"], (std::vector<std::string>{"PM 1 1 1 1", "PM 2 2 2 2", "PM 3 1 0 -"}));
  ASSERT_EQ(facts["PARAM"].size(), m.params.size());
  for (size_t i = 0; i < m.params.size(); ++i) {
    const ParamDef& p = m.params[i];
    const std::string pub = p.public_id == pmi::kOldPublicId ? "-" : std::to_string(p.public_id);
    EXPECT_EQ(facts["PARAM"][i], "PARAM " + std::to_string(p.id) + " " + std::to_string(p.kind) + " " +
                                     std::to_string(p.access) + " " + p.name + " " + pub);
  }
}

// Entry of tag with count elements of type SINT32 in a little-endian image
// (its value field when value is given); the image's offset or npos.
size_t FindEntry(const std::vector<unsigned char>& b, int32_t tag, uint32_t count, std::optional<uint32_t> value) {
  // Puts the number together byte by byte, so the search works the same whatever the byte order of
  // the machine.
  auto word = [&](size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
  };
  // An entry is four words of 4 bytes: tag, type, count and value. The scan moves one byte at a
  // time, since a table may start at any offset, and the bound of 16 keeps all four words inside
  // the image. The first match wins.
  for (size_t at = 28; at + 16 <= b.size(); ++at)  // tables follow values of any length
    if (word(at) == static_cast<uint32_t>(tag) && word(at + 4) == TDFF_TYPE_SINT32 && word(at + 8) == count &&
        (!value || word(at + 12) == *value))
      return at;
  return std::string::npos;
}

// Files the readers read: an item listed twice in a print mode and two lists
// over the same bytes.
TYPED_TEST(PmReader, RepeatedItemsAndSharedListsAreRead) {
  const std::vector<int32_t> six = {200, 201, 202, 203, 218, 224};
  std::vector<unsigned char> image = BuildPmIndex(SampleModel());
  // The quality print mode's resolution pair: 512 = 1440, then 513 = 720,
  // which becomes a second 512.
  const size_t x = FindEntry(image, 512, 1, 1440u);
  ASSERT_NE(x, std::string::npos);
  // Entries are 16 bytes long, so x + 16 is the tag of the next one. Both checks make sure it
  // really is 513 before a single byte turns it into 512; a changed layout stops the test here.
  ASSERT_EQ(image[x + 16], 0x01);  // 513 in little-endian: 01 02 00 00
  ASSERT_EQ(image[x + 17], 0x02);
  image[x + 16] = 0x00;            // becomes 512
  // Its full source ink list reads the bytes of its full ink list.
  const size_t src = FindEntry(image, 518, 6, std::nullopt), all = FindEntry(image, 786, 6, std::nullopt);
  ASSERT_NE(src, std::string::npos);
  ASSERT_NE(all, std::string::npos);
  // Six integers take 24 bytes and do not fit the 4-byte value field, so it holds the place of the
  // list. Copying it makes both entries point to the same bytes.
  std::memcpy(&image[src + 12], &image[all + 12], 4);

  TypeParam r;
  ASSERT_EQ(r.Load(image.data(), static_cast<unsigned int>(image.size()), 0), 0);
  // The resource reader takes the last of repeated items; the strict reader
  // looks items up by path, which finds the first.
  constexpr bool cached = std::is_same_v<TypeParam, CPmiResourceReader>;
  EXPECT_EQ(Ints(r, sample::kPmQuality, 512), std::vector<int32_t>{cached ? 720 : 1440});
  EXPECT_EQ(Ints(r, sample::kPmQuality, 518), six);
  EXPECT_EQ(Ints(r, sample::kPmQuality, 786), six);
  // The patch touched the quality print mode alone, so the fast one must still give its own 720.
  EXPECT_EQ(Ints(r, sample::kPmFast, 512), std::vector<int32_t>{720});
}

TYPED_TEST(PmReader, EdgeFiles) {
  // Print mode 0 is a print mode like any other.
  PmIndexModel zero = SampleModel();
  // A reader that used 0 to mean "no print mode loaded yet" would fail this lookup.
  zero.PrintMode(sample::kPmPlain).pm = 0;
  TypeParam r0;
  pmitest::LoadInto(r0, zero);
  EXPECT_EQ(Ints(r0, 0, 1559), std::vector<int32_t>{9});

  // Every print mode filtered out.
  PmIndexModel none = SampleModel();
  // The masks of print modes 1 and 2 do not contain 0x4, and print mode 3, otherwise offered
  // everywhere, gets a mask here too. Nothing is left to offer.
  none.country = 0x4u;
  none.PrintMode(sample::kPmPlain).country = 0x1u;
  TypeParam r1;
  pmitest::LoadInto(r1, none);
  int pm = -1;
  // An empty selection is the one case here where the two readers report a different code. The
  // number of print modes is 0 for both.
  const int expected = std::is_same_v<TypeParam, CPmiResourceReader> ? TDFF_ERR_UNKNOWN : TDFF_ERR_PARAM;
  EXPECT_EQ(r1.EnumPmIndex(0, &pm), expected);
  EXPECT_EQ(r1.GetPmIndexNum(), 0u);

  // No parameter definitions at all.
  PmIndexModel empty = SampleModel();
  empty.params.clear();
  empty.customs.clear();
  TypeParam r2;
  pmitest::LoadInto(r2, empty);
  // Both start at 7, so the zeros below prove that the call wrote them.
  unsigned int num = 7, size = 7;
  const int rc = r2.EnumParamIDInfo(nullptr, &num, &size);
  EXPECT_EQ(num, 0u);
  EXPECT_EQ(size, 0u);
  // The strict reader is done with nothing to size; the cached one keeps the
  // size-query answer for a null record pointer.
  constexpr bool cached = std::is_same_v<TypeParam, CPmiResourceReader>;
  EXPECT_EQ(rc, cached ? static_cast<int>(TDFF_ERR_INSUFFICENT_BUFFER) : 0);
}
