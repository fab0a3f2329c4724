// Two engine instances on two threads, each with its own job: the bands come
// out as when the jobs run one after the other, and the process-wide error
// detail keeps the first detail stored.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/QvsCprApi.h"
#include "testkit/engine/CprModeKit.h"

namespace zr::hte {
namespace {

// One job of kind `kind`, two bands; the planes of both bands.
std::vector<uint8_t> RunJob(uint32_t kind) {
  testkit::CprModeKit kit;
  std::vector<uint8_t> bytes;
  if (kit.Create(kind, 1) != 0 || QVS_CPR_StartJob(kit.handle, &kit.job) != 0) return bytes;
  testkit::CprBand band;
  for (int v = 0; v < 4; v += 2) {
    std::vector<std::vector<uint8_t>> planes(8, std::vector<uint8_t>(16, 0));
    unsigned char* out[8];
    for (int i = 0; i < 8; ++i) out[i] = planes[static_cast<size_t>(i)].data();
    if (QVS_CPR_Halftone(kit.handle, out, nullptr, band.input, nullptr, 64, 0, 2, v) != 0) return {};
    for (const auto& p : planes) bytes.insert(bytes.end(), p.begin(), p.end());
  }
  return bytes;
}

TEST(CprThreads, TwoInstancesGiveWhatOneAfterTheOtherGives) {
  const std::vector<uint8_t> alone = RunJob(1);
  ASSERT_FALSE(alone.empty());
  std::vector<uint8_t> a, b;
  std::thread ta([&] { a = RunJob(1); });
  std::thread tb([&] { b = RunJob(1); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, alone);
  EXPECT_EQ(b, alone);
}

TEST(CprThreads, TheFirstDetailStays) {
  ErrorInfo<CprBuild>::Set(0);
  // Both threads refuse a creation with their own detail; one of the two is
  // kept whole, and the later one never replaces it.
  auto refuse = [](bool callbacks) {
    testkit::CprModeKit kit;
    if (callbacks) kit.cb.Atoi = nullptr;
    else kit.option.printer_id = reinterpret_cast<uint8_t*>(const_cast<char*>("X"));
    return kit.Create(1, 1);
  };
  uint32_t ra = 0, rb = 0;
  std::thread ta([&] { ra = refuse(true); });
  std::thread tb([&] { rb = refuse(false); });
  ta.join();
  tb.join();
  EXPECT_EQ(ra, 20002u);
  EXPECT_EQ(rb, 20005u);
  const uint32_t kept = ErrorInfo<CprBuild>::Get();
  EXPECT_TRUE(kept == 2030001u || kept == 2060001u) << kept;
  testkit::CprModeKit later;
  later.cb.Atoi = nullptr;
  later.option.printer_id = nullptr;
  later.Create(1, 1);
  EXPECT_EQ(ErrorInfo<CprBuild>::Get(), kept) << "first wins";
  ErrorInfo<CprBuild>::Set(0);
}

}  // namespace
}  // namespace zr::hte
