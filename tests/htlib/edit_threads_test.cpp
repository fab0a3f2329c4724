// Library instances of one rendering instance run on their own threads and
// share the edited-LUT cache: every LUT is edited once, and every instance
// serves the same table.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "halftone/htlib/HTResourceController.h"
#include "halftone/inkctl/TotalInkLimit.h"
#include "testkit/htlib/ScriptedCalibration.h"
#include "testkit/tdff/TdffWriter.h"
#include "tests/htlib/HtFixtures.h"

using zr::testkit::FakeHtHost;
using zr::testkit::ScriptedCalibration;

// Four threads each own a controller but share the host, page, limit object and resource file, so
// the first requests for a LUT can collide in the cache.
TEST(HTResourceEditThreads, EachLutEditedOnce) {
  constexpr int kThreads = 4, kLuts = 6;
  ScriptedCalibration::Guard calib;
  TempDir dir;
  const std::string ht = dir / "ht.tdf";
  zr::testkit::TdffWriter w;
  std::vector<int32_t> ids;
  for (int id = 1; id <= kLuts; ++id) {
    w.Raw({kHTResourceDirTag, id}, {static_cast<uint8_t>(id)});
    ids.push_back(id);
  }
  w.WriteFile(ht);
  FakeHtHost host;
  host.Ints(1616, ids).Int(1628, 200).Slot(1627);
  PageRecords page(host);
  CTotalInkLimit limit;

  // Sized before the threads start; each thread then appends to its own inner vector, so no lock
  // is needed.
  std::vector<std::vector<const void*>> seen(kThreads);
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it; everything captured by
    // reference outlives the join.
    threads.emplace_back([&, t] {
      CHTResourceController c;
      if (c.Initialize(1, ht.c_str(), nullptr, CHTParam(&page.init)) != 0) {
        // A thread that fails must still be counted, or the others would wait for it forever.
        ++done;
        return;
      }
      const int32_t values[] = {100};
      const uint8_t order[] = {0};
      c.SetInkOrder(1, order);
      c.SetDoubleGamma(1, values, values);
      c.SetTotalInkLimitObj(&limit);
      for (int id = 1; id <= kLuts; ++id) {
        unsigned int size = 0;
        void* data = ZrhtGetResource(&c, &size, id, 0);
        seen[t].push_back(data);
        // Wrong contents are recorded as null and so fail after the join; LUT 6, for example, must
        // come back as the single byte 7.
        if (data != nullptr && (size != 1 || *static_cast<uint8_t*>(data) != id + 1)) seen[t].back() = nullptr;
        ZrhtFreeResource(&c, data);
      }
      // Kept until every thread has served its tables.
      ++done;
      while (done.load() < kThreads) std::this_thread::yield();
    });
  }
  for (auto& t : threads) t.join();
  // Six edits for twenty-four requests.
  EXPECT_EQ(ScriptedCalibration::Get().creates, kLuts);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(kLuts));
    for (int i = 0; i < kLuts; ++i) {
      EXPECT_NE(seen[t][i], nullptr);
      EXPECT_EQ(seen[t][i], seen[0][i]);
    }
  }
  // Each controller is destroyed as its thread ends, so the count is back to zero after the join.
  EXPECT_EQ(host.Find(1627)->count, 0);
}
