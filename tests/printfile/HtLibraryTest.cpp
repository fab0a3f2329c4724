// The built halftone library's own output records, as it hands them out
// band by band for an RGB page over the real 16-colour build, written by the
// print-file writers: the readers give back the planes the library delivered
// (read at the library's plane layout, line stride = ink stride / buffer
// height), line for line.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "halftone/api/HTIF_API.h"
#include "render/writer/DtfFilePrintData.h"
#include "render/writer/UvFilePrintData.h"
#include "tdff/support/Log.h"
#include "testkit/htlib/FakeHtHost.h"
#include "testkit/htlib/HtBands.h"
#include "testkit/tdff/TdffWriter.h"
#include "tests/engine-qvs8/Q8BandSupport.h"
#include "tests/frame/TempDir.h"
#include "tests/printfile/PrintFileFixture.h"

namespace {

namespace q8 = zr::hte::q8test;
using zr::pftest::PrintFile;
using Bytes = std::vector<uint8_t>;

constexpr int kHTResourceDirTag = 0x40000015;
// The page feeds two lines a band, so kRows has to stay even. A width of 64 fills whole bytes at
// both depths: 8 bytes a line at 1 bit, 16 at 2 bits.
constexpr int32_t kWidth = 64, kRows = 8, kInks = 4;
const std::vector<int32_t> kInkCodes = {200, 201, 202, 203};

// Owns the dlopen handle for one test. RTLD_NOW makes an unresolved symbol fail at load, where
// SetUp reports it, instead of at the first call.
struct Library {
  void* so = nullptr;
  Library() { so = dlopen((std::string(ZR_OUT_DIR) + "/libZRHR_HTQ9.so").c_str(), RTLD_NOW | RTLD_LOCAL); }
  ~Library() {
    if (so != nullptr) dlclose(so);
  }
  // F comes from decltype of the API header's declaration, so calls are type-checked against the
  // header while the address comes from the loaded library.
  template <class F>
  F* Fn(const char* name) const {
    return reinterpret_cast<F*>(dlsym(so, name));
  }
};

// Each test opens a writer on the store, then calls Halftone, which builds a resource file, drives
// the library and passes every non-empty output record to the writer through WriteBand. The same
// records are copied into `planes`, which is what the test compares with the planes read back from
// the host's body.
class HtLibraryFile : public PrintFile {
 protected:
  void SetUp() override {
    PrintFile::SetUp();
    ASSERT_NE(lib.so, nullptr) << dlerror();
    store.SetInts(786, kInkCodes);
    store.SetInts(518, kInkCodes);
    store.SetInts(787, kInkCodes);
    store.SetInts(519, kInkCodes);
    store.SetInts(284, {100, 101, 102, 200, 201, 202, 203});
    store.SetInts(2348, {11, 12, 13, 14});
    store.SetInts(2345, {203, 202, 201, 200});
    store.SetInts(1632, {});
    store.SetInt(2342, kRows);
    store.Declare(2364, PRT_KIND_INT_ARRAY);
    // A fixed pattern cut to 8 bits, so runs repeat exactly: i = 7 gives 259 + 1 = 260, stored as
    // 4.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 37 + i / 7);
  }

  // Runs the page through the library; every output record goes to `write`
  // at the page line it starts, and its planes into `planes` by ink code.
  template <class Write>
  void Halftone(int bits, Write write) {
    TempDir dir;
    const std::string ht = dir / "ht.tdf";
    zr::testkit::TdffWriter w;
    q8::ModeLine mode = q8::PhotoMode();
    mode["OUT_BIT"] = std::to_string(bits);
    const std::string index = q8::IndexOf({mode});
    w.Raw({kHTResourceDirTag, 0}, std::vector<uint8_t>(index.begin(), index.end()));
    w.Raw({kHTResourceDirTag, 10}, q8::Lut17());
    w.Raw({kHTResourceDirTag, 20}, q8::Rate());
    // Two bits a pixel need three dot kinds.
    w.Raw({kHTResourceDirTag, 30}, bits == 1 ? q8::Sml256() : q8::RampSml(3));
    w.Raw({kHTResourceDirTag, 40}, bits == 1 ? q8::PlainDither(16, 2, 1000) : q8::ShiftedDither());
    w.Raw({kHTResourceDirTag, 41}, q8::RhOffsets());
    w.WriteFile(ht);
    CLog log;
    ASSERT_EQ(log.SetDataPath(dir.path().c_str()), 1);
    zr::testkit::FakeHtHost host;
    // `init` ends up pointing at these locals through `image` and `conv`, so they have to live
    // until HTIF_Terminate has returned.
    std::vector<int32_t> channels{0, 1, 2}, out_inks = kInkCodes;
    ZRHR_IMAGE_INFO image{600, 600, kWidth, kRows, ZRHR_DATA_RGB, 3, channels.data(), 3};
    ZRHR_CONVERT_INFO conv{0, kInks, out_inks.data(), q8::kPhoto, 0, nullptr};
    HT_INIT_PARAM_ST init{};
    host.Ints(786, kInkCodes).Ints(518, kInkCodes).Ints(517, {0, 1, 2});
    // The bit depth under 1568 has to agree with OUT_BIT in the mode line above and with the 1568
    // the test puts in the store for the writer.
    host.Int(1575, 3).Int(1569, 1).Int(1559, 100).Int(1536, 3).Int(1566, 600).Int(1567, 600).Int(1568, bits);
    host.Int(258, 1).Text(264, ht).Ints(1555, {1024, 1024, 1024, 1024}).Int(1543, 100);
    for (PARAM_ID id : {1537, 1538, 1539, 1540, 1541, 1542}) host.Int(id, 0);
    host.Slot(1626).Slot(1627);
    host.Bind(init);
    init.image_info_num = 1;
    init.p_image_info = &image;
    init.conv_info_num = 1;
    init.p_conv_info = &conv;
    init.ht_mode = 3;
    init.p_log = &log;
    void* handle = nullptr;
    ASSERT_EQ(lib.Fn<decltype(HTIF_Initialize)>("HTIF_Initialize")(&handle, &init), 0) << ReadAll(log.GetErrLogPath());
    uint32_t out_size = 0;
    // The 2 matches the two lines each band carries below. One buffer of this size serves every
    // output call.
    ASSERT_EQ(lib.Fn<decltype(HTIF_GetOutputBufferSize)>("HTIF_GetOutputBufferSize")(handle, &out_size, 2, kInks), 0);
    std::vector<uint8_t> buffer(out_size);
    ASSERT_EQ(lib.Fn<decltype(HTIF_StartPage)>("HTIF_StartPage")(handle, nullptr), 0);
    int line = 0;
    auto take = [&](HT_DO_OUTPUT_ST& out) {
      // Bytes from one line to the next within a plane: an ink offset of 16 over a buffer height
      // of 2 gives 8. A zero height gives 0 rather than a division by zero.
      const int32_t stride = out.bufferHeight > 0 ? out.inkOffset / out.bufferHeight : 0;
      for (int32_t l = 0; l < out.outputLineNum; ++l)
        for (int32_t k = 0; k < out.inkNum; ++k) {
          const uint8_t* p = out.outputData + static_cast<size_t>(k) * out.inkOffset + static_cast<size_t>(l) * stride;
          // Copied out because the next library call gets the same buffer. Records are appended in
          // order of arrival, so the index in the vector is the page line.
          planes[out.inkCode[k]].emplace_back(p, p + stride);
        }
      // A call may deliver no lines; the writer then sees nothing. `line` is advanced only
      // afterwards, so the writer gets the record's first line.
      if (out.outputLineNum > 0) write(out, line);
      line += out.outputLineNum;
    };
    HT_DO_OUTPUT_ST out{};
    out.outputData = buffer.data();
    for (int32_t y = 0; y < kRows; y += 2) {
      HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(rgb.data(), 3, kWidth, y, 2);
      ASSERT_EQ(lib.Fn<decltype(HTIF_DoHalftone)>("HTIF_DoHalftone")(handle, &band, &out), 0);
      take(out);
    }
    // Collects lines still outstanding after the last band; without them the count checked against
    // kRows could fall short.
    ASSERT_EQ(lib.Fn<decltype(HTIF_RemaindNormal)>("HTIF_RemaindNormal")(handle, &out), 0);
    take(out);
    EXPECT_EQ(lib.Fn<decltype(HTIF_EndPage)>("HTIF_EndPage")(handle), 0);
    EXPECT_EQ(lib.Fn<decltype(HTIF_Terminate)>("HTIF_Terminate")(handle, nullptr), 0);
    ASSERT_EQ(line, kRows);
    // An all-zero page would compare equal without proving much, so at least one dot is required.
    size_t dots = 0;
    for (const auto& [code, lines] : planes)
      for (const Bytes& b : lines)
        for (uint8_t v : b) dots += static_cast<size_t>(__builtin_popcount(v));
    EXPECT_GT(dots, 0u) << "the page printed nothing";
  }
  // The record is copied into the set, but its outputData still points at the shared buffer, so
  // the band has to be written before the next library call. `codes` is taken by value because the
  // writer wants a non-const pointer.
  void WriteBand(CPrintFileData& w, HT_DO_OUTPUT_ST& out, int line, std::vector<int32_t> codes) {
    CHTOutputSet set;
    set.v_pos = line;
    set.line_num = out.outputLineNum;
    set.layers.resize(1);
    set.layers[0].group_output.assign(1, out);
    ASSERT_EQ(w.CreatePrintData(set, static_cast<int>(codes.size()), codes.data(), 0), 0);
  }

  Library lib;
  std::vector<uint8_t> rgb = std::vector<uint8_t>(static_cast<size_t>(kWidth) * 3 * kRows);
  std::map<int32_t, std::vector<Bytes>> planes;  // by ink code, page line
};

TEST_F(HtLibraryFile, DtfBodyGivesBackTheLibraryPlanes) {
  for (int bits : {1, 2}) {
    SCOPED_TRACE(bits);
    store.SetInt(1568, bits);
    // Without this the 2-bit pass would append its 8 lines after the 8 of the 1-bit pass.
    planes.clear();
    host.Clear();
    SetPage(kWidth, kRows, 6);
    CDtfFilePrintData w;
    ASSERT_EQ(Open(w, 6), 0);
    ASSERT_EQ(w.StartJob(), 0);
    ASSERT_EQ(StartPage(w, kInkCodes), 0);
    // Drops whatever the job and page starts sent, so that Body() begins with the bands.
    host.Clear();
    ASSERT_NO_FATAL_FAILURE(Halftone(bits, [&](HT_DO_OUTPUT_ST& out, int line) { WriteBand(w, out, line, kInkCodes); }));
    ASSERT_EQ(w.EndPage(1, 0), 0);
    const Bytes body = host.Body();
    // The line length is the stride the library delivered, not one worked out from the page width.
    const size_t line_bytes = planes.begin()->second.at(0).size();
    zr::testkit::FilePage got;
    size_t used = 0;
    std::string error;
    ASSERT_TRUE(zr::testkit::ReadDtfPage(body.data(), body.size(), kRows, kInks, bits, line_bytes, got, used, error))
        << error;
    // The reader has to consume the whole body; leftover bytes would mean the writer wrote more
    // than the page.
    EXPECT_EQ(used, body.size());
    for (size_t k = 0; k < kInkCodes.size(); ++k) EXPECT_EQ(got.planes[k], planes.at(kInkCodes[k])) << kInkCodes[k];
  }
}

TEST_F(HtLibraryFile, UvBodyGivesBackTheLibraryPlanesInOutputOrder) {
  for (int bits : {1, 2}) {
    SCOPED_TRACE(bits);
    store.SetInt(1568, bits);
    planes.clear();
    SetPage(kWidth, kRows, 7);
    CUvFilePrintData w;
    ASSERT_EQ(Open(w, 7), 0);
    ASSERT_EQ(w.StartJob(), 0);
    // Has to run before the output order is read: the order checked next is that of parameter
    // 2345, the reverse of kInkCodes.
    ASSERT_EQ(w.PreStartPage(&holder), 0);
    ASSERT_EQ(w.OutInkOrder(), (std::vector<int32_t>{203, 202, 201, 200}));
    ASSERT_EQ(StartPage(w, kInkCodes), 0);
    host.Clear();
    ASSERT_NO_FATAL_FAILURE(Halftone(bits, [&](HT_DO_OUTPUT_ST& out, int line) { WriteBand(w, out, line, kInkCodes); }));
    ASSERT_EQ(w.EndPage(1, 0), 0);
    const Bytes body = host.Body();
    const size_t line_bytes = static_cast<size_t>(kWidth * bits / 8);
    zr::testkit::FilePage got;
    size_t used = 0;
    std::string error;
    // Records are padded to a multiple of 4 bytes: (8 + 3) / 4 * 4 = 8 and (16 + 3) / 4 * 4 = 16,
    // so no padding arises at this width.
    ASSERT_TRUE(zr::testkit::ReadUvPage(body.data(), body.size(), kRows, kInks, (line_bytes + 3) / 4 * 4, line_bytes,
                                        got, used, error))
        << error;
    EXPECT_EQ(used, body.size());
    const std::vector<int32_t> order = w.OutInkOrder();
    for (size_t k = 0; k < order.size(); ++k) {
      std::vector<Bytes> want = planes.at(order[k]);
      // Brings the library's lines to the page's line length, cutting a longer stride and
      // zero-filling a shorter one.
      for (Bytes& b : want) b.resize(line_bytes, 0);
      // Plane k is matched by output order, so plane 0 is compared with ink 203, not 200.
      EXPECT_EQ(got.planes[k], want) << order[k];
    }
  }
}

}  // namespace
