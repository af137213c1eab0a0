// Takes away read access that modes deny: as an ordinary user nothing is
// needed; as root, whom modes do not stop, the thread's file-system user
// becomes nobody until the scope ends (threads started meanwhile inherit it).
#pragma once

#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace sorvik::testing {

class ModesBindRoot {
 public:
  explicit ModesBindRoot(const std::string& tree) {
    if (::geteuid() != 0) return;
    ::chmod(tree.c_str(), 0755);  // nobody must reach the tree
    ::setfsuid(65534);
    active_ = static_cast<int>(::setfsuid(65534)) == 65534;
  }
  ~ModesBindRoot() {
    if (active_) ::setfsuid(0);
  }
  ModesBindRoot(const ModesBindRoot&) = delete;
  ModesBindRoot& operator=(const ModesBindRoot&) = delete;

 private:
  bool active_ = false;
};

}  // namespace sorvik::testing
