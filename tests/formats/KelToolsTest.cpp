#include <gtest/gtest.h>

#include "keltools.h"

TEST(PlatformSuffix, NamesTheWordSize) {
  EXPECT_EQ(vyro::PlatformSuffix(), sizeof(void*) == 8 ? " (64bit)" : "");
}
