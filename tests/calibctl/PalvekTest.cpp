/*
 * Exercises a controller that holds a colour link and converts 32-bit elements through a
 * replaceable table of module calls. Initialize supplies the link, SetColorSpace sets the layout,
 * and GetValue does a whole conversion in one go, returning 0 or 1. The earlier tests look at
 * results and refusals over fixture profiles. The last one installs a counting table with
 * SetPalvekModule and fails one call per round, to show that handles are released on each path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "halftone/ycalib/PalvekCtrl.h"
#include "tests/calibctl/CalibFixtures.h"

namespace {

using calibtest::Bytes;
using calibtest::CurveLink;

// The controller starts at four channels, so the four-channel link fits without SetColorSpace and
// the arrays hold exactly one colour.
TEST(PalvekCtrl, NeedsAProfile) {
  CPalvekCtrl p;
  std::uint32_t in[4] = {1, 2, 3, 4}, out[4] = {};
  EXPECT_EQ(p.GetValue(in, out, 1), 1);
  const Bytes link = CurveLink(4, {1, 1, 1, 1});
  ASSERT_EQ(p.Initialize(link.data(), static_cast<std::uint32_t>(link.size())), 0);
  // Either half of a bad pair is enough to refuse: a real pointer with size 0, or a null pointer
  // with a size.
  EXPECT_EQ(p.Initialize(link.data(), 0), 1);
  EXPECT_EQ(p.Initialize(nullptr, 5), 1);
  EXPECT_TRUE(p.HoldsProfile()) << "a refused Initialize keeps the held profile";
  EXPECT_EQ(p.GetValue(in, out, 1), 0);
  EXPECT_EQ(p.GetValue(in, out, 0), 1);
  EXPECT_EQ(p.GetValue(nullptr, out, 1), 1);
  p.Finalize();
  EXPECT_EQ(p.GetValue(in, out, 1), 1);
}

TEST(PalvekCtrl, ColourSpaceSettings) {
  struct Case {
    int kind, precision, result;
    std::uint32_t channels, format;
  } cases[] = {
      {1, 1, 0, 3, 0}, {1, 2, 0, 3, 4}, {0, 1, 0, 4, 9}, {0, 2, 0, 4, 11}, {2, 1, 1, 4, 11}, {-1, 2, 1, 4, 11},
  };
  // A fresh controller per row matters for kinds 2 and -1: their expected 4 channels and format 11
  // are the untouched defaults, not left over from the row before.
  for (const auto& c : cases) {
    CPalvekCtrl p;  // defaults: 4 channels, formats 11
    EXPECT_EQ(p.SetColorSpace(c.kind, c.precision), c.result) << c.kind << "," << c.precision;
    EXPECT_EQ(p.Channels(), c.channels);
    EXPECT_EQ(p.InputFormat(), c.format);
    EXPECT_EQ(p.OutputFormat(), c.format);
    EXPECT_EQ(p.Precision(), static_cast<std::uint32_t>(c.precision)) << "the precision is stored in every case";
    EXPECT_EQ(p.Intent(), 2u);
  }
}

// An element is cut to its low bits, not scaled or clamped: 0x12345 becomes 0x2345 at precision 2
// and 0x45 at precision 1.
TEST(PalvekCtrl, IdentityLinkUsesTheLowBitsOfEachElement) {
  struct Case {
    int kind, precision;
    std::uint32_t want;
  } cases[] = {{1, 2, 0x2345}, {1, 1, 0x45}, {0, 2, 0x2345}, {0, 1, 0x45}};
  for (const auto& c : cases) {
    const int ch = c.kind == 1 ? 3 : 4;
    const Bytes link = CurveLink(ch, std::vector<double>(static_cast<std::size_t>(ch), 1.0));
    CPalvekCtrl p;
    ASSERT_EQ(p.Initialize(link.data(), static_cast<std::uint32_t>(link.size())), 0);
    ASSERT_EQ(p.SetColorSpace(c.kind, c.precision), 0);
    // Two colours go in, so out.back() is the last channel of the second one; it would still read
    // 0xDEAD if only the first were converted.
    std::vector<std::uint32_t> in(static_cast<std::size_t>(2 * ch), 0x12345), out(in.size(), 0xDEAD);
    in[1] = 0;
    ASSERT_EQ(p.GetValue(in.data(), out.data(), 2), 0);
    EXPECT_EQ(out[0], c.want) << c.kind << "," << c.precision;
    EXPECT_EQ(out[1], 0u);
    EXPECT_EQ(out.back(), c.want);
  }
}

// Initialize takes the bytes without judging them, even 300 equal ones; a bad profile shows up
// only when GetValue runs. Precision 3 is different: GetValue reports 0 yet writes nothing.
TEST(PalvekCtrl, RefusedProfilesAndPrecisions) {
  const Bytes named = calibtest::NamedColourProfile();
  const Bytes link = CurveLink(3, {1, 1, 1});
  const Bytes junk(300, 0x41);
  struct Case {
    const char* name;
    const Bytes* profile;
    int precision;
    int result;
  } cases[] = {{"named colour", &named, 1, 1}, {"not a profile", &junk, 1, 1}, {"precision 3", &link, 3, 0}};
  for (const auto& c : cases) {
    CPalvekCtrl p;
    ASSERT_EQ(p.Initialize(c.profile->data(), static_cast<std::uint32_t>(c.profile->size())), 0);
    p.SetColorSpace(1, c.precision);
    std::uint32_t in[3] = {1, 2, 3}, out[3] = {7, 7, 7};
    EXPECT_EQ(p.GetValue(in, out, 1), c.result) << c.name;
    if (c.result == 0) {
      // Nothing converted: the output is as it was.
      EXPECT_EQ(std::vector<std::uint32_t>(out, out + 3), (std::vector<std::uint32_t>{7, 7, 7})) << c.name;
    }
  }
}

// A module that counts its handles and fails the n-th call.
struct Counting {
  // The members are static because the module table holds plain function pointers with no object
  // behind them. open, object and match count live handles, and their addresses also serve as the
  // handles given out.
  static inline int calls = 0, failAt = -1, open = 0, object = 0, match = 0;
  static inline std::vector<std::string> log;
  static std::int32_t Step(const char* name) {
    // Logged before the verdict, so a failing call appears in the log too.
    log.push_back(name);
    // Compares the number of calls made before this one: failAt 2 fails the third call, and -1
    // fails none.
    return calls++ == failAt ? -3000 : 0;
  }
  static std::int32_t Open(const void*, std::uint32_t, void** p) {
    // A failed open leaves the count and the caller's handle alone, so nothing is owed a close.
    // Create and Begin follow the same rule.
    if (Step("open")) return -1200;
    *p = &open;
    ++open;
    return 0;
  }
  static std::int32_t Close(void*) {
    // Lowered before Step, so a release that reports failure still counts as a release; Free and
    // End do likewise.
    --open;
    return Step("close");
  }
  static std::int32_t Create(const PalvekProfileEntry* e, std::uint32_t n, std::uint32_t intent, const std::uint32_t* o,
                             void** obj) {
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(e[0].kind, 1u);
    EXPECT_EQ(intent, 2u);
    EXPECT_EQ(o[0], 2u);
    if (Step("create")) return -1600;
    *obj = &object;
    ++object;
    return 0;
  }
  static std::int32_t Free(void*) {
    --object;
    return Step("free");
  }
  static std::int32_t Begin(void*, const PalvekBitmap* b, std::uint32_t, void** m) {
    EXPECT_EQ(b->height, 1u);
    // Two bytes per sample with no padding: two colours of four channels make a row of 16 bytes.
    EXPECT_EQ(b->inRowBytes, b->width * b->inChannels * 2);
    if (Step("begin")) return -2400;
    *m = &match;
    ++match;
    return 0;
  }
  static std::int32_t Do(void*, std::int32_t lines, const void*, void*) {
    EXPECT_EQ(lines, 1);
    return Step("do");
  }
  static std::int32_t End(void*) {
    --match;
    return Step("end");
  }
};

TEST(PalvekCtrl, EveryFailingStepReleasesWhatWasMade) {
  static const PalvekModuleOps ops{Counting::Open, Counting::Close, Counting::Create, Counting::Free,
                                   Counting::Begin, Counting::Do,    Counting::End};
  const PalvekModuleOps* previous = SetPalvekModule(&ops);
  // Position in this list equals the call number that failAt is compared with, so index 3 fails
  // "do". The order is therefore part of the test.
  const std::vector<std::string> full = {"open", "create", "begin", "do", "end", "free", "close"};
  for (int fail = -1; fail < static_cast<int>(full.size()); ++fail) {
    Counting::calls = 0;
    Counting::failAt = fail;
    Counting::log.clear();
    CPalvekCtrl p;
    // Any four bytes will do, since Open here ignores the profile data.
    const std::uint8_t fake[4] = {1, 2, 3, 4};
    ASSERT_EQ(p.Initialize(fake, 4), 0);
    // Eight elements are two colours at the default four channels.
    std::uint32_t in[8] = {}, out[8] = {};
    // Closing the profile is the clean-up of every path; its result is not the conversion's.
    const bool ok = fail < 0 || full[static_cast<std::size_t>(fail)] == "close";
    EXPECT_EQ(p.GetValue(in, out, 2), ok ? 0 : 1) << "failing call " << fail;
    EXPECT_EQ(Counting::open, 0) << fail;
    EXPECT_EQ(Counting::object, 0) << fail;
    EXPECT_EQ(Counting::match, 0) << fail;
    if (fail < 0) {
      EXPECT_EQ(Counting::log, full);
    }
  }
  SetPalvekModule(previous);
}

}  // namespace
