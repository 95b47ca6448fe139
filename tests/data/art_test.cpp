// The committed images and PicturePalette are what tools/artgen paints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(ArtData, RegeneratingGivesTheSameBytes) {
  const std::string command = std::string(ORB_ARTGEN) + " --check " + ORB_ART_SOURCE;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

}  // namespace
