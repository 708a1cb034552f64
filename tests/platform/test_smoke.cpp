#include <gtest/gtest.h>
#include "platform/video.h"

TEST(VideoLayout, RowIsOneHundredSixtyBytes) {
  EXPECT_EQ(plat::kRowBytes, plat::kColumns * 2);
}
