#include "apps/modplay/module_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "host/os/input_file.h"
#include "host/os/standard_streams.h"
#include "modplay/module_check.h"

namespace apps {

namespace {

// The file's size in bytes; 0 when it cannot be told.
// Opens the file once, checks that it is one, and hands it to the machine,
// whose loader then reads it under its name there; false with the message
// when there is nothing to play. An empty file is refused: the loader would
// take it for a module of silence (what a file lacks reads as zeros). So is
// one that does not look like a module, unless `force_15`.
bool ProvideModule(platform::Machine& pc, const FilePlace& place, bool force_15, OpenedModule* opened,
                   std::string* error) {
  std::string file = host::PrintableName(place.file);
  if (place.name.size() >= modplay::kMaxModuleNameLength) {
    *error = file + ": the file name is too long (the player takes up to 254 characters)";
    return false;
  }
  host::InputFile in = host::OpenInput(place.file);
  switch (in.problem) {
    case host::InputFile::Problem::kNone:
      break;
    case host::InputFile::Problem::kCannotOpen:
      *error = "cannot open " + file + ": " + in.error;
      return false;
    case host::InputFile::Problem::kCannotRead:
      *error = "cannot read " + file + ": " + in.error;
      return false;
    case host::InputFile::Problem::kInterrupted:  // told as the signal
    case host::InputFile::Problem::kNotAFile:
    case host::InputFile::Problem::kTooLarge:
      *error = file + ": " + in.error;
      return false;
  }
  if (in.empty) {
    *error = file + ": the file is empty";
    return false;
  }
  uint64_t size = in.Size();
  opened->head = in.BytesAt(0, static_cast<size_t>(std::min<uint64_t>(size, modplay::kModuleCheckBytes)));
  // A file that cannot be read is told so by the loader's read.
  if (!force_15 && !opened->head.empty()) {
    std::string why =
        modplay::NotAModuleReason({reinterpret_cast<const uint8_t*>(opened->head.data()), opened->head.size()}, size);
    if (!why.empty()) {
      *error = file + ": not a MOD module (" + why + ")";
      return false;
    }
  }
  opened->signature = in.BytesAt(1080, 4);
  if (in.from_memory)
    pc.files().Provide(place.name, std::move(in.bytes));
  else
    pc.files().Provide(place.name, in.file.release());
  return true;
}

}  // namespace

FilePlace PlaceOf(const std::string& file) {
  std::filesystem::path path(file);
  std::string folder = path.parent_path().string();
  return {file, folder.empty() ? "." : folder, path.filename().string()};
}

bool LoadModule(platform::Machine& pc, modplay::Player& p, const FilePlace& place, bool force_15, OpenedModule* opened,
                std::string* error) {
  if (!ProvideModule(pc, place, force_15, opened, error)) return false;
  std::string file = host::PrintableName(place.file);
  modplay::ModUnitInit(p);
  modplay::ModReset(p);
  modplay::ModLoad(p, place.name);
  if (p.module.LoadError == modplay::kLoadFileNotOpened) {
    *error = "cannot open " + file + ": " + pc.files().LastError();
    return false;
  }
  if (p.module.LoadError == modplay::kLoadNoMemory) {
    *error = file + ": not enough memory for the patterns";
    return false;
  }
  // The loader reads what the file holds; a failed read leaves its reason.
  if (!pc.files().LastError().empty()) {
    *error = "cannot read " + file + ": " + pc.files().LastError();
    modplay::ModStop(p);
    return false;
  }
  return p.ModLoaded;
}

}  // namespace apps
