// Rows where the two halftone generations' built libraries differ, each
// library loaded as its plug-in loads it and given the same page: every row
// holds the current library's answer and the older one's. The records are
// the current form, whose head the older library reads as its own.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "halftone/api/HTIF_API.h"
#include "testkit/htlib/HtBands.h"
#include "tests/frame/TempDir.h"
#include "tests/htlib/RgbPageHost.h"
#include "tests/htq3/PhotoModeFile.h"

namespace {

struct Generation {
  const char* library;
  bool older;
};

void PrintTo(const Generation& g, std::ostream* os) { *os << g.library; }

struct Library {
  void* so;
  explicit Library(const std::string& name)
      : so(dlopen((std::string(ZR_OUT_DIR) + "/" + name).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (so != nullptr) dlclose(so);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  template <class F>
  F* Fn(const char* name) const {
    return reinterpret_cast<F*>(dlsym(so, name));
  }
};
#define FN(lib, name) (lib).Fn<decltype(name)>(#name)

// One ordered-dither photo mode in a temporary folder, and the host of a
// 64-pixel RGB page over it.
struct Page {
  Library lib;
  TempDir dir;
  const std::string ht = dir / "ht.tdf";
  zr::testkit::PhotoPageHost h{64, 4, zr::hte::q8test::kPhoto, ht};

  explicit Page(const Generation& g) : lib(g.library) {
    zr::testkit::WritePhotoModeFile(ht);
    h.init.ht_use_8 = 1;  // the current library's 16-colour engine
  }
  int32_t Init(void** handle) { return FN(lib, HTIF_Initialize)(handle, &h.init); }
  // Mid-grey RGB rows from line 0 for the halftone call, and an output
  // record over a buffer of its own.
  HT_DO_PARAM_ST Band(int32_t rows) {
    rgb.assign(static_cast<size_t>(64 * 3 * rows), 128);
    HT_DO_PARAM_ST band = zr::testkit::InterleavedBand(rgb.data(), 3, 64, 0, rows);
    band.width = 64;
    return band;
  }
  HT_DO_OUTPUT_ST Output() {
    HT_DO_OUTPUT_ST out{};
    out.outputData = buffer.data();
    return out;
  }
  std::vector<uint8_t> rgb, buffer = std::vector<uint8_t>(4096);
  // The current library names its take of held lines after the mode.
  int32_t Remaind(void* handle, HT_DO_OUTPUT_ST* out, bool older) {
    auto* f = reinterpret_cast<int32_t (*)(void*, HT_DO_OUTPUT_ST*)>(
        dlsym(lib.so, older ? "HTIF_Remaind" : "HTIF_RemaindNormal"));
    return f(handle, out);
  }
};

class GenerationRows : public ::testing::TestWithParam<Generation> {
 protected:
  bool Older() const { return GetParam().older; }
  template <typename T>
  T Pick(T current, T older) const {
    return Older() ? older : current;
  }
};

// A band's first row from the clip edge scaled by yExpand percent: the
// current generation rounds up exactly, the older one adds 0.9 and truncates.
// The bottom edges leave one row in both (221 at 5 %: 12 / 11; 111 at 10 %:
// 12 in both), which is staged and held, so the position stays on it.
TEST_P(GenerationRows, FirstRowOfTheClip) {
  struct Row {
    int32_t top, bottom, expand;
    int32_t current, older;
  } rows[] = {
      {201, 221, 5, 11, 10},   // 10.05
      {101, 111, 10, 11, 11},  // 10.1
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.top << " at " << r.expand << " %");
    Page page(GetParam());
    ASSERT_NE(page.lib.so, nullptr) << dlerror();
    void* handle = nullptr;
    ASSERT_EQ(page.Init(&handle), 0);
    ASSERT_EQ(FN(page.lib, HTIF_StartPage)(handle, nullptr), 0);
    HT_DO_PARAM_ST band = page.Band(40);
    band.yExpand = r.expand;
    band.clipRect[1] = r.top;
    band.clipRect[3] = r.bottom;
    band.yOffset = r.top - 1;
    HT_DO_OUTPUT_ST out = page.Output();
    ASSERT_EQ(FN(page.lib, HTIF_DoHalftone)(handle, &band, &out), 0);
    int32_t pos = -1, held = -1;
    EXPECT_EQ(FN(page.lib, HTIF_GetVPosition)(handle, &pos), 0);
    EXPECT_EQ(FN(page.lib, HTIF_GetUnprocessedLineNum)(handle, &held), 0);
    EXPECT_EQ(pos, Pick(r.current, r.older));
    EXPECT_EQ(held, 1);
    EXPECT_EQ(page.Remaind(handle, &out, Older()), 0);
    EXPECT_EQ(out.vPos, Pick(r.current, r.older));
    EXPECT_EQ(FN(page.lib, HTIF_EndPage)(handle), 0);
    EXPECT_EQ(FN(page.lib, HTIF_Terminate)(handle, nullptr), 0);
  }
}

// Room for colour-convert-channel entries: 10 of 10 values in the current
// generation, 200 of 200 in the older one. An entry names the page's
// conversion (index 0) at one place; when that place is within the room the
// entries are in force, and an entry image that does not exist then fails
// the initialisation with the memory code. Outside the room the entries do
// not apply and the initialisation succeeds. 201 entries or values are more
// than the older generation has room for and are refused.
TEST_P(GenerationRows, ColourConvertChannelRoom) {
  struct Row {
    const char* name;
    int32_t entries, values, entry, place;
    int32_t current, older;
  } rows[] = {
      {"10th entry, 10th value", 10, 10, 9, 9, HTIF_ERR_MEMORY, HTIF_ERR_MEMORY},
      {"11th entry", 11, 10, 10, 0, HTIF_OK, HTIF_ERR_MEMORY},
      {"11th value", 10, 11, 0, 10, HTIF_OK, HTIF_ERR_MEMORY},
      {"200th entry, 200th value", 200, 200, 199, 199, HTIF_OK, HTIF_ERR_MEMORY},
      {"201 entries", 201, 10, 200, 0, HTIF_OK, HTIF_ERR_PARAM},
      {"201 values", 10, 201, 0, 200, HTIF_OK, HTIF_ERR_PARAM},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Page page(GetParam());
    ASSERT_NE(page.lib.so, nullptr) << dlerror();
    std::vector<std::vector<int32_t>> index(static_cast<size_t>(r.entries),
                                            std::vector<int32_t>(static_cast<size_t>(r.values), 5));
    std::vector<int32_t> value(static_cast<size_t>(r.values), 7);
    index[static_cast<size_t>(r.entry)][static_cast<size_t>(r.place)] = 0;
    std::vector<ZRHR_COLOR_CONVERT_CH_INFO> ccc;
    for (auto& list : index) ccc.push_back(ZRHR_COLOR_CONVERT_CH_INFO{99, r.values, list.data(), value.data()});
    page.h.init.ccc_info_num = r.entries;
    page.h.init.p_ccc_info = ccc.data();
    void* handle = nullptr;
    EXPECT_EQ(page.Init(&handle), Pick(r.current, r.older));
    FN(page.lib, HTIF_Terminate)(handle, nullptr);
  }
}

// The engine record's output type, media type and vertical resolution:
// the current generation takes 0 for a value the host lacks, and the engine
// then finds no print mode for the record (an engine code); the older one
// reads them as present values and refuses a host without one before the
// engine is asked.
TEST_P(GenerationRows, PrintModeValuesTheHostLacks) {
  for (PARAM_ID id : {1569, 1559, 1567}) {
    SCOPED_TRACE(id);
    Page page(GetParam());
    ASSERT_NE(page.lib.so, nullptr) << dlerror();
    page.h.host.Slot(id);
    void* handle = nullptr;
    const int32_t r = page.Init(&handle);
    if (Older()) {
      EXPECT_EQ(r, HTIF_ERR_PARAM);
    } else {
      EXPECT_EQ(static_cast<uint32_t>(r) & 0xFFF00000u, 0x7F100000u) << std::hex << r;
    }
    FN(page.lib, HTIF_Terminate)(handle, nullptr);
  }
}

// Pre-halftoned input needs no engine. The current generation looks at the
// image of the selected conversion, the older one at the image record at
// the conversion's index. A page whose conversion 0 converts image 1 (RGB)
// while image 0 is pre-halftoned: the current library halftones two lines,
// the older one has no engine and gives none.
TEST_P(GenerationRows, PreHalftonedImageAtTheConversionIndex) {
  Page page(GetParam());
  ASSERT_NE(page.lib.so, nullptr) << dlerror();
  ZRHR_IMAGE_INFO images[2] = {page.h.image, page.h.image};
  images[0].data_type = 8;
  page.h.init.image_info_num = 2;
  page.h.init.p_image_info = images;
  page.h.conv.image_index = 1;
  void* handle = nullptr;
  ASSERT_EQ(page.Init(&handle), 0);
  ASSERT_EQ(FN(page.lib, HTIF_StartPage)(handle, nullptr), 0);
  HT_DO_PARAM_ST band = page.Band(2);
  HT_DO_OUTPUT_ST out = page.Output();
  ASSERT_EQ(FN(page.lib, HTIF_DoHalftone)(handle, &band, &out), 0);
  EXPECT_EQ(out.outputLineNum, Pick(2, 0));
  EXPECT_EQ(FN(page.lib, HTIF_EndPage)(handle), 0);
  EXPECT_EQ(FN(page.lib, HTIF_Terminate)(handle, nullptr), 0);
}

// The edited-LUT cache record the edit layer stores in the host as
// parameter 1627 when a page asks for a total ink limit: 360 bytes with a
// first field of 0 in the current generation, 376 bytes in the older one,
// whose first field holds the op ratio (and which keeps parameter 1613 after
// the limit).
TEST_P(GenerationRows, EditCacheRecord) {
  Page page(GetParam());
  ASSERT_NE(page.lib.so, nullptr) << dlerror();
  page.h.host.Int(1628, 80).Bytes(820, {50}).Int(1613, 7);
  void* handle = nullptr;
  ASSERT_EQ(page.Init(&handle), 0);
  const auto* record = page.h.host.Find(1627);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(static_cast<size_t>(record->count) * static_cast<size_t>(record->element), Pick(360u, 376u));
  uint32_t head[3] = {};
  std::memcpy(head, record->bytes.data(), sizeof head);
  EXPECT_EQ(head[0], Pick(0u, 50u));
  EXPECT_EQ(head[1], 80u);
  if (Older()) {
    EXPECT_EQ(head[2], 7u);
  }
  EXPECT_EQ(FN(page.lib, HTIF_Terminate)(handle, nullptr), 0);
}

// What turns the resource-edit layer on (its cache record then reaches the
// host as parameter 1627): a total ink limit in both generations, which the
// current one leaves off under geometric mode (1079) and the older one does
// not ask about; an op ratio (820) in the older generation alone.
TEST_P(GenerationRows, EditLayerSwitches) {
  struct Row {
    const char* name;
    int32_t limit, geometric;
    uint8_t opRatio;
    bool current, older;
  } rows[] = {
      {"nothing", -1, 0, 0, false, false},
      {"limit", 80, 0, 0, true, true},
      {"limit under geometric mode", 80, 1, 0, false, true},
      {"op ratio", -1, 0, 50, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Page page(GetParam());
    ASSERT_NE(page.lib.so, nullptr) << dlerror();
    if (r.limit >= 0) page.h.host.Int(1628, r.limit);
    page.h.host.Int(1079, r.geometric).Bytes(820, {r.opRatio});
    void* handle = nullptr;
    ASSERT_EQ(page.Init(&handle), 0);
    const auto* record = page.h.host.Find(1627);
    EXPECT_EQ(record != nullptr && record->count > 0, Pick(r.current, r.older));
    EXPECT_EQ(FN(page.lib, HTIF_Terminate)(handle, nullptr), 0);
  }
}

// The engine's output ink order reaches the host as parameter 1626: in the
// current generation from the edit-parameter step and again after the job
// start, in the older one from the edit-parameter step alone.
TEST_P(GenerationRows, OutputOrderPublications) {
  Page page(GetParam());
  ASSERT_NE(page.lib.so, nullptr) << dlerror();
  struct Counter {
    zr::testkit::FakeHtHost* host;
    int orders = 0;
    static int32_t Set(void* context, PARAM_ID id, void* value, int32_t num) {
      auto* self = static_cast<Counter*>(context);
      if (id == 1626) ++self->orders;
      return zr::testkit::FakeHtHost::Set(self->host, id, value, num);
    }
  } counter{&page.h.host};
  page.h.init.p_set_value_param = &counter;
  page.h.init.set_value_func = &Counter::Set;
  void* handle = nullptr;
  ASSERT_EQ(page.Init(&handle), 0);
  EXPECT_EQ(counter.orders, Pick(2, 1));
  const auto* order = page.h.host.Find(1626);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->count, 4) << "the page's four inks";
  EXPECT_EQ(FN(page.lib, HTIF_Terminate)(handle, nullptr), 0);
}

// The change check of a record without a getter: the current generation
// refuses it (and needs a new initialisation); the older one compares it
// all the same and answers 0, the need flag telling what differs.
TEST_P(GenerationRows, ReInitCheckOfARecordWithoutAGetter) {
  Page page(GetParam());
  ASSERT_NE(page.lib.so, nullptr) << dlerror();
  void* handle = nullptr;
  ASSERT_EQ(page.Init(&handle), 0);
  HT_INIT_PARAM_ST without = page.h.init;
  without.get_value_func = nullptr;
  int32_t need = -1;
  EXPECT_EQ(FN(page.lib, HTIF_ReInitCheck)(handle, &without, &need), Pick<int32_t>(HTIF_ERR_PARAM, HTIF_OK));
  EXPECT_EQ(need, 1);
  EXPECT_EQ(FN(page.lib, HTIF_Terminate)(handle, nullptr), 0);
}

INSTANTIATE_TEST_SUITE_P(Libraries, GenerationRows,
                         ::testing::Values(Generation{"libZRHR_HTQ9.so", false}, Generation{"libZRHR_HTQ3.so", true}),
                         [](const auto& info) { return std::string(info.param.older ? "Older" : "Current"); });

}  // namespace
