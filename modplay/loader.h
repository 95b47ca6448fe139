// Loading a MOD file: header and patterns into DOS memory, samples into
// card memory, then the voices' pan positions.
#pragma once
#include <string>

#include "modplay/gus.h"
#include "modplay/module.h"
#include "platform/machine.h"

namespace modplay {

// Header bytes read for each layout.
constexpr uint32_t kHeaderBytes31 = 1084;
constexpr uint32_t kHeaderBytes15 = 600;
// Size of the buffer the sample data passes through.
constexpr uint32_t kTransferBufferBytes = 65536;

// Loads the file `name` (opened through pc.files()) into `mod` and card
// memory and sets mod.LoadError: kLoadOk, kLoadFileNotOpened (nothing else
// changes) or kLoadNoMemory (no pattern block or transfer buffer in DOS
// memory: no patterns or samples, pan positions still written). A block
// that mod.PatternData still holds is not released here (ModStop does).
void LoadModuleFile(platform::Machine& pc, const GusState& gus, Module& mod, const std::string& name);

// Releases mod.PatternData to DOS memory (ModStop); harmless when empty.
void ReleasePatternData(platform::Machine& pc, Module& mod);

}  // namespace modplay
