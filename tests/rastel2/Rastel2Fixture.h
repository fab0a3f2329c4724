// The Rastel2 writer over the real microweave library: a parameter store with
// a simple-transform model, a page, a host that keeps what it receives, and
// band output sets built from plain planes.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "render/writer/Rastel2PrintData.h"
#include "testkit/comres/ComResWriter.h"
#include "testkit/microweave/CommandDecoder.h"
#include "testkit/microweave/ModelBuilder.h"
#include "testkit/microweave/ModelFileWriter.h"
#include "testkit/microweave/SimpleModelValues.h"
#include "tests/pagerecords/PageFixture.h"

namespace zr::r2test {

using Dot = std::tuple<std::int64_t, std::int64_t, int>;
using Dots = std::set<Dot>;

// What the host received: every call with its output phase (spool type 1).
struct Host {
  struct Chunk {
    std::vector<uint8_t> bytes;
    int phase;
  };
  std::vector<Chunk> chunks;
  int refuse_from = -1;  // refuse every call from this one on
  static int Take(void* ctx, signed char* data, int size, int phase) {
    auto* h = static_cast<Host*>(ctx);
    // Refused calls add no chunk, so once the count reaches refuse_from it stays there and later
    // calls are refused too. Clearing `chunks` starts the count again. Returning 0 means refused,
    // 1 accepted.
    if (h->refuse_from >= 0 && static_cast<int>(h->chunks.size()) >= h->refuse_from) return 0;
    h->chunks.push_back({std::vector<uint8_t>(data, data + size), phase});
    return 1;
  }
  // The callback for spool types other than 1 has no phase argument; its chunks are kept as phase
  // 0.
  static int TakePlain(void* ctx, signed char* data, int size) { return Take(ctx, data, size, 0); }
  std::vector<uint8_t> Bytes(int phase = -1) const {
    std::vector<uint8_t> all;
    for (const auto& c : chunks)
      if (phase < 0 || c.phase == phase) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
  }
};

// Planes of one band: `inks` planes of `lines` lines of `width` pixels.
struct Band {
  int inks, lines, width, bits;
  int line_bytes() const { return (width * bits + 7) / 8; }
  std::vector<uint8_t> data;  // plane after plane
  Band(int inks_, int lines_, int width_, int bits_, unsigned seed) : inks(inks_), lines(lines_), width(width_), bits(bits_) {
    data.assign(static_cast<size_t>(inks) * lines * line_bytes(), 0);
    std::mt19937 rng(seed);
    for (int c = 0; c < inks; ++c)
      for (int y = 0; y < lines; ++y)
        for (int x = 0; x < width; ++x) {
          // About one pixel in five gets a dot, with a value from 1 to the highest the depth
          // allows: always 1 at 1 bit, 1 to 3 at 2 bits. The same seed gives the same planes on
          // each run.
          const int v = static_cast<int>(rng() % 5) == 0 ? static_cast<int>(rng() % ((1 << bits) - 1)) + 1 : 0;
          Set(c, y, x, v);
        }
  }
  uint8_t* Plane(int c) { return data.data() + static_cast<size_t>(c) * lines * line_bytes(); }
  void Set(int c, int y, int x, int v) {
    uint8_t& b = Plane(c)[static_cast<size_t>(y) * line_bytes() + x * bits / 8];
    // The leftmost pixel sits in the highest bits. At 2 bits, x = 5 is in byte 1 with shift 8 - 2
    // x (1 + 1) = 4. The formula needs a depth that divides 8, and DotsOf reads with the same one.
    const int shift = 8 - bits * (x % (8 / bits) + 1);
    b = static_cast<uint8_t>((b & ~(((1 << bits) - 1) << shift)) | (v << shift));
  }
  // The dots of ink c, band line y printed at raster first_line + y.
  Dots DotsOf(int c, int first_line) const {
    Dots d;
    const uint8_t* p = data.data() + static_cast<size_t>(c) * lines * line_bytes();
    for (int y = 0; y < lines; ++y)
      for (int x = 0; x < width; ++x) {
        const int v = (p[static_cast<size_t>(y) * line_bytes() + x * bits / 8] >> (8 - bits * (x % (8 / bits) + 1))) &
                      ((1 << bits) - 1);
        // Zero pixels leave no entry, so two sets are equal only if the same dots print and no
        // others do.
        if (v != 0) d.insert({first_line + y, x, v});
      }
    return d;
  }
  HT_DO_OUTPUT_ST Record(int first_line) {
    HT_DO_OUTPUT_ST o{};
    // The record points into this band's own data, so the band must outlive every set built from
    // it.
    o.outputData = data.data();
    o.outputLineNum = lines;
    o.outputHeadNum = 1;
    // The line size covers one line of all inks, although the planes lie one after another and
    // inkOffset is the step between them. Two inks, 40 lines and 64 pixels at 1 bit give a line
    // size of 16 and an ink offset of 320.
    o.outputLineSize = inks * line_bytes();
    o.inkOffset = lines * line_bytes();
    o.inkNum = inks;
    o.vPos = first_line;
    return o;
  }
};

class Rastel2 : public ::testing::Test {
 protected:
  static constexpr int kWidth = 64;
  static constexpr int kHeight = 200;

  void SetUp() override {
    // Process id and test name keep tests that run at the same time out of each other's files.
    dir_ = ::testing::TempDir() + "r2_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
    zr::pagetest::SetupPrintMode(store);
    // Phases carry one marker byte each (0xE0 + phase), so the order shows.
    zr::testkit::ComResFile file;
    for (int phase = 0; phase <= 14; ++phase)
      file.phases.push_back({phase, {{zr::testkit::ComResElement::Direct({static_cast<uint8_t>(0xE0 + phase)})}}});
    zr::testkit::WriteComResFile(file, dir_ + "/cr.res");
    store.SetString(268, dir_ + "/cr.res");
    zr::testkit::ModelFile model;
    // Codes 1 and 2 are the `ht` values StartPage passes for inks 201 and 202; the decoder reports
    // their dots under colours 0x11 and 0x12.
    model.Raw(768, zr::testkit::mw::BuildSimpleTransform(8, 1, {{1, 0x11}, {2, 0x12}}));
    model.Raw(256, zr::testkit::mw::BuildCompressed(zr::testkit::mw::SmallModel(1, 6)));
    model.Write(dir_ + "/model.mwr");
    store.SetString(265, std::string(ZR_OUT_DIR) + "/libZRHR_MWQ9.so");
    store.SetString(266, dir_ + "/model.mwr");
    for (const auto& [id, values] : zr::testkit::mw::SimpleModelValues()) store.SetInts(id, values);
    store.SetInts(814, {1});  // multi-row images name their head
    store.SetInt(1295, 0);
    store.SetInt(777, 0);
    store.Declare(1296, PRT_KIND_BYTES);
    store.Declare(1305, PRT_KIND_BYTES);
    page.images[0] = {720, 720, kWidth, kHeight, ZRHR_DATA_RGB, 1, nullptr, 3};
    holder.SetPrtInfoSet(&store);
    holder.SetOutputMode(0);
    // The holder is filled from the page here, so a test that changes `page` later has to call
    // CopyInto again before it starts a page.
    ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Open(CRastel2PrintData& w, int spool = 1) {
    w.SetPRTInfoSet(&store);
    w.SetCorvelStruct(&holder);
    // The callback travels as a plain pointer, so the compiler cannot check it: the four-argument
    // Take belongs to spool type 1, the three-argument TakePlain to the others.
    void* cb = spool == 1 ? reinterpret_cast<void*>(&Host::Take) : reinterpret_cast<void*>(&Host::TakePlain);
    return w.CreateInstance(spool, cb, &host);
  }
  // Instance, job and page started.
  void Begin(CRastel2PrintData& w) {
    ASSERT_EQ(Open(w), 0);
    ASSERT_EQ(w.StartJob(), 0);
    ASSERT_EQ(StartPage(w), 0);
  }
  int StartPage(CRastel2PrintData& w, int inks = 2) {
    // There are two codes and two `ht` values, so `inks` may be at most 2.
    int32_t codes[2] = {201, 202};
    signed char ht[2] = {1, 2};
    return w.StartPage(&holder, inks, codes, ht, nullptr, 0);
  }
  // A set of one band per layer.
  static CHTOutputSet SetOf(std::vector<Band>& layers, int first_line) {
    CHTOutputSet s;
    s.v_pos = first_line;
    // The first layer sets the line count for the whole set, so all layers should have equally
    // many lines. The set refers to the bands' data, and `layers` must stay alive while it is
    // used.
    s.line_num = layers.empty() ? 0 : layers[0].lines;
    s.layers.resize(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) s.layers[i].group_output.assign(1, layers[i].Record(first_line));
    return s;
  }
  int Write(CRastel2PrintData& w, std::vector<Band>& layers, int first_line, int flush = 0) {
    CHTOutputSet s = SetOf(layers, first_line);
    int32_t codes[2] = {201, 202};
    return w.CreatePrintData(s, layers[0].inks, codes, flush);
  }
  zr::testkit::mw::CommandDecoder Decode(const std::vector<uint8_t>& bytes) {
    zr::testkit::mw::CommandDecoder d;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(d.Feed(bytes)) << d.error;
    return d;
  }

  std::string dir_;
  // Declared before `holder`, which is given its address, so it is destroyed after it.
  zr::testkit::FakePrtInfoSet store;
  CCorvelStructCTRL holder;
  zr::pagetest::Page page;
  Host host;
};

}  // namespace zr::r2test
