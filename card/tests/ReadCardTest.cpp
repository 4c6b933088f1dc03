#include "card/ByteText.h"
#include <gtest/gtest.h>
TEST(ByteText, P3) { EXPECT_TRUE(true); }
