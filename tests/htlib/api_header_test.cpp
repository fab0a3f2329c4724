// The halftone library's interface headers stand on their own: including
// them brings in none of the rendering plug-in's interface.
#include "halftone/api/HTIF_API.h"

#ifdef ZRHR_TYPES_H
#error "the halftone interface must not include the rendering interface"
#endif

#include <gtest/gtest.h>

#include "render/api/ZRHR_Types.h"

// Both interfaces see one definition of the shared records.
static_assert(sizeof(ZRHR_IMAGE_INFO) == 40);
TEST(HtApiHeaders, SharedRecordsUsableFromBoth) {
  ZRHR_CONVERT_INFO conv{};
  HT_INIT_PARAM_ST init{};
  init.p_conv_info = &conv;
  EXPECT_EQ(init.p_conv_info->image_index, 0);
}
