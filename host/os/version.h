// The version both programs print for --version.
#pragma once

namespace host {

inline constexpr const char* kVersion = "1.0.0";

}  // namespace host
