#include "card/ByteText.h"
#include <gtest/gtest.h>
TEST(ByteText, Placeholder) { EXPECT_TRUE(true); }
