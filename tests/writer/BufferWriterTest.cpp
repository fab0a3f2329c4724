// RAW page dumps: description, file names, the zero fill at page end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "render/jobctl/BufferWriter.h"

namespace {

// A fresh temporary directory for one test, removed with its content at the end. The path keeps
// its trailing slash because file names are appended to it directly, here and by the writer.
struct Folder {
  std::string dir;
  Folder() {
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/zr-raw-XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
  }
  ~Folder() { std::system(("rm -rf '" + dir + "'").c_str()); }
  // A file that cannot be opened reads as an empty string, so a check that finds no wrong bytes
  // also needs a size check to prove that the file exists.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool Exists(const std::string& name) const {
    struct stat st {};
    return stat((dir + name).c_str(), &st) == 0;
  }
};

TEST(RawDump, TwoInksAtTwoBits) {
  Folder f;
  CBufferWriter w;
  w.Initialize(1);
  int codes[2] = {201, 202};
  std::string name = "HT[0]";
  ASSERT_EQ(w.StartPageHalftoneData(f.dir.data(), name.data(), 720, 360, 1001, 4, 2, codes, 1, 2), 0);
  // The name is built from the caller's prefix, width x height, bits per pixel and number of inks.
  // RAW files add the head, counted from 0, and the page, counted from 1.
  const std::string ini = f.Read("HT[0]1001x4_2bit_2c.ini");
  EXPECT_EQ(ini.rfind("[Information_Page_1]\n\ndata_type=0\nh_resolution=720\nv_resolution=360\n", 0), 0u) << ini;
  // 1001 pixels at 2 bits are 2002 bits, rounded up to 251 bytes for each ink; two inks make a
  // line of 502 bytes.
  EXPECT_NE(ini.find("byte_p_next_line=502\nbyte_width_p_color=251\nink_num=2\nink_code[0]=201\nink_code[1]=202\n"),
            std::string::npos)
      << ini;
  EXPECT_NE(ini.find("head0_page1_filename=" + f.dir + "HT[0]1001x4_2bit_2c_0h_1p.RAW\n"), std::string::npos);
  ASSERT_EQ(w.EndPageHalftoneData(), 0);
  const std::string raw = f.Read("HT[0]1001x4_2bit_2c_0h_1p.RAW");
  // No line was written, so the page end has to produce the whole page: 4 lines of 502 bytes, 2008
  // zeros.
  EXPECT_EQ(raw.size(), 4u * 502u) << "line 3 of the fill ends at 1506 + 502";
  EXPECT_EQ(raw.find_first_not_of('\0'), std::string::npos);
}

TEST(RawDump, SwitchedOffWritesNothing) {
  Folder f;
  CBufferWriter w;
  w.Initialize(0);
  int codes[1] = {201};
  std::string name = "HT[0]";
  EXPECT_EQ(w.StartPageHalftoneData(f.dir.data(), name.data(), 720, 720, 8, 2, 1, codes, 1, 1), 0);
  EXPECT_EQ(w.EndPageHalftoneData(), 0);
  EXPECT_FALSE(f.Exists("HT[0]8x2_1bit_1c.ini"));
  // The null folder is refused even by a writer that is switched off, so a success code from a
  // disabled writer still means that this argument was checked.
  EXPECT_EQ(w.StartPageHalftoneData(nullptr, name.data(), 720, 720, 8, 2, 1, codes, 1, 1), 0x0A000000);
}

TEST(RawDump, AtMostTwentyHeads) {
  Folder f;
  CBufferWriter w;
  w.Initialize(1);
  int codes[1] = {201};
  std::string name = "X";
  EXPECT_EQ(w.StartPageHalftoneData(f.dir.data(), name.data(), 720, 720, 8, 2, 1, codes, 21, 1), 0x0D000000);
  EXPECT_FALSE(f.Exists("X8x2_1bit_1c_20h_1p.RAW"));
  EXPECT_EQ(w.StartPageHalftoneData(f.dir.data(), name.data(), 720, 720, 8, 2, 1, codes, 20, 1), 0);
  // Heads count from 0, so the twentieth is 19h. The file carries 2p although the first start was
  // refused: the refused call has already used up page number 1.
  EXPECT_TRUE(f.Exists("X8x2_1bit_1c_19h_2p.RAW"));
}

// A writer switched on over a fresh folder.
class RawDumpOn : public ::testing::Test {
 protected:
  RawDumpOn() { w.Initialize(1); }
  // Declared before w, so the writer is destroyed before the folder is removed.
  Folder f;
  CBufferWriter w;
};

// Halftoned lines of two heads: each head's file holds its lines at
// first + l, the inks one after another; the page end fills the rest.
TEST_F(RawDumpOn, HalftoneLinesOfTwoHeads) {
  int codes[2] = {1, 2};
  std::string name = "H";
  ASSERT_EQ(w.StartPageHalftoneData(f.dir.data(), name.data(), 720, 720, 24, 4, 2, codes, 2, 1), 0);
  std::string parts[8] = {"aaa", "bbb", "ccc", "ddd", "eee", "fff", "ggg", "hhh"};
  unsigned char* lines[8];
  for (int i = 0; i < 8; ++i) lines[i] = reinterpret_cast<unsigned char*>(parts[i].data());
  ASSERT_EQ(w.WriteBuffer(lines, 1, 3, 2, 2, 2), 0);
  ASSERT_EQ(w.EndPageHalftoneData(), 0);
  const std::string zero(6, '\0');
  EXPECT_EQ(f.Read("H24x4_1bit_2c_0h_1p.RAW"), zero + "aaabbb" + "cccddd" + zero);
  EXPECT_EQ(f.Read("H24x4_1bit_2c_1h_1p.RAW"), zero + "eeefff" + "ggghhh" + zero);
  // Wider than an ink's part, more heads or inks than the page has, or a
  // colour call on a halftone page: refused, nothing written.
  EXPECT_EQ(w.WriteBuffer(lines, 0, 4, 1, 2, 1), 0x0A000000);
  EXPECT_EQ(w.WriteBuffer(lines, 0, 3, 1, 2, 3), 0x0A000000);
  EXPECT_EQ(w.WriteBuffer(lines, 0, 3, 1, 3, 1), 0x0A000000);
  EXPECT_EQ(w.WriteBuffer(nullptr, 0, 3, 1, 2, 1), 0x0A000000);
  EXPECT_EQ(w.WriteBufferIN(lines[0], 0, 3, 1, 1, 3), 0x0A000000);
  // Reading the file again shows that the refused calls left its bytes as they were.
  EXPECT_EQ(f.Read("H24x4_1bit_2c_0h_1p.RAW"), zero + "aaabbb" + "cccddd" + zero);
}

// A layer's planes: each ink's part is a line of its own.
TEST_F(RawDumpOn, StackedHalftonePage) {
  int codes[1] = {7};
  std::string name = "S";
  ASSERT_EQ(w.StartPageHalftoneDatastack(f.dir.data(), name.data(), 720, 360, 24, 3, 1, codes, 1, 1), 0);
  EXPECT_EQ(f.Read("S24x3_1bit_1c.ini"),
            "[Information_Page_1]\n\ndata_type=0\nh_resolution=720\nv_resolution=360\nh_size=24\nv_size=3\n"
            "head_num=1\nbit_p_pixel=1\nbyte_p_next_color=3\nbytes_for_next_pixel=0\nbyte_p_next_line=3\n"
            "byte_width_p_color=3\nink_num=1\nink_code[0]=7\n\n\nhead0_page1_filename=" +
                f.dir + "S24x3_1bit_1c_0h_1p.RAW\n\n");
  std::string part = "xyz";
  unsigned char* lines[1] = {reinterpret_cast<unsigned char*>(part.data())};
  ASSERT_EQ(w.WriteBuffer(lines, 1, 3, 1, 1, 1), 0);
  ASSERT_EQ(w.EndPageHalftoneData(), 0);
  // The explicit length 9 is needed because the literal contains zero bytes; without it the string
  // would end at the first one and be empty. The nine bytes are three 3-byte lines, with only the
  // middle one written.
  EXPECT_EQ(f.Read("S24x3_1bit_1c_0h_1p.RAW"), std::string("\0\0\0xyz\0\0\0", 9));
}

// Ten colour lines from line 20, three inks of width 100 whose planes lie
// 100000 bytes apart: 300-byte file lines at offsets 6000 to 8700.
TEST_F(RawDumpOn, ColourLinesGatherTheInksOfALine) {
  int codes[3] = {1, 2, 3};
  std::string name = "C";
  ASSERT_EQ(w.StartPageColorData(f.dir.data(), name.data(), 360, 360, 100, 30, 3, codes, 4), 0);
  // The third plane starts at 200000 and is needed for just ten lines of 100 bytes, so the band
  // ends there and not at a full 300000.
  std::vector<unsigned char> band(200000 + 10 * 100);
  // The + 1 makes the very first sample 1 instead of 0; the search for the first non-zero byte
  // below depends on that to land on 6000.
  auto sample = [](int l, int k, int x) { return static_cast<unsigned char>(l * 31 + k * 7 + x + 1); };
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 10; ++l)
      for (int x = 0; x < 100; ++x) band[static_cast<size_t>(k * 100000 + l * 100 + x)] = sample(l, k, x);
  ASSERT_EQ(w.WriteBufferIN(band.data(), 20, 100, 10, 3, 100000), 0);
  const std::string raw = f.Read("C100x30_8bit_3c_4_1p.RAW");
  ASSERT_EQ(raw.size(), 9000u);
  EXPECT_EQ(raw.find_first_not_of('\0'), 6000u) << "lines before 20 are not written";
  for (int l = 0; l < 10; ++l)
    for (int k = 0; k < 3; ++k)
      for (int x = 0; x < 100; ++x)
        ASSERT_EQ(static_cast<unsigned char>(raw[static_cast<size_t>(6000 + l * 300 + k * 100 + x)]), sample(l, k, x))
            << l << " " << k << " " << x;
  std::string part = "abc";
  unsigned char* lines[1] = {reinterpret_cast<unsigned char*>(part.data())};
  EXPECT_EQ(w.WriteBuffer(lines, 0, 3, 1, 1, 1), 0x0A000000) << "halftone lines on a colour page";
  EXPECT_EQ(w.WriteBufferIN(nullptr, 0, 100, 1, 3, 100), 0x0A000000);
}

// A layer's colour data: interleaved samples step one byte to the next ink,
// planar ones (stride 1) a whole plane.
TEST_F(RawDumpOn, StackedColourDescriptions) {
  int codes[3] = {1, 2, 3};
  std::string name = "L";
  // The 4 before the ink count is the step between pixels; it appears as bytes_for_next_pixel,
  // with the inks one byte apart.
  ASSERT_EQ(w.StartPageColorDatastack(f.dir.data(), name.data(), 360, 720, 100, 10, 10, 4, 3, codes, 2), 0);
  const std::string head =
      "data_type=1\nh_resolution=360\nv_resolution=720\nh_size=100\nv_size=10\nhead_num=1\nbit_p_pixel=8\n";
  const std::string inks = "ink_num=3\nink_code[0]=1\nink_code[1]=2\nink_code[2]=3\n\n\n";
  EXPECT_EQ(f.Read("L100x10_8bit_3c.ini"),
            "[Information_Page_1]\n\n" + head +
                "byte_p_next_color=1\nbytes_for_next_pixel=4\nbyte_p_next_line=300\nbyte_width_p_color=100\n" + inks +
                "conv2_page1_filename=" + f.dir + "L100x10_8bit_3c_2_1p.RAW\n\n");
  // With step 1 the next ink lies a plane away, 100 samples times 10 lines = 1000 bytes. Starting
  // again on the same writer makes this page 2: the description has the same name and is replaced,
  // while the RAW file gets a new name from its page number.
  ASSERT_EQ(w.StartPageColorDatastack(f.dir.data(), name.data(), 360, 720, 100, 10, 10, 1, 3, codes, 2), 0);
  EXPECT_EQ(f.Read("L100x10_8bit_3c.ini"),
            "[Information_Page_2]\n\n" + head +
                "byte_p_next_color=1000\nbytes_for_next_pixel=1\nbyte_p_next_line=100\nbyte_width_p_color=100\n" +
                inks + "conv2_page2_filename=" + f.dir + "L100x10_8bit_3c_2_2p.RAW\n\n");
  EXPECT_TRUE(f.Exists("L100x10_8bit_3c_2_2p.RAW"));
}

// Switched off, the line writers only count lines and touch no file.
TEST(RawDump, SwitchedOffLineWritersWriteNothing) {
  Folder f;
  CBufferWriter w;
  w.Initialize(0);
  int codes[1] = {1};
  std::string name = "O";
  EXPECT_EQ(w.StartPageColorData(f.dir.data(), name.data(), 360, 360, 4, 2, 1, codes, 0), 0);
  EXPECT_EQ(w.StartPageColorDatastack(f.dir.data(), name.data(), 360, 360, 4, 2, 1, 1, 1, codes, 0), 0);
  EXPECT_EQ(w.StartPageHalftoneDatastack(f.dir.data(), name.data(), 360, 360, 4, 2, 1, codes, 1, 1), 0);
  // Null data is accepted here, although a writer that is switched on refuses it with 0x0A000000.
  // Code that passes with dumping off can therefore still fail once it is turned on.
  EXPECT_EQ(w.WriteBufferIN(nullptr, 0, 4, 2, 1, 4), 0);
  EXPECT_EQ(w.WriteBuffer(nullptr, 0, 1, 2, 1, 1), 0);
  // Colour pages are named with 8bit and this halftone page with 1bit, so both names have to be
  // checked.
  EXPECT_FALSE(f.Exists("O4x2_8bit_1c.ini"));
  EXPECT_FALSE(f.Exists("O4x2_1bit_1c.ini"));
}

}  // namespace
