/*
 * Checks CTdffData as a whole: which operations it allows in which state, what its loads and saves
 * return, and how header fields survive a round trip. A document gets its root from Create or from
 * a Load by path or buffer, where the mode picks an on-demand reader or an editor; the stream form
 * of Load needs a root already there. Lookups, edits and saves go through that root, so the same
 * call can succeed or give TDFF_ERR_NOTSUPPORT depending on what came before.
 */
#include <vector>

#include "tests/tdff/TdffTestUtil.h"

using tdfftest::Bytes;
using tdfftest::SaveImage;

namespace {

TEST(TdffDocument, NeverLoadedDocumentRefusesEverything) {
  CTdffData doc;
  EXPECT_EQ(doc.GetMode(), 0);
  unsigned int written = 0, type = 0, count = 0;
  Bytes b(64, 0);
  // The folder doesn't exist, yet the code isn't TDFF_ERR_FILE_OPEN as it is after Create in
  // LoadFailures: the missing root is noticed before the path matters.
  EXPECT_EQ(doc.Save("/nonexistent/x.tdf", 0), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(doc.Save(b.data(), 64, &written, 0), TDFF_ERR_NOTSUPPORT);
  const int p[] = {1, -1};
  EXPECT_EQ(doc.GetValue(p, &type, &count, nullptr, 0), TDFF_ERR_NOTSUPPORT);
  // A stream save without a root writes the header only and stands at 28.
  Bytes out(40, 0xEE);
  // Close is the deleter, so the stream is closed even when a later ASSERT leaves the test.
  std::unique_ptr<CTdffAccess, void (*)(CTdffAccess*)> s(CTdffAccess::Open(out.data(), 40, 7, 0),
                                                          &CTdffAccess::Close);
  ASSERT_EQ(doc.Save(s.get()), 0);
  EXPECT_EQ(s->Tell(), 28u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), (Bytes{0x54, 0x44, 0x46, 0x46, 0, 0, 0, 1, 0x1C, 0, 0, 0}));
  EXPECT_EQ(out[12], 0xEE);  // reserved bytes are not written
}

TEST(TdffDocument, SizeQueryOfTheImage) {
  CTdffData doc;
  ASSERT_EQ(doc.Create(), 0);
  unsigned int written = 0;
  EXPECT_EQ(doc.Save(nullptr, 0, &written, 0), TDFF_ERR_INSUFFICENT_BUFFER);
  // 28 bytes of header and reserved space plus 4 for the entry count of an empty root; a buffer of
  // 31 is therefore one byte short.
  EXPECT_EQ(written, 32u);
  Bytes small(31, 0);
  EXPECT_EQ(doc.Save(small.data(), 31, &written, 0), TDFF_ERR_INSUFFICENT_BUFFER);
  EXPECT_EQ(doc.Save(small.data(), 31, nullptr, 0), TDFF_ERR_PARAM);
}

TEST(TdffDocument, ModesChooseTheRoot) {
  Bytes image = tdfftest::kExampleLittle;
  const unsigned int n = static_cast<unsigned int>(image.size());
  const int p[] = {1, -1};
  const int root[] = {-1};
  const unsigned char b = 9;
  std::vector<CEntryData> all;
  unsigned int written = 0;

  CTdffData reader;
  ASSERT_EQ(reader.Load(image.data(), n, 0), 0);
  EXPECT_NE(dynamic_cast<CDataFileDirectoryRead*>(reader.GetRoot()), nullptr);
  EXPECT_EQ(reader.SetValue(p, TDFF_TYPE_UINT8, 1, &b), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(reader.Save(image.data(), n, &written, 0), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(reader.GetEditor(), nullptr);
  EXPECT_EQ(reader.GetValueAll(root, all), 0);

  // 2 and -1 act like 0: these modes fall back to the reader, not to the editor.
  for (int mode : {2, -1}) {
    CTdffData other;
    ASSERT_EQ(other.Load(image.data(), n, mode), 0);
    EXPECT_NE(dynamic_cast<CDataFileDirectoryRead*>(other.GetRoot()), nullptr) << mode;
  }

  CTdffData editor;
  ASSERT_EQ(editor.Load(image.data(), n, 1), 0);
  EXPECT_NE(editor.GetEditor(), nullptr);
  EXPECT_EQ(editor.GetValueAll(root, all), TDFF_ERR_NOTSUPPORT);
  EXPECT_EQ(editor.GetValueAll(0, all), TDFF_ERR_NOTSUPPORT);
  ASSERT_EQ(editor.SetValue(p, TDFF_TYPE_UINT8, 1, &b), 0);
  // Byte 44 is 28 for the root's start, 4 for its entry count and 12 for the tag, type and count
  // of the first entry.
  EXPECT_EQ(SaveImage(editor, 0)[44], 9);  // the inline value of entry 1
  // Clear keeps the mode but drops the root.
  editor.Clear();
  EXPECT_EQ(editor.GetMode(), 1);
  EXPECT_EQ(editor.SetValue(p, TDFF_TYPE_UINT8, 1, &b), TDFF_ERR_NOTSUPPORT);
}

TEST(TdffDocument, HeaderFieldsInBothOrders) {
  for (auto [mark, major, minor] : {std::tuple<unsigned short, int, int>{0x1111, 1, 0}, {0x2222, 1, 0}}) {
    Bytes image = tdfftest::kExampleLittle;
    image[4] = static_cast<unsigned char>(mark);
    image[5] = static_cast<unsigned char>(mark >> 8);
    // 0x1111 marks a big-endian file, whose table words are swapped too, so the whole image is
    // exchanged; 0x2222 keeps the little-endian layout.
    if (mark == 0x1111) image = tdfftest::kExampleBig;
    CTdffData doc;
    ASSERT_EQ(doc.Load(image.data(), static_cast<unsigned int>(image.size()), 1), 0);
    EXPECT_EQ(doc.GetEndian(), mark);
    EXPECT_EQ(doc.GetVersionMajor(), major);
    EXPECT_EQ(doc.GetVersionMinor(), minor);
    EXPECT_STREQ(doc.GetMagic(), "TDFF");
    // Saving keeps a mark that is not big-endian and lays the file out little-endian.
    const Bytes again = SaveImage(doc, doc.GetEndian());
    EXPECT_EQ(again, image);
  }
}

TEST(TdffDocument, PathBufferAndStreamLoadsAgree) {
  tdfftest::TempFile f("doc.tdf");
  f.Write(tdfftest::kExampleBig);
  const int p[] = {2, 3, -1};
  for (int mode : {0, 1}) {
    CTdffData fromFile, fromBuffer, fromStream;
    ASSERT_EQ(fromFile.Load(f.c_str(), mode), 0);
    Bytes image = tdfftest::kExampleBig;
    ASSERT_EQ(fromBuffer.Load(image.data(), static_cast<unsigned int>(image.size()), mode), 0);
    // The stream form needs a root first; a buffer load made one.
    ASSERT_EQ(fromStream.Load(image.data(), static_cast<unsigned int>(image.size()), mode), 0);
    std::unique_ptr<CTdffAccess, void (*)(CTdffAccess*)> s(
        CTdffAccess::Open(image.data(), static_cast<unsigned int>(image.size()), 6, 0), &CTdffAccess::Close);
    // For the editor this load meets entries already there; they have the same tags and types, so
    // they take the same values again.
    ASSERT_EQ(fromStream.Load(s.get()), 0);
    for (CTdffData* d : {&fromFile, &fromBuffer, &fromStream}) {
      unsigned int type = 0, count = 0, v[2] = {};
      ASSERT_EQ(d->GetValue(p, &type, &count, v, 2), 0) << mode;
      EXPECT_EQ(v[0], 7u);
      EXPECT_EQ(v[1], 8u);
    }
  }
}

TEST(TdffDocument, BufferCopyIsIndependentOfTheCaller) {
  auto image = std::make_unique<Bytes>(tdfftest::kExampleLittle);
  CTdffData doc;
  ASSERT_EQ(doc.Load(image->data(), static_cast<unsigned int>(image->size()), 0), 0);
  // Overwriting before freeing makes a reader that still used the caller's memory return 255
  // instead of 5. Mode 0 matters here, as it reads values on demand.
  std::fill(image->begin(), image->end(), 0xFF);
  image.reset();
  const int p[] = {1, -1};
  unsigned int type = 0, count = 0;
  unsigned char v = 0;
  ASSERT_EQ(doc.GetValue(p, &type, &count, &v, 1), 0);
  EXPECT_EQ(v, 5);
}

TEST(TdffDocument, LoadFailures) {
  // The TempFile constructor removes a file of that name, so a leftover can't make the load
  // succeed.
  tdfftest::TempFile missing("nothing-here.tdf");
  for (int mode : {0, 1}) {
    CTdffData doc;
    EXPECT_EQ(doc.Load(missing.c_str(), mode), TDFF_ERR_FILE_OPEN) << mode;
    Bytes bad = tdfftest::kExampleLittle;
    bad[3] = 'X';
    EXPECT_EQ(doc.Load(bad.data(), static_cast<unsigned int>(bad.size()), mode), TDFF_ERR_FILE_READ);
    EXPECT_EQ(doc.Load(static_cast<unsigned char*>(nullptr), 4, mode), TDFF_ERR_ALLOC_MEM);
    EXPECT_EQ(doc.Load(static_cast<const char*>(nullptr), mode), mode == 1 ? TDFF_ERR_FILE_OPEN : TDFF_ERR_ALLOC_MEM);
  }
  CTdffData doc;
  EXPECT_EQ(doc.Load(static_cast<CTdffAccess*>(nullptr)), TDFF_ERR_PARAM);
  ASSERT_EQ(doc.Create(), 0);
  EXPECT_EQ(doc.Save(static_cast<const char*>(nullptr), 0), TDFF_ERR_PARAM);
  EXPECT_EQ(doc.Save("/nonexistent-folder/x.tdf", 0), TDFF_ERR_FILE_OPEN);
}
}  // namespace
