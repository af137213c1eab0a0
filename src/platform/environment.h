// The process environment: a case-insensitive map built once at start, and a
// single-variable lookup for readers that run later.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace sorvik {

class EnvironmentMap {
 public:
  // Builds the map from the process environment block. A later entry with the
  // same name (in any letter case) replaces the earlier one.
  static EnvironmentMap fromProcess();
  // Builds the map from "NAME=value" entries, as the block holds them.
  static EnvironmentMap fromEntries(const char* const* entries);

  std::optional<std::string_view> get(std::string_view name) const;
  void set(std::string_view name, std::string_view value);
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string name;
    std::string value;
  };
  std::unordered_map<std::string, Entry> entries_;  // keyed by upper-cased name
};

// The platform's single-variable lookup (exact name, current environment);
// allocates nothing, so per-call paths may read a switch every time.
std::optional<std::string_view> getEnv(std::string_view name);

}  // namespace sorvik
