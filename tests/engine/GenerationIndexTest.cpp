// Where the older 16-colour generation reads the print-mode index otherwise:
// one table of rows, each run on both 16-colour builds with the answer of
// each generation.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "tests/engine/IndexTestSupport.h"

namespace zr::hte {
namespace {

using testing::IndexParse;
using testing::SampleIndex;

template <class B>
constexpr bool kOlder = std::is_same_v<B, Q3Build>;

std::vector<std::string> Names(const char* stem, int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(stem + std::to_string(i));
  return v;
}

// The sample index with its name records written by hand after the closing
// marker: halftone names, then the given lines.
std::string WithNameLines(const std::vector<std::string>& lines) {
  testkit::IndexText t = SampleIndex();
  t.mediaNames.clear();
  t.colorDocTypes.clear();
  t.monoDocTypes.clear();
  std::string text = t.Build();
  // Build wrote three empty name lines after the halftone names; drop them.
  text.resize(text.size() - 6);
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

// Position of the first print mode's DocType ("photo") in the colour and
// mono lists as parsed.
struct DocPositions {
  uint32_t colour, mono;
};

template <class B>
class GenerationIndex : public ::testing::Test, public IndexParse<B> {
 protected:
  // Parses; on success the positions of the first mode's DocType.
  bool ParseDoc(const std::string& text, DocPositions* pos) {
    RscIndexParser* p = this->Parse(text);
    if (p == nullptr) return false;
    pos->colour = p->table[0].doc_type_color;
    pos->mono = p->table[0].doc_type_mono;
    EXPECT_EQ(Rsc_DeleteIndexResParser<B>(p, this->mem), 0u);
    return true;
  }
};

using SixteenColourBuilds = ::testing::Types<Q8Build, Q3Build>;
TYPED_TEST_SUITE(GenerationIndex, SixteenColourBuilds);

TYPED_TEST(GenerationIndex, DocTypeNameCounts) {
  using B = TypeParam;
  struct Row {
    int names;
    bool parsesCurrent, parsesOlder;
  };
  const Row rows[] = {{35, true, true}, {36, true, false}, {128, true, false}, {129, false, false}};
  for (const Row& r : rows) {
    for (int which = 0; which < 2; ++which) {  // the DocType line, then the subType line
      std::vector<std::string> colour = Names("c", r.names), mono = Names("m", r.names);
      colour[0] = mono[0] = "photo";
      ErrorInfo<B>::Set(0);
      const std::string text =
          WithNameLines({"100 plain", Join(which == 0 ? colour : Names("c", 3)), Join(which == 1 ? mono : Names("m", 3))});
      DocPositions pos{};
      const bool parses = kOlder<B> ? r.parsesOlder : r.parsesCurrent;
      EXPECT_EQ(this->ParseDoc(text, &pos), parses) << r.names << " names, line " << which;
      EXPECT_EQ(ErrorInfo<B>::Get(), parses ? 0u : 4254u) << r.names << " names, line " << which;
    }
  }
}

TYPED_TEST(GenerationIndex, DocTypeLineEndingInAt) {
  using B = TypeParam;
  // Current: the DocType list goes on over the next line ("photo") and the
  // line after it is the subType list. Older: "@" is the DocType list's last
  // name and the next line is the subType list.
  const std::string text = WithNameLines({"100 plain", "graphics text@", "photo", "photo graphics"});
  DocPositions pos{};
  ASSERT_TRUE(this->ParseDoc(text, &pos));
  if (kOlder<B>) {
    EXPECT_EQ(pos.colour, kAbsent);
    EXPECT_EQ(pos.mono, 0u);
  } else {
    EXPECT_EQ(pos.colour, 2u);
    EXPECT_EQ(pos.mono, 0u);
  }
  // A name glued to the final "@" keeps its own name in both.
  const std::string atNamed = WithNameLines({"100 plain", "graphics photo@", "text photo", "photo"});
  ASSERT_TRUE(this->ParseDoc(atNamed, &pos));
  EXPECT_EQ(pos.colour, 1u);
  EXPECT_EQ(pos.mono, kOlder<B> ? 1u : 0u);
}

TYPED_TEST(GenerationIndex, MediaListOverThreeLinesInBoth) {
  const std::string text = WithNameLines({"100 glossy@", "matte@", "plain", "photo", "graphics photo"});
  RscIndexParser* p = this->Parse(text);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->table[0].media, 102u);  // "plain", third name after the base
  EXPECT_EQ(p->table[0].doc_type_color, 0u);
  EXPECT_EQ(p->table[0].doc_type_mono, 1u);
  EXPECT_EQ(Rsc_DeleteIndexResParser<TypeParam>(p, this->mem), 0u);
}

TYPED_TEST(GenerationIndex, LongDocTypeLine) {
  using B = TypeParam;
  // 1022 characters fit the older generation's line; 1023 do not, and the
  // parse then fails without a detail. The current build's list has room.
  for (size_t length : {1022u, 1023u}) {
    std::string line = "photo ";
    line += std::string(length - line.size(), 'x');
    ErrorInfo<B>::Set(0);
    DocPositions pos{};
    const bool parses = !kOlder<B> || length <= 1022;
    EXPECT_EQ(this->ParseDoc(WithNameLines({"100 plain", line, "photo"}), &pos), parses) << length;
    EXPECT_EQ(ErrorInfo<B>::Get(), 0u) << length;
    if (parses) {
      EXPECT_EQ(pos.colour, 0u);
    }
  }
}

}  // namespace
}  // namespace zr::hte
