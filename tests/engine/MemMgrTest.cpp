/*
 * Checks the memory manager that tracks blocks taken from host callbacks. The fixture builds a
 * manager on a fake host, and the tests compare the manager's return codes with the host's own
 * counts of live blocks and bad frees. Deleting the manager releases the blocks still held, so a
 * test that deletes it must not use it or its blocks again.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "halftone/engine/MemMgr.h"
#include "testkit/engine/FakeEngineHost.h"

namespace zr::hte {
namespace {

using testkit::FakeEngineHost;

class MemMgrTest : public ::testing::Test {
 protected:
  FakeEngineHost host;
  _QVS_CALLBACK_FUNC cb = host.Callbacks();
  MgrMemMgr* mgr = Mgr_CreateMemMgr(cb.Calloc, cb.Free, cb.Memset);
};

// A zero-size request still yields a block of its own. Freeing a block twice, or freeing foreign
// memory, returns a code and never reaches the host's free, which is why badFrees stays 0.
TEST_F(MemMgrTest, BlocksAreZeroFilledSizedAndReleasedOnce) {
  ASSERT_NE(mgr, nullptr);
  auto* a = static_cast<unsigned char*>(Mgr_AllocMem(mgr, 100));
  void* empty = Mgr_AllocMem(mgr, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(empty, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0);
  EXPECT_EQ(Mgr_GetMemSize(mgr, a), 100u);
  EXPECT_EQ(Mgr_GetMemSize(mgr, a + 1), 0u);  // only block starts are known
  EXPECT_EQ(Mgr_FreeMem(mgr, nullptr), 0u);
  EXPECT_EQ(Mgr_FreeMem(mgr, empty), 0u);
  EXPECT_EQ(Mgr_FreeMem(mgr, a), 0u);
  EXPECT_EQ(Mgr_FreeMem(mgr, a), kMgrBlockNotFound);
  int outside = 0;
  EXPECT_EQ(Mgr_FreeMem(mgr, &outside), kMgrBlockNotFound);
  EXPECT_EQ(host.badFrees(), 0);
}

TEST_F(MemMgrTest, DeletingTheManagerReleasesEveryBlock) {
  void* blocks[5];
  for (auto& b : blocks) b = Mgr_AllocMem(mgr, 16);
  // Removing both ends before appending exercises the list's end handling; three old blocks and
  // the new one are left for the manager to release.
  EXPECT_EQ(Mgr_FreeMem(mgr, blocks[4]), 0u);  // the tail
  EXPECT_EQ(Mgr_FreeMem(mgr, blocks[0]), 0u);  // the head
  void* more = Mgr_AllocMem(mgr, 8);           // appended after a removed tail
  EXPECT_EQ(Mgr_GetMemSize(mgr, more), 8u);
  EXPECT_EQ(Mgr_DeleteMemMgr(mgr), 0u);
  EXPECT_EQ(host.liveBlocks(), 0u);
  EXPECT_EQ(host.badFrees(), 0);
}

TEST_F(MemMgrTest, NullArgumentsGiveTheirCodes) {
  EXPECT_EQ(Mgr_AllocMem(nullptr, 4), nullptr);
  // The manager is checked before the block: a null block alone is accepted and returns 0.
  EXPECT_EQ(Mgr_FreeMem(nullptr, nullptr), kMgrNoManager);
  EXPECT_EQ(Mgr_DeleteMemMgr(nullptr), kMgrNoManager);
  EXPECT_EQ(Mgr_GetMemSize(nullptr, this), 0u);
  EXPECT_EQ(Mgr_MemSet(nullptr, this, 0, 1), nullptr);
  EXPECT_EQ(Mgr_MemSet(mgr, nullptr, 0, 1), nullptr);
  EXPECT_EQ(Mgr_CreateMemMgr(cb.Calloc, cb.Free, nullptr), nullptr);
  EXPECT_EQ(Mgr_CreateMemMgr(nullptr, cb.Free, cb.Memset), nullptr);
  EXPECT_EQ(QVSCreateMemMgr(cb.Calloc, nullptr), nullptr);
  Mgr_DeleteMemMgr(mgr);
}

TEST_F(MemMgrTest, FillStaysInsideTheBlockInBothCallbackForms) {
  MgrMemMgr* twoCallbacks = QVSCreateMemMgr(cb.Calloc, cb.Free);
  for (MgrMemMgr* m : {mgr, twoCallbacks}) {
    auto* p = static_cast<unsigned char*>(Mgr_AllocMem(m, 8));
    EXPECT_EQ(Mgr_MemSet(m, p, 0xAB, 8), p);
    EXPECT_EQ(p[0], 0xAB);
    EXPECT_EQ(p[7], 0xAB);
    // One byte too many refuses the whole fill, so even the first byte keeps its value.
    EXPECT_EQ(Mgr_MemSet(m, p, 0, 9), nullptr);  // past the block: refused
    EXPECT_EQ(p[0], 0xAB);
    EXPECT_EQ(Mgr_DeleteMemMgr(m), 0u);
  }
  EXPECT_EQ(host.liveBlocks(), 0u);
}

TEST_F(MemMgrTest, FailedAllocationsLeaveTheListIntact) {
  void* a = Mgr_AllocMem(mgr, 4);
  // Counts from this call, so the next host allocation fails and later ones succeed again.
  host.FailAllocationAt(1);
  EXPECT_EQ(Mgr_AllocMem(mgr, 4), nullptr);
  void* b = Mgr_AllocMem(mgr, 4);
  EXPECT_EQ(Mgr_GetMemSize(mgr, a), 4u);
  EXPECT_EQ(Mgr_GetMemSize(mgr, b), 4u);
  EXPECT_EQ(Mgr_DeleteMemMgr(mgr), 0u);
  EXPECT_EQ(host.liveBlocks(), 0u);
  FakeEngineHost second;
  second.FailAllocationAt(1);
  _QVS_CALLBACK_FUNC cb2 = second.Callbacks();
  EXPECT_EQ(Mgr_CreateMemMgr(cb2.Calloc, cb2.Free, cb2.Memset), nullptr);
  EXPECT_EQ(second.liveBlocks(), 0u);
}

}  // namespace
}  // namespace zr::hte
