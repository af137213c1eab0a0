#include "platform/cpu_features.h"

namespace sorvik {

bool cpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
  // The compiler's check reads the feature bits and the operating system's
  // register-saving mask, so a kernel that hides AVX state reads as absent.
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

bool cpuHasSsse3() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
#else
  return false;
#endif
}

bool cpuHasPopcnt() {
#if defined(__x86_64__) || defined(__i386__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt") != 0;
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace sorvik
