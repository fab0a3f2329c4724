// The stacked stage's image dumps at page start: the dumps a page opens with
// their sizes and kinds, none without an image folder, and a dump that
// cannot be made.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "render/debuglog/DebugLog.h"
#include "render/stage/StackedHalftoneStage.h"
#include "testkit/params/PrintModeSetup.h"
#include "testkit/stage/StageSetup.h"
#include "testkit/stublibs/StubControl.h"
#include "tests/pagerecords/PageFixture.h"
#include "tests/stage/FourInkPage.h"

namespace {

class StackedDumps : public ::testing::Test {
 public:
  // Every test gets a fresh folder. mkdtemp writes the final name into its argument, which is why
  // the template is a local array and not a literal.
  void SetUp() override {
    Stub_Reset();
    char tmpl[] = "/tmp/zr-dumps-XXXXXX";
    dir = mkdtemp(tmpl);
    images = dir + "/img";
    ASSERT_EQ(std::system(("mkdir -p '" + images + "'").c_str()), 0);
    zr::testkit::WriteHalftoneResource(dir + "/ht.res");
    zr::testkit::SetupStage(store, {std::string(ZR_STUBLIB_DIR) + "/stub_htif.so", dir + "/ht.res", 1, 360, 7, 16, 8});
    // Converted and halftoned data at twice the image's horizontal resolution.
    store.SetInt(770, 720);
    // With 720 across and 360 down, the 64 pixel image becomes 64 x 720 / 360 = 128 pixels wide
    // and stays 512 lines high, the sizes found in the dump names.
    store.SetInt(771, 360);
    store.SetInt(1568, 2);
    store.SetInt(1610, 2);
    zr::stagetest::FourInkPage(store, holder, page);
  }
  void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
  // The stage gets its store, holder and log before CreateInstance, and the page records are
  // copied into the holder before the page start reads them. The checks are EXPECT because ASSERT
  // needs a function returning void.
  int StartPage(CStackedHalftoneStage& s, CDebugLog& log) {
    s.SetPRTInfoSet(&store);
    s.SetCorvelStruct(&holder);
    s.SetDebugLog(&log);
    EXPECT_EQ(s.CreateInstance(), 0);
    EXPECT_EQ(s.StartJob(), 0);
    EXPECT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
    return s.StartPage(&holder, 0);
  }
  // Names of the files in the image folder, without the log's prefix.
  std::set<std::string> Files(const std::string& prefix) const {
    // A folder that cannot be opened gives an empty set. With an empty prefix the entries . and ..
    // are listed too.
    std::set<std::string> out;
    if (DIR* d = opendir(images.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0) out.insert(name.substr(prefix.size()));
      }
      closedir(d);
    }
    return out;
  }
  static std::string Text(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so the searches in it fail.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string dir, images;
  zr::testkit::FakePrtInfoSet store;
  CCorvelStructCTRL holder;
  zr::pagetest::Page page;
};

TEST_F(StackedDumps, PageStartOpensEveryDumpOfThePage) {
  CDebugLog log;
  ASSERT_EQ(log.SetImagePath(images.c_str()), 1);
  const std::string path = log.GetImagePath();
  // The log's image path is the folder followed by the beginning of the file names. What follows
  // the last slash is the prefix that Files cuts off.
  const std::string prefix = path.substr(path.rfind('/') + 1);
  CStackedHalftoneStage s(1, 0);
  ASSERT_EQ(StartPage(s, log), 0);

  // Input per channel of the page image at its size; converted and layer data
  // per ink of the whole ink set at the output resolution (128 wide),
  // halftone data at 2 bits.
  std::set<std::string> expected;
  for (int j = 0; j < holder.GetImageInfo()[0].data_ch_num; ++j)
    expected.insert("Indata_Conv0_ch" + std::to_string(j) + "64x512_8bit_1c.ini");
  // For each ink of the set there is one converted dump and, for each of the two layers, three
  // more: 1 + 2 x 3 = 7 descriptions an ink.
  for (size_t j = 0; j < zr::testkit::kFullSet.size(); ++j) {
    const std::string ch = "_ch" + std::to_string(j);
    expected.insert("convert_Conv0" + ch + "128x512_8bit_1c.ini");
    for (int k = 0; k < 2; ++k) {
      const std::string s_ch = "_s" + std::to_string(k) + ch;
      expected.insert("Stackedin_Conv0" + s_ch + "128x512_8bit_1c.ini");
      expected.insert("StackedHT_Conv0" + s_ch + "128x512_2bit_1c.ini");
      expected.insert("OutLayer_g0" + s_ch + "128x512_2bit_1c.ini");
    }
  }
  std::set<std::string> descriptions;
  for (const std::string& f : Files(prefix))
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ".ini") == 0) descriptions.insert(f);
  EXPECT_EQ(descriptions, expected);
  EXPECT_EQ(s.OpenDumpCount(), static_cast<int>(expected.size()));

  const std::string colour = Text(path + "convert_Conv0_ch1128x512_8bit_1c.ini");
  for (const char* line : {"data_type=1\n", "h_resolution=720\n", "h_size=128\n", "bit_p_pixel=8\n",
                           "byte_p_next_line=128\n", "ink_code[0]=202\n"})
    EXPECT_NE(colour.find(line), std::string::npos) << line << " in\n" << colour;
  EXPECT_NE(colour.find("conv0_page1_filename=" + path + "convert_Conv0_ch1128x512_8bit_1c_0_1p.RAW"),
            std::string::npos)
      << colour;
  // Channel 3 is the fourth ink, 204. A line of 128 pixels at 2 bits takes 128 x 2 / 8 = 32 bytes.
  const std::string halftone = Text(path + "StackedHT_Conv0_s1_ch3128x512_2bit_1c.ini");
  for (const char* line : {"data_type=0\n", "bit_p_pixel=2\n", "byte_width_p_color=32\n", "ink_code[0]=204\n",
                           "h_resolution=720\n", "v_size=512\n"})
    EXPECT_NE(halftone.find(line), std::string::npos) << line << " in\n" << halftone;
  // No band has been prepared yet, so the data file must come from the page start itself.
  EXPECT_EQ(access((path + "StackedHT_Conv0_s1_ch3128x512_2bit_1c_0h_1p.RAW").c_str(), F_OK), 0);
}

TEST_F(StackedDumps, NothingWithoutAnImageFolder) {
  // The log is declared before the stage and so is destroyed after it; the stage is given its
  // address.
  CDebugLog log;
  CStackedHalftoneStage s(1, 0);
  ASSERT_EQ(StartPage(s, log), 0);
  EXPECT_EQ(s.OpenDumpCount(), 0);
  EXPECT_TRUE(Files("").size() <= 2u) << "only . and ..";
}

TEST_F(StackedDumps, AFolderThatIsGoneFailsThePageStart) {
  CDebugLog log;
  ASSERT_EQ(log.SetImagePath(images.c_str()), 1);
  // The folder is removed only after the log accepted it, so the failure comes from opening the
  // dumps at page start and not from setting the path.
  ASSERT_EQ(std::system(("rm -rf '" + images + "'").c_str()), 0);
  CStackedHalftoneStage s(1, 0);
  EXPECT_EQ(StartPage(s, log), static_cast<int>(ZRHR_ERR_OUTPUT));
  EXPECT_NE(std::string(log.GetErrMessagePointer()).find("Fail [Debug] file open()"), std::string::npos);
}

}  // namespace
