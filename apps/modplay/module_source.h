// A module file as modplay hands it to the emulated PC: opened once,
// checked to be a module, and loaded by the player from the machine's
// files.
#pragma once
#include <string>

#include "modplay/player.h"
#include "platform/machine.h"

namespace apps {

// The machine finds the file in its folder, the file's own, by its name
// there; messages name the file as it was given.
struct FilePlace {
  std::string file;
  std::string folder;
  std::string name;
};
FilePlace PlaceOf(const std::string& file);

// What the host read of the module before the machine loaded it.
struct OpenedModule {
  std::string head;       // the file's first bytes, up to a 31-sample header
  std::string signature;  // the 4 bytes at 1080 that tell a 31-sample module
};

// Opens the file, checks it and loads it into the player; false with the
// message ("cannot open F: reason", "F: not a MOD module (reason)") when it
// cannot be played. A file that does not look like a module is refused
// unless `force_15`.
bool LoadModule(platform::Machine& pc, modplay::Player& p, const FilePlace& place, bool force_15, OpenedModule* opened,
                std::string* error);

}  // namespace apps
