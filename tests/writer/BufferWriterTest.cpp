// RAW page dumps: description, file names, the zero fill at page end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "render/jobctl/BufferWriter.h"

namespace {

struct Folder {
  std::string dir;
  Folder() {
    char tmpl[] = "/tmp/zr-raw-XXXXXX";
    dir = std::string(mkdtemp(tmpl)) + "/";
  }
  ~Folder() { std::system(("rm -rf '" + dir + "'").c_str()); }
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
  const std::string ini = f.Read("HT[0]1001x4_2bit_2c.ini");
  EXPECT_EQ(ini.rfind("[Information_Page_1]\n\ndata_type=0\nh_resolution=720\nv_resolution=360\n", 0), 0u) << ini;
  EXPECT_NE(ini.find("byte_p_next_line=502\nbyte_width_p_color=251\nink_num=2\nink_code[0]=201\nink_code[1]=202\n"),
            std::string::npos)
      << ini;
  EXPECT_NE(ini.find("head0_page1_filename=" + f.dir + "HT[0]1001x4_2bit_2c_0h_1p.RAW\n"), std::string::npos);
  ASSERT_EQ(w.EndPageHalftoneData(), 0);
  const std::string raw = f.Read("HT[0]1001x4_2bit_2c_0h_1p.RAW");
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
  EXPECT_TRUE(f.Exists("X8x2_1bit_1c_19h_2p.RAW"));
}

}  // namespace
