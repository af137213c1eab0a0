/*
 * Turns VOKA_HYPERLINK, the arguments and the terminal's environment into one process-wide
 * hyperlink posture, then uses it to wrap printed paths in OSC 8 links. readLinkSetting and
 * parseLinkPosture split the variable into a when word and a format. decideLinkPosture picks the
 * format, parses it into pieces and publishes the result through an atomic pointer. Until that
 * call, every reader sees a disabled posture. Printers then call expandLinkFormat or
 * buildLinkTarget, which fill the pieces per path and cut the URL where line and column numbers
 * go.
 */
#include "output/hyperlinks.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/paths.h"
#include "platform/environment.h"
#include "platform/fs.h"
#include "platform/host.h"
#include "platform/stdio.h"
#include "config/display_text.h"
#include "config/diagnostics.h"
#include "config/env_readers.h"
#include "platform/number_text.h"

namespace sorvik {
namespace {

// OSC 8 opening with empty parameters; the URI follows directly, and kStringTerminator ends it.
constexpr std::string_view kOscOpen = "\x1b]8;;";
constexpr std::string_view kStringTerminator = "\x1b\\";
// An OSC 8 sequence with an empty URI, which ends the link around the displayed text.
constexpr std::string_view kLinkClose = "\x1b]8;;\x1b\\";

struct EditorAlias {
  std::string_view name;
  std::string_view label;
  std::string_view format;
};

// Searched linearly by exact name; its order is also the order the unknown-alias message lists.
// The empty format of "none" parses cleanly but leaves decideLinkPosture with no usable
// destination, which turns links off.
constexpr EditorAlias kEditorAliases[] = {
    {"cursor", "Cursor (cursor://)", "cursor://file{path}:{line}:{column}"},
    {"cursor-remote", "Cursor over Remote-SSH",
     "cursor://vscode-remote/ssh-remote+{host}{path}:{line}:{column}"},
    {"default", "RFC 8089 (file://) with host", "file://{host}{path}"},
    {"file", "RFC 8089 (file://) with host", "file://{host}{path}"},
    {"grep+", "grep+ (grep+://)", "grep+://{path}:{line}"},
    {"kitty", "kitty-style file:// with #line", "file://{host}{path}#{line}"},
    {"macvim", "MacVim (mvim://)", "mvim://open?url=file://{path}&line={line}&column={column}"},
    {"none", "disable hyperlinks", ""},
    {"textmate", "TextMate (txmt://)", "txmt://open?url=file://{path}&line={line}&column={column}"},
    {"vscode", "VS Code (vscode://)", "vscode://file{path}:{line}:{column}"},
    {"vscode-insiders", "VS Code Insiders", "vscode-insiders://file{path}:{line}:{column}"},
    {"vscode-remote", "VS Code over Remote-SSH",
     "vscode://vscode-remote/ssh-remote+{host}{path}:{line}:{column}"},
    {"vscodium", "VSCodium (vscodium://)", "vscodium://file{path}:{line}:{column}"},
    {"windsurf", "Windsurf (windsurf://)", "windsurf://file{path}:{line}:{column}"},
    {"zed", "Zed (zed://)", "zed://file{path}:{line}:{column}"},
};

// Matched exactly against TERM_PROGRAM; any listed value is taken as OSC 8 support without a
// version check.
constexpr std::string_view kLinkTerminals[] = {
    "iTerm.app", "WezTerm", "ghostty", "vscode", "Hyper",
    "rio",       "tabby",   "WarpTerminal", "mintty", "tmux",
};

constexpr std::string_view kKittyFormat = "file://{host}{path}#{line}";
constexpr std::string_view kFileFormat = "file://{host}{path}";
constexpr std::string_view kKnownVariables = " (known: path, line, column, host, wslprefix)";
constexpr std::string_view kUnopened = "unopened variable: found '}' with no '{' before it";

std::optional<LinkWhen> whenWord(std::string_view text) {
  if (text == "auto") return LinkWhen::Auto;
  if (text == "always") return LinkWhen::Always;
  if (text == "never") return LinkWhen::Never;
  return std::nullopt;
}

std::optional<LinkPieceKind> variableKind(std::string_view name) {
  if (name == "path") return LinkPieceKind::Path;
  if (name == "line") return LinkPieceKind::Line;
  if (name == "column") return LinkPieceKind::Column;
  if (name == "host") return LinkPieceKind::Host;
  if (name == "wslprefix") return LinkPieceKind::Wslprefix;
  return std::nullopt;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool holdsControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return isControl(static_cast<unsigned char>(c)); });
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  // Folds only ASCII A to Z, so non-ASCII bytes compare exactly.
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                        [&](char a, char b) { return fold(a) == fold(b); });
  return it != haystack.end();
}

// Consecutive literal characters join the last literal piece, so a format's leading text up to its
// first variable is one piece; the URL-scheme check relies on that.
void appendLiteral(std::vector<LinkPiece>& pieces, char c) {
  if (pieces.empty() || pieces.back().kind != LinkPieceKind::Literal)
    pieces.push_back(LinkPiece{LinkPieceKind::Literal, {}});
  pieces.back().literal += c;
}

// Only paths with dot components or doubled slashes need folding; anything else is joined with the
// base by plain concatenation.
bool needsResolution(std::string_view path) {
  return path == "." || path == ".." || path.starts_with("./") || path.starts_with("../") ||
         path.ends_with("/.") || path.ends_with("/..") ||
         path.find("/./") != std::string_view::npos ||
         path.find("/../") != std::string_view::npos || path.find("//") != std::string_view::npos;
}

// Example: base "/w" and path "src/a.c" give "/w/src/a.c" without folding; "./a.c" instead goes
// through foldPathComponents with the base, and an absolute dotted path folds against an empty
// base.
std::string absoluteLinkPath(std::string_view base_dir, std::string_view path) {
  bool absolute = !path.empty() && path.front() == '/';
  if (!needsResolution(path)) {
    if (absolute) return std::string(path);
    std::string out(base_dir);
    out += '/';
    out += path;
    return out;
  }
  return foldPathComponents(absolute ? std::string() : std::string(base_dir), path);
}

// Letters, digits, "-._~", '/' and ':' pass through, and so does every byte from 0x80 up. Anything
// else becomes %XX in upper-case hex, so a space turns into "%20" and '#' into "%23".
void appendPercentEncoded(std::string& out, std::string_view path) {
  constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : path) {
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '/' || c == ':' || c == '_' || c == '~' || c >= 0x80;
    if (plain) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
}

std::optional<std::uint32_t> parseVersionPart(std::string_view text) {
  // A sign is refused here rather than left to the decimal parser; values above 32 bits are
  // refused too.
  if (!text.empty() && text.front() == '-') return std::nullopt;
  auto value = parseUnsignedDecimal(text);
  if (!value || *value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::string linkBaseDir(const EnvironmentMap& env) {
  std::string base;
  // The resolved current directory is the default. $PWD replaces it only when absolute, different
  // and naming the same file as ".", so a logical path through symlinks survives.
  if (auto real = realPath(".")) base = std::move(*real);
  auto pwd = env.get("PWD");
  if (pwd && !pwd->empty() && pwd->front() == '/' && *pwd != base && sameFile(".", *pwd))
    base.assign(*pwd);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

// Any other value, or none, gives Prefix, not the Path default of a freshly built posture.
HyperlinkScope scopeFromEnvironment() {
  auto value = getEnv("VOKA_HYPERLINK_SCOPE");
  if (value && *value == "path") return HyperlinkScope::Path;
  if (value && *value == "row") return HyperlinkScope::Row;
  return HyperlinkScope::Prefix;
}

const HyperlinkPosture kPostureOff{};
// Starts at a static off posture, so hyperlinkPosture is valid and disabled before any decision.
std::atomic<const HyperlinkPosture*> g_posture{&kPostureOff};

const HyperlinkPosture& storePosture(HyperlinkPosture posture) {
  // Decided once per run before any other thread exists; the owner keeps the
  // posture alive for the process.
  static std::unique_ptr<HyperlinkPosture> owner;
  auto next = std::make_unique<HyperlinkPosture>(std::move(posture));
  // Release pairs with the acquire in hyperlinkPosture, so a reader that sees the pointer also
  // sees the filled posture; moving the unique_ptr afterwards keeps the object at the same
  // address.
  g_posture.store(next.get(), std::memory_order_release);
  owner = std::move(next);
  return *owner;
}

}  // namespace

std::optional<std::string_view> findEditorAlias(std::string_view name) {
  for (const EditorAlias& alias : kEditorAliases)
    if (alias.name == name) return alias.format;
  return std::nullopt;
}

LinkFormatParse parseLinkFormat(std::string_view format) {
  LinkFormatParse parse;
  auto fail = [&](std::string message) {
    parse.pieces.clear();
    parse.error = std::move(message);
    return parse;
  };
  std::size_t i = 0;
  while (i < format.size()) {
    char c = format[i];
    if (c == '{' && i + 1 < format.size() && format[i + 1] == '{') {
      appendLiteral(parse.pieces, '{');
      i += 2;
    } else if (c == '{') {
      std::size_t close = format.find('}', i + 1);
      if (close == std::string_view::npos)
        return fail("unclosed variable: found '{' with no '}' after it");
      std::string_view name = format.substr(i + 1, close - i - 1);
      auto kind = variableKind(name);
      if (!kind) return fail("unknown variable '{" + std::string(name) + "}'" + std::string(kKnownVariables));
      parse.pieces.push_back(LinkPiece{*kind, {}});
      i = close + 1;
    } else if (c == '}') {
      if (i + 1 < format.size() && format[i + 1] == '}') {
        appendLiteral(parse.pieces, '}');
        i += 2;
      } else {
        return fail(std::string(kUnopened));
      }
    } else {
      appendLiteral(parse.pieces, c);
      ++i;
    }
  }
  // The empty format succeeds with no pieces and skips every requirement below.
  if (parse.pieces.empty()) return parse;
  auto has = [&](LinkPieceKind kind) {
    return std::any_of(parse.pieces.begin(), parse.pieces.end(),
                       [&](const LinkPiece& piece) { return piece.kind == kind; });
  };
  if (!has(LinkPieceKind::Path)) return fail("a hyperlink format needs a {path} variable");
  if (has(LinkPieceKind::Column) && !has(LinkPieceKind::Line))
    return fail("{column} is meaningless without {line}");
  // The scheme is the text before the first ':' of the leading literal, so the format must open
  // with literal text, and only letters, digits, '+', '-' and '.' may appear in it.
  const LinkPiece& first = parse.pieces.front();
  std::size_t colon = first.literal.find(':');
  if (first.kind != LinkPieceKind::Literal || colon == std::string::npos)
    return fail("a hyperlink format must start with a URL scheme (e.g. 'file://')");
  if (colon == 0) return fail("empty URL scheme");
  for (char s : std::string_view(first.literal).substr(0, colon)) {
    bool ok = (s >= 'A' && s <= 'Z') || (s >= 'a' && s <= 'z') || (s >= '0' && s <= '9') ||
              s == '+' || s == '-' || s == '.';
    if (!ok) return fail("invalid character in the URL scheme");
  }
  return parse;
}

// Order matters: when words first, then anything holding '{' is judged as a format, so its own
// parse error is reported, and only then alias names.
LinkPostureValue parseLinkPosture(std::string_view text) {
  LinkPostureValue value;
  if (auto when = whenWord(text)) {
    value.kind = LinkPostureValue::Kind::When;
    value.when = *when;
    return value;
  }
  if (text.find('{') != std::string_view::npos) {
    LinkFormatParse parse = parseLinkFormat(text);
    value.kind = parse.ok() ? LinkPostureValue::Kind::Format : LinkPostureValue::Kind::Error;
    value.text = parse.ok() ? std::string(text) : std::move(parse.error);
    return value;
  }
  if (auto format = findEditorAlias(text)) {
    value.kind = LinkPostureValue::Kind::Format;
    value.text = std::string(*format);
    return value;
  }
  value.kind = LinkPostureValue::Kind::Error;
  value.text = "unknown hyperlink alias '";
  value.text += text;
  value.text += "' (known: ";
  for (const EditorAlias& alias : kEditorAliases) {
    if (&alias != kEditorAliases) value.text += ", ";
    value.text += alias.name;
  }
  value.text += "; or write a format like 'vscode://file{path}:{line}:{column}')";
  return value;
}

bool versionAtLeast(std::optional<std::string_view> text, std::uint32_t threshold) {
  if (!text) return false;
  std::size_t dot = text->find('.');
  auto major = parseVersionPart(text->substr(0, dot));
  if (!major) return false;
  // Without a dot the major alone is compared, so "4" against 304 is false while a dotless "5200"
  // against 5000 is true.
  if (dot == std::string_view::npos) return *major >= threshold;
  std::string_view rest = text->substr(dot + 1);
  // An unparsable minor counts as 0, so "3.4" gives 304 and "3.x" gives 300.
  std::uint64_t minor = parseVersionPart(rest.substr(0, rest.find('.'))).value_or(0);
  return std::uint64_t{*major} * 100 + minor >= threshold;
}

LinkSetting readLinkSetting(std::optional<std::string_view> value) {
  LinkSetting setting;
  // Unset or empty means auto with no format and no note.
  if (!value || value->empty()) return setting;
  // A refused value returns a fresh default setting carrying only the note, so it acts as plain
  // auto.
  auto refuse = [&](std::string_view message) {
    LinkSetting refused;
    refused.note = "sorvik: note: ignoring VOKA_HYPERLINK=";
    refused.note += *value;
    refused.note += " — ";
    refused.note += message;
    refused.note += '\n';
    return refused;
  };
  std::size_t comma = value->find(',');
  // The value is split only when its text before the first comma is a when word; otherwise the
  // whole value, commas included, is read as one posture.
  if (comma != std::string_view::npos) {
    if (auto when = whenWord(value->substr(0, comma))) {
      LinkPostureValue where = parseLinkPosture(value->substr(comma + 1));
      if (where.kind == LinkPostureValue::Kind::Error) return refuse(where.text);
      if (where.kind == LinkPostureValue::Kind::When)
        return refuse("a hyperlink value names a posture once, as 'WHEN' or 'WHEN,WHERE'");
      setting.when = *when;
      setting.format = std::move(where.text);
      return setting;
    }
  }
  LinkPostureValue whole = parseLinkPosture(*value);
  switch (whole.kind) {
    case LinkPostureValue::Kind::When: setting.when = whole.when; break;
    case LinkPostureValue::Kind::Format: setting.format = std::move(whole.text); break;
    case LinkPostureValue::Kind::Error: return refuse(whole.text);
  }
  return setting;
}

bool terminalAdvertisesLinks(const EnvironmentMap& env) {
  auto term = env.get("TERM");
  if (!term || *term == "dumb") return false;
  auto program = env.get("TERM_PROGRAM");
  // Inside tmux only tmux's own TERM_PROGRAM and a version of at least 3.4 count; an unset program
  // compares unequal and gives false.
  if (env.get("TMUX"))
    return program == "tmux" && versionAtLeast(env.get("TERM_PROGRAM_VERSION"), 304);
  if (program == "Apple_Terminal") return false;
  if (program && std::find(std::begin(kLinkTerminals), std::end(kLinkTerminals), *program) !=
                     std::end(kLinkTerminals))
    return true;
  return env.get("KITTY_WINDOW_ID") || *term == "xterm-kitty" || env.get("WT_SESSION") ||
         env.get("ALACRITTY_WINDOW_ID") || env.get("DOMTERM") ||
         versionAtLeast(env.get("KONSOLE_VERSION"), 200400) ||
         versionAtLeast(env.get("VTE_VERSION"), 5000);
}

std::optional<std::string_view> detectEditorFormat(const EnvironmentMap& env) {
  // The node variable wins over the main one, and the first matching test below decides the alias.
  std::optional<std::string_view> askpass = env.get("VSCODE_GIT_ASKPASS_NODE");
  if (!askpass) askpass = env.get("VSCODE_GIT_ASKPASS_MAIN");
  auto mentions = [&](std::string_view word) {
    return askpass && containsIgnoringCase(*askpass, word);
  };
  std::string_view editor;
  if (mentions("cursor") || env.get("CURSOR_TRACE_ID")) editor = "cursor";
  else if (mentions("windsurf")) editor = "windsurf";
  else if (mentions("vscodium")) editor = "vscodium";
  else if (mentions("insiders")) editor = "vscode-insiders";
  else if (askpass || env.get("TERM_PROGRAM") == "vscode") editor = "vscode";
  else return std::nullopt;
  // Over SSH the first case maps to its own remote alias and every other detected case to the
  // vscode-remote alias.
  if (env.get("SSH_CONNECTION") || env.get("SSH_TTY"))
    editor = editor == "cursor" ? "cursor-remote" : "vscode-remote";
  return findEditorAlias(editor);
}

void traceLinkPosture(std::string_view reason, const HyperlinkPosture& posture) {
  // Both the link lens and diagnostics must be on for the line to print.
  if (!lensOn(lens::kLink) || !diagnosticsOn()) return;
  std::string line = posture.enabled ? "link: on · " : "link: off · ";
  line += reason;
  line += '\n';
  writeStderrLocked(line);
}

const HyperlinkPosture& decideLinkPosture(const EnvironmentMap& env, std::span<const std::string_view> args) {
  LinkSetting setting = readLinkSetting(getEnv("VOKA_HYPERLINK"));
  // The note is written even when a later step turns links off.
  if (!setting.note.empty()) writeDiagnostic(setting.note);

  // Each off path traces against the static off posture and publishes a fresh default one.
  auto off = [](std::string_view reason) -> const HyperlinkPosture& {
    traceLinkPosture(reason, kPostureOff);
    return storePosture(HyperlinkPosture{});
  };
  // Checked before the when word, so even "always" yields no links under --json.
  if (std::find(args.begin(), args.end(), "--json") != args.end())
    return off("output is a byte protocol");
  if (setting.when == LinkWhen::Never) return off("turned off");
  // Always skips both the standard-output test and terminal detection.
  if (setting.when == LinkWhen::Auto) {
    if (!isTerminal(kStdoutFd)) return off("stdout is not a terminal");
    if (!terminalAdvertisesLinks(env)) return off("terminal does not advertise OSC-8");
  }

  std::string format;
  // Priority: the explicit format, then the detected editor, then the kitty marker, then plain
  // file URLs.
  if (setting.format) {
    format = *setting.format;
  } else if (auto editor = detectEditorFormat(env)) {
    format = *editor;
  } else if (env.get("KITTY_WINDOW_ID") || env.get("TERM") == "xterm-kitty") {
    format = kKittyFormat;
  } else {
    format = kFileFormat;
  }

  HyperlinkPosture posture;
  posture.base_dir = linkBaseDir(env);
  // The computer name is fetched only when the format uses it; {wslprefix} stays empty outside a
  // named distribution.
  if (format.find("{host}") != std::string::npos) posture.host = computerName();
  if (format.find("{wslprefix}") != std::string::npos) {
    if (auto distro = env.get("WSL_DISTRO_NAME")) posture.wslprefix = "wsl$/" + std::string(*distro);
  }
  posture.scope = scopeFromEnvironment();

  LinkFormatParse parse = parseLinkFormat(format);
  // An empty format, such as the one from "none", is caught here along with a format that fails to
  // parse.
  if (format.empty() || !parse.ok()) return off("no usable destination");
  posture.pieces = std::move(parse.pieces);
  posture.has_line = std::any_of(posture.pieces.begin(), posture.pieces.end(),
                                 [](const LinkPiece& p) { return p.kind == LinkPieceKind::Line; });
  posture.enabled = true;
  traceLinkPosture(format, posture);
  return storePosture(std::move(posture));
}

const HyperlinkPosture& hyperlinkPosture() { return *g_posture.load(std::memory_order_acquire); }

LinkTemplate expandLinkFormat(const HyperlinkPosture& posture, std::string_view path) {
  LinkTemplate link;
  link.path = path;
  link.path_has_control = holdsControl(path);
  std::string segment(kOscOpen);
  for (const LinkPiece& piece : posture.pieces) {
    switch (piece.kind) {
      case LinkPieceKind::Literal: segment += piece.literal; break;
      case LinkPieceKind::Host: segment += posture.host; break;
      case LinkPieceKind::Wslprefix: segment += posture.wslprefix; break;
      case LinkPieceKind::Path:
        appendPercentEncoded(segment, absoluteLinkPath(posture.base_dir, path));
        break;
      case LinkPieceKind::Line:
      case LinkPieceKind::Column:
        link.segments.push_back(std::move(segment));
        segment.clear();
        link.holes.push_back(piece.kind);
        break;
    }
  }
  segment += kStringTerminator;
  link.segments.push_back(std::move(segment));
  return link;
}

std::string buildLinkTarget(std::string_view path, std::uint64_t line, std::string_view text) {
  const HyperlinkPosture& posture = hyperlinkPosture();
  // A control byte in the shown text drops the link and returns only the display form.
  if (!posture.enabled || holdsControl(text)) return displayText(text);
  LinkTemplate link = expandLinkFormat(posture, path);
  std::string out = std::move(link.segments.front());
  for (std::size_t i = 0; i < link.holes.size(); ++i) {
    if (link.holes[i] == LinkPieceKind::Line) appendUnsignedDecimal(out, line);
    else out += '1';
    out += link.segments[i + 1];
  }
  appendDisplayText(out, text);
  out += kLinkClose;
  return out;
}

std::string unitLabelLinkTarget(std::string_view label) {
  if (!hyperlinkPosture().enabled) return displayText(label);
  std::size_t mark = label.rfind("#L");
  if (mark == std::string_view::npos) return buildLinkTarget(label, 1, label);
  std::string_view digits = label.substr(mark + 2);
  std::uint64_t line = digits.empty() ? 1 : parseUnsignedDecimal(digits).value_or(1);
  return buildLinkTarget(label.substr(0, mark), line, label);
}

// Goes through storePosture, so readers see the replacement through the same atomic pointer.
void setHyperlinkPostureForTest(HyperlinkPosture posture) { storePosture(std::move(posture)); }

}  // namespace sorvik
