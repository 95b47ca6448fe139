// Screenshots of the window: the frame on screen as numbered PNG files.
#pragma once
#include <cstdint>
#include <string>

namespace host {

// Writes the `width` x `height` RGB image as orb-NNNN.png in `folder`,
// numbered one above the highest such file there (from 0001), and never over
// a file: the name is taken with O_EXCL first, the next one tried when another
// writer got there. The file is written whole or not at all (WritePng), and
// left to the system to flush. The
// name written (with the folder, unless it is "."), or "" with
// "cannot write NAME: reason" in *error.
std::string WriteScreenshot(const std::string& folder, const uint8_t* rgb, int width, int height, std::string* error);

// Beside a screenshot orb-NNNN.png of the 320 x 200 frame, the picture as a
// 4:3 screen shows it: orb-NNNN-4x3.png, 1600 x 1200, each of the frame's
// pixels 5 wide and 6 high (the VGA's pixels are taller than wide), so it
// stays sharp and exact. Not over a file. The name written, or "" with
// the reason in *error.
constexpr int kAspectShotWidth = 1600;
constexpr int kAspectShotHeight = 1200;
std::string AspectShotName(const std::string& shot);
std::string WriteAspectShot(const std::string& shot, const uint8_t* rgb, std::string* error);

// The name numbered one above the highest orb-NNNN`ext` in `folder` (from
// orb-0001`ext`), with the folder unless it is "."; the name is not taken.
std::string NextNumberedName(const std::string& folder, const std::string& ext);

}  // namespace host
