// artgen: the generator of the show's built-in images and PicturePalette.
//
//   artgen --cpp FILE      paint everything and write the data source
//                          (data/art.cpp)
//   artgen --check FILE    paint everything and compare with FILE; exit 1
//                          when they differ
//   artgen --preview FILE  paint everything and write a contact sheet PNG
//   artgen --sheet FILE    contact sheet PNG of the data built into the show
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "data/assets.h"
#include "screen/font.h"
#include "tools/artgen/scenes.h"
#include "tools/artgen/sheet.h"

namespace {

void WriteArray(std::ostringstream& out, const char* declaration, const uint8_t* data, size_t size, size_t per_line) {
  out << declaration << " = {\n";
  for (size_t i = 0; i < size; i += per_line) {
    out << "   ";
    for (size_t k = i; k < i + per_line && k < size; ++k) out << ' ' << static_cast<int>(data[k]) << ',';
    out << '\n';
  }
  out << "};\n";
}

std::string DataSource(const artgen::Art& art) {
  std::ostringstream out;
  out << "// The show's images and PicturePalette, painted by tools/artgen:\n"
         "// regenerate with `artgen --cpp data/art.cpp`; do not edit by hand.\n"
         "#include \"data/assets.h\"\n"
         "\n"
         "// clang-format off\n"
         "namespace data {\n\n";
  WriteArray(out, "const screen::Palette PicturePalette", art.palette.data(), art.palette.size(), 24);
  out << '\n';
  WriteArray(out, "const uint8_t RevealPicture[320 * 200]", art.reveal.data(), art.reveal.size(), 32);
  out << '\n';
  WriteArray(out, "const uint8_t ScrollInBitmap[88 * 200]", art.scroll_in.data(), art.scroll_in.size(), 22);
  out << '\n';
  WriteArray(out, "const uint8_t GreetingsBitmap[119 * 200]", art.greetings.data(), art.greetings.size(), 17);
  out << '\n';
  WriteArray(out, "const uint8_t LensBitmap[179 * 81]", art.lens.data(), art.lens.size(), 179 / 7 + 1);
  out << "\n}  // namespace data\n// clang-format on\n";
  return out.str();
}

int Usage() {
  std::fprintf(stderr, "usage: artgen --cpp FILE | --check FILE | --preview FILE | --sheet FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return Usage();
  const std::string mode = argv[1];
  const std::string path = argv[2];
  if (mode == "--sheet") {
    const artgen::SheetInput input{data::PicturePalette.data(), data::RevealPicture, data::ScrollInBitmap,
                                   data::GreetingsBitmap,       data::LensBitmap,    screen::Font7x7.data()};
    return artgen::WriteContactSheet(input, path) ? 0 : 1;
  }
  if (mode != "--cpp" && mode != "--check" && mode != "--preview") return Usage();
  const artgen::Art art = artgen::PaintArt();
  if (mode == "--preview") {
    const artgen::SheetInput input{art.palette.data(),   art.reveal.data(), art.scroll_in.data(),
                                   art.greetings.data(), art.lens.data(),   screen::Font7x7.data()};
    return artgen::WriteContactSheet(input, path) ? 0 : 1;
  }
  const std::string source = DataSource(art);
  if (mode == "--check") {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream existing;
    existing << in.rdbuf();
    if (existing.str() == source) return 0;
    std::fprintf(stderr, "artgen: %s differs from what artgen paints\n", path.c_str());
    return 1;
  }
  std::ofstream out(path, std::ios::binary);
  out << source;
  return out.good() ? 0 : 1;
}
