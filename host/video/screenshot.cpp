/*
 * Saves pictures as PNG files under names not yet in use. WriteScreenshot scans the folder for the
 * highest number, then counts up from there, creating each candidate name exclusively until one
 * succeeds and filling it through WritePng. WriteAspectShot claims a name derived from the
 * finished shot in the same way and writes an enlarged copy. No counter is kept between calls, so
 * the folder's contents alone decide the next number.
 */
#include "host/video/screenshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/os/standard_streams.h"
#include "host/video/frame_image.h"

namespace host {

namespace {

// The largest number of nine digits, matching the length limit in ShotNumber.
constexpr int64_t kLastNumber = 999999999;
constexpr const char* kPrefix = "orb-";

// N for a name orb-N`ext` of four digits or more, else 0.
int64_t ShotNumber(const std::string& name, const std::string& ext) {
  const std::string head = kPrefix;
  if (name.size() < head.size() + 4 + ext.size() || name.compare(0, head.size(), head) != 0 ||
      name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
    return 0;
  // What is left between prefix and extension must be digits only, so orb-0007.png gives 7 while
  // the enlarged orb-0007-4x3.png gives 0 and doesn't affect the numbering.
  std::string digits = name.substr(head.size(), name.size() - head.size() - ext.size());
  if (digits.size() > 9) return 0;
  int64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// NOLINTNEXTLINE(bugprone-easily-swappable-parameters): a folder and an extension
int64_t HighestShot(const std::string& folder, const std::string& ext = ".png") {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  int64_t highest = 0;
  // A folder that can't be opened counts as empty; WriteScreenshot then gets its error from open.
  if (!dir) return highest;
  while (const dirent* e = readdir(dir.get())) highest = std::max(highest, ShotNumber(e->d_name, ext));
  return highest;
}

std::string ShotPath(const std::string& folder, int64_t n, const std::string& ext = ".png") {
  char number[24];
  // Four digits are a minimum width: 7 becomes 0007, while 12345 keeps all five digits.
  std::snprintf(number, sizeof number, "%04lld", static_cast<long long>(n));
  std::string name = std::string(kPrefix) + number + ext;
  return folder == "." ? name : folder + "/" + name;
}

}  // namespace

std::string NextNumberedName(const std::string& folder, const std::string& ext) {
  return ShotPath(folder, std::min(HighestShot(folder, ext) + 1, kLastNumber), ext);
}

std::string WriteScreenshot(const std::string& folder, const uint8_t* rgb, int width, int height, std::string* error) {
  for (int64_t n = HighestShot(folder) + 1; n <= kLastNumber; ++n) {
    std::string path = ShotPath(folder, n);
    // The name is held by an empty file until the picture, written beside
    // it, takes its place.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Another writer took this number after the scan, so the next is tried without reading the
    // folder again.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      *error = "cannot write " + PrintableName(path) + ": " + std::strerror(errno);
      return "";
    }
    close(fd);
    // Not flushed to the disk: that would wait for the disk in the middle of
    // the show's frames.
    if (!WritePng(path, rgb, width, height, error, false)) {
      // The claimed name is still an empty file here and would otherwise stay behind as a broken
      // picture using up a number.
      unlink(path.c_str());
      return "";
    }
    return path;
  }
  *error = "cannot write " + PrintableName(ShotPath(folder, kLastNumber)) + ": no free number left";
  return "";
}

std::string AspectShotName(const std::string& shot) {
  const std::string ext = ".png";
  const bool png = shot.size() >= ext.size() && shot.compare(shot.size() - ext.size(), ext.size(), ext) == 0;
  return (png ? shot.substr(0, shot.size() - ext.size()) : shot) + "-4x3" + ext;
}

std::string WriteAspectShot(const std::string& shot, const uint8_t* rgb, std::string* error) {
  // Whole factors, 5 across and 6 down; the assertion stops the build if a changed size would
  // leave a remainder.
  constexpr int kWide = kAspectShotWidth / kFrameWidth, kHigh = kAspectShotHeight / kFrameHeight;
  static_assert(kWide * kFrameWidth == kAspectShotWidth && kHigh * kFrameHeight == kAspectShotHeight);
  std::string path = AspectShotName(shot);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = "cannot write " + PrintableName(path) + ": " + std::strerror(errno);
    return "";
  }
  close(fd);
  std::vector<uint8_t> big(static_cast<size_t>(kAspectShotWidth) * kAspectShotHeight * 3);
  const size_t row = static_cast<size_t>(kAspectShotWidth) * 3;
  for (int y = 0; y < kFrameHeight; ++y) {
    // Each frame row starts kHigh output rows after the last. The first of them is widened pixel
    // by pixel, and the others are copied from it.
    uint8_t* out = &big[static_cast<size_t>(y) * kHigh * row];
    const uint8_t* in = rgb + static_cast<size_t>(y) * kFrameWidth * 3;
    for (int x = 0; x < kFrameWidth; ++x)
      for (int i = 0; i < kWide; ++i) std::memcpy(out + (static_cast<size_t>(x) * kWide + i) * 3, in + x * 3, 3);
    for (int i = 1; i < kHigh; ++i) std::memcpy(out + i * row, out, row);
  }
  if (!WritePng(path, big.data(), kAspectShotWidth, kAspectShotHeight, error, false)) {
    unlink(path.c_str());
    return "";
  }
  return path;
}

}  // namespace host
