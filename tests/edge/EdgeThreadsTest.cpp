// The blur's worker threads: any thread count gives the same bytes, a thread
// that cannot start costs no lines, and a lock that cannot be made is reported.
#include <gtest/gtest.h>


#include "EdgeTestUtil.h"

using edgetest::MakeImage;
using edgetest::Samples;

namespace {

// POSIX services with switchable failures and counts of what was asked.
class CFakeThreadKit : public IBlurThreadKit {
public:
    bool failLock = false;
    int failEveryNthStart = 0;  // 0: never; 1: every start fails
    // Only the calling thread asks for these services.
    int starts = 0, joins = 0, locks = 0, unlocks = 0;

    // A refused lock is not counted, so locks and unlocks can be compared directly.
    bool InitLock(pthread_mutex_t* lock) override
    {
        if (failLock) return false;
        ++locks;
        return PosixBlurThreadKit().InitLock(lock);
    }
    void DestroyLock(pthread_mutex_t* lock) override
    {
        ++unlocks;
        PosixBlurThreadKit().DestroyLock(lock);
    }
    bool StartThread(pthread_t* thread, void* (*entry)(void*), void* arg) override
    {
        // Attempts are counted from 1, refused ones included. With failEveryNthStart at 2, starts
        // 2 and 4 of four are refused.
        const int n = ++starts;
        if (failEveryNthStart > 0 && n % failEveryNthStart == 0) return false;
        return PosixBlurThreadKit().StartThread(thread, entry, arg);
    }
    void JoinThread(pthread_t thread) override
    {
        ++joins;
        PosixBlurThreadKit().JoinThread(thread);
    }
};

// 47 lines do not divide evenly by 2, 4 or 16, so the threads cannot all get equal shares. The
// fixed seed makes repeated calls return identical samples, which the byte comparisons rely on.
ImgData PageSample(int rx, int ry)
{
    return MakeImage(61, 47, 8, rx, ry, edgetest::RandomSamples(61 * 47 * 8, 5));
}

// Runs one blur on a fresh treatment, so no state passes between the runs being compared. The
// target equals the source resolution, which makes both factors 1, and the final resolution is
// twice that.
std::vector<int> Blur(const ImgData& src, int threads, IBlurThreadKit* kit, int size, int kind,
                      int* rc = nullptr)
{
    CEdgeTreatment et;
    edgetest::ConfigureResolutionMode(et, src.ResX(), src.ResY(), src.ResX(), src.ResY(), 2 * src.ResX(),
                                      2 * src.ResY());
    et.SetBlurThreads(threads, kit);
    ImgData out;
    const int r = et.ProcessGeometricImageEdges(src, out, 0, size, 1.7f, kind);
    if (rc != nullptr) *rc = r;
    EXPECT_EQ(r, kEdgeOk);
    return Samples(out);
}

TEST(EdgeBlurThreads, AnyThreadCountGivesTheSameBytes)
{
    for (auto [rx, ry, size] : {std::tuple{360, 360, 3}, {720, 360, 7}, {360, 360, 13}}) {
        const ImgData src = PageSample(rx, ry);
        for (int kind : {CEdgeTreatment::kKindBlurred, CEdgeTreatment::kKindMerged}) {
            // The single-thread result is the reference; no expected bytes are stored, so this
            // test shows agreement between thread counts, not that the blur values are right.
            const std::vector<int> one = Blur(src, 1, nullptr, size, kind);
            for (int threads : {2, 4, 16}) {
                EXPECT_EQ(Blur(src, threads, nullptr, size, kind), one)
                    << threads << " threads, size " << size << ", kind " << kind;
            }
        }
    }
}

TEST(EdgeBlurThreads, DefaultIsFourThreadsJoinedAndLockReleased)
{
    const ImgData src = PageSample(720, 360);
    CFakeThreadKit kit;
    CEdgeTreatment et;
    et.SetBlurThreads(CEdgeTreatment::kDefaultBlurThreads, &kit);
    ImgData out;
    ASSERT_EQ(et.ProcessGeometricImageEdges(src, out, 0, 5, 1.0f, CEdgeTreatment::kKindBlurred), kEdgeOk);
    EXPECT_EQ(kit.starts, 4);
    EXPECT_EQ(kit.joins, 4);
    EXPECT_EQ(kit.locks, 1);
    EXPECT_EQ(kit.unlocks, 1);
}

TEST(EdgeBlurThreads, ThreadsThatCannotStartLoseNoLines)
{
    const ImgData src = PageSample(360, 360);
    const std::vector<int> expect = Blur(src, 1, nullptr, 5, CEdgeTreatment::kKindBlurred);
    for (int nth : {1, 2, 4}) {
        CFakeThreadKit kit;
        kit.failEveryNthStart = nth;
        EXPECT_EQ(Blur(src, 4, &kit, 5, CEdgeTreatment::kKindBlurred), expect) << "every " << nth;
        // Only threads that really started may be joined: nth 1 gives 4 - 4 = 0 joins, nth 2 gives
        // 4 - 2 = 2, and nth 4 gives 4 - 1 = 3. With nth 1 no worker runs at all, yet the bytes
        // must still match.
        EXPECT_EQ(kit.joins, 4 - 4 / nth);
        // Failed starts must not skip the release of the lock.
        EXPECT_EQ(kit.unlocks, 1);
    }
}

TEST(EdgeBlurThreads, LockThatCannotBeMadeIsReported)
{
    const ImgData src = PageSample(360, 360);
    CFakeThreadKit kit;
    kit.failLock = true;
    CEdgeTreatment et;
    et.SetBlurThreads(4, &kit);
    // A one-pixel marker image: if the failing call resized or wrote the destination, the 42 would
    // be gone.
    ImgData out = MakeImage(1, 1, 1, 1, 1, {42});
    for (int kind : {CEdgeTreatment::kKindBlurred, CEdgeTreatment::kKindMerged}) {
        edgetest::ConfigureResolutionMode(et, 360, 360, 360, 360, 720, 720);
        EXPECT_EQ(et.ProcessGeometricImageEdges(src, out, 0, 3, 1.0f, kind), kEdgeNoThreadLock);
        EXPECT_EQ(Samples(out), std::vector<int>{42}) << "destination kept";
    }
    // The lock comes before any thread, so a lock failure leaves nothing to join.
    EXPECT_EQ(kit.starts, 0);
    // The erosion alone needs no threads.
    EXPECT_EQ(et.ProcessGeometricImageEdges(src, out, 0, 3, 1.0f, CEdgeTreatment::kKindEroded), kEdgeOk);
}

}  // namespace
