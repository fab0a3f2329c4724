// The job-setting rewrite of a level-3 or RH job start: SmlOutdot 1 stays 1
// only for a monochrome job of one bit per colour.
#include <gtest/gtest.h>

#include "halftone/engine/QvsCprApi.h"
#include "testkit/engine/CprModeKit.h"

namespace zr::hte {
namespace {

TEST(CprJobSetting, SmlOutdotOneKeptOnlyForOneBitMonochrome) {
  struct Case {
    int32_t outputType, bits;
    uint32_t kind;
    int32_t want;
  };
  const Case cases[] = {{0, 1, 2, 1}, {0, 1, 4, 1}, {0, 2, 2, 3}, {1, 1, 2, 3}, {1, 2, 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "output type " << c.outputType << ", " << c.bits << " bits, kind " << c.kind);
    testkit::CprModeKit kit;
    kit.halftone.output_type = c.outputType;
    kit.halftone.bit_per_color = c.bits;
    ASSERT_EQ(kit.Create(c.kind, 1), 0u);
    kit.job.SmlOutdot = 1;
    // The print mode may not fit the records; the rewrite comes first.
    QVS_CPR_StartJob(kit.handle, &kit.job);
    EXPECT_EQ(kit.job.SmlOutdot, c.want);
  }
}

}  // namespace
}  // namespace zr::hte
