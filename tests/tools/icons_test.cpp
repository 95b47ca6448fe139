// The icons icongen draws into the build: at every installed size a square
// of that size, bright and varied enough to read (a dark crop is not), in
// the picture's own colours and the same as the window's; the scalable
// one the same pixels as the large PNG icons; the page's favicon.ico the
// small PNG icons.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/icon.h"

namespace {

namespace fs = std::filesystem;

const fs::path kIcons = fs::path(ORB_BUILD_FOLDER) / "icons";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// A PNG file (or its bytes) as 8-bit RGB; empty when it cannot be read.
Image ReadPng(const std::string& bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Image image;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return image;
  png.format = PNG_FORMAT_RGB;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) return {};
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  return image;
}

fs::path PngPath(int side) { return kIcons / (std::to_string(side) + "x" + std::to_string(side)) / "orb.png"; }

uint32_t Rgb(const uint8_t* p) { return (p[0] << 16) | (p[1] << 8) | p[2]; }

class Icon : public testing::TestWithParam<int> {};

TEST_P(Icon, IsASquareOfItsSizeThatReadsInThePicturesColours) {
  const int side = GetParam();
  Image icon = ReadPng(ReadFile(PngPath(side)));
  ASSERT_EQ(icon.width, side) << PngPath(side);
  ASSERT_EQ(icon.height, side);
  // Luminance: not mostly dark, and from shadow to light.
  std::vector<double> luma;
  for (size_t i = 0; i < icon.rgb.size(); i += 3)
    luma.push_back(0.299 * icon.rgb[i] + 0.587 * icon.rgb[i + 1] + 0.114 * icon.rgb[i + 2]);
  std::sort(luma.begin(), luma.end());
  double mean = 0;
  for (double l : luma) mean += l / static_cast<double>(luma.size());
  const double dark = static_cast<double>(std::lower_bound(luma.begin(), luma.end(), 48.0) - luma.begin()) /
                      static_cast<double>(luma.size());
  const double spread = luma[luma.size() * 9 / 10] - luma[luma.size() / 10];
  EXPECT_GE(mean, 70.0) << "too dark on the whole";
  EXPECT_LE(dark, 0.25) << "too many dark pixels";
  EXPECT_GE(spread, 50.0) << "too little contrast";
  // Every pixel is a colour of the picture's, not a blend of them.
  std::set<uint32_t> palette;
  for (int i = 0; i < 256; ++i) palette.insert(Rgb(data::IconColour(static_cast<uint8_t>(i)).data()));
  int blends = 0;
  for (size_t i = 0; i < icon.rgb.size(); i += 3) blends += palette.count(Rgb(&icon.rgb[i])) == 0;
  EXPECT_EQ(blends, 0);
  // The window shows the same drawing.
  EXPECT_TRUE(icon.rgb == data::IconPixels(side));
}

INSTANTIATE_TEST_SUITE_P(EverySize, Icon, testing::Values(16, 32, 48, 64, 128, 256),
                         [](const testing::TestParamInfo<int>& info) { return "Px" + std::to_string(info.param); });

// The scalable icon drawn as a renderer draws it, sampled at the centre of
// each pixel, is the PNG icon of that size, for the sizes drawn from the
// picture's pixels unaveraged.
TEST(ScalableIcon, IsTheLargeIconsPixels) {
  const std::string svg = ReadFile(kIcons / "scalable/orb.svg");
  ASSERT_FALSE(svg.empty());
  // Read by hand: std::regex recurses once a character, past the stack's end
  // on the paths' long runs.
  int width = 0, height = 0;
  const size_t view = svg.find("viewBox=\"0 0 ");
  ASSERT_NE(view, std::string::npos) << "no viewBox";
  ASSERT_EQ(std::sscanf(svg.c_str() + view, "viewBox=\"0 0 %d %d\"", &width, &height), 2);
  EXPECT_NE(svg.find("preserveAspectRatio=\"none\""), std::string::npos);
  // Every unit square of the view is painted by exactly one rectangle.
  std::vector<uint32_t> cells(static_cast<size_t>(width) * height);
  std::vector<int> painted(cells.size());
  const std::string open = "<path fill=\"#";
  int paths = 0;
  for (size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at), ++paths) {
    at += open.size();
    const uint32_t colour = std::stoul(svg.substr(at, 6), nullptr, 16);
    ASSERT_EQ(svg.compare(at + 6, 5, "\" d=\""), 0) << svg.substr(at, 40);
    const size_t d_begin = at + 11, d_end = svg.find('"', d_begin);
    ASSERT_NE(d_end, std::string::npos);
    ASSERT_EQ(svg.compare(d_end, 3, "\"/>"), 0);
    const std::string d = svg.substr(d_begin, d_end - d_begin);
    size_t covered = 0;
    while (covered < d.size()) {
      int x = 0, y = 0, run = 0, back = 0, used = 0;
      const int read = std::sscanf(d.c_str() + covered, "M%d %dh%dv1h-%dz%n", &x, &y, &run, &back, &used);
      ASSERT_TRUE(read == 4 && used > 0) << "a path that is not rectangles: " << d.substr(covered, 80);
      covered += static_cast<size_t>(used);
      ASSERT_EQ(run, back);
      ASSERT_TRUE(y < height && x + run <= width) << d.substr(covered - used, 40);
      for (int i = x; i < x + run; ++i) {
        cells[static_cast<size_t>(y) * width + i] = colour;
        ++painted[static_cast<size_t>(y) * width + i];
      }
    }
    at = d_end;
  }
  ASSERT_GT(paths, 1);
  EXPECT_EQ(std::count(painted.begin(), painted.end(), 1), static_cast<long>(cells.size()));
  for (int side : {128, 256}) {
    Image icon = ReadPng(ReadFile(PngPath(side)));
    ASSERT_EQ(icon.width, side);
    int differ = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        const int cx = (2 * x + 1) * width / (2 * side), cy = (2 * y + 1) * height / (2 * side);
        differ +=
            cells[static_cast<size_t>(cy) * width + cx] != Rgb(&icon.rgb[(static_cast<size_t>(y) * side + x) * 3]);
      }
    }
    EXPECT_EQ(differ, 0) << side;
  }
}

uint32_t Le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

// The page's icon holds the 16, 32 and 48 pixel icons, and the page names it.
TEST(Favicon, HoldsTheSmallIconsAndThePageNamesIt) {
  const std::string ico = ReadFile(kIcons / "favicon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(Le(ico, 0, 2), 0u);
  EXPECT_EQ(Le(ico, 2, 2), 1u);
  ASSERT_EQ(Le(ico, 4, 2), 3u);
  const int sides[] = {16, 32, 48};
  for (int i = 0; i < 3; ++i) {
    const size_t entry = 6 + 16 * i;
    ASSERT_GE(ico.size(), entry + 16);
    EXPECT_EQ(Le(ico, entry, 1), static_cast<uint32_t>(sides[i]));
    EXPECT_EQ(Le(ico, entry + 1, 1), static_cast<uint32_t>(sides[i]));
    const uint32_t size = Le(ico, entry + 8, 4), offset = Le(ico, entry + 12, 4);
    ASSERT_LE(static_cast<size_t>(offset) + size, ico.size());
    EXPECT_TRUE(ico.substr(offset, size) == ReadFile(PngPath(sides[i]))) << sides[i];
  }
  const std::string page = ReadFile(fs::path(ORB_SOURCE_FOLDER) / "web/site/index.html");
  EXPECT_NE(page.find(R"(<link rel="icon" href="favicon.ico")"), std::string::npos);
}

}  // namespace
