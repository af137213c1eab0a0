// Terminal hyperlinks (OSC 8) on the paths and unit labels the verbs print.
// Main decides the posture once per run, before any verb runs; afterwards
// the posture is only read, from any thread. Machine-readable output
// (`--json`) never carries links.
//
// VOKA_HYPERLINK: "auto" | "always" | "never", an editor alias ("vscode",
// "zed", ...), a format such as "vscode://file{path}:{line}:{column}", or
// "WHEN,WHERE". VOKA_HYPERLINK_SCOPE: "path" | "prefix" | "row".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/environment.h"

namespace sorvik {

enum class LinkWhen : std::uint8_t { Auto = 0, Always = 1, Never = 2 };
// How much of a row a printer wraps in the link.
enum class HyperlinkScope : std::uint8_t { Path = 0, Prefix = 1, Row = 2 };
enum class LinkPieceKind : std::uint8_t {
  Literal = 0, Host = 1, Wslprefix = 2, Path = 3, Line = 4, Column = 5,
};

struct LinkPiece {
  LinkPieceKind kind = LinkPieceKind::Literal;
  std::string literal;  // only for Literal
};

struct HyperlinkPosture {
  std::vector<LinkPiece> pieces;  // the parsed link format
  std::string base_dir;           // relative paths resolve against it; no trailing '/'
  std::string host;               // the value of {host}
  std::string wslprefix;          // the value of {wslprefix}
  HyperlinkScope scope = HyperlinkScope::Path;
  bool has_line = false;
  bool enabled = false;
};

// A link URL cut at its {line} and {column} variables.
struct LinkTemplate {
  std::string_view path;              // the path it was expanded for
  std::vector<std::string> segments;  // the first opens OSC 8, the last ends with ST
  std::vector<LinkPieceKind> holes;   // Line or Column, one per gap between segments
  bool path_has_control = false;      // a byte below 0x20 or 0x7F in the path
};

// One value of VOKA_HYPERLINK (or its WHERE part) read on its own.
struct LinkPostureValue {
  enum class Kind : std::uint8_t { When, Format, Error } kind = Kind::Error;
  LinkWhen when = LinkWhen::Auto;
  std::string text;  // the format (may be empty: `none`), or the error message
};

struct LinkFormatParse {
  std::vector<LinkPiece> pieces;  // empty for the empty format
  std::string error;              // empty on success
  bool ok() const { return error.empty(); }
};

// What VOKA_HYPERLINK asks for; `note` is the ignoring note when the value
// was refused (WHEN is then auto with no format).
struct LinkSetting {
  LinkWhen when = LinkWhen::Auto;
  std::optional<std::string> format;
  std::string note;
};

LinkPostureValue parseLinkPosture(std::string_view text);
LinkFormatParse parseLinkFormat(std::string_view format);
// The format of an editor alias (exact, case-sensitive name).
std::optional<std::string_view> findEditorAlias(std::string_view name);
// Whether "major[.minor]" reads as at least the threshold, major * 100 + minor
// when there is a '.'. Nothing or an unparsable major gives false.
bool versionAtLeast(std::optional<std::string_view> text, std::uint32_t threshold);

LinkSetting readLinkSetting(std::optional<std::string_view> value);
// Whether the terminal described by the environment advertises OSC 8 (the
// standard-output test is the caller's).
bool terminalAdvertisesLinks(const EnvironmentMap& env);
// The editor's link format from the environment, or nothing.
std::optional<std::string_view> detectEditorFormat(const EnvironmentMap& env);

// Decides the posture from the arguments, VOKA_HYPERLINK, the terminal and
// the environment, writes the ignoring note and the `link` trace, and stores
// it process-wide. Main calls it once, on the main thread, before dispatch.
const HyperlinkPosture& decideLinkPosture(const EnvironmentMap& env, std::span<const std::string_view> args);
// The posture in effect (off until decided).
const HyperlinkPosture& hyperlinkPosture();
// "link: on · <format>\n" or "link: off · <reason>\n" under the `link` lens.
void traceLinkPosture(std::string_view reason, const HyperlinkPosture& posture);

LinkTemplate expandLinkFormat(const HyperlinkPosture& posture, std::string_view path);
// The text, made safe for a terminal, wrapped in a link to the path at the
// line; unwrapped when links are off or the text holds a control byte.
std::string buildLinkTarget(std::string_view path, std::uint64_t line, std::string_view text);
// The same for a unit label "path" or "path#Lnnn" (the last "#L" counts).
std::string unitLabelLinkTarget(std::string_view label);

// Tests only: replace the process-wide posture.
void setHyperlinkPostureForTest(HyperlinkPosture posture);

}  // namespace sorvik
