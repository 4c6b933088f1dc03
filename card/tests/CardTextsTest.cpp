#include "card/ByteText.h"
#include <gtest/gtest.h>
TEST(ByteText, P2) { EXPECT_TRUE(true); }
