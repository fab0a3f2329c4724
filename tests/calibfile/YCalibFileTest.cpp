/*
 * Checks the calibration data class in both directions: MakeCalibData builds a file in memory, and
 * GetCalibResource finds the resource in one. Data in header form starts with YECC and holds two
 * little-endian numbers, R at byte 4 and E at byte 284; the resource runs from R + 8 up to E. Data
 * that starts with the container signature is itself the resource. The reader returns a pointer
 * into the buffer given to SetCalibDataPtr, so that buffer must outlive the result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "halftone/calibfile/YCalibFile.h"

namespace {

// Expected only when neither signature matches; a bad range in header form is refused with an
// empty message.
const std::string kIllegal = "CALIB:Calib Resource is illegal data.!\n";
// Only the first seven bytes are compared by the class; the tests vary the eighth freely.
constexpr unsigned char kContainer[8] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xB9};

std::string TakeMessage(CYCalibFile& calib) {
  char text[CYCalibFile::kMessageSize];
  const int n = calib.GetDebugMes(text, sizeof text);
  // Built from the returned length, so the text needs no terminator and a length of 0 gives an
  // empty string.
  return std::string(text, static_cast<size_t>(n));
}

// Header-form data of the given size with R and E set by hand (little-endian).
std::vector<unsigned char> HeaderForm(size_t size, uint32_t r, uint32_t e) {
  // The filler is non-zero, so a field read from the wrong place does not pass for a zero.
  std::vector<unsigned char> d(size, 0xEE);
  if (size >= 4) std::memcpy(d.data(), "YECC", 4);
  // E ends at byte 287, so smaller buffers get neither number. R = 760 is 0x2F8 and is stored as
  // F8 02 00 00.
  for (int i = 0; i < 4 && size >= 288; ++i) {
    d[4 + i] = static_cast<unsigned char>(r >> (8 * i));
    d[284 + i] = static_cast<unsigned char>(e >> (8 * i));
  }
  return d;
}

TEST(CalibDataFile, WriterMatchesHandWrittenBytes) {
  unsigned char header[128];
  // Each byte differs from its neighbours and none is zero, so a shifted or shortened copy shows.
  for (int i = 0; i < 128; ++i) header[i] = static_cast<unsigned char>(i + 1);
  const unsigned char resource[3] = {0xA1, 0xB2, 0xC3};
  std::vector<unsigned char> written;
  ASSERT_EQ(CYCalibFile::MakeCalibData(header, 128, "Media X", resource, 3, written), 0);

  // 768 bytes before the resource plus its 3 bytes. Starting from zeros also makes the comparison
  // demand zeros in every gap the lines below leave.
  std::vector<unsigned char> expected(771, 0);
  expected[0] = 'Y', expected[1] = 'E', expected[2] = 'C', expected[3] = 'C';
  expected[4] = 0xF8, expected[5] = 0x02;      // R = 760: the resource starts at 768
  expected[284] = 0x03, expected[285] = 0x03;  // E = 771
  for (int i = 0; i < 128; ++i) expected[292 + i] = static_cast<unsigned char>(i + 1);
  // The 128 header bytes at 292 end right where the name starts, at 420. Its terminator is not
  // copied, as the zero is already there.
  std::memcpy(&expected[420], "Media X", 7);
  expected[768] = 0xA1, expected[769] = 0xB2, expected[770] = 0xC3;
  EXPECT_EQ(written, expected);

  // Reading back closes the circle: start 760 + 8 = 768, size 771 - 768 = 3.
  CYCalibFile calib;
  calib.SetCalibDataPtr(written.data(), static_cast<int>(written.size()));
  unsigned char* found = nullptr;
  int size = 0;
  ASSERT_EQ(calib.GetCalibResource(&found, &size), 0);
  EXPECT_EQ(found, written.data() + 768);  // not copied
  EXPECT_EQ(size, 3);
}

TEST(CalibDataFile, WriterRefusesWhatDoesNotFit) {
  unsigned char header[128] = {};
  const unsigned char resource[1] = {7};
  // The pair sits on either side of the name limit: 255 characters pass, 256 are refused.
  const std::string longest(255, 'n');
  const std::string too_long(256, 'n');
  const struct {
    const char* what;
    const unsigned char* header;
    int header_size;
    const char* name;
    const unsigned char* resource;
    int size;
    int result;
  } cases[] = {
      {"longest name", header, 128, longest.c_str(), resource, 1, 0},
      {"name too long", header, 128, too_long.c_str(), resource, 1, 0x0A000000},
      {"no header", nullptr, 128, "n", resource, 1, 0x0A000000},
      {"no name", header, 128, nullptr, resource, 1, 0x0A000000},
      {"no resource", header, 128, "n", nullptr, 1, 0x0A000000},
      {"empty resource", header, 128, "n", resource, 0, 0x0A000000},
      {"negative size", header, 128, "n", resource, -1, 0x0A000000},
      {"profile shorter than its header", header, 127, "n", resource, 1, 0x0A000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> out;
    EXPECT_EQ(CYCalibFile::MakeCalibData(c.header, c.header_size, c.name, c.resource, c.size, out), c.result);
  }
}

// The start is R + 8 and the size is E minus the start: R = 92 and E = 900 give offset 100 and
// size 800. An empty range is accepted in 1000 bytes, yet the same R and E are refused in 768, so
// header form needs more than 768 bytes. The wrapping rows use numbers that overflow or turn
// negative as signed 32-bit values.
TEST(CalibDataFile, ResourceRanges) {
  std::vector<unsigned char> bare(1000, 0x11);
  // Seven bytes only, leaving the eighth to be set to something other than kContainer's own.
  std::memcpy(bare.data(), kContainer, 7);
  bare[7] = 0x42;  // any eighth byte
  std::vector<unsigned char> foreign(1000, 0x11);
  foreign[0] = 'Z';
  const struct {
    const char* what;
    std::vector<unsigned char> data;
    int result;
    int offset, size;
    std::string message;
  } cases[] = {
      {"header form, smallest", HeaderForm(769, 760, 769), 0, 768, 1, ""},
      {"header form, resource inside the header area", HeaderForm(900, 92, 900), 0, 100, 800, ""},
      {"header form, 768 bytes", HeaderForm(768, 760, 768), 0x7F000000, 0, 0, ""},
      {"bare container", bare, 0, 0, 1000, ""},
      {"neither signature", foreign, 0x7F000000, 0, 0, kIllegal},
      {"end beyond the data", HeaderForm(1000, 760, 1001), 0x7F000000, 0, 0, ""},
      {"empty range: a resource of no bytes", HeaderForm(1000, 760, 768), 0, 768, 0, ""},
      {"empty range at the very end", HeaderForm(1000, 992, 1000), 0, 1000, 0, ""},
      {"end before start", HeaderForm(1000, 800, 700), 0x7F000000, 0, 0, ""},
      {"negative start", HeaderForm(1000, 0xFFFFFFF0u, 900), 0x7F000000, 0, 0, ""},
      {"start that would wrap", HeaderForm(1000, 0x7FFFFFFFu, 900), 0x7F000000, 0, 0, ""},
      {"end that would wrap", HeaderForm(1000, 760, 0xFFFFFFFFu), 0x7F000000, 0, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CYCalibFile calib;
    calib.SetCalibDataPtr(c.data.data(), static_cast<int>(c.data.size()));
    unsigned char* found = nullptr;
    // Neither start value can come from a successful call here, so the refusal branch proves that
    // both outputs were left untouched.
    int size = -1;
    EXPECT_EQ(calib.GetCalibResource(&found, &size), c.result);
    if (c.result == 0) {
      EXPECT_EQ(found, c.data.data() + c.offset);
      EXPECT_EQ(size, c.size);
      // Both outputs are optional; a caller may ask only whether a resource is present.
      EXPECT_EQ(calib.GetCalibResource(nullptr, nullptr), 0);
    } else {
      EXPECT_EQ(found, nullptr);
      EXPECT_EQ(size, -1);
    }
    EXPECT_EQ(TakeMessage(calib), c.message);
  }
}

TEST(CalibDataFile, StoredSize) {
  std::vector<unsigned char> data = HeaderForm(1000, 760, 1000);
  CYCalibFile calib;
  EXPECT_EQ(calib.IsExistCalibData(), 0);
  // A size without data counts as no data.
  calib.SetCalibDataPtr(nullptr, 5000);
  EXPECT_EQ(calib.GetCalibResource(nullptr, nullptr), 0x7F000000);
  // A negative size is no size, not a huge one.
  calib.SetCalibDataPtr(data.data(), -1);
  EXPECT_EQ(calib.IsExistCalibData(), 0);
  calib.SetCalibDataPtr(data.data(), static_cast<int>(data.size()));
  EXPECT_EQ(calib.IsExistCalibData(), 1);
  EXPECT_EQ(TakeMessage(calib), "");
}

// A signature needs just its own length, 4 or 7 bytes, with nothing after it. One byte fewer, or a
// different last byte, fails.
TEST(CalibDataFile, Signatures) {
  const struct {
    std::vector<unsigned char> bytes;
    int result;
  } cases[] = {
      {{'Y', 'E', 'C', 'C'}, 1},
      {{'Y', 'E', 'C'}, 0},
      {{'Y', 'E', 'C', 'D'}, 0},
      {{0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C}, 1},
      {{0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xBA}, 1},
      {{0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90}, 0},
      {{0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3D}, 0},
      {{}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CYCalibFile::IsYCalibFile(c.bytes.data(), static_cast<int>(c.bytes.size())), c.result);
  }
  // The null pointer must be caught before the size is believed.
  EXPECT_EQ(CYCalibFile::IsYCalibFile(nullptr, 100), 0);
}

}  // namespace
