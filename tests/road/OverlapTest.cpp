// The plug-in's bands on the sample model's command output (spool type 0)
// as a host sees them, whatever the worker count: the bytes, the host call
// each chunk arrives in and the thread it arrives on. The digests were taken
// from the plug-in as it ran every band whole, halftoning first and writing
// after; the calling thread now writes each slice of a band while the
// workers halftone the next.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/PluginHost.h"
#include "render/api/ZRHR_API.h"

namespace {

constexpr int kWidth = 1200, kHeight = 1100, kBand = 256;
constexpr ZRHR_PARAM_ID kPrintModeId = 1002;

const char* Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

const zrbench::PluginApi& Plugin() {
  static const zrbench::PluginApi api(Env("ZR_ROAD_PLUGIN", ZR_PLUGIN));
  return api;
}

// FNV-1a, 64 bits.
void Mix(uint64_t& h, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
}

// What the host saw: every byte, and for every chunk the host call it came
// in and its size; chunks on a thread other than the call's are counted.
struct Host {
  std::thread::id caller;
  int32_t call = 0;
  uint64_t bytes = 0xCBF29CE484222325ull;
  uint64_t chunks = 0xCBF29CE484222325ull;
  int count = 0;
  int offThread = 0;
  int refuseAt = -1;      // the chunk the host refuses, -1: none
  int refusedCall = -1;   // the call it came in
  int afterRefusal = 0;   // chunks handed over after it
  std::vector<int> firstChunkOfCall;
};

int Spool(void* ctx, signed char* data, int size) {
  auto* h = static_cast<Host*>(ctx);
  if (std::this_thread::get_id() != h->caller) ++h->offThread;
  if (h->refusedCall >= 0) {
    ++h->afterRefusal;
    return 0;
  }
  const int index = h->count++;
  if (index == h->refuseAt) {
    h->refusedCall = h->call;
    return 0;
  }
  if (data != nullptr && size > 0) Mix(h->bytes, data, static_cast<size_t>(size));
  Mix(h->chunks, &h->call, sizeof h->call);
  Mix(h->chunks, &size, sizeof size);
  return 1;
}

// Ramps with noise on top and a white margin: every ink and dot size gets
// work, the margins give the microweave blank lines.
const std::vector<uint8_t>& Page() {
  static const std::vector<uint8_t> rgb = [] {
    std::vector<uint8_t> p(size_t{kWidth} * 3 * kHeight, 255);
    uint32_t h = 12345;
    for (int y = 20; y < kHeight - 20; ++y)
      for (int x = 20; x < kWidth - 20; ++x)
        for (int c = 0; c < 3; ++c) {
          h = h * 1664525u + 1013904223u;
          const int v = (x * (c + 1) * 255 / kWidth + y / 4 + static_cast<int>(h >> 29)) & 255;
          p[(size_t{static_cast<size_t>(y)} * kWidth + x) * 3 + c] = static_cast<uint8_t>(v);
        }
    return p;
  }();
  return rgb;
}

// A job on the sample model with `workers` halftone workers and print mode
// `mode`, its instance file (with absolute resource paths) in a folder of
// its own.
class Road {
 public:
  Road(int workers, int32_t mode) {
    char dir[] = "/tmp/zr-road-XXXXXX";
    if (mkdtemp(dir) == nullptr) return;
    folder_ = dir;
    const std::string samples = Env("ZR_ROAD_SAMPLES", ZR_SAMPLE_DIR);
    std::ifstream in(samples + "/sample.ini");
    std::string text, line;
    while (std::getline(in, line)) {
      if (line.rfind("HT_ThreadNum=", 0) == 0) continue;
      const size_t eq = line.find("=./");
      if (eq != std::string::npos) line = line.substr(0, eq + 1) + samples + line.substr(eq + 2);
      text += line + "\n";
    }
    text += "HT_ThreadNum=" + std::to_string(workers) + "\n";
    ini_ = folder_ + "/road.ini";
    std::ofstream(ini_) << text;
    const zrbench::PluginApi& api = Plugin();
    ok_ = Call([&] { return api.create(&handle_, ini_.data(), 0, reinterpret_cast<void*>(&Spool), &host); }) == 0 &&
          Call([&] { return api.setValue(handle_, kPrintModeId, &mode, 1); }) == 0;
  }
  ~Road() {
    if (handle_ != nullptr) Call([&] { return Plugin().destroy(handle_); });
    if (!ini_.empty()) std::remove(ini_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
  }
  Road(const Road&) = delete;
  Road& operator=(const Road&) = delete;

  bool ok() const { return ok_; }
  int StartJob() { return Call([&] { return Plugin().startJob(handle_); }); }
  int EndJob() { return Call([&] { return Plugin().endJob(handle_); }); }
  int StartPage() {
    return Call([&] { return Plugin().startPage(handle_, &page_.base, 1, &page_.img, 1, &page_.conv); });
  }
  int EndPage(int terminate) { return Call([&] { return Plugin().endPage(handle_, terminate); }); }
  // Band k of the page; its result.
  int Band(int k) {
    const int top = k * kBand, bottom = std::min(kHeight, top + kBand);
    ZRHR_AREA_INFO area{{0, top, kWidth, bottom}, {0, 0, kWidth, bottom - top}};
    auto* row = const_cast<uint8_t*>(Page().data()) + size_t{kWidth} * 3 * static_cast<size_t>(top);
    uint8_t* channels[4] = {row, row + 1, row + 2, extra_.data()};
    ZRHR_BANDBMP_INFO_2 bmp{channels, kWidth * 3, 0};
    return Call([&] { return Plugin().band(handle_, 1, &area, 1, &bmp, 0); });
  }
  static int Bands() { return (kHeight + kBand - 1) / kBand; }
  // A whole page; the first failing call's result.
  int WholePage() {
    int r = StartPage();
    for (int k = 0; r == 0 && k < Bands(); ++k) r = Band(k);
    const int end = EndPage(1);
    return r != 0 ? r : end;
  }

  Host host;

 private:
  template <class F>
  int Call(F f) {
    host.caller = std::this_thread::get_id();
    ++host.call;
    host.firstChunkOfCall.push_back(host.count);
    return f();
  }

  std::string folder_, ini_;
  void* handle_ = nullptr;
  bool ok_ = false;
  std::vector<uint8_t> extra_ = std::vector<uint8_t>(size_t{kWidth} * 3 * kBand, 0);
  zrbench::RgbPage page_{kWidth, kHeight};
};

bool Printing() { return std::getenv("ZR_ROAD_PRINT") != nullptr; }

struct Digest {
  uint64_t bytes;
  uint64_t chunks;
  int count;
};

std::ostream& operator<<(std::ostream& os, const Digest& d) {
  return os << std::hex << "0x" << d.bytes << "ull, 0x" << d.chunks << "ull, " << std::dec << d.count;
}

class Overlap : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Plugin().ok) GTEST_SKIP() << "plug-in not loaded";
  }
};

// Two pages of a job, each print mode (1: one bit a dot, 4: two), by
// worker count: the same bytes in the same calls, on the calling thread.
TEST_F(Overlap, OutputAndItsHandOverStayForAnyWorkerCount) {
  struct Case {
    int32_t mode;
    Digest want;
  };
  const Case cases[] = {
      {1, {0x8c1f104d325bcea5ull, 0xa7354b32d7ca0881ull, 23948}},
      {4, {0x557f584315c16bf5ull, 0xdca3366466217a5full, 1156}},
  };
  for (const Case& c : cases)
    for (int workers : {1, 2, 8, 15}) {
      SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << workers << " workers");
      Road road(workers, c.mode);
      ASSERT_TRUE(road.ok());
      ASSERT_EQ(road.StartJob(), 0);
      ASSERT_EQ(road.WholePage(), 0);
      ASSERT_EQ(road.WholePage(), 0);
      ASSERT_EQ(road.EndJob(), 0);
      const Digest got{road.host.bytes, road.host.chunks, road.host.count};
      if (Printing())
        std::printf("mode %d workers %d: {%s}\n", c.mode, workers, (std::ostringstream() << got).str().c_str());
      EXPECT_EQ(got.bytes, c.want.bytes);
      EXPECT_EQ(got.chunks, c.want.chunks);
      EXPECT_EQ(got.count, c.want.count);
      EXPECT_EQ(road.host.offThread, 0);
    }
}

// The host refuses a chunk in the middle of a band: that band's call fails
// with the refusal, nothing is handed over after it in that call, and the
// job still ends and the instance goes.
TEST_F(Overlap, ARefusedChunkFailsItsBandAndNothingFollowsIt) {
  constexpr int kFailing = 2;
  for (int workers : {2, 15}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    int from = 0, to = 0;
    {
      Road road(workers, 1);
      ASSERT_TRUE(road.ok());
      ASSERT_EQ(road.StartJob(), 0);
      ASSERT_EQ(road.StartPage(), 0);
      for (int k = 0; k <= kFailing; ++k) ASSERT_EQ(road.Band(k), 0);
      const std::vector<int>& first = road.host.firstChunkOfCall;
      from = first[first.size() - 1];
      to = road.host.count;
      ASSERT_GT(to - from, 2) << "the band hands over several chunks";
    }
    Road road(workers, 1);
    ASSERT_TRUE(road.ok());
    road.host.refuseAt = (from + to) / 2;
    ASSERT_EQ(road.StartJob(), 0);
    ASSERT_EQ(road.StartPage(), 0);
    for (int k = 0; k < kFailing; ++k) ASSERT_EQ(road.Band(k), 0);
    const int failed = road.Band(kFailing);
    const int after = road.host.afterRefusal;
    const int end_page = road.EndPage(1);
    const int end_job = road.EndJob();
    if (Printing())
      std::printf("workers %d: band %#x, after %d, page end %#x, job end %#x, later chunks %d\n", workers, failed,
                  after, end_page, end_job, road.host.afterRefusal - after);
    // As when bands ran whole: the refusal, then a page end that cannot
    // send its commands and a job end that reports the page left open.
    EXPECT_EQ(failed, 0x0D000000) << std::hex << failed;
    EXPECT_EQ(end_page, 0x0D000000) << std::hex << end_page;
    EXPECT_EQ(end_job, 0x01000000) << std::hex << end_job;
    EXPECT_EQ(road.host.refusedCall, static_cast<int>(road.host.firstChunkOfCall.size()) - 2)
        << "refused in the band's own call";
    EXPECT_EQ(after, 0) << "nothing handed over after the refusal";
    EXPECT_EQ(road.host.offThread, 0);
  }
}

// A page cancelled after some of its bands, then a whole page: the bytes
// and their calls as before.
TEST_F(Overlap, ACancelledPageThenAWholeOne) {
  for (int workers : {2, 15}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    Road road(workers, 1);
    ASSERT_TRUE(road.ok());
    ASSERT_EQ(road.StartJob(), 0);
    ASSERT_EQ(road.StartPage(), 0);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(road.Band(k), 0);
    ASSERT_EQ(road.EndPage(0), 0);
    ASSERT_EQ(road.WholePage(), 0);
    ASSERT_EQ(road.EndJob(), 0);
    const Digest got{road.host.bytes, road.host.chunks, road.host.count};
    if (Printing()) std::printf("cancel workers %d: {%s}\n", workers, (std::ostringstream() << got).str().c_str());
    EXPECT_EQ(got.bytes, 0x30b54ae76cb7d18dull);
    EXPECT_EQ(got.chunks, 0x314510b6c7f027f8ull);
    EXPECT_EQ(got.count, 20438);
    EXPECT_EQ(road.host.offThread, 0);
  }
}

}  // namespace
