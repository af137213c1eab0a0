// Marks a handle whose search is handing lines to a host callback on this
// thread. A callback that calls back into its own handle would wait on the
// lock its own search holds; the entries ask here first and answer it with
// a bad-argument code instead.
#pragma once

struct ServiceHandle;

namespace sorvik {

class CallbackScope {
 public:
  explicit CallbackScope(const ServiceHandle* handle);
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

  // Whether a search of this handle is inside a callback on this thread.
  static bool active(const ServiceHandle* handle);

 private:
  const ServiceHandle* handle_;
  CallbackScope* outer_;
};

}  // namespace sorvik
