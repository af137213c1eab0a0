/*
 * Checks the hyperlink layer: parsing a link format into literal and variable pieces, reading
 * VOKA_HYPERLINK into a when/format/note setting, detecting the terminal and editor from an
 * environment map, and wrapping labels and paths in OSC-8 escape sequences. buildLinkTarget,
 * unitLabelLinkTarget and writeOutput read one process-wide posture. The wrapping tests install
 * that posture with setHyperlinkPostureForTest and clear it in TearDown. decideLinkPosture fills
 * the same posture from the environment, the cwd and the arguments. The LinkRun tests run the real
 * binary, on pipes or under a pseudo-terminal, and read the 'link:' trace it writes to stderr when
 * VOKA_TRACE=link.
 */
#include "output/hyperlinks.h"

#include <gtest/gtest.h>

#include "platform/host.h"
#include "output/output.h"
#include "support/pty.h"
#include "support/run_sorvik.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;

// This alias list ends every unknown-alias note. The notes are compared byte for byte, so this
// text must match the program's wording exactly.
constexpr std::string_view kKnownAliases =
    "(known: cursor, cursor-remote, default, file, grep+, kitty, macvim, none, textmate, vscode, "
    "vscode-insiders, vscode-remote, vscodium, windsurf, zed; or write a format like "
    "'vscode://file{path}:{line}:{column}')";

// Builds the full stderr note for an unknown alias. value is the whole VOKA_HYPERLINK text and
// name is the part read as an alias; they differ for 'always,', where the name is empty.
std::string aliasNote(std::string_view value, std::string_view name) {
  return "sorvik: note: ignoring VOKA_HYPERLINK=" + std::string(value) +
         " — unknown hyperlink alias '" + std::string(name) + "' " + std::string(kKnownAliases) + "\n";
}

// Builds the note for a value rejected for any other reason, with the parser's message after the
// dash.
std::string ignoring(std::string_view value, std::string_view message) {
  return "sorvik: note: ignoring VOKA_HYPERLINK=" + std::string(value) + " — " + std::string(message) + "\n";
}

// Turns 'NAME=value' strings into an EnvironmentMap the way a process environment is read: an
// array of C strings ended by nullptr. entries is a by-value parameter, so its strings live until
// fromEntries has returned.
EnvironmentMap envOf(std::vector<std::string> entries) {
  std::vector<const char*> pointers;
  for (const std::string& entry : entries) pointers.push_back(entry.c_str());
  pointers.push_back(nullptr);
  return EnvironmentMap::fromEntries(pointers.data());
}

TEST(LinkFormat, Errors) {
  const std::string known = " (known: path, line, column, host, wslprefix)";
  // Each pair is a format and its exact parse error; an empty error means the format parses. The
  // empty format parses, and doubled braces parse as escapes. A variable name runs to the first
  // '}', so '{pa{th}' is one unknown name. A scheme like 'c++.-1' is accepted, but an escaped
  // brace or a space in the scheme is not.
  const std::pair<std::string_view, std::string> cases[] = {
      {"", ""},
      {"vscode://file{path}:{line}:{column}", ""},
      {"c++.-1:{path}", ""},
      {"f://{path}}}{{", ""},
      {"file://{path}:{col}", "unknown variable '{col}'" + known},
      {"x:{}{path}", "unknown variable '{}'" + known},
      {"f://{pa{th}", "unknown variable '{pa{th}'" + known},
      {"f://{path", "unclosed variable: found '{' with no '}' after it"},
      {"f://}{path}", "unopened variable: found '}' with no '{' before it"},
      {"f://{path}}", "unopened variable: found '}' with no '{' before it"},
      {"f://x", "a hyperlink format needs a {path} variable"},
      {"f://{path}{column}", "{column} is meaningless without {line}"},
      {"{path}", "a hyperlink format must start with a URL scheme (e.g. 'file://')"},
      {"file{path}", "a hyperlink format must start with a URL scheme (e.g. 'file://')"},
      {":{path}", "empty URL scheme"},
      {"x{{y:{path}", "invalid character in the URL scheme"},
      {"a b:{path}", "invalid character in the URL scheme"},
  };
  for (const auto& [format, error] : cases) EXPECT_EQ(parseLinkFormat(format).error, error) << format;

  // Doubled braces decode to single literal braces and merge with the following ':' into one
  // literal piece, giving six pieces that alternate literal and variable. Variable pieces carry an
  // empty literal.
  LinkFormatParse parse = parseLinkFormat("v://f{path}:{line}}}{{:{column}");
  ASSERT_TRUE(parse.ok());
  std::vector<std::pair<LinkPieceKind, std::string>> pieces;
  for (const LinkPiece& piece : parse.pieces) pieces.emplace_back(piece.kind, piece.literal);
  using K = LinkPieceKind;
  EXPECT_EQ(pieces, (std::vector<std::pair<K, std::string>>{
                        {K::Literal, "v://f"}, {K::Path, ""}, {K::Literal, ":"}, {K::Line, ""},
                        {K::Literal, "}{:"}, {K::Column, ""}}));
}

TEST(LinkSetting, ValuesOfVokaHyperlink) {
  struct Case {
    std::optional<std::string_view> value;
    LinkWhen when;
    std::optional<std::string> format;
    std::string note;
  };
  // A value is 'WHEN', 'WHERE' or 'WHEN,WHERE'. An unset or empty value gives Auto with no format.
  // 'none' gives an empty format, which is not the same as no format. Everything after the first
  // comma is the format, further commas included. WHEN words are case-sensitive, so 'Always' is
  // read as an alias. Each rejected value here falls back to Auto with no format and carries only
  // a note.
  const Case cases[] = {
      {std::nullopt, LinkWhen::Auto, std::nullopt, ""},
      {"", LinkWhen::Auto, std::nullopt, ""},
      {"always", LinkWhen::Always, std::nullopt, ""},
      {"never,vscode", LinkWhen::Never, "vscode://file{path}:{line}:{column}", ""},
      {"auto,zed", LinkWhen::Auto, "zed://file{path}:{line}:{column}", ""},
      {"none", LinkWhen::Auto, "", ""},
      {"zed://f{path}", LinkWhen::Auto, "zed://f{path}", ""},
      {"always,a://x{path},y", LinkWhen::Always, "a://x{path},y", ""},
      {"always,never", LinkWhen::Auto, std::nullopt,
       ignoring("always,never", "a hyperlink value names a posture once, as 'WHEN' or 'WHEN,WHERE'")},
      {"vim", LinkWhen::Auto, std::nullopt, aliasNote("vim", "vim")},
      {"Always", LinkWhen::Auto, std::nullopt, aliasNote("Always", "Always")},
      {"vscode,always", LinkWhen::Auto, std::nullopt, aliasNote("vscode,always", "vscode,always")},
      {"always,", LinkWhen::Auto, std::nullopt, aliasNote("always,", "")},
      {"always,file://{path}:{col}", LinkWhen::Auto, std::nullopt,
       ignoring("always,file://{path}:{col}",
                "unknown variable '{col}' (known: path, line, column, host, wslprefix)")},
      {"always,{path}", LinkWhen::Auto, std::nullopt,
       ignoring("always,{path}", "a hyperlink format must start with a URL scheme (e.g. 'file://')")},
      {"always,x{{y:{path}", LinkWhen::Auto, std::nullopt,
       ignoring("always,x{{y:{path}", "invalid character in the URL scheme")},
  };
  for (const Case& c : cases) {
    LinkSetting setting = readLinkSetting(c.value);
    std::string label(c.value.value_or("(unset)"));
    EXPECT_EQ(setting.when, c.when) << label;
    EXPECT_EQ(setting.format, c.format) << label;
    EXPECT_EQ(setting.note, c.note) << label;
  }
}

TEST(LinkTerminal, VersionsAndAdvertising) {
  // Each tuple is a version text, a threshold and whether the text meets it. The cases pin the
  // reading as major times 100 plus minor. '3.4' and '3.4.9' both give 304, '3.' gives 300, and
  // '+3_0.4' gives 3004. '3.3a' meets 300 but not 301. A lone number like '5000' is compared as
  // is. Missing, empty, negative, non-numeric and over-32-bit texts meet no threshold, not even 0
  // or 1.
  const std::tuple<std::optional<std::string_view>, std::uint32_t, bool> versions[] = {
      {std::nullopt, 1, false}, {"3.4", 304, true},  {"3.3", 304, false}, {"3.3a", 300, true},
      {"3.3a", 301, false},     {"5000", 5000, true}, {"4999", 5000, false}, {"+3_0.4", 3004, true},
      {"x.1", 0, false},        {"", 0, false},      {"-1", 0, false},     {"3.4.9", 304, true},
      {"3.", 300, true},        {"4294967296", 0, false},
  };
  for (auto [text, threshold, expected] : versions)
    EXPECT_EQ(versionAtLeast(text, threshold), expected) << text.value_or("(none)") << " " << threshold;

  using Env = std::vector<std::string>;
  // An empty environment gives no links, and so does TERM=dumb even with KITTY_WINDOW_ID set.
  // Under TMUX only tmux 3.4 or later counts, so an outer KITTY_WINDOW_ID is not believed;
  // Apple_Terminal overrides it too. TERM_PROGRAM matches case-sensitively, a lowercase wt_session
  // counts, and ALACRITTY_WINDOW_ID counts even when empty. KONSOLE_VERSION needs at least 200400
  // and VTE_VERSION at least 5000.
  const std::pair<Env, bool> terminals[] = {
      {{}, false},
      {{"TERM=dumb", "KITTY_WINDOW_ID=1"}, false},
      {{"TERM=xterm-256color"}, false},
      {{"TERM=xterm-kitty"}, true},
      {{"TERM=xterm-256color", "TMUX=/tmp/t", "TERM_PROGRAM=tmux", "TERM_PROGRAM_VERSION=3.3"}, false},
      {{"TERM=xterm-256color", "TMUX=/tmp/t", "TERM_PROGRAM=tmux", "TERM_PROGRAM_VERSION=3.4"}, true},
      {{"TERM=xterm-256color", "TMUX=/tmp/t", "KITTY_WINDOW_ID=1"}, false},
      {{"TERM=xterm-256color", "TERM_PROGRAM=Apple_Terminal", "KITTY_WINDOW_ID=1"}, false},
      {{"TERM=xterm-256color", "TERM_PROGRAM=WezTerm"}, true},
      {{"TERM=xterm-256color", "TERM_PROGRAM=wezterm"}, false},
      {{"TERM=xterm-256color", "wt_session=x"}, true},
      {{"TERM=xterm-256color", "ALACRITTY_WINDOW_ID="}, true},
      {{"TERM=xterm-256color", "DOMTERM=1"}, true},
      {{"TERM=xterm-256color", "KONSOLE_VERSION=200399"}, false},
      {{"TERM=xterm-256color", "KONSOLE_VERSION=200400"}, true},
      {{"TERM=xterm-256color", "VTE_VERSION=5000"}, true},
      {{"TERM=xterm-256color", "VTE_VERSION=4999"}, false},
  };
  for (const auto& [entries, advertised] : terminals) {
    std::string label;
    for (const std::string& entry : entries) label += entry + " ";
    EXPECT_EQ(terminalAdvertisesLinks(envOf(entries)), advertised) << label;
  }
}

TEST(LinkTerminal, EditorDetection) {
  using Env = std::vector<std::string>;
  // The editor comes from TERM_PROGRAM or from an askpass helper path, where 'Cursor' and
  // 'WindSurf' both match, so case does not matter there. SSH_TTY or SSH_CONNECTION turns the
  // match into a remote alias, and a vscodium path over SSH maps to vscode-remote. When both
  // askpass variables are set, the NODE path wins over MAIN.
  const std::pair<Env, std::optional<std::string_view>> cases[] = {
      {{}, std::nullopt},
      {{"TERM_PROGRAM=vscode"}, "vscode"},
      {{"VSCODE_GIT_ASKPASS_NODE=/opt/Cursor/helper"}, "cursor"},
      {{"VSCODE_GIT_ASKPASS_NODE=/opt/Cursor/helper", "SSH_TTY=/dev/pts/1"}, "cursor-remote"},
      {{"CURSOR_TRACE_ID=x", "SSH_CONNECTION=a"}, "cursor-remote"},
      {{"VSCODE_GIT_ASKPASS_MAIN=/x/WindSurf/y"}, "windsurf"},
      {{"VSCODE_GIT_ASKPASS_MAIN=/x/vscodium/y", "SSH_TTY=t"}, "vscode-remote"},
      {{"VSCODE_GIT_ASKPASS_NODE=/x/code-insiders"}, "vscode-insiders"},
      {{"VSCODE_GIT_ASKPASS_NODE=/x/code", "VSCODE_GIT_ASKPASS_MAIN=/cursor"}, "vscode"},
  };
  for (const auto& [entries, alias] : cases) {
    auto format = detectEditorFormat(envOf(entries));
    // Compares against the alias's own format so the test does not restate format strings; the
    // failure label shows only the first entry.
    EXPECT_EQ(format, alias ? findEditorAlias(*alias) : std::nullopt)
        << (entries.empty() ? "" : entries.front());
  }
}

class LinkWrap : public ::testing::Test {
 protected:
  // The posture is shared state read by every wrap function. Clearing it after each test keeps an
  // enabled posture from leaking into later tests.
  void TearDown() override { setHyperlinkPostureForTest({}); }

  // Builds an enabled posture with a fixed base_dir, host and wslprefix, so expansions in these
  // tests are predictable.
  static HyperlinkPosture posture(std::string_view format) {
    HyperlinkPosture p;
    p.pieces = parseLinkFormat(format).pieces;
    p.base_dir = "/w/p";
    p.host = "box";
    p.wslprefix = "wsl$/Deb";
    p.enabled = true;
    return p;
  }
};

TEST_F(LinkWrap, LabelsAndPaths) {
  // With no column given, {column} expands to 1. The result is an OSC-8 open with the URL, the
  // label, then an empty OSC-8 that closes the link.
  setHyperlinkPostureForTest(posture("vscode://file{path}:{line}:{column}"));
  EXPECT_EQ(buildLinkTarget("a.c", 12, "a.c#L12"),
            "\x1b]8;;vscode://file/w/p/a.c:12:1\x1b\\a.c#L12\x1b]8;;\x1b\\");
  const std::pair<std::string_view, std::string_view> labels[] = {
      {"lib/x.c#L7#L9", "/w/p/lib/x.c%23L7:9:1"},
      {"a.c#L", "/w/p/a.c:1:1"},
      {"a.c#Lx", "/w/p/a.c:1:1"},
      {"a.c", "/w/p/a.c:1:1"},
      {"a.c#L-0", "/w/p/a.c:0:1"},
      {"a.c#L1_000", "/w/p/a.c:1000:1"},
      {"../src/./a b.c#L3", "/w/src/a%20b.c:3:1"},
  };
  for (auto [label, url] : labels) {
    std::string expected = "\x1b]8;;vscode://file" + std::string(url) + "\x1b\\" + std::string(label) +
                           "\x1b]8;;\x1b\\";
    EXPECT_EQ(unitLabelLinkTarget(label), expected) << label;
  }
  // A label with a control byte is printed bare, the byte escaped; a byte
  // that is not UTF-8 is escaped inside the link.
  EXPECT_EQ(unitLabelLinkTarget("a\x1b.c#L2"), "a\\x1b.c#L2");
  EXPECT_EQ(buildLinkTarget("a.c", 1, "x\x7f"), "x\\x7f");
  EXPECT_EQ(buildLinkTarget("a.c", 1, "a\xff.c"), "\x1b]8;;vscode://file/w/p/a.c:1:1\x1b\\a\\xff.c\x1b]8;;\x1b\\");

  // With the posture cleared, labels come back unwrapped, but their control bytes are still
  // escaped as \xNN.
  setHyperlinkPostureForTest({});
  EXPECT_EQ(unitLabelLinkTarget("a.c#L5"), "a.c#L5");
  EXPECT_EQ(buildLinkTarget("a.c", 5, "a.c"), "a.c");
  EXPECT_EQ(unitLabelLinkTarget("new\nline\a.c#L5"), "new\\x0aline\\x07.c#L5");
}

TEST_F(LinkWrap, ResolutionEncodingAndTemplate) {
  // This format has no {line}, so each expansion is a single segment; host and wslprefix come from
  // the fixture.
  HyperlinkPosture p = posture("x://{host}/{wslprefix}{path}");
  // Paths resolve against /w/p, '..' never climbs above '/', and repeated and trailing slashes
  // collapse. UTF-8 bytes pass through raw. Space, newline, '%', '#', '?', '&', '+' and '=' are
  // percent-encoded, while '~', ':', '_' and '-' are kept.
  const std::pair<std::string_view, std::string_view> paths[] = {
      {".", "/w/p"},           {"..", "/w"},          {"../../../..", "/"},
      {"/abs/./x", "/abs/x"},  {"/a//b/", "/a/b"},     {"/..", "/"},
      {"x/..", "/w/p"},        {"a/b/..", "/w/p/a"},   {"/abs/plain", "/abs/plain"},
      {"sub/f", "/w/p/sub/f"}, {".hidden", "/w/p/.hidden"},
      {"d\xc3\xa9j\xc3\xa0 vu\n%#?&+=~:_-", "/w/p/d\xc3\xa9j\xc3\xa0%20vu%0A%25%23%3F%26%2B%3D~:_-"},
  };
  for (auto [path, url] : paths) {
    LinkTemplate link = expandLinkFormat(p, path);
    ASSERT_EQ(link.segments.size(), 1u) << path;
    EXPECT_EQ(link.segments[0], "\x1b]8;;x://box/wsl$/Deb" + std::string(url) + "\x1b\\") << path;
  }
  // path_has_control is set for the newline even though the URL itself percent-encodes it.
  EXPECT_TRUE(expandLinkFormat(p, "a\nb").path_has_control);
  EXPECT_FALSE(expandLinkFormat(p, "ab").path_has_control);

  // A format with {line} and {column} splits into segments around those holes, one fewer hole than
  // segments, so a caller fills each line and column without parsing again. {path} is already
  // filled in.
  LinkTemplate link = expandLinkFormat(posture("m://open?f={path}&l={line}&c={column}"), "/a");
  EXPECT_EQ(link.segments, (std::vector<std::string>{"\x1b]8;;m://open?f=/a&l=", "&c=", "\x1b\\"}));
  EXPECT_EQ(link.holes, (std::vector<LinkPieceKind>{LinkPieceKind::Line, LinkPieceKind::Column}));
}

// Decisions that do not depend on the terminal, made in this process.
TEST_F(LinkWrap, DecisionWithoutTerminalTest) {
  // VOKA_HYPERLINK and VOKA_HYPERLINK_SCOPE are read from the process environment, which ScopedEnv
  // restores afterwards. Terminal variables and PWD come from the map argument.
  ScopedEnv env;
  env.set("VOKA_HYPERLINK", "always,vscode").unset("VOKA_HYPERLINK_SCOPE");
  TempDir dir;
  ScopedCwd cwd(dir.path());
  // '--json' among the arguments turns links off even under 'always', and hyperlinkPosture() shows
  // that same decision.
  const std::string_view json[] = {"--top", "--json"};
  EXPECT_FALSE(decideLinkPosture(envOf({}), json).enabled);
  EXPECT_FALSE(hyperlinkPosture().enabled);

  // With no terminal variables at all, 'always' still enables links. base_dir is the cwd and scope
  // defaults to Prefix. The returned reference is the shared posture itself, so each later
  // decideLinkPosture call changes what 'on' shows.
  const HyperlinkPosture& on = decideLinkPosture(envOf({}), {});
  EXPECT_TRUE(on.enabled);
  EXPECT_TRUE(on.has_line);
  EXPECT_EQ(on.base_dir, dir.path());
  EXPECT_EQ(on.scope, HyperlinkScope::Prefix);
  EXPECT_EQ(on.host, "");  // the format has no {host}
  EXPECT_EQ(&hyperlinkPosture(), &on);

  // PWD wins over the real path when it names the same directory.
  dir.mkdir("real");
  std::filesystem::create_directory_symlink(dir.join("real"), dir.join("link"));
  ScopedCwd into(dir.join("real"));
  env.set("VOKA_HYPERLINK", "always,vscode-remote").set("VOKA_HYPERLINK_SCOPE", "row");
  // A PWD with a trailing slash that names the cwd through the symlink is kept as base_dir.
  // vscode-remote fills host with computerName(), and a scope of 'row' gives Row.
  const HyperlinkPosture& remote = decideLinkPosture(envOf({"PWD=" + dir.join("link") + "/"}), {});
  EXPECT_EQ(remote.base_dir, dir.join("link"));
  EXPECT_EQ(remote.host, computerName());
  EXPECT_EQ(remote.scope, HyperlinkScope::Row);
  // A PWD naming a different directory is ignored, and the real cwd path is used.
  EXPECT_EQ(decideLinkPosture(envOf({"PWD=" + dir.path()}), {}).base_dir, dir.join("real"));

  env.set("VOKA_HYPERLINK", "always,a://{wslprefix}{path}");
  // WSL_DISTRO_NAME becomes the wslprefix: 'wsl$/' followed by the name.
  EXPECT_EQ(decideLinkPosture(envOf({"WSL_DISTRO_NAME=Deb"}), {}).wslprefix, "wsl$/Deb");
  // 'none' leaves no destination, and 'never' wins over a terminal that advertises links; both
  // give a disabled posture.
  env.set("VOKA_HYPERLINK", "always,none");
  EXPECT_FALSE(decideLinkPosture(envOf({}), {}).enabled);
  env.set("VOKA_HYPERLINK", "never");
  EXPECT_FALSE(decideLinkPosture(envOf({"TERM=xterm-kitty"}), {}).enabled);
}

// A link written while standard output is a real terminal.
TEST_F(LinkWrap, LinkOnAPseudoTerminal) {
  ScopedEnv env;
  // With both variables unset, the terminal alone decides, and the default format applies.
  env.unset("VOKA_HYPERLINK").unset("VOKA_HYPERLINK_SCOPE");
  TempDir dir;
  dir.mkdir("w/p");
  ScopedCwd cwd(dir.join("w/p"));
  std::string out;
  bool enabled = false;
  {
    // stdout points at a pseudo-terminal for this block, and finish() returns what reached it.
    // decideLinkPosture must run inside the block, because in Auto links need stdout to be a
    // terminal.
    testing::StdoutOnPty pty;
    enabled = decideLinkPosture(envOf({"TERM=xterm-kitty"}), {}).enabled;
    writeOutput(unitLabelLinkTarget("../src/./a b.c#L7"));
    out = pty.finish();
  }
  ASSERT_TRUE(enabled);
  EXPECT_EQ(out, "\x1b]8;;file://" + computerName() + dir.join("w/src/a%20b.c") + "#7\x1b\\" +
                     "../src/./a b.c#L7\x1b]8;;\x1b\\");
}

// End to end: the posture is decided before any verb runs, so a verb stub
// shows the note and the link trace.
class LinkRun : public ::testing::Test {
 protected:
  // Runs the binary, with the 'status' verb by default, on pipes or under a pseudo-terminal. home_
  // is a fresh temporary directory per test and fills the first two RunOptions fields.
  testing::RunResult run(std::vector<std::pair<std::string, std::string>> env, bool pty,
                         std::vector<std::string> args = {"status"}) {
    RunOptions options{home_.path(), home_.path(), std::move(env), ""};
    return pty ? testing::runSorvikUnderPty(args, options) : testing::runSorvik(args, options);
  }
  TempDir home_;
};

TEST_F(LinkRun, NoteAndTraceOnRedirectedOutput) {
  // An unknown alias prints its note at the start of stderr even without the trace.
  auto vim = run({{"VOKA_HYPERLINK", "vim"}}, false);
  EXPECT_TRUE(vim.err.starts_with(aliasNote("vim", "vim"))) << vim.err;

  const std::pair<std::vector<std::pair<std::string, std::string>>, std::string> traces[] = {
      {{{"VOKA_HYPERLINK", "always,vscode"}}, "link: on · vscode://file{path}:{line}:{column}\n"},
      {{{"VOKA_HYPERLINK", "auto,vscode"}}, "link: off · stdout is not a terminal\n"},
      {{}, "link: off · stdout is not a terminal\n"},
      {{{"VOKA_HYPERLINK", "never"}}, "link: off · turned off\n"},
      {{{"VOKA_HYPERLINK", "always,none"}}, "link: off · no usable destination\n"},
      {{{"VOKA_HYPERLINK", "always"}}, "link: on · file://{host}{path}\n"},
      {{{"VOKA_HYPERLINK", "always"}, {"TERM", "xterm-kitty"}}, "link: on · file://{host}{path}#{line}\n"},
  };
  for (auto [env, trace] : traces) {
    // env is a copy for each iteration, so adding the trace variable leaves the table unchanged.
    env.emplace_back("VOKA_TRACE", "link");
    auto result = run(env, false);
    EXPECT_TRUE(result.err.starts_with(trace)) << result.err;
  }
  // --json turns links off with its own reason, and no escape byte reaches stdout.
  auto json = run({{"VOKA_TRACE", "link"}, {"VOKA_HYPERLINK", "always,vscode"}}, false,
                  {"status", "--json"});
  EXPECT_TRUE(json.err.starts_with("link: off · output is a byte protocol\n")) << json.err;
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
  // Without the lens there is no trace.
  auto quiet = run({{"VOKA_HYPERLINK", "always,vscode"}}, false);
  EXPECT_EQ(quiet.err.find("link:"), std::string::npos) << quiet.err;
}

TEST_F(LinkRun, TerminalDetectionUnderAPseudoTerminal) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  // Under a pseudo-terminal, Auto follows terminal detection, so a format alone ('auto,zed') does
  // not enable links. In the last case the terminal counts as advertising, and the Cursor askpass
  // path with SSH_TTY selects the remote Cursor format over TERM_PROGRAM=vscode.
  const std::pair<Env, std::string> cases[] = {
      {{{"VOKA_HYPERLINK", "auto,zed"}}, "link: off · terminal does not advertise OSC-8\n"},
      {{{"TERM", "xterm-256color"}, {"TMUX", "/tmp/t"}, {"TERM_PROGRAM", "tmux"},
        {"TERM_PROGRAM_VERSION", "3.3"}},
       "link: off · terminal does not advertise OSC-8\n"},
      {{{"TERM", "xterm-256color"}, {"TMUX", "/tmp/t"}, {"TERM_PROGRAM", "tmux"},
        {"TERM_PROGRAM_VERSION", "3.4"}},
       "link: on · file://{host}{path}\n"},
      {{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "Apple_Terminal"}, {"KITTY_WINDOW_ID", "1"}},
       "link: off · terminal does not advertise OSC-8\n"},
      {{{"TERM", "xterm-256color"}, {"KONSOLE_VERSION", "200399"}},
       "link: off · terminal does not advertise OSC-8\n"},
      {{{"TERM", "xterm-256color"}, {"KONSOLE_VERSION", "200400"}}, "link: on · file://{host}{path}\n"},
      {{{"TERM", "xterm-kitty"}}, "link: on · file://{host}{path}#{line}\n"},
      {{{"TERM", "xterm-256color"}, {"TERM_PROGRAM", "vscode"},
        {"VSCODE_GIT_ASKPASS_NODE", "/opt/Cursor/node"}, {"SSH_TTY", "/dev/pts/3"}},
       "link: on · cursor://vscode-remote/ssh-remote+{host}{path}:{line}:{column}\n"},
  };
  for (auto [env, trace] : cases) {
    env.emplace_back("VOKA_TRACE", "link");
    auto result = run(env, true);
    EXPECT_TRUE(result.err.starts_with(trace)) << result.err;
  }
  // --json disables links even on a terminal that advertises them.
  auto json = run({{"VOKA_TRACE", "link"}, {"TERM", "xterm-kitty"}}, true, {"status", "--json"});
  EXPECT_TRUE(json.err.starts_with("link: off · output is a byte protocol\n")) << json.err;
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace sorvik
