/*
 * Checks the resource manager, which fetches a resource from the host once, copies or expands it
 * into engine memory and gives the host buffer back. A small fake decoder stands in for real
 * decompression and chooses its behaviour from the first two bytes, so the fixture's short texts
 * cover plain, compressed, damaged and badly sized data. The fake host counts requests and live
 * buffers, which lets the tests prove that buffers are returned on failure as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halftone/engine/ResMgr.h"
#include "testkit/engine/FakeEngineHost.h"
#include "tests/engine/IndexTestSupport.h"

namespace zr::hte {
namespace {

using testkit::FakeEngineHost;

// A stand-in decoder: "ZC" marks a compressed resource whose expansion is
// every following byte twice; "ZX" marks a damaged one; "ZS" expands into a
// block without room for the zero tail. Its work area is one engine block.

uint32_t FakeCreate(void** work, MgrMemMgr* mem) {
  *work = Mgr_AllocMem(mem, 16);
  return *work == nullptr ? 310001 : 0;
}

int32_t FakeExpand(void*, const uint8_t* data, uint32_t size, const uint8_t** out, uint32_t* outSize,
                   MgrMemMgr* mem) {
  // Data without the mark is handed back as the input pointer itself, with no allocation. The size
  // test comes first, so an empty or one-byte resource is never indexed.
  if (size < 2 || data[0] != 'Z') {
    *out = data;
    *outSize = size;
    return 0;
  }
  if (data[1] == 'X') return -200;
  // Two mark bytes are dropped and the rest doubled: "ZCab" has 4 bytes, so n is (4 - 2) * 2 = 4,
  // and i / 2 picks a, a, b, b.
  const uint32_t n = (size - 2) * 2;
  // The manager's blocks start zero-filled, so extra room is already a zero tail. "ZS" leaves it
  // out to produce a block that has to be refused.
  const uint32_t room = data[1] == 'S' ? 0 : kRscZeroTail;
  auto* block = static_cast<uint8_t*>(Mgr_AllocMem(mem, n + room));
  if (block == nullptr) return 310001;
  for (uint32_t i = 0; i < n; ++i) block[i] = data[2 + i / 2];
  *out = block;
  *outSize = n;
  return 0;
}

uint32_t FakeDestroy(void* work, MgrMemMgr* mem) { return Mgr_FreeMem(mem, work); }

const RscDecoder kFakeDecoder{FakeCreate, FakeExpand, FakeDestroy};

class ResMgrTest : public ::testing::Test {
 protected:
  ResMgrTest() {
    host.SetResourceText(0, "//index\r\n");
    host.SetResourceText(5, "ZCab");
    host.SetResourceText(6, "ZXab");
    host.SetResourceText(7, "ZSab");
    host.SetResource(8, {});
  }
  RscResMgr* Create(const RscDecoder* decoder = &kFakeDecoder) {
    return Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, cb.context, cb.Memcpy, mem, decoder);
  }
  FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mem = Mgr_CreateMemMgr(cb.Calloc, cb.Free, cb.Memset);
};

// The type is not part of the lookup: asking again with type 7 returns the same pointer and the
// same 9 bytes. The host buffer is already back before the manager is deleted.
TEST_F(ResMgrTest, SameIdentifierReachesTheHostOnceWhateverTheType) {
  RscResMgr* rm = Create();
  uint32_t size1 = 0, size2 = 0;
  const uint8_t* a = Rsc_GetResource(rm, 0, 0, &size1);
  const uint8_t* b = Rsc_GetResource(rm, 0, 7, &size2);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(size1, 9u);
  EXPECT_EQ(size2, 9u);
  EXPECT_EQ(host.resourceGets(0), 1);
  EXPECT_EQ(host.getLog().front(), std::make_pair(0, 0));
  EXPECT_EQ(host.liveResources(), 0u);
  EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(rm), 0u);
}

TEST_F(ResMgrTest, CopiesEndInTwentyFourZeroBytes) {
  RscResMgr* rm = Create();
  // Covers a plain, an expanded and an empty resource; even the empty one gives a non-null pointer
  // to its tail.
  for (uint32_t id : {0u, 5u, 8u}) {
    uint32_t size = 0;
    const uint8_t* p = Rsc_GetResource(rm, id, 1, &size);
    ASSERT_NE(p, nullptr) << id;
    ASSERT_GE(Mgr_GetMemSize(mem, p), size + kRscZeroTail);
    for (uint32_t i = 0; i < kRscZeroTail; ++i) EXPECT_EQ(p[size + i], 0) << id;
  }
  EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(rm), 0u);
}

TEST_F(ResMgrTest, CompressedResourcesComeOutExpanded) {
  RscResMgr* rm = Create();
  uint32_t size = 0;
  const uint8_t* p = Rsc_GetResource(rm, 5, 1, &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), size), "aabb");
  EXPECT_EQ(host.liveResources(), 0u);
  EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(rm), 0u);
}

TEST_F(ResMgrTest, FailuresGiveNullAndReleaseTheHostBuffer) {
  RscResMgr* rm = Create();
  EXPECT_EQ(Rsc_GetResource(rm, 6, 1), nullptr);   // damaged stream
  EXPECT_EQ(Rsc_GetResource(rm, 7, 1), nullptr);   // expansion without zero tail
  EXPECT_EQ(Rsc_GetResource(rm, 99, 1), nullptr);  // host has none
  EXPECT_EQ(Rsc_GetResource(nullptr, 0, 0), nullptr);
  // The call without a manager never reaches the host, while the request for the missing 99 does.
  EXPECT_EQ(host.resourceGets(), 3);
  EXPECT_EQ(host.liveResources(), 0u);
  EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(rm), 0u);
}

TEST_F(ResMgrTest, WithoutADecoderResourcesAreUsedAsTheyAre) {
  RscResMgr* rm = Create(nullptr);
  uint32_t size = 0;
  const uint8_t* p = Rsc_GetResource(rm, 5, 1, &size);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), size), "ZCab");
  // The manager is created without naming a build, so either build can delete it.
  EXPECT_EQ(Rsc_DeleteResMgr<Q8Build>(rm), 0u);
}

TEST_F(ResMgrTest, CreationNeedsItsCallbacks) {
  EXPECT_EQ(Rsc_CreateResMgr(nullptr, cb.FreeResource, nullptr, cb.Memcpy, mem), nullptr);
  EXPECT_EQ(Rsc_CreateResMgr(cb.GetResource, nullptr, nullptr, cb.Memcpy, mem), nullptr);
  EXPECT_EQ(Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, nullptr, nullptr, mem), nullptr);
  EXPECT_EQ(Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, nullptr, cb.Memcpy, nullptr), nullptr);
  // A null context is allowed; the host then has nothing to give.
  RscResMgr* rm = Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, nullptr, cb.Memcpy, mem);
  ASSERT_NE(rm, nullptr);
  EXPECT_EQ(Rsc_GetResource(rm, 0, 0), nullptr);
  EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(nullptr), 310003u);
  EXPECT_EQ(Rsc_DeleteResMgr<Q8Build>(nullptr), 3203u);
}

// Every allocation of a fetch fails in turn: the fetch gives null or the
// resource, and the host buffer always goes back.
TEST(ResMgrFaultTest, EveryAllocationFailingInTurnLeaksNothing) {
  testing::ForEachFailingAllocation(
      [](FakeEngineHost& host) {
        host.SetResourceText(1, "plain bytes");
        host.SetResourceText(2, "ZCxyz");
      },
      [](const _QVS_CALLBACK_FUNC& cb, MgrMemMgr* mem) {
        RscResMgr* rm = Rsc_CreateResMgr(cb.GetResource, cb.FreeResource, cb.context, cb.Memcpy, mem, &kFakeDecoder);
        const bool worked = rm != nullptr && Rsc_GetResource(rm, 1, 1) != nullptr && Rsc_GetResource(rm, 2, 1) != nullptr;
        // Deleted after a failed fetch too, since a failure must leave the manager in a state that
        // can still be released.
        if (rm != nullptr) {
          EXPECT_EQ(Rsc_DeleteResMgr<CprBuild>(rm), 0u);
        }
        return worked;
      });
}

}  // namespace
}  // namespace zr::hte
