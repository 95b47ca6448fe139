// What the processor the program runs on can do, asked once.
#pragma once

namespace platform {

// Whether it runs AVX2 instructions (never off x86-64).
inline bool HasAvx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
#else
  return false;
#endif
}

}  // namespace platform
