#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace sorvik {
namespace {

std::string upperKey(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

}  // namespace

EnvironmentMap EnvironmentMap::fromProcess() { return fromEntries(environ); }

EnvironmentMap EnvironmentMap::fromEntries(const char* const* entries) {
  EnvironmentMap map;
  for (const char* const* p = entries; p && *p; ++p) {
    std::string_view entry(*p);
    // A leading '=' belongs to the name; the name ends at the next '='.
    std::size_t eq = entry.find('=', entry.empty() ? 0 : 1);
    if (eq == std::string_view::npos) continue;
    map.set(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return map;
}

std::optional<std::string_view> EnvironmentMap::get(std::string_view name) const {
  auto it = entries_.find(upperKey(name));
  if (it == entries_.end()) return std::nullopt;
  return std::string_view(it->second.value);
}

void EnvironmentMap::set(std::string_view name, std::string_view value) {
  entries_[upperKey(name)] = Entry{std::string(name), std::string(value)};
}

std::optional<std::string_view> getEnv(std::string_view name) {
  // Read on per-call paths of the matchers, so it walks the block itself
  // rather than building a terminated copy of the name.
  if (name.empty() || name.find('\0') != std::string_view::npos || name.find('=') != std::string_view::npos)
    return std::nullopt;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* text = *entry;
    if (std::strncmp(text, name.data(), name.size()) == 0 && text[name.size()] == '=')
      return std::string_view(text + name.size() + 1);
  }
  return std::nullopt;
}

}  // namespace sorvik
