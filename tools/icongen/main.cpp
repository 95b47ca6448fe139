// icongen: the program's icons, drawn by data::IconPixels from the show's
// revealed picture (the gold sphere on the chequered floor at sunset).
//
//   icongen FILE.png SIZE   the icon of SIZE pixels
//   icongen FILE.svg        the scalable icon: the view of the large icons as
//                           the picture's pixels, one square of its colour
//                           each, stretched to a square as at 4:3
//   icongen FILE.ico        the page's icon: the 16, 32 and 48 pixel icons
//                           (as PNG images in an ICO file)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "data/assets.h"
#include "data/icon.h"
#include "host/video/frame_image.h"

namespace {

constexpr int kSvgSide = 256;  // the size it is shown at without a size of its own

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool Write(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  if (!out) std::fprintf(stderr, "icongen: %s: cannot be written\n", path.c_str());
  return static_cast<bool>(out);
}

// Every run of one colour along a row is one rectangle of a path of that
// colour, in the picture's pixels.
std::string Svg() {
  const data::IconView v = data::IconViewFor(kSvgSide);
  std::map<std::string, std::string> paths;  // by colour, in order of colour
  for (int y = 0; y < v.Height; ++y) {
    for (int x = 0; x < v.Width;) {
      uint8_t index = data::RevealPicture[(v.Top + y) * 320 + v.Left + x];
      int run = 1;
      while (x + run < v.Width && data::RevealPicture[(v.Top + y) * 320 + v.Left + x + run] == index) ++run;
      auto rgb = data::IconColour(index);
      char colour[8], rect[64];
      std::snprintf(colour, sizeof colour, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
      std::snprintf(rect, sizeof rect, "M%d %dh%dv1h-%dz", x, y, run, run);
      paths[colour] += rect;
      x += run;
    }
  }
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kSvgSide) + "\" height=\"" +
         std::to_string(kSvgSide) + "\" viewBox=\"0 0 " + std::to_string(v.Width) + " " + std::to_string(v.Height) +
         "\" preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\">\n";
  svg += "<title>orb</title>\n";
  for (const auto& [colour, d] : paths) svg += "<path fill=\"" + colour + "\" d=\"" + d + "\"/>\n";
  svg += "</svg>\n";
  return svg;
}

void Put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xff);
  s += static_cast<char>((v >> 8) & 0xff);
}
void Put32(std::string& s, unsigned v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

bool Png(int side, std::vector<uint8_t>* png) {
  std::vector<uint8_t> icon = data::IconPixels(side);
  return host::EncodePng(icon.data(), side, side, png);
}

// An ICO file whose images are PNG files, as every browser reads them.
bool Ico(std::string* ico) {
  const int sides[] = {16, 32, 48};
  std::vector<std::vector<uint8_t>> pngs;
  for (int side : sides) {
    pngs.emplace_back();
    if (!Png(side, &pngs.back())) return false;
  }
  Put16(*ico, 0);
  Put16(*ico, 1);  // an icon
  Put16(*ico, pngs.size());
  unsigned offset = 6 + 16 * pngs.size();
  for (size_t i = 0; i < std::size(sides); ++i) {
    *ico += static_cast<char>(sides[i]);
    *ico += static_cast<char>(sides[i]);
    *ico += std::string(2, '\0');  // no palette, reserved
    Put16(*ico, 1);                // planes
    Put16(*ico, 24);               // bits a pixel
    Put32(*ico, pngs[i].size());
    Put32(*ico, offset);
    offset += pngs[i].size();
  }
  for (const auto& png : pngs) ico->append(png.begin(), png.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file = argc >= 2 ? argv[1] : "";
  const bool png = EndsWith(file, ".png");
  if ((png && argc != 3) || (!png && argc != 2) || !(png || EndsWith(file, ".svg") || EndsWith(file, ".ico"))) {
    std::fprintf(stderr, "usage: icongen FILE.png SIZE | FILE.svg | FILE.ico\n");
    return 2;
  }
  if (EndsWith(file, ".svg")) return Write(file, Svg()) ? 0 : 1;
  if (EndsWith(file, ".ico")) {
    std::string ico;
    if (!Ico(&ico)) {
      std::fprintf(stderr, "icongen: out of memory\n");
      return 1;
    }
    return Write(file, ico) ? 0 : 1;
  }
  char* end = nullptr;
  long size = std::strtol(argv[2], &end, 10);
  if (*end != '\0' || size < 16 || size > 1024) {
    std::fprintf(stderr, "icongen: %s: not a size from 16 to 1024\n", argv[2]);
    return 2;
  }
  std::vector<uint8_t> icon = data::IconPixels(static_cast<int>(size));
  std::string error;
  if (!host::WritePng(file, icon.data(), static_cast<int>(size), static_cast<int>(size), &error)) {
    std::fprintf(stderr, "icongen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
