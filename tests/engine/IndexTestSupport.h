// Shared ground of the engine suites: a parsed index text over a fake host,
// and the allocation-failure sweep.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "halftone/engine/ErrorInfo.h"
#include "halftone/engine/IndexRes.h"
#include "testkit/engine/FakeEngineHost.h"
#include "testkit/engine/IndexTextWriter.h"

namespace zr::hte::testing {

// A resource in a block of exactly its size, so that AddressSanitizer sees
// any read past its end.
struct Exact {
  explicit Exact(const std::vector<uint8_t>& b)
      : size(static_cast<uint32_t>(b.size())), data(new uint8_t[b.empty() ? 1 : b.size()]) {
    if (!b.empty()) std::memcpy(data.get(), b.data(), b.size());
  }
  uint32_t size;
  std::unique_ptr<uint8_t[]> data;
};

// A small index: two print modes, a numbered media list and both document-type lists.
inline testkit::IndexText SampleIndex() {
  testkit::IndexText t;
  t.columns = testkit::StandardIndexColumns();
  t.modes.push_back(testkit::IndexModeLine(
      {{"CMM-ID", "10"}, {"INK-ID", "20"}, {"cSMB-ID", "30"}, {"mSMB-ID", "31"}, {"SMB-ID", "0"},
       {"bSMB-ID", "0"}, {"ubec_dither", "40"}, {"ubec_vinfo", "41"}, {"ink_set", "3_CMYK"},
       {"Micro", "M4"}, {"Halftone", "dither"}, {"media", "plain"}, {"H-RES", "600"}, {"V-RES", "600"},
       {"DocType", "photo"}, {"subType", "0"}, {"OUT_BIT", "2"}, {"cDbG0", "100"}, {"cDbG255", "100"},
       {"mDbg0", "90"}, {"mDbg255", "95"}},
      t.columns));
  t.modes.push_back(testkit::IndexModeLine(
      {{"CMM-ID", "11"}, {"CorrectExe-ID", "21"}, {"SMB-ID", "32"}, {"bSMB-ID", "33"}, {"ubec_dither", "42"},
       {"ubec_vinfo", "43"}, {"ink_set", "5_W"}, {"Micro", "M8"}, {"Halftone", "hybrid"}, {"media", "glossy"},
       {"H-RES", "1200"}, {"V-RES", "600"}, {"DocType", "graphics"}, {"subType", "1"}, {"OUT_BIT", "1"}},
      t.columns));
  t.halftoneNames = {"none", "n1", "n2", "dither", "n4", "hybrid"};
  t.mediaNames = {"100", "plain", "glossy", "matte"};
  t.colorDocTypes = {"graphics", "photo", "text"};
  t.monoDocTypes = {"photo", "graphics"};
  return t;
}

template <class B>
class IndexParse {
 public:
  IndexParse() { ErrorInfo<B>::Set(0); }
  ~IndexParse() { Mgr_DeleteMemMgr(mem); }
  RscIndexParser* Parse(const std::string& text) { return Parse(text, static_cast<uint32_t>(text.size())); }
  RscIndexParser* Parse(const std::string& text, uint32_t size) {
    return Rsc_CreateIndexResParser<B>(text.c_str(), size, mem, &cb);
  }
  testkit::FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = Mgr_CreateMemMgr(cb.Calloc, cb.Free, cb.Memset);
};

// Runs `attempt` (callbacks, memory manager) -> worked with each host
// allocation failing in turn, from the first, until it works. After every
// attempt each host buffer must be back, and deleting the memory manager must
// leave no block live: a job start that fails part way leaks nothing.
template <class Setup, class Attempt>
void ForEachFailingAllocation(Setup setup, Attempt attempt, int limit = 200) {
  for (int failAt = 1;; ++failAt) {
    testkit::FakeEngineHost host;
    setup(host);
    _QVS_CALLBACK_FUNC cb = host.Callbacks();
    host.FailAllocationAt(failAt);
    MgrMemMgr* mem = Mgr_CreateMemMgr(cb.Calloc, cb.Free, cb.Memset);
    const bool worked = mem != nullptr && attempt(cb, mem);
    EXPECT_EQ(host.liveResources(), 0u) << "allocation " << failAt;
    if (mem != nullptr) {
      EXPECT_EQ(Mgr_DeleteMemMgr(mem), 0u);
    }
    EXPECT_EQ(host.liveBlocks(), 0u) << "allocation " << failAt;
    EXPECT_EQ(host.badFrees(), 0) << "allocation " << failAt;
    EXPECT_EQ(host.badResourceFrees(), 0) << "allocation " << failAt;
    if (worked) return;
    ASSERT_LT(failAt, limit);
  }
}

}  // namespace zr::hte::testing
