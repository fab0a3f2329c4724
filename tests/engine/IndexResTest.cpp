/*
 * Checks the print-mode index from text to answer. A typical case edits the sample index, builds
 * its text and parses it into a table of records; Search then counts the records that fit a
 * request and fills a RscIndexFound with the chosen record and the output type, through which the
 * field readers answer. Malformed text must give a null parser, in some cases with a detail word
 * set. The main fixture uses CprBuild, and the tests at the end run both builds, because limits
 * and detail numbers are encoded per build.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/IndexTestSupport.h"

namespace zr::hte {
namespace {

using testing::IndexParse;
using testing::SampleIndex;

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // Moving on by to.size() keeps the replacement itself from being searched again. An empty from
  // would match at each position and never finish.
  for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size()) s.replace(pos, from.size(), to);
  return s;
}

// One search key, with the fields in the order in which Rsc_SearchPrintMode takes them.
struct Request {
  int32_t output, media, intent, sub, ht, h, v, bits;
};
// The first two requests hit the same record. Output type 1 compares intent with the position of
// the record's DocType in the colour list, type 0 with its position in the mono list: "photo" is 1
// there and 0 here.
constexpr Request kMode1Colour{1, 100, 1, 0, 3, 600, 600, 2};
constexpr Request kMode1Mono{0, 100, 0, 0, 3, 600, 600, 2};
constexpr Request kMode2Colour{1, 101, 0, 1, 5, 1200, 600, 1};

// With the defaults this only counts matches; n is the 1-based match to hand out through found.
uint32_t Search(const RscIndexParser* p, const Request& r, uint32_t n = 1, RscIndexFound* found = nullptr) {
  return Rsc_SearchPrintMode(p, r.output, r.media, r.intent, r.sub, r.ht, r.h, r.v, r.bits, n, found);
}

class CprIndexTest : public ::testing::Test, public IndexParse<CprBuild> {};

TEST_F(CprIndexTest, FieldReadersFollowTheOutputType) {
  RscIndexParser* p = Parse(SampleIndex().Build());
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->count, 2u);
  RscIndexFound colour{}, mono{}, second{};
  ASSERT_EQ(Search(p, kMode1Colour, 1, &colour), 1u);
  ASSERT_EQ(Search(p, kMode1Mono, 1, &mono), 1u);
  ASSERT_EQ(Search(p, kMode2Colour, 1, &second), 1u);
  EXPECT_EQ(colour.record, mono.record);
  // Expected value of each field number for the three finds. Numbers 4, 11 and 12 differ between
  // colour and mono although the record is the same, because the reader picks the column by the
  // output type kept in the find. Numbers 8 and 9 are texts, and 0 and 13 lie outside the known
  // range, so all four read as absent.
  struct Row { uint32_t number, colour, mono, second; };
  const Row rows[] = {
      {1, 10, 10, 11},           {2, 20, 20, kAbsent},      {3, kAbsent, kAbsent, 21},
      {4, 30, 31, 32},           {5, kAbsent, kAbsent, 33}, {6, 40, 40, 42},
      {7, 41, 41, 43},           {8, kAbsent, kAbsent, kAbsent}, {9, kAbsent, kAbsent, kAbsent},
      {10, 3, 3, 5},             {11, 100, 90, kAbsent},    {12, 100, 95, kAbsent},
      {0, kAbsent, kAbsent, kAbsent}, {13, kAbsent, kAbsent, kAbsent},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Rsc_GetIndexData(&colour, cb.Atoi, r.number), r.colour) << r.number;
    EXPECT_EQ(Rsc_GetIndexData(&mono, cb.Atoi, r.number), r.mono) << r.number;
    EXPECT_EQ(Rsc_GetIndexData(&second, cb.Atoi, r.number), r.second) << r.number;
  }
  EXPECT_EQ(Rsc_GetIndexData(nullptr, cb.Atoi, 1), kAbsent);
  EXPECT_EQ(Rsc_GetIndexData(&colour, nullptr, 10), kAbsent) << "no Atoi to read the black ink code";
  // The old content shows that a number without a text, such as 1 below, still overwrites the
  // buffer with an empty string.
  char text[kIdxTextSize] = "stale";
  Rsc_GetIndexString(&colour, 8, text, cb.Strcpy);
  EXPECT_STREQ(text, "3_CMYK");
  Rsc_GetIndexString(&colour, 9, text, cb.Strcpy);
  EXPECT_STREQ(text, "M4");
  Rsc_GetIndexString(&colour, 1, text, cb.Strcpy);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(Rsc_DeleteIndexResParser<CprBuild>(p, mem), 0u);
  EXPECT_EQ(host.liveBlocks(), 1u);  // only the memory manager
}

TEST_F(CprIndexTest, SearchCountsAndPicksTheNthMatch) {
  auto t = SampleIndex();
  // The copy becomes table[2], so the first mode now matches twice, at table[0] and table[2].
  t.modes.push_back(t.modes[0]);
  RscIndexParser* p = Parse(t.Build());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Search(p, {1, 100, 1, 0, 6, 600, 600, 2}), 0u);
  EXPECT_EQ(Search(p, kMode2Colour), 1u);
  EXPECT_EQ(Search(p, kMode1Colour), 2u);
  // The 77 makes it visible whether the search wrote to the find: match 2 replaces it with output
  // type 1, while asking for match 3 of 2 leaves the find alone. The return value is the total
  // count either way, except that n = 0 gives 0.
  RscIndexFound found{nullptr, 77};
  EXPECT_EQ(Search(p, kMode1Colour, 2, &found), 2u);
  EXPECT_EQ(found.record, &p->table[2]);
  EXPECT_EQ(found.output_type, 1u);
  RscIndexFound untouched{nullptr, 77};
  EXPECT_EQ(Search(p, kMode1Colour, 3, &untouched), 2u);
  EXPECT_EQ(untouched.record, nullptr);
  EXPECT_EQ(Search(p, kMode1Colour, 0), 0u);
  EXPECT_EQ(Search(nullptr, kMode1Colour), 0u);
}

TEST_F(CprIndexTest, DocumentTypeComesFromTheColourOrTheMonoRecord) {
  RscIndexParser* p = Parse(SampleIndex().Build());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->table[0].doc_type_color, 1u);  // "photo" in the colour record
  EXPECT_EQ(p->table[0].doc_type_mono, 0u);   // and in the mono record
  // Each output type is tried with the other list's position, so a search that read the wrong list
  // would find a match here.
  EXPECT_EQ(Search(p, {1, 100, 0, 0, 3, 600, 600, 2}), 0u);
  EXPECT_EQ(Search(p, {0, 100, 1, 0, 3, 600, 600, 2}), 0u);
  EXPECT_EQ(Search(p, kMode1Mono), 1u);
}

TEST_F(CprIndexTest, LineEndsMustBeCrLf) {
  const std::string good = SampleIndex().Build();
  struct Case { const char* what; std::string text; bool ok; };
  // Drops the final CR LF. Only the last line may go without its break; a CR alone there is
  // refused, as the last case shows.
  const std::string lastLineOpen = good.substr(0, good.size() - 2);
  std::string loneCr = good;
  loneCr.replace(loneCr.find("\r\n"), 2, "\r");
  std::string bareLf = good;
  bareLf.insert(bareLf.find("\r\n"), "\n");
  const Case cases[] = {
      {"crlf", good, true},
      {"last line without break", lastLineOpen, true},
      {"lf only", ReplaceAll(good, "\r\n", "\n"), false},
      {"lone cr", loneCr, false},
      {"lf inside a line", bareLf, false},
      {"cr at the very end", good + "\r", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text) != nullptr, c.ok) << c.what;
}

TEST_F(CprIndexTest, OpeningMarkerTakesAtMostFifteenDigits) {
  // The limit counts digits, not the value: sixteen zeros are refused although they mean 0, while
  // fifteen nines pass.
  struct Case { std::string opening; bool ok; };
  const Case cases[] = {
      {"//", true}, {"//0001", true}, {"//42 x", true}, {"//" + std::string(15, '9'), true},
      {"//" + std::string(16, '1'), false}, {"//" + std::string(16, '0') + " comment", false},
  };
  for (const Case& c : cases) {
    auto t = SampleIndex();
    t.opening = c.opening;
    EXPECT_EQ(Parse(t.Build()) != nullptr, c.ok) << c.opening;
  }
}

TEST_F(CprIndexTest, MarkersMustLieWithinTheirLines) {
  auto t = SampleIndex();
  t.modes.clear();
  t.preamble.assign(500, "free text / not a marker");
  EXPECT_NE(Parse(t.Build()), nullptr);  // opening on line 500, closing on 503
  t.preamble.assign(508, "free text");
  EXPECT_EQ(Parse(t.Build()), nullptr);  // opening on line 508
  auto noClosing = SampleIndex();
  noClosing.closing = "end";
  // Cleared first so that the 0 read afterwards proves that a missing closing marker fails without
  // a detail.
  ErrorInfo<CprBuild>::Set(0);
  EXPECT_EQ(Parse(noClosing.Build()), nullptr);
  EXPECT_EQ(ErrorInfo<CprBuild>::Get(), 0u);
  auto noMarker = SampleIndex();
  noMarker.opening = "/0001";
  EXPECT_EQ(Parse(noMarker.Build()), nullptr);
  EXPECT_EQ(Parse(""), nullptr);
}

// Digits only; their value is the host's Atoi's (the fake host's saturates).
TEST_F(CprIndexTest, NumbersAreDigitsOnly) {
  // Anything but digits makes the whole field absent, even a sign or a unit. Too large a number is
  // no fault of the index: it keeps what the host's conversion returns, here 2147483647.
  struct Case { const char* field; uint32_t value; };
  const Case cases[] = {
      {"600", 600}, {"0007", 7}, {"600dpi", kAbsent}, {"-1", kAbsent}, {"+5", kAbsent},
      {"2147483647", 2147483647u}, {"2147483648", 2147483647u}, {"99999999999999999999", 2147483647u},
  };
  for (const Case& c : cases) {
    auto t = SampleIndex();
    t.modes[0][13] = c.field;  // "H-RES"
    RscIndexParser* p = Parse(t.Build());
    ASSERT_NE(p, nullptr) << c.field;
    EXPECT_EQ(p->table[0].h_res, c.value) << c.field;
  }
}

TEST_F(CprIndexTest, MediaNamesAreNumberedByTheirRecord) {
  // A leading nonzero number is the base for the names after it and no name itself: with 100
  // first, "matte" is 100 + 2 = 102 and "100" is not found. A leading 0 counts as an ordinary
  // name, so "glossy" after "0" and "plain" is 2. Of equal names the first one wins.
  struct Case { std::vector<std::string> names; const char* value; uint32_t number; };
  const Case cases[] = {
      {{"100", "plain", "glossy", "matte"}, "plain", 100},
      {{"100", "plain", "glossy", "matte"}, "matte", 102},
      {{"plain", "glossy", "matte"}, "plain", 0},
      {{"plain", "glossy", "matte"}, "matte", 2},
      {{"0", "plain", "glossy"}, "0", 0},
      {{"0", "plain", "glossy"}, "glossy", 2},
      {{"plain", "glossy", "plain"}, "plain", 0},
      {{"100", "plain"}, "100", kAbsent},
      {{"plain"}, "silk", kAbsent},
  };
  for (const Case& c : cases) {
    auto t = SampleIndex();
    t.mediaNames = c.names;
    t.modes[0][12] = c.value;  // "media"
    RscIndexParser* p = Parse(t.Build());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->table[0].media, c.number) << c.value;
  }
}

TEST_F(CprIndexTest, AnEmptyTableParsesAndMatchesNothing) {
  auto t = SampleIndex();
  t.modes.clear();
  RscIndexParser* p = Parse(t.Build());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->count, 0u);
  EXPECT_EQ(Search(p, kMode1Colour), 0u);
  EXPECT_EQ(Rsc_DeleteIndexResParser<CprBuild>(p, mem), 0u);
}

TEST_F(CprIndexTest, LongInkSetTextIsStoredEmpty) {
  for (size_t len : {31u, 32u, 40u}) {
    auto t = SampleIndex();
    // The text is a 7 followed by len - 1 letters, so its ink code reads as 7 while the text is
    // kept. From 32 characters on it is stored empty and the code reads as 0, not as absent; the
    // record still matches.
    t.modes[0][9] = "7" + std::string(len - 1, 'K');
    RscIndexParser* p = Parse(t.Build());
    ASSERT_NE(p, nullptr);
    RscIndexFound found{};
    ASSERT_EQ(Search(p, kMode1Colour, 1, &found), 1u);
    EXPECT_EQ(Rsc_GetIndexData(&found, cb.Atoi, 10), len < 32 ? 7u : 0u) << len;
  }
}

TEST_F(CprIndexTest, HeaderWithoutAColumnLeavesItAbsent) {
  auto t = SampleIndex();
  // Columns are found by their header name, so the values under the renamed column are ignored and
  // the rest of the record still parses.
  t.columns[6] = "unknown";  // "bSMB-ID"
  RscIndexParser* p = Parse(t.Build());
  ASSERT_NE(p, nullptr);
  RscIndexFound found{};
  ASSERT_EQ(Search(p, kMode2Colour, 1, &found), 1u);
  EXPECT_EQ(p->table[1].b_smb_id, kAbsent);
  EXPECT_EQ(Rsc_GetIndexData(&found, cb.Atoi, 5), kAbsent);
}

// A host Atoi that records what it reads and answers twice the value, so
// that a number the parser read another way shows.
std::vector<std::string> g_atoiRead;
// Compared with the value before doubling, so 77 yields -77 while 78 yields 156. The tests set it
// back to -1, because it and g_atoiRead are shared by the whole program.
int g_negativeFor = -1;  // a marker number the host reads as negative
int DoublingAtoi(const char* s) {
  g_atoiRead.emplace_back(s);
  const int v = std::atoi(s);
  return v == g_negativeFor ? -v : 2 * v;
}
// Looks for a whole string as it was handed over, so "0042" counts as read only if the marker's
// digits arrived without the slashes and the rest of the line.
bool WasRead(const std::string& s) {
  return std::find(g_atoiRead.begin(), g_atoiRead.end(), s) != g_atoiRead.end();
}

TEST_F(CprIndexTest, NumbersGoThroughTheHostsAtoi) {
  g_atoiRead.clear();
  g_negativeFor = -1;
  cb.Atoi = &DoublingAtoi;
  auto t = SampleIndex();
  t.opening = "//0042 rest";
  RscIndexParser* p = Parse(t.Build());
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(WasRead("0042")) << "the opening marker's digits";
  EXPECT_TRUE(WasRead("600"));
  EXPECT_EQ(p->table[0].h_res, 1200u);
  EXPECT_EQ(p->table[0].c_dbg0, 200u);
  EXPECT_EQ(p->table[0].media, 200u) << "the media list's leading 100, read as 200, numbers plain";
  EXPECT_EQ(p->table[1].media, 201u);
  EXPECT_EQ(p->table[0].halftone, 3u) << "names are positions, no number";
  RscIndexFound found{};
  // Media, both resolutions and the bit depth are doubled, as they came through the host's
  // conversion: 100 to 200, 600 to 1200 and 2 to 4. Intent, subtype and halftone are positions in
  // name lists and stay 1, 0 and 3.
  ASSERT_EQ(Search(p, {1, 200, 1, 0, 3, 1200, 1200, 4}, 1, &found), 1u);
  // Emptied so that the list below holds just the one call made by the field reader.
  g_atoiRead.clear();
  EXPECT_EQ(Rsc_GetIndexData(&found, &DoublingAtoi, 10), 6u) << "the black ink code of \"3_CMYK\"";
  EXPECT_EQ(g_atoiRead, std::vector<std::string>({"3_CMYK"}));
  // A marker number the host reads as negative is refused; another one of
  // the same length is not.
  g_negativeFor = 77;
  t.opening = "//77";
  EXPECT_EQ(Parse(t.Build()), nullptr);
  t.opening = "//78";
  EXPECT_NE(Parse(t.Build()), nullptr);
  g_negativeFor = -1;
  cb.Atoi = nullptr;
  EXPECT_EQ(Parse(t.Build()), nullptr) << "no Atoi callback";
}

// A record split again yields the same fields: the separators a split wrote
// and the '@' it moved read as before.
TEST_F(CprIndexTest, SplittingASplitRecordAgainGivesTheSameFields) {
  struct Case {
    const char* line;
    std::vector<std::string> fields;
  } cases[] = {{"a b c", {"a", "b", "c"}}, {"  x\t y  ", {"x", "y"}}, {"12 7@", {"12", "7", "@"}},
               {"one", {"one"}}};
  for (const Case& c : cases) {
    const std::string line = c.line;
    char buf[64];
    ASSERT_GE(Rscs_ReadRecord(line.c_str(), line.c_str() + line.size(), buf, sizeof buf), 0) << c.line;
    // The second round splits the buffer as the first one left it. For "12 7@" the '@' has by then
    // become a field of its own and must not be lost or doubled.
    for (int round = 0; round < 2; ++round) {
      const char* f[8];
      const int n = Rscs_GetFields(buf, f, 8);
      // Must hold before the loop below, which indexes c.fields by n; n also stays under 8,
      // leaving room for the closing null pointer.
      ASSERT_EQ(n, static_cast<int>(c.fields.size())) << c.line << " round " << round;
      for (int i = 0; i < n; ++i) EXPECT_EQ(std::string(f[i]), c.fields[static_cast<size_t>(i)]) << c.line << " " << i;
      EXPECT_EQ(f[n], nullptr);
    }
  }
}

// Hand-written text: trailing '@' on a print-mode line, continued name
// records, a lone '@' leaving an empty field, blanks folded.
TEST_F(CprIndexTest, AtSignsEndOrContinueRecords) {
  const std::string text =
      "free text\r\n"
      "//\r\n"
      "ignored\r\n"
      "\tmedia   DocType H-RES V-RES Halftone subType OUT_BIT  \r\n"
      "glossy text 600 300 ht 0 1@\r\n"
      "//\r\n"
      "ht\r\n"
      "5 plain@\r\n"
      "glossy\r\n"
      "photo @\r\n"
      "text\r\n"
      "photo text@\r\n"
      "x\r\n";
  // A trailing '@' on a name line joins the next line to the list, so "photo @" and "text" give
  // three names with an empty one between them, which puts "text" at 2. On the print-mode line it
  // joins nothing and OUT_BIT is still 1.
  RscIndexParser* p = Parse(text);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->count, 1u);
  const RscIndexRecord& r = p->table[0];
  EXPECT_EQ(r.media, 6u);           // "5 plain glossy": plain 5, glossy 6
  EXPECT_EQ(r.doc_type_color, 2u);  // "photo", "", "text"
  EXPECT_EQ(r.doc_type_mono, 1u);   // "photo", "text", "x"
  EXPECT_EQ(r.h_res, 600u);
  EXPECT_EQ(r.v_res, 300u);
  EXPECT_EQ(r.halftone, 0u);
  EXPECT_EQ(r.out_bit, 1u);         // "1@" keeps its value
  EXPECT_EQ(r.cmm_id, kAbsent);
}

TEST_F(CprIndexTest, TheGivenSizeBoundsTheText) {
  const std::string text = SampleIndex().Build();
  EXPECT_NE(Parse(text), nullptr);
  // Cut before the line break that opens the mono record's line.
  const size_t cut = text.rfind("photo graphics") - 2;
  EXPECT_EQ(Parse(text, static_cast<uint32_t>(cut)), nullptr);
  // The full size is passed here, so whichever comes first, the size or a NUL, ends the text.
  std::string withNul = text;
  withNul[cut] = '\0';
  EXPECT_EQ(Parse(withNul), nullptr);  // the text ends at its first NUL
}

TEST_F(CprIndexTest, WriterMatchesAHandWrittenText) {
  testkit::IndexText t;
  t.preamble = {"head"};
  t.opening = "//1";
  t.afterOpening = "x";
  t.columns = {"CMM-ID", "media"};
  t.modes = {{"7", "plain"}};
  t.halftoneNames = {"ht"};
  t.mediaNames = {"plain", "glossy", "matte"};
  t.colorDocTypes = {"a"};
  t.monoDocTypes = {"b", "c"};
  // Three media names at two per line need a second line, so the first ends in '@'. The two mono
  // names just fill theirs and get no '@'.
  t.namesPerLine = 2;
  EXPECT_EQ(t.Build(),
            "head\r\n//1\r\nx\r\nCMM-ID media\r\n7 plain\r\n//\r\nht\r\n"
            "plain glossy@\r\nmatte\r\na\r\nb c\r\n");
}

TEST_F(CprIndexTest, EveryAllocationFailingInTurnReleasesWhatItTook) {
  const std::string text = SampleIndex().Build();
  // Fails the first allocation, then the second and so on, until a parse succeeds because the
  // failure point lies beyond its last allocation. After each failure only the memory manager's
  // block may be left. The limit of 20 keeps a parser that never succeeds from looping for ever.
  for (int failAt = 1;; ++failAt) {
    host.FailAllocationAt(failAt);
    RscIndexParser* p = Parse(text);
    if (p == nullptr) {
      EXPECT_EQ(host.liveBlocks(), 1u) << failAt;
      ASSERT_LT(failAt, 20);
      continue;
    }
    EXPECT_EQ(Rsc_DeleteIndexResParser<CprBuild>(p, mem), 0u);
    EXPECT_EQ(host.liveBlocks(), 1u);
    EXPECT_GT(failAt, 6);  // the parser does allocate work buffers
    break;
  }
  EXPECT_EQ(host.badFrees(), 0);
}

// Detailed faults, in both builds' numbering.
template <class B>
class IndexDetailTest : public ::testing::Test, public IndexParse<B> {};
using Builds = ::testing::Types<CprBuild, Q8Build>;
// Runs each case once per build; the minor numbers are shared, and B::Detail turns them into the
// build's own value.
TYPED_TEST_SUITE(IndexDetailTest, Builds);

TYPED_TEST(IndexDetailTest, FaultsStoreTheirDetail) {
  using B = TypeParam;
  auto many = [](size_t n) {
    std::vector<std::string> v;
    for (size_t i = 0; i < n; ++i) v.push_back("n" + std::to_string(i));
    return v;
  };
  // A minor of 0 means that the text must parse and leave the detail word at 0. Limits are tested
  // in pairs where possible, the last accepted size next to the first refused one.
  struct Case { const char* what; testkit::IndexText text; uint32_t minor; };
  std::vector<Case> cases;
  auto add = [&](const char* what, uint32_t minor, auto change) {
    // Each case starts from a fresh sample, so its change is the only difference from an index
    // that parses.
    auto t = SampleIndex();
    change(t);
    cases.push_back({what, t, minor});
  };
  // The sample has 11 line breaks of its own, so 502 trailer lines make 513 and 501 make the
  // accepted 512.
  add("513 line breaks", 51, [](auto& t) { t.trailer.assign(502, "x"); });
  add("512 line breaks", 0, [](auto& t) { t.trailer.assign(501, "x"); });
  add("header of 64 fields", 52, [&](auto& t) {
    // Filled up from the present column count, so the total is 64 whatever the sample holds.
    auto extra = many(64 - t.columns.size());
    t.columns.insert(t.columns.end(), extra.begin(), extra.end());
  });
  add("header of 63 fields", 0, [&](auto& t) {
    auto extra = many(63 - t.columns.size());
    t.columns.insert(t.columns.end(), extra.begin(), extra.end());
  });
  add("print mode of 64 fields", 52, [&](auto& t) {
    auto extra = many(64 - t.modes[1].size());
    t.modes[1].insert(t.modes[1].end(), extra.begin(), extra.end());
  });
  add("64 halftone names", 52, [&](auto& t) { t.halftoneNames = many(64); });
  // At 50 names per line the list spreads over six lines joined by '@', so the limit is met by the
  // whole list and not by a single line.
  add("256 media names", 53, [&](auto& t) { t.mediaNames = many(256); t.namesPerLine = 50; });
  add("255 media names", 0, [&](auto& t) { t.mediaNames = many(255); t.namesPerLine = 50; });
  add("129 colour document types", 54, [&](auto& t) { t.colorDocTypes = many(129); });
  add("129 mono document types", 54, [&](auto& t) { t.monoDocTypes = many(129); });
  add("128 mono document types", 0, [&](auto& t) { t.monoDocTypes = many(128); });
  // Only a build with kIndexHasCorrectExe refuses a mode that has both values; the other one
  // parses it without a detail.
  add("rate and rate read info", B::kIndexHasCorrectExe ? 55 : 0, [](auto& t) { t.modes[1][1] = "22"; });
  for (const Case& c : cases) {
    // Needed before each parse: the word keeps its first nonzero detail, so one left by an earlier
    // case would hide this one.
    ErrorInfo<B>::Set(0);
    RscIndexParser* p = this->Parse(c.text.Build());
    EXPECT_EQ(p == nullptr, c.minor != 0) << c.what;
    EXPECT_EQ(ErrorInfo<B>::Get(), c.minor == 0 ? 0u : B::Detail(42, c.minor)) << c.what;
  }
  // Deleting a null parser reports minor 1, which is 420001 for CprBuild and 4201 for Q8Build.
  EXPECT_EQ(Rsc_DeleteIndexResParser<B>(nullptr, this->mem), B::Detail(42, 1));
}

// Both builds in one program: the same failure point gives each build's own
// number in each build's own word.
TEST(BothBuilds, SameFailurePointEncodesInEachScheme) {
  auto t = SampleIndex();
  // 64 names exceed the halftone list's limit, which is minor 52 in both builds.
  t.halftoneNames.assign(64, "h");
  const std::string text = t.Build();
  IndexParse<CprBuild> cpr;
  IndexParse<Q8Build> q8;
  // The builds fail one after the other, with both words read each time, so a detail stored in the
  // other build's word would show.
  EXPECT_EQ(cpr.Parse(text), nullptr);
  EXPECT_EQ(QVS_CPR_GetErrorInfo(), 420052u);
  EXPECT_EQ(QVSGetErrorInfo(nullptr), 0u);
  EXPECT_EQ(q8.Parse(text), nullptr);
  EXPECT_EQ(QVSGetErrorInfo(nullptr), 4252u);
  EXPECT_EQ(QVS_CPR_GetErrorInfo(), 420052u);
  // Both words outlive the test, so they are cleared for whatever runs next.
  QVS_CPR_SetErrorInfo(0);
  QVSSetErrorInfo(0);
}

}  // namespace
}  // namespace zr::hte
