// The ink-consumption binding holds the library instance: its state record,
// repeat mode, replacement of an instance and the mapping of every failure.
#include "render/bindings/ANModule.h"
#include "tests/bindings/StubFixture.h"

namespace {

class InkBinding : public StubTest {
 protected:
  // The base SetUp resets the stub's script and log before Open, so results set by an earlier test
  // cannot reach this one.
  void SetUp() override {
    StubTest::SetUp();
    ASSERT_EQ(an_.Open(), 0);
  }
  // Must stay declared before an_: members are built in declaration order, and an_ takes
  // path_.c_str() in its initializer.
  std::string path_ = StubPath("stub_an");
  CANModule an_{path_.c_str()};
};

TEST_F(InkBinding, JobRecordsEachSuccessfulStep) {
  ASSERT_EQ(an_.CreatInstance("res.dat"), 0);
  EXPECT_NE(an_.GetHandle(), nullptr);
  const struct {
    int32_t (CANModule::*step)();
    int state;
  } steps[] = {{&CANModule::StartJob, CANModule::kJobStarted},
               {&CANModule::StartPage, CANModule::kPageStarted},
               {&CANModule::EndPage, CANModule::kPageEnded},
               {&CANModule::EndJob, CANModule::kJobEnded},
               {&CANModule::DeleteInstance, CANModule::kNoInstance}};
  // Each step runs through its member pointer on the same an_, so the order of the table is the
  // order of the job. Deleting brings the state back to kNoInstance.
  for (const auto& s : steps) {
    EXPECT_EQ((an_.*s.step)(), 0);
    EXPECT_EQ(an_.GetState(), s.state);
  }
  EXPECT_EQ(an_.GetHandle(), nullptr);
  // The log is compared whole, so Open, GetHandle and GetState must not add entries of their own.
  EXPECT_EQ(StubLog(), (std::vector<std::string>{"AnCreateInstance", "AnStartJob", "AnStartPage", "AnEndPage",
                                                 "AnEndJob", "AnDeleteInstance"}));
  EXPECT_EQ(Stub_Get("An.live", 0), 0);
}

// Whatever the library answers, a failing step reports 0x7F000000 and the
// state keeps the last successful step.
TEST_F(InkBinding, FailuresMapToOneCode) {
  ASSERT_EQ(an_.CreatInstance("res.dat"), 0);
  ASSERT_EQ(an_.StartJob(), 0);
  for (int32_t library_code : {1, 2, 4, -1}) {
    Stub_Set("AnStartPage", library_code);
    EXPECT_EQ(an_.StartPage(), 0x7F000000);
    EXPECT_EQ(an_.GetState(), CANModule::kJobStarted);
  }
  Stub_Set("AnSetValue", 2);
  EXPECT_EQ(an_.SetValue(ANIDS32_AN_IMAGE_SIZE_X, nullptr, 0), 0x7F000000);
  Stub_Set("AnDeleteInstance", -1);
  EXPECT_EQ(an_.DeleteInstance(), 0x7F000000);
  // A refused deletion keeps the handle. The result is then set back to 0, so that an_ can still
  // delete its instance when the fixture is destroyed.
  EXPECT_NE(an_.GetHandle(), nullptr);
  Stub_Set("AnDeleteInstance", 0);
}

TEST_F(InkBinding, ValuesAndDotCountsPassThrough) {
  ASSERT_EQ(an_.CreatInstance("res.dat"), 0);
  const int32_t width = 640;
  EXPECT_EQ(an_.SetValue(ANIDS32_AN_IMAGE_SIZE_X, &width, 1), 0);
  // The logged line shows the id in hexadecimal, the count 1 and the 640 read through the pointer.
  EXPECT_EQ(LastCall(), "AnSetValue 0x101000C 1 640");
  const unsigned long long counts[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(an_.AddDotCount(2, counts), 0);
  EXPECT_EQ(LastCall(), "AnAddDotCount 2");
  int32_t amounts[8] = {};
  int count = 8;
  // count works both ways: it goes in as the room in amounts, 8, and comes back as the number of
  // values delivered, 4. Index 3 is therefore the last one filled.
  EXPECT_EQ(an_.GetValue(ANIDS32_AN_INK_AMOUNT, amounts, &count), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(amounts[3], 1003);
  EXPECT_EQ(an_.GetState(), CANModule::kCreated);
  // Repeat mode was not started, so DoRepeat succeeds without a library call and GetValue's entry
  // is still the last.
  EXPECT_EQ(an_.DoRepeat(), 0);
  EXPECT_EQ(LastCall(), "AnGetValue 0x1010004");
}

TEST_F(InkBinding, NewInstanceReplacesTheOldOneEvenWhenCreationFails) {
  ASSERT_EQ(an_.CreatInstance("first.dat"), 0);
  ASSERT_EQ(an_.StartJob(), 0);
  Stub_Set("AnCreateInstance", 1);
  // The old instance is deleted before the new one is asked for. When creation then fails there is
  // nothing to fall back on: the handle is null and the live count 0.
  EXPECT_EQ(an_.CreatInstance("second.dat"), 0x7F000000);
  EXPECT_EQ(an_.GetHandle(), nullptr);
  EXPECT_EQ(an_.GetState(), CANModule::kNoInstance);
  EXPECT_EQ(Stub_Get("An.live", 0), 0);
  const auto log = StubLog();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "AnDeleteInstance");
  EXPECT_EQ(log.back(), "AnCreateInstance");
}

TEST_F(InkBinding, RepeatModeIsLeftBeforeTheJobEnds) {
  ASSERT_EQ(an_.CreatInstance("res.dat"), 0);
  ASSERT_EQ(an_.StartJob(), 0);
  Stub_Set("AnStartRepeatMode", 4);
  EXPECT_EQ(an_.StartRepeatMode(), 0x7F000000);
  // The flag follows the library's answer, so a refused start leaves it off.
  EXPECT_FALSE(an_.IsRepeatMode());
  Stub_Set("AnStartRepeatMode", 0);
  EXPECT_EQ(an_.StartRepeatMode(), 0);
  EXPECT_TRUE(an_.IsRepeatMode());
  // EndJob leaves repeat mode by itself; the last two log entries show that this happens before
  // the job ends.
  EXPECT_EQ(an_.EndJob(), 0);
  EXPECT_FALSE(an_.IsRepeatMode());
  const auto log = StubLog();
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
            (std::vector<std::string>{"AnEndRepeatMode", "AnEndJob"}));
}

// A library that refuses to leave repeat mode does not fail the job end; the
// flag stays on.
TEST_F(InkBinding, RefusedRepeatEndDoesNotFailTheJobEnd) {
  ASSERT_EQ(an_.CreatInstance("res.dat"), 0);
  ASSERT_EQ(an_.StartRepeatMode(), 0);
  Stub_Set("AnEndRepeatMode", 4);
  EXPECT_EQ(an_.EndJob(), 0);
  EXPECT_TRUE(an_.IsRepeatMode());
  EXPECT_EQ(an_.GetState(), CANModule::kJobEnded);
  // Called directly, the same refusal is reported, whereas EndJob above swallowed it.
  EXPECT_EQ(an_.EndRepeatMode(), 0x7F000000);
}

TEST_F(InkBinding, ReleaseDeletesAHeldInstance) {
  {
    // A second module beside the fixture's an_, which holds no instance here. Leaving the braces
    // runs its destructor, the only possible source of the deletion.
    CANModule an(path_.c_str());
    ASSERT_EQ(an.Open(), 0);
    ASSERT_EQ(an.CreatInstance("res.dat"), 0);
  }
  EXPECT_EQ(Stub_Get("An.live", 0), 0);
  EXPECT_EQ(LastCall(), "AnDeleteInstance");
}

}  // namespace
