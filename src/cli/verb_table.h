// The command-line vocabulary as data: seven verbs, four retired names and
// the exit-code notes. Dispatch, --help and --schema all read it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cli/verb_args.h"
#include "platform/error.h"

namespace sorvik {

struct VerbPositional {
  std::string_view name;
  std::string_view type;  // "string" or "string[]"
  std::string_view help;
  bool required;
};

enum class DefaultKind : std::uint8_t { None, Int, Float, Bool, String };

struct FlagDefault {
  DefaultKind kind = DefaultKind::None;
  std::int64_t int_value = 0;
  double float_value = 0;
  bool bool_value = false;
  std::string_view string_value;
};

struct VerbFlag {
  std::string_view name;
  std::string_view type;  // "string", "string[]", "bool", "int" or "float"
  FlagDefault default_value;
  std::string_view help;
  bool required = false;
};

struct VerbEntry {
  std::string_view name;
  std::string_view summary;
  std::string_view usage;        // lines separated by '\n'
  std::string_view description;  // lines separated by '\n'
  std::string_view notes;
  std::span<const VerbPositional> positionals;
  std::span<const VerbFlag> flags;
  VerbHandler handler;
  bool lifecycle;
  bool keepable;
};

struct FoldedVerb {
  std::string_view name;
  std::string_view replacement;
  std::string_view reason;
  std::string_view command;  // empty: "sorvik" itself
};

struct ExitCodeNote {
  std::string_view text;
  std::uint64_t code;
};

std::span<const VerbEntry> verbTable();
std::span<const FoldedVerb> foldedVerbs();
std::span<const ExitCodeNote> exitCodeNotes();

// Exact, case-sensitive lookups in table order.
std::optional<VerbEntry> findVerb(std::string_view name);
std::optional<FoldedVerb> findFoldedVerb(std::string_view name);

}  // namespace sorvik
