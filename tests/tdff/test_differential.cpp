// The editor and the on-demand reader must answer alike on the same file, and
// both must give back what the file was made from.
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "tests/tdff/TdffTestUtil.h"

using tdfftest::Bytes;

namespace {

// An OFFSET node uses children and leaves count at 0, since its count in the file is the size of
// the sub-directory; the other types use count and value.
struct Node {
  int tag = 0;
  unsigned int type = 0;
  unsigned int count = 0;
  Bytes value;  // host bytes
  std::vector<Node> children;
};

// TDFF_TYPE_OFFSET must stay last of the 12: Generate draws from the first 11 to forbid further
// nesting.
const unsigned int kTypes[] = {TDFF_TYPE_UINT8,       TDFF_TYPE_SINT8,       TDFF_TYPE_UINT16, TDFF_TYPE_SINT16,
                               TDFF_TYPE_UINT32,      TDFF_TYPE_SINT32,      TDFF_TYPE_URATIONAL32,
                               TDFF_TYPE_SRATIONAL32, TDFF_TYPE_STR,         TDFF_TYPE_DATE,
                               TDFF_TYPE_UNDEFINE,    TDFF_TYPE_OFFSET};

// Builds 0 to 5 entries per directory. Sub-directories are drawn only at depths 0 to 2, so the
// recursion ends at depth 3.
std::vector<Node> Generate(std::mt19937& rng, int depth) {
  std::vector<Node> nodes;
  std::set<int> used;
  const int n = static_cast<int>(rng() % 6);
  for (int i = 0; i < n; ++i) {
    Node node;
    // Tags run from -1000 to 999 without -1, which ends a path. A tag already used in this
    // directory is drawn again, because SetValue would meet the earlier entry instead of adding
    // one, and the counts in Compare would not match.
    do node.tag = static_cast<int>(rng() % 2000) - 1000; while (node.tag == -1 || !used.insert(node.tag).second);
    node.type = kTypes[rng() % (depth < 3 ? 12 : 11)];
    if (node.type == TDFF_TYPE_OFFSET) {
      node.children = Generate(rng, depth + 1);
    } else {
      node.count = node.type == TDFF_TYPE_DATE ? 1 : node.type == TDFF_TYPE_STR ? 1 + rng() % 9 : rng() % 7;
      node.value.resize(static_cast<std::size_t>(node.count) * CDirectoryEntry::GetTypeSize(node.type));
      // Bytes from 1 to 255 keep zeros out of strings, whose last byte is then set to the end
      // mark; a string's count is at least 1, so back() exists.
      for (auto& b : node.value) b = static_cast<unsigned char>(1 + rng() % 255);
      if (node.type == TDFF_TYPE_STR) node.value.back() = 0;
    }
    nodes.push_back(std::move(node));
  }
  return nodes;
}

void Fill(CTdffData& doc, const std::vector<Node>& nodes, std::vector<int> prefix) {
  for (const Node& n : nodes) {
    std::vector<int> p = prefix;
    p.push_back(n.tag);
    if (n.type == TDFF_TYPE_OFFSET) {
      // Four zero bytes are a directory with no entries. Setting it first makes a node without
      // children appear in the document too.
      const unsigned char empty[4] = {0, 0, 0, 0};
      p.push_back(-1);
      ASSERT_EQ(doc.SetValue(p.data(), TDFF_TYPE_OFFSET, 4, empty), 0);
      p.pop_back();
      Fill(doc, n.children, p);
    } else {
      p.push_back(-1);
      ASSERT_EQ(doc.SetValue(p.data(), n.type, n.count, n.value.empty() ? nullptr : n.value.data()), 0);
    }
  }
}

// Walks both documents along the generated tree. Entries are matched by index, so both must keep
// the order in which Fill made them.
void Compare(CTdffData& reader, CTdffData& editor, const std::vector<Node>& nodes, std::vector<int> dirPath,
             bool compareImages) {
  unsigned int nr = 0, ne = 0;
  ASSERT_EQ(reader.GetEntryCount(dirPath.data(), &nr), 0);
  ASSERT_EQ(editor.GetEntryCount(dirPath.data(), &ne), 0);
  ASSERT_EQ(nr, nodes.size());
  ASSERT_EQ(ne, nodes.size());
  std::vector<CEntryData> all;
  // Only the reader is asked, since the editor answers GetValueAll with TDFF_ERR_NOTSUPPORT.
  ASSERT_EQ(reader.GetValueAll(dirPath.data(), all), 0);
  ASSERT_EQ(all.size(), nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    int tr = 0, te = 0;
    unsigned int yr = 0, ye = 0, cr = 0, ce = 0;
    ASSERT_EQ(reader.EnumTag(dirPath.data(), static_cast<int>(i), &tr, &yr, &cr), 0);
    ASSERT_EQ(editor.EnumTag(dirPath.data(), static_cast<int>(i), &te, &ye, &ce), 0);
    EXPECT_EQ(tr, n.tag);
    EXPECT_EQ(te, n.tag);
    EXPECT_EQ(yr, n.type);
    EXPECT_EQ(ye, n.type);
    EXPECT_EQ(cr, ce);
    EXPECT_EQ(all[i].GetTag(), n.tag);

    std::vector<int> entry(dirPath.begin(), dirPath.end() - 1);
    entry.push_back(n.tag);
    entry.push_back(-1);
    unsigned int type = 0, count = 0;
    // The extra byte gives a valid pointer at count 0; the surplus is cut off by the resize calls
    // below before values are compared.
    Bytes vr(static_cast<std::size_t>(cr) * 12 + 1, 0), ve(vr.size(), 0);
    const int rr = reader.GetValue(entry.data(), &type, &count, vr.data(), cr);
    const int re = editor.GetValue(entry.data(), &type, &count, ve.data(), ce);
    ASSERT_EQ(rr, re);
    if (n.type == TDFF_TYPE_OFFSET) {
      // Sub-directory images agree when the file is little-endian (the
      // editor always makes its image little-endian).
      if (compareImages) {
        EXPECT_EQ(vr, ve);
      }
      std::vector<int> sub(entry);
      Compare(reader, editor, n.children, sub, compareImages);
      continue;
    }
    ASSERT_EQ(cr, n.count);
    vr.resize(n.value.size());
    ve.resize(n.value.size());
    EXPECT_EQ(vr, n.value) << "tag " << n.tag << " type " << n.type;
    EXPECT_EQ(ve, n.value) << "tag " << n.tag << " type " << n.type;
    ASSERT_EQ(all[i].GetByteSize(), n.value.size());
    EXPECT_TRUE(n.value.empty() || std::memcmp(all[i].GetValuePtr(), n.value.data(), n.value.size()) == 0);
  }
}

class TdffDifferential : public ::testing::TestWithParam<unsigned short> {};

TEST_P(TdffDifferential, ReaderAndEditorAgreeOnGeneratedTrees) {
  const unsigned short endian = GetParam();
  // The seed fixes the whole tree, so the number in a failure trace is enough to rebuild it.
  for (unsigned int seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    const std::vector<Node> tree = Generate(rng, 0);
    CTdffData built;
    ASSERT_EQ(built.Create(), 0);
    Fill(built, tree, {});
    const Bytes image = tdfftest::SaveImage(built, endian);

    // Each document gets its own copy, so neither can affect the bytes the other loads.
    Bytes forReader = image, forEditor = image;
    CTdffData reader, editor;
    ASSERT_EQ(reader.Load(forReader.data(), static_cast<unsigned int>(forReader.size()), 0), 0);
    ASSERT_EQ(editor.Load(forEditor.data(), static_cast<unsigned int>(forEditor.size()), 1), 0);
    Compare(reader, editor, tree, {-1}, endian == TDFF_ENDIAN_LITTLE);
    // What the editor loaded it writes again unchanged.
    EXPECT_EQ(tdfftest::SaveImage(editor, endian), image);
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TdffDifferential, ::testing::Values(TDFF_ENDIAN_LITTLE, TDFF_ENDIAN_BIG),
                         [](const auto& info) { return info.param == TDFF_ENDIAN_BIG ? "big" : "little"; });
}  // namespace
