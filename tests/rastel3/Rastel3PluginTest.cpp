// A level-3 job through the plug-in's exports: stacked printing in S-LUT mode
// (two layers) over the stand-in halftone library, a command resource whose
// page phase carries the page's S-LUT block, and bands of an RGB page whose
// page data must read back as the page's pixels.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "testkit/engine/CprModeKit.h"
#include "testkit/engine/IndexTextWriter.h"
#include "testkit/slut/SlutBlock.h"
#include "tests/instance/PluginFixture.h"
#include "tests/instance/Records.h"
#include "tests/rastel3/Rastel3Fixture.h"

namespace zr::test {
namespace {

using testkit::ComResElement;

std::vector<testkit::SlutSection> Block(uint8_t seed) {
  std::vector<uint8_t> matrix(24), tail(8);
  for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<uint8_t>(seed + i);
  for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(seed * 3 + i);
  return {{0x1030, testkit::LutBody(seed)}, {0x40000, testkit::DitherNumberBody(1)}, {0x40010, matrix}, {0x41101, tail}};
}

class Rastel3Job : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(api.Load("ZRHR_RDQ9"));
    Stub_Reset();
  }
  void TearDown() override {
    if (handle != nullptr) api.ZRHR_DeleteInstance(handle);
  }
  std::string Message() {
    int module = 0, detail = 0;
    char* text = nullptr;
    api.ZRHR_GetErrDetails(handle, &module, &detail, &text);
    return text != nullptr ? text : "";
  }
  int SetInt(PARAM_ID id, int32_t v) { return api.ZRHR_SetValue(handle, Pub(id), &v, 1); }
  int Band(RgbPage& p, int top, int bottom) {
    ZRHR_AREA_INFO area{{0, top, p.width, bottom}, {0, 0, p.width, bottom - top}};
    uint8_t* row = p.Row(top);
    uint8_t* ch[4] = {row, row + 1, row + 2, row};
    ZRHR_BANDBMP_INFO_2 bmp{ch, p.Pitch(), 0};
    return api.ZRHR_BandOut2(handle, 1, &area, 1, &bmp, 0);
  }

  // Phase p sends the byte 0xE0 + p; the page phase also the S-LUT block.
  void WriteCommands() {
    testkit::ComResFile file;
    for (int phase = 0; phase <= 14; ++phase) {
      testkit::ComResPhase ph{phase, {{ComResElement::Direct({static_cast<uint8_t>(0xE0 + phase)})}}};
      if (phase == 4) ph.commands.push_back({ComResElement::Reference(2340, 6)});
      file.phases.push_back(ph);
    }
    testkit::WriteComResFile(file, folder.Path("cr.res"));
  }
  // The band's four channel planes (R, G, B and R again) as the job control
  // interleaves them: four bytes a pixel.
  static r3test::Image Interleaved(RgbPage& page) {
    r3test::Image image(page.width, page.height, 4, 0, 0);
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x)
        for (int c = 0; c < 4; ++c) image.At(y, x)[c] = page.Row(y)[x * 3 + (c == 3 ? 0 : c)];
    return image;
  }

  ZrhrApi api;
  HostFolder folder;
  Spool spool;
  void* handle = nullptr;
};

TEST_F(Rastel3Job, SlutPageDataReadsBackAsThePage) {
  testkit::PmIndexModel model = JobModel();
  // The page geometry a level-3 page start writes and reads, and the S-LUT
  // block kept as bytes.
  Put(model, testkit::IntParam(817, "PRINTABLE_SIZE_X", 0));
  Put(model, testkit::IntParam(818, "PRINTABLE_SIZE_Y", 0));
  Put(model, testkit::IntParam(528, "MARGIN_BOTTOM", 10));
  Put(model, testkit::IntParam(530, "MARGIN_RIGHT", 71));
  Put(model, testkit::BytesParam(2340, "OUT_OPTION_1"));
  // The job control takes its stage kind from the layer count at creation.
  Put(model, testkit::IntParam(1610, "STACKED_LAYERS", 2).Ranges({{0, 16}}));
  folder.WriteModel(model);
  const std::string ini = folder.StandardIni();
  WriteCommands();
  const std::vector<uint8_t> layer0 = testkit::WriteSlutBlock(Block(10)), layer1 = testkit::WriteSlutBlock(Block(50)),
                             conversion = testkit::WriteSlutBlock(Block(90));
  Stub_SetBytes("HTIF.slut.0", layer0.data(), static_cast<int>(layer0.size()));
  Stub_SetBytes("HTIF.slut.1", layer1.data(), static_cast<int>(layer1.size()));
  Stub_SetBytes("HTIF.slut.2", conversion.data(), static_cast<int>(conversion.size()));
  ASSERT_EQ(api.ZRHR_CreateInstance2(&handle, const_cast<char*>(ini.c_str()), 5, spool.Func(), &spool), 0)
      << folder.ErrorLog();
  int32_t pm = testkit::sample::kPmFast;
  ASSERT_EQ(api.ZRHR_SetValue(handle, Pub(258), &pm, 1), 0) << Message();
  ASSERT_EQ(SetInt(784, 4960), 0) << Message();
  ASSERT_EQ(SetInt(785, 7000), 0) << Message();
  ASSERT_EQ(SetInt(289, 3), 0) << Message();
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0) << Message();
  RgbPage page(24, 150);
  ASSERT_EQ(api.ZRHR_StartPage(handle, &page.base, 1, &page.image, 1, &page.conv), 0) << Message();
  for (int top = 0; top < 150; top += 50) ASSERT_EQ(Band(page, top, top + 50), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndPage(handle, 1), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndJob(handle), 0) << Message();

  // The page's block: the conversion's with both layers' dither matrices.
  const auto c = Block(90);
  const std::vector<uint8_t> block = testkit::WriteSlutBlock(
      {c[0], {0x40000, testkit::DitherNumberBody(2)}, {0x40010, Block(10)[2].data}, {0x40011, Block(50)[2].data}, c[3]});
  std::vector<uint8_t> bytes(spool.bytes.begin(), spool.bytes.end());
  const auto at = std::search(bytes.begin(), bytes.end(), block.begin(), block.end());
  ASSERT_NE(at, bytes.end()) << "the S-LUT block reaches the host; GetSlut calls " << Stub_Calls("HTIF_GetSlut")
                             << ", bytes " << bytes.size() << " " << folder.ErrorLog();
  ASSERT_GT(at - bytes.begin(), 0);
  EXPECT_EQ(*(at - 1), 0xE4) << "right after the page phase's own command";
  bytes.erase(at, at + static_cast<long>(block.size()));
  testkit::Rastel3Page read;
  ASSERT_EQ(testkit::ReadRastel3(bytes, &read, true), "");
  std::vector<std::pair<int, int>> objects;
  for (const auto& o : read.objects) objects.emplace_back(o.rowPosition, o.rows);
  EXPECT_EQ(objects, (std::vector<std::pair<int, int>>{{0, 64}, {64, 64}, {128, 22}}));
  const r3test::Image image = Interleaved(page);
  EXPECT_TRUE(r3test::RowsEqual(read, image, 0, page.height, 0));
  std::string phases;
  for (auto [offset, b] : read.foreign) phases += std::to_string(b - 0xE0) + " ";
  EXPECT_EQ(phases, "0 2 3 4 7 8 9 ") << "never phase 14";
}

// The real halftone library behind the S-LUT stage, on a print mode of its
// 32-colour engine listed for every colour-management subtype: the page
// start initialises the library's S-LUT instances, their synthesized block
// reaches the host and the page data of the bands reads back as the page.
TEST_F(Rastel3Job, RealLibraryPageDataReadsBack) {
  testkit::PmIndexModel model = JobModel();
  Put(model, testkit::IntParam(817, "PRINTABLE_SIZE_X", 0));
  Put(model, testkit::IntParam(818, "PRINTABLE_SIZE_Y", 0));
  Put(model, testkit::IntParam(528, "MARGIN_BOTTOM", 10));
  Put(model, testkit::IntParam(530, "MARGIN_RIGHT", 71));
  Put(model, testkit::BytesParam(2340, "OUT_OPTION_1"));
  Put(model, testkit::IntParam(1610, "STACKED_LAYERS", 2).Ranges({{0, 16}}));
  auto value = [&](PARAM_ID id, std::vector<int32_t> v) {
    Put(model, v.size() == 1 ? testkit::IntParam(id, "HT_VALUE_" + std::to_string(id), v[0])
                             : testkit::IntArrayParam(id, "HT_VALUE_" + std::to_string(id), v));
  };
  // What the library reads for its engine: RGB input, colour output, dither,
  // 2 bits a dot (the print mode gives 720 dpi and the media).
  value(517, {200, 201, 202, 203});
  value(1574, {3});
  value(1575, {3});
  value(1577, {104});
  value(1555, {1024, 1024, 1024, 1024});
  value(1569, {1});
  value(1536, {3});
  value(1568, {2});
  value(1543, {100});
  for (PARAM_ID id : {1537, 1538, 1539, 1540, 1541, 1542}) value(id, {0});
  folder.WriteModel(model);
  testkit::PmIndexModel halftone = testkit::SampleModel();
  halftone.signature = "JAR";
  // The engine's generated photo mode, listed for every colour-management
  // subtype the page start numbers its S-LUT instances with.
  std::map<int, testkit::Bytes> resources = testkit::CprModeResources();
  testkit::IndexText index;
  index.columns = testkit::StandardIndexColumns();
  for (int sub = 0; sub < 24; ++sub)
    index.modes.push_back(testkit::IndexModeLine(
        {{"CMM-ID", "10"}, {"INK-ID", "20"}, {"cSMB-ID", "30"}, {"mSMB-ID", "31"}, {"SMB-ID", "0"},
         {"bSMB-ID", "0"}, {"ubec_dither", "40"}, {"ubec_vinfo", "41"}, {"ink_set", "3_CMYK"}, {"Micro", "M4"},
         {"Halftone", "dither"}, {"media", "plain"}, {"H-RES", "720"}, {"V-RES", "720"}, {"DocType", "photo"},
         {"subType", std::to_string(sub)}, {"OUT_BIT", "2"}, {"cDbG0", "100"}, {"cDbG255", "100"},
         {"mDbg0", "90"}, {"mDbg255", "95"}},
        index.columns));
  index.halftoneNames = {"none", "n1", "n2", "dither", "n4", "hybrid"};
  index.mediaNames = {"1", "plain", "glossy", "matte"};
  index.colorDocTypes = {"graphics", "photo", "text"};
  index.monoDocTypes = {"photo", "graphics"};
  const std::string text = index.Build();
  resources[0] = testkit::Bytes(text.begin(), text.end());
  for (const auto& [id, bytes] : resources) halftone.raw_blocks.push_back({{0x40000015, id}, bytes});
  testkit::WritePmIndexFile(halftone, folder.Path("ht.res"));
  WriteCommands();
  std::system(("mkdir -p '" + folder.Path("log") + "'").c_str());
  const std::string ini = folder.Ini("PM=./pm.tdf\nHR=./ht.res\nCR=./cr.res\nHT=" + std::string(ZR_OUT_DIR) +
                                     "/libZRHR_HTQ9.so\nMW=" + StubLib("stub_mwif") + "\nOR=" + folder.Path("log") +
                                     "\n");
  ASSERT_EQ(api.ZRHR_CreateInstance2(&handle, const_cast<char*>(ini.c_str()), 5, spool.Func(), &spool), 0)
      << folder.ErrorLog();
  int32_t pm = testkit::sample::kPmFast;
  ASSERT_EQ(api.ZRHR_SetValue(handle, Pub(258), &pm, 1), 0) << Message();
  ASSERT_EQ(SetInt(784, 4960), 0) << Message();
  ASSERT_EQ(SetInt(785, 7000), 0) << Message();
  ASSERT_EQ(api.ZRHR_StartJob(handle), 0) << Message();
  RgbPage page(64, 80);
  page.conv.color_reproduction = 1;  // photo
  ASSERT_EQ(api.ZRHR_StartPage(handle, &page.base, 1, &page.image, 1, &page.conv), 0)
      << Message() << folder.ErrorLog();
  ASSERT_EQ(Band(page, 0, 80), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndPage(handle, 1), 0) << Message();
  ASSERT_EQ(api.ZRHR_EndJob(handle), 0) << Message();
  std::vector<uint8_t> bytes(spool.bytes.begin(), spool.bytes.end());
  // The page's S-LUT block follows the page phase's own command: walk its
  // sections to the closing header; it carries one dither matrix per layer.
  const auto phase = std::find(bytes.begin(), bytes.end(), uint8_t{0xE4});
  ASSERT_NE(phase, bytes.end());
  const size_t start = static_cast<size_t>(phase - bytes.begin()) + 1;
  size_t at = start;
  std::vector<uint32_t> ids;
  const auto le32 = [&](size_t i) {
    return uint32_t{bytes[i]} | uint32_t{bytes[i + 1]} << 8 | uint32_t{bytes[i + 2]} << 16 | uint32_t{bytes[i + 3]} << 24;
  };
  for (;;) {
    ASSERT_LE(at + 8, bytes.size()) << "the S-LUT block runs past the stream";
    const uint32_t id = le32(at), length = le32(at + 4);
    at += 8;
    if (id == 0 && length == 0) break;
    ASSERT_LE(length, bytes.size() - at);
    ids.push_back(id);
    at += length;
  }
  EXPECT_NE(std::find(ids.begin(), ids.end(), 0x40010u), ids.end()) << "layer 0's dither matrix";
  EXPECT_NE(std::find(ids.begin(), ids.end(), 0x40011u), ids.end()) << "layer 1's dither matrix";
  bytes.erase(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(at));
  testkit::Rastel3Page read;
  ASSERT_EQ(testkit::ReadRastel3(bytes, &read, true), "") << folder.ErrorLog();
  std::vector<std::pair<int, int>> objects;
  for (const auto& o : read.objects) objects.emplace_back(o.rowPosition, o.rows);
  EXPECT_EQ(objects, (std::vector<std::pair<int, int>>{{0, 64}, {64, 16}}));
  const r3test::Image image = Interleaved(page);
  EXPECT_TRUE(r3test::RowsEqual(read, image, 0, page.height, 0));
}

}  // namespace
}  // namespace zr::test
