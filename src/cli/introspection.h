// The three introspection answers: the ergonomics guide, the version line and
// the JSON contract for agents.
#pragma once

#include <string>
#include <string_view>

namespace sorvik {

inline constexpr std::string_view kProgramName = "sorvik";
inline constexpr std::string_view kVersion = "1.2.3";

std::string buildHelp();
std::string buildSchema();
// "<first> <second>\n"
void appendSpacedPair(std::string& out, std::string_view first, std::string_view second);

// Each writes its text through the budgeted sink, then finishes the output.
void writeHelp();
void writeSchema();
void writeVersion();

}  // namespace sorvik
