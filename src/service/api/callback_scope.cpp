#include "service/api/callback_scope.h"

namespace sorvik {
namespace {

// The innermost scope of this thread; scopes nest when a callback searches
// another handle.
thread_local CallbackScope* t_innermost = nullptr;

}  // namespace

CallbackScope::CallbackScope(const ServiceHandle* handle) : handle_(handle), outer_(t_innermost) {
  t_innermost = this;
}

CallbackScope::~CallbackScope() { t_innermost = outer_; }

bool CallbackScope::active(const ServiceHandle* handle) {
  for (const CallbackScope* scope = t_innermost; scope != nullptr; scope = scope->outer_)
    if (scope->handle_ == handle) return true;
  return false;
}

}  // namespace sorvik
