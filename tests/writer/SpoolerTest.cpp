// The output spooler and its ring: chunk boundaries and phases as the host
// sees them, wrap-around, allocation fallback, refusals, cancel, restart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "render/writer/OutputSpooler.h"
#include "testkit/params/FakePrtInfoSet.h"

namespace {

// A host that records every command chunk (and its phase for type 1); it
// can refuse one chunk.
struct Host {
  std::mutex mutex;
  std::vector<std::string> chunks;
  std::vector<int> phases;
  // Atomic because the test may set it while the sending thread is reading it.
  std::atomic<int> refuse_at{-1};  // index of the chunk to refuse
  int calls = 0;

  static int Command(void* ctx, signed char* data, int size) {
    return static_cast<Host*>(ctx)->Take(data, size, -1);
  }
  static int WithPhase(void* ctx, signed char* data, int size, int phase) {
    return static_cast<Host*>(ctx)->Take(data, size, phase);
  }
  // Both callbacks end here; type 0 has no phase and passes -1. The call number is compared before
  // it goes up, so refuse_at = 1 refuses the second chunk. A refused chunk still counts as a call,
  // so later chunks are taken again. The lock is needed because a running ring calls this from
  // another thread.
  int Take(signed char* data, int size, int phase) {
    std::lock_guard<std::mutex> lock(mutex);
    if (calls++ == refuse_at) return 0;
    chunks.emplace_back(reinterpret_cast<char*>(data), static_cast<size_t>(size));
    phases.push_back(phase);
    return 1;
  }
  std::string All() {
    std::lock_guard<std::mutex> lock(mutex);
    std::string all;
    for (auto& c : chunks) all += c;
    return all;
  }
  std::vector<size_t> Sizes() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<size_t> sizes;
    for (auto& c : chunks) sizes.push_back(c.size());
    return sizes;
  }
};

// Works on a copy, as SendRASTELData takes a pointer to non-const. The copy ends with this call,
// so the spooler must have sent or stored the bytes by then.
int Send(COutputSpooler& s, const std::string& bytes) {
  std::string copy = bytes;
  return s.SendRASTELData(reinterpret_cast<signed char*>(copy.data()), static_cast<int>(copy.size()));
}

// Rings of `units` x 64 bytes.
RingMemory SmallUnits() {
  RingMemory m;
  m.unit = 64;
  return m;
}

TEST(Spooler, SynchronousTypesZeroAndOne) {
  Host h0;
  COutputSpooler s0(0, reinterpret_cast<void*>(&Host::Command), &h0);
  // Without Start there is no ring: the host is called before Send returns, so the chunks can be
  // read at once.
  EXPECT_EQ(Send(s0, "AB"), 1);
  EXPECT_EQ(Send(s0, "CDE"), 1);
  EXPECT_EQ(h0.chunks, (std::vector<std::string>{"AB", "CDE"}));

  Host h1;
  COutputSpooler s1(1, reinterpret_cast<void*>(&Host::WithPhase), &h1);
  s1.SetPhase(kPhaseJob);
  Send(s1, "job");
  s1.SetPhase(kPhasePageStart);
  Send(s1, "start");
  s1.SetPhase(kPhasePage);
  Send(s1, "page");
  EXPECT_EQ(h1.chunks, (std::vector<std::string>{"job", "start", "page"}));
  EXPECT_EQ(h1.phases, (std::vector<int>{100, 210, 220}));
}

TEST(Spooler, PhasesThroughTheRingKeepTheirOrder) {
  Host h;
  COutputSpooler s(1, reinterpret_cast<void*>(&Host::WithPhase), &h);
  s.Ring().SetMemory(SmallUnits());
  int size = 16;
  ASSERT_EQ(s.Start(&size), 0);
  s.SetPhase(kPhasePageStart);
  for (int i = 0; i < 5; ++i) Send(s, "s" + std::to_string(i));
  // The five "s" chunks may still be queued at this point. They must arrive with 210 all the same,
  // so a chunk's phase is the one set when it was sent, not the one set when it is delivered.
  s.SetPhase(kPhasePage);
  for (int i = 0; i < 5; ++i) Send(s, "p" + std::to_string(i));
  ASSERT_EQ(s.End(), 0);
  EXPECT_EQ(h.All(), "s0s1s2s3s4p0p1p2p3p4");
  EXPECT_EQ(h.phases, (std::vector<int>{210, 210, 210, 210, 210, 220, 220, 220, 220, 220}));
}

TEST(Spooler, WrappedLengthInOneCallWrappedDataInTwo) {
  Host h;
  COutputSpooler s(0, reinterpret_cast<void*>(&Host::Command), &h);
  s.Ring().SetMemory(SmallUnits());
  int size = 1;  // 64 bytes
  ASSERT_EQ(s.Start(&size), 0);
  ASSERT_EQ(s.Ring().Capacity(), 64u);
  // A record is a 4-byte length and its data: 4 + 57 = 61 of the 64 bytes.
  ASSERT_EQ(Send(s, std::string(57, 'a')), 1);  // record ends 3 bytes before the end
  // Empties the ring before the next record, which makes the positions in this test predictable.
  ASSERT_EQ(s.Flush(), 1);
  // The length fills bytes 61 to 63 and byte 0; the data then lies unbroken in 1 to 10.
  ASSERT_EQ(Send(s, std::string(10, 'b')), 1);  // its length field wraps
  ASSERT_EQ(s.Flush(), 1);
  // The length takes bytes 11 to 14, leaving 64 - 15 = 49 bytes up to the end; the other 11 start
  // again at 0. The record needs 4 + 60 = 64 bytes, so a full ring must be usable to the last
  // byte.
  ASSERT_EQ(Send(s, std::string(60, 'c')), 1);  // its data crosses the end
  ASSERT_EQ(s.End(), 0);
  EXPECT_EQ(h.Sizes(), (std::vector<size_t>{57, 10, 49, 11}));
  EXPECT_EQ(h.All(), std::string(57, 'a') + std::string(10, 'b') + std::string(60, 'c'));
}

// Global because the allocation hooks are plain functions without a context; the test clears it
// before each Start.
std::vector<size_t> g_attempts;
size_t g_limit = 0;
void* Limited(size_t bytes) {
  // Recorded in units of 64 bytes, to compare with the sizes given to Start.
  g_attempts.push_back(bytes / 64);
  return bytes <= g_limit ? ::operator new(bytes) : nullptr;
}
void Free(void* p) { ::operator delete(p); }

TEST(Spooler, AllocationFallsBackByFifty) {
  Host h;
  COutputSpooler s(0, reinterpret_cast<void*>(&Host::Command), &h);
  RingMemory m = SmallUnits();
  m.allocate = &Limited;
  m.release = &Free;
  s.Ring().SetMemory(m);

  g_attempts.clear();
  g_limit = 70 * 64;
  int size = 120;
  EXPECT_EQ(s.Start(&size), 0);
  // Start writes the size it really got back into its argument.
  EXPECT_EQ(size, 70);
  EXPECT_EQ(g_attempts, (std::vector<size_t>{120, 70}));
  EXPECT_EQ(s.End(), 0);

  g_attempts.clear();
  g_limit = 10 * 64;
  size = 120;
  EXPECT_EQ(s.Start(&size), 0x09000000);
  EXPECT_EQ(size, 0);
  // After 20 another step of 50 would fall below zero, so the attempts end there.
  EXPECT_EQ(g_attempts, (std::vector<size_t>{120, 70, 20}));
  // Output stays synchronous.
  EXPECT_EQ(Send(s, "x"), 1);
  EXPECT_EQ(h.chunks, (std::vector<std::string>{"x"}));
}

TEST(Spooler, ARefusalIsReportedOnceThenOutputRecovers) {
  Host h;
  COutputSpooler s(0, reinterpret_cast<void*>(&Host::Command), &h);
  s.Ring().SetMemory(SmallUnits());
  int size = 4;
  ASSERT_EQ(s.Start(&size), 0);
  // Set before the first Send, because the sending thread may deliver a chunk at any time after
  // that.
  h.refuse_at = 1;
  Send(s, "one");
  Send(s, "two");
  // Send may return before the host has seen the chunk, so its result is not checked above; Flush
  // is where the refusal of "two" must show.
  EXPECT_EQ(s.Flush(), 0) << "the refusal reaches the producer";
  // The refusal was used up by that Flush and must not fail this call as well.
  EXPECT_EQ(Send(s, "three"), 1);
  EXPECT_EQ(s.Flush(), 1);
  EXPECT_EQ(s.End(), 0);
  EXPECT_EQ(h.chunks.front(), "one");
  EXPECT_EQ(h.chunks.back(), "three");
}

TEST(Spooler, AChunkLargerThanTheRingIsSentDirectlyInOrder) {
  Host h;
  COutputSpooler s(0, reinterpret_cast<void*>(&Host::Command), &h);
  s.Ring().SetMemory(SmallUnits());
  int size = 1;
  ASSERT_EQ(s.Start(&size), 0);
  Send(s, "before");
  // 200 bytes can never fit into 64, so the chunk goes around the ring, but only after "before"
  // has left it; otherwise the host would see them swapped.
  EXPECT_EQ(Send(s, std::string(200, 'L')), 1);
  Send(s, "after");
  EXPECT_EQ(s.End(), 0);
  EXPECT_EQ(h.chunks, (std::vector<std::string>{"before", std::string(200, 'L'), "after"}));
}

TEST(Spooler, CancelDropsUpToTheMarkerAndDoesNotOutliveTheCall) {
  Host h;
  COutputSpooler s(0, reinterpret_cast<void*>(&Host::Command), &h);
  s.Ring().SetMemory(SmallUnits());
  int size = 4;
  ASSERT_EQ(s.Start(&size), 0);
  // Nothing marked is pending: the request meets no marker.
  Send(s, "sent");
  // Succeeds without a marker too, and "sent" must still reach the host.
  EXPECT_EQ(s.Cancel(), 1);
  // The next call's output, behind its entry marker, is not dropped.
  EXPECT_EQ(s.SetEnterApiMaker(), 1);
  Send(s, "next call");
  EXPECT_EQ(s.End(), 0);
  EXPECT_EQ(h.chunks, (std::vector<std::string>{"sent", "next call"}));
}

// A host held inside its first chunk while the producer marks a new call,
// writes behind the marker and cancels: what follows the marker is dropped.
TEST(Spooler, CancelDropsWhatFollowsAMarker) {
  struct Blocking : Host {
    std::mutex gate_mutex;
    std::condition_variable gate;
    bool open = false;
    static int Command(void* ctx, signed char* data, int size) {
      auto* b = static_cast<Blocking*>(ctx);
      {
        std::unique_lock<std::mutex> lock(b->gate_mutex);
        // The condition also covers a gate opened before the host gets here, when the notification
        // would be missed.
        b->gate.wait(lock, [&] { return b->open; });
      }
      return b->Take(data, size, -1);
    }
  } h;
  COutputSpooler s(0, reinterpret_cast<void*>(&Blocking::Command), &h);
  s.Ring().SetMemory(SmallUnits());
  int size = 4;
  ASSERT_EQ(s.Start(&size), 0);
  Send(s, "in flight");
  s.SetEnterApiMaker();
  Send(s, "dropped");
  // On a thread of its own, since this one has to stay free to open the gate that holds the host.
  std::thread cancel([&] { EXPECT_EQ(s.Cancel(), 1); });
  // Gives Cancel time to place its request; with the gate opened sooner, "dropped" could reach the
  // host first.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  {
    std::lock_guard<std::mutex> lock(h.gate_mutex);
    h.open = true;
  }
  h.gate.notify_all();
  // Joined before the next Send, so the request is over and "kept" is not caught by it.
  cancel.join();
  Send(s, "kept");
  EXPECT_EQ(s.End(), 0);
  EXPECT_EQ(h.chunks, (std::vector<std::string>{"in flight", "kept"}));
}

TEST(Spooler, RestartAfterAFailedJob) {
  Host h;
  COutputSpooler s(0, reinterpret_cast<void*>(&Host::Command), &h);
  s.Ring().SetMemory(SmallUnits());
  int size = 4;
  ASSERT_EQ(s.Start(&size), 0);
  h.refuse_at = 0;
  Send(s, "lost");
  // The job fails and never calls End; the next job starts over the old thread.
  size = 8;
  // Must succeed over the ring left behind, and the refusal of "lost" must not carry over into the
  // new job's first Send.
  ASSERT_EQ(s.Start(&size), 0);
  EXPECT_EQ(Send(s, "new job"), 1);
  EXPECT_EQ(s.End(), 0);
  EXPECT_EQ(h.chunks, (std::vector<std::string>{"new job"}));
}

struct PlaneHost {
  int calls = 0;
  int ink_num = 0, layer = -1;
  static int Planes(void* ctx, signed char**, int ink_num, int*, ZRHR_RECT*, int, int, int layer) {
    auto* h = static_cast<PlaneHost*>(ctx);
    ++h->calls;
    h->ink_num = ink_num;
    h->layer = layer;
    return 1;
  }
};

TEST(Spooler, PlaneTypesNeverRingAndNeedARectangle) {
  for (int type : {2, 3}) {
    PlaneHost h;
    COutputSpooler s(type, reinterpret_cast<void*>(&PlaneHost::Planes), &h);
    int size = 8;
    // Start reports success for plane types but allocates nothing, as the capacity of 0 shows.
    EXPECT_EQ(s.Start(&size), 0);
    EXPECT_EQ(s.Ring().Capacity(), 0u);
    // Null planes are enough, because this host does not read them.
    signed char* planes[2] = {};
    int order[2] = {201, 202};
    ZRHR_RECT rect{0, 0, 8, 1};
    // The two methods share a signature, so one pointer serves both types.
    auto send = type == 2 ? &COutputSpooler::SendInkAmountData : &COutputSpooler::SendHalftoneData;
    // Without a rectangle the call fails before the host is reached.
    EXPECT_EQ((s.*send)(planes, 2, order, nullptr, 1, 1, 0), 0);
    EXPECT_EQ(h.calls, 0);
    EXPECT_EQ((s.*send)(planes, 2, order, &rect, 1, 1, 3), 1);
    EXPECT_EQ(h.calls, 1);
    EXPECT_EQ(h.layer, 3);
    EXPECT_EQ(Send(s, "x"), 0) << "no command callback";
  }
}

TEST(Spooler, RasterOutputMarksTheRasterStartAndCanBeReserved) {
  Host h;
  zr::testkit::FakePrtInfoSet prt;
  prt.SetInt(2323, 0);
  COutputSpooler s(0, reinterpret_cast<void*>(&Host::Command), &h);
  s.SetPRTInfoSet(&prt);
  // The hex escape ends at 'i', which is no hex digit, so the string is three bytes long: 0x1B,
  // 'i', 'R'.
  std::string esc = "\x1biR";
  EXPECT_EQ(COutputSpooler::SpoolOut(&s, reinterpret_cast<signed char*>(esc.data()), 3), 1);
  // Sending the command turned the stored value from 0 into 1.
  EXPECT_EQ(prt.Int(2323), 1);
  s.ReserveMWCommand(1);
  std::string held = "held";
  // While reserved, output is accepted with 1 but held back, so the host still has one chunk.
  EXPECT_EQ(COutputSpooler::SpoolOut(&s, reinterpret_cast<signed char*>(held.data()), 4), 1);
  EXPECT_EQ(h.chunks.size(), 1u);
  // Ending the reservation sends what was held, in order behind the earlier chunk.
  EXPECT_EQ(s.ReserveMWCommand(0), 1);
  EXPECT_EQ(h.chunks, (std::vector<std::string>{esc, "held"}));
  EXPECT_EQ(COutputSpooler::SpoolOut(nullptr, nullptr, 0), 0);
}

}  // namespace
