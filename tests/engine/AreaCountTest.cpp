/*
 * Checks which pairs of mode and area count QVS_CPR_AreaNumAccepted takes: modes 2 and 4 go up to
 * 64 areas, while mode 1 takes two and refuses three.
 */
#include <gtest/gtest.h>

#include "halftone/engine/EngineTypes.h"

namespace zr::hte {
namespace {

TEST(AreaCountTest, InstancesTakeOneTo64Areas) {
  struct Case {
    int32_t mode, areas;
    bool accepted;
  };
  const Case cases[] = {{2, 1, true},   {2, 64, true},  {2, 65, false}, {2, 0, false}, {4, -1, false},
                        {1, 2, true},   {1, 3, false},  {4, 64, true},  {4, 1000, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(QVS_CPR_AreaNumAccepted(c.mode, c.areas), c.accepted) << c.mode << " " << c.areas;
  }
}

}  // namespace
}  // namespace zr::hte
