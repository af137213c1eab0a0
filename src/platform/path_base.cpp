#include "platform/path_base.h"

#include <fcntl.h>

namespace sorvik {
namespace {

// A thread's own, so one thread's scope never moves another's paths.
thread_local PathBase t_base;

}  // namespace

PathBase currentPathBase() { return t_base; }

int pathBaseFd() { return t_base.set() ? t_base.fd : AT_FDCWD; }

PathBaseScope::PathBaseScope(PathBase base) : previous_(t_base) { t_base = base; }

PathBaseScope::~PathBaseScope() { t_base = previous_; }

}  // namespace sorvik
