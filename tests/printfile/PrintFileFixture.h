// The print-file writers over the in-memory parameter store: a print mode,
// a page, a command resource whose phases write one marker byte each
// (0xE0 + phase) and a host that keeps every chunk it receives.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "render/stage/StoreValues.h"
#include "render/writer/PrintFileData.h"
#include "testkit/comres/ComResWriter.h"
#include "testkit/printfile/PrintFileReaders.h"
#include "tests/pagerecords/PageFixture.h"

namespace zr::pftest {

constexpr uint8_t kMarker = 0xE0;

struct Host {
  std::vector<std::vector<uint8_t>> chunks;
  int refuse_from = -1;  // refuse every chunk from this one on
  static int Take(void* ctx, signed char* data, int size) {
    auto* h = static_cast<Host*>(ctx);
    if (h->refuse_from >= 0 && static_cast<int>(h->chunks.size()) >= h->refuse_from) return 0;
    h->chunks.emplace_back(data, data + size);
    return 1;
  }
  static bool IsPhase(const std::vector<uint8_t>& c) { return c.size() == 1 && c[0] >= kMarker; }
  // What the writer wrote itself, phase markers left out.
  std::vector<std::vector<uint8_t>> BodyChunks() const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& c : chunks)
      if (!IsPhase(c)) out.push_back(c);
    return out;
  }
  std::vector<uint8_t> Body() const {
    std::vector<uint8_t> all;
    for (const auto& c : BodyChunks()) all.insert(all.end(), c.begin(), c.end());
    return all;
  }
  // The body between the page phase (4) and the page-end phase (7) of each
  // page, in page order.
  std::vector<std::vector<uint8_t>> PageBodies() const {
    std::vector<std::vector<uint8_t>> pages;
    bool in_page = false;
    for (const auto& c : chunks) {
      if (IsPhase(c)) {
        if (c[0] == kMarker + 4) {
          pages.emplace_back();
          in_page = true;
        } else if (c[0] == kMarker + 7) {
          in_page = false;
        }
        continue;
      }
      if (in_page) pages.back().insert(pages.back().end(), c.begin(), c.end());
    }
    return pages;
  }
  void Clear() { chunks.clear(); }
};

// Planes of one band: `inks` planes of `lines` lines of `line_bytes` bytes,
// every fifth byte or so carrying dots.
struct Band {
  int inks, lines, line_bytes;
  std::vector<int32_t> codes;
  std::vector<uint8_t> data;  // plane after plane
  Band(std::vector<int32_t> codes_, int lines_, int line_bytes_, unsigned seed)
      : inks(static_cast<int>(codes_.size())), lines(lines_), line_bytes(line_bytes_), codes(std::move(codes_)) {
    data.assign(static_cast<size_t>(inks) * lines * line_bytes, 0);
    std::mt19937 rng(seed);
    for (auto& b : data) b = rng() % 5 == 0 ? static_cast<uint8_t>(rng()) : 0;
  }
  uint8_t* Line(int ink, int y) { return data.data() + (static_cast<size_t>(ink) * lines + y) * line_bytes; }
  std::vector<uint8_t> LineCopy(int ink, int y) { return std::vector<uint8_t>(Line(ink, y), Line(ink, y) + line_bytes); }
  HT_DO_OUTPUT_ST Record(int first_line) {
    HT_DO_OUTPUT_ST o{};
    o.outputData = data.data();
    o.outputLineNum = lines;
    o.outputHeadNum = 1;
    o.bufferHeight = lines;
    o.outputLineSize = inks * line_bytes;
    o.inkOffset = lines * line_bytes;
    o.inkNum = inks;
    o.vPos = first_line;
    for (int i = 0; i < inks; ++i) o.inkCode[i] = codes[static_cast<size_t>(i)];
    return o;
  }
};

// A set of one band per layer element.
inline CHTOutputSet SetOf(std::vector<Band>& layers, int first_line) {
  CHTOutputSet s;
  s.v_pos = first_line;
  s.line_num = layers.empty() ? 0 : layers[0].lines;
  s.layers.resize(layers.size());
  for (size_t i = 0; i < layers.size(); ++i) s.layers[i].group_output.assign(1, layers[i].Record(first_line));
  return s;
}

class PrintFile : public ::testing::Test {
 protected:
  void SetUp() override {
    zr::pagetest::SetupPrintMode(store);
    zr::testkit::ComResFile file;
    for (int phase = 0; phase <= 14; ++phase)
      file.phases.push_back({phase, {{zr::testkit::ComResElement::Direct({static_cast<uint8_t>(kMarker + phase)})}}});
    resource_ = ::testing::TempDir() + "pf_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".res";
    zr::testkit::WriteComResFile(file, resource_);
    store.SetString(268, resource_);
    store.SetInt(1295, 0);
    store.SetInt(777, 0);
    store.SetInt(770, 360);
    store.SetInt(771, 360);
    store.SetInt(1568, 1);
    holder.SetPrtInfoSet(&store);
  }
  void TearDown() override { std::remove(resource_.c_str()); }

  // The page's first image: width x height pixels at 360 dpi.
  void SetPage(int width, int height, int spool) {
    page.images[0] = {360, 360, width, height, ZRHR_DATA_RGB, 1, nullptr, 3};
    holder.SetOutputMode(spool);
    ASSERT_EQ(page.CopyInto(holder), 0) << holder.GetMessage();
  }
  int Open(CPrintFileData& w, int spool) {
    w.SetPRTInfoSet(&store);
    w.SetCorvelStruct(&holder);
    return w.CreateInstance(spool, reinterpret_cast<void*>(&Host::Take), &host);
  }
  int StartPage(CPrintFileData& w, std::vector<int32_t> codes) {
    std::vector<signed char> ht(codes.size());
    for (size_t i = 0; i < ht.size(); ++i) ht[i] = static_cast<signed char>(i);
    return w.StartPage(&holder, static_cast<int>(codes.size()), codes.data(), ht.data(), nullptr, 0);
  }

  zr::testkit::FakePrtInfoSet store;
  CCorvelStructCTRL holder;
  zr::pagetest::Page page;
  Host host;

 private:
  std::string resource_;
};

}  // namespace zr::pftest
