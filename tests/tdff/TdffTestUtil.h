// Helpers shared by the container suites.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tdff/container/TdffData.h"

namespace tdfftest {

using Bytes = std::vector<unsigned char>;

// The reference document: root entry 1 (UINT8 {5}) and entry 2, a
// sub-directory holding entry 3 (UINT32 {7, 8}).
inline void BuildExample(CTdffData& doc) {
  ASSERT_EQ(doc.Create(), 0);
  const unsigned char five = 5;
  const unsigned int values[2] = {7, 8};
  const int p1[] = {1, -1};
  const int p3[] = {2, 3, -1};
  ASSERT_EQ(doc.SetValue(p1, TDFF_TYPE_UINT8, 1, &five), 0);
  ASSERT_EQ(doc.SetValue(p3, TDFF_TYPE_UINT32, 2, values), 0);
}

// The same document as the writer must lay it out, written out by hand.
inline const Bytes kExampleLittle = {
    0x54, 0x44, 0x46, 0x46, 0x00, 0x00, 0x00, 0x01, 0x1C, 0x00, 0x00, 0x00,  // header
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                          // reserved
    0x02, 0x00, 0x00, 0x00,                                                  // root: 2 entries
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00,
    0x02, 0x00, 0x00, 0x00, 0x47, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00,
    0x01, 0x00, 0x00, 0x00,                                                  // sub: 1 entry
    0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
    0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00};

inline const Bytes kExampleBig = {
    0x54, 0x44, 0x46, 0x46, 0x11, 0x11, 0x01, 0x00, 0x00, 0x00, 0x00, 0x1C,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0x00, 0x00, 0x00, 0x02,
    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x05, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x47, 0x00, 0x00, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x24,
    0x00, 0x00, 0x00, 0x01,
    0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x14,
    0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08};

// Saves an editable document into a fresh zeroed buffer.
inline Bytes SaveImage(CTdffData& doc, unsigned short endian) {
  unsigned int size = 0;
  EXPECT_EQ(doc.Save(nullptr, 0, &size, endian), TDFF_ERR_INSUFFICENT_BUFFER);
  Bytes out(size, 0);
  EXPECT_EQ(doc.Save(out.data(), size, &size, endian), 0);
  return out;
}

// A temporary file of this process that the test removes again. The name
// carries the process id, since ctest runs the tests of one suite in parallel.
class TempFile {
 public:
  explicit TempFile(const std::string& name)
      : path_(std::string(::testing::TempDir()) + "zr_tdff_" + std::to_string(::getpid()) + "_" + name) {
    std::remove(path_.c_str());
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* c_str() const { return path_.c_str(); }
  void Write(const Bytes& b) const {
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  }
  Bytes Read() const {
    Bytes b;
    FILE* f = std::fopen(path_.c_str(), "rb");
    if (f == nullptr) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return b;
  }

 private:
  std::string path_;
};

}  // namespace tdfftest
