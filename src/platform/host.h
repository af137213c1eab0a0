// The computer the program runs on: its name and its memory.
#pragma once

#include <cstdint>
#include <string>

namespace sorvik {

// The host name, at most 256 bytes; empty when the system gives none.
std::string computerName();

// Bytes of physical memory; 0 when the system does not say.
std::uint64_t physicalMemoryBytes();

}  // namespace sorvik
