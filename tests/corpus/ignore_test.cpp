/*
 * Tests the ignore-rule pipeline from single lines to whole walks. It covers parsing and glob
 * compilation, matching by one rule and by a compiled rule set, and the matcher built from a
 * temporary project with its git context, parent ignore files and global excludes. It also covers
 * the per-directory frames of the parallel walk and the warning texts. The Project fixture builds
 * the matcher with its tree as the current directory, and walkIgnores imitates the serial walk by
 * loading each ancestor's ignore files before asking isIgnored. The current directory, the
 * environment and the diagnostic target are process-wide, so each change to them is undone in a
 * destructor or right after use.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "corpus/git_context.h"
#include "corpus/ignore_matcher.h"
#include "corpus/ignore_rules.h"
#include "corpus/walk_warnings.h"
#include "platform/fs.h"
#include "config/diagnostics.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::TempDir;

// Runs a test from another current directory, and comes back.
class ScopedCwd {
 public:
  // The starting directory is captured before the switch so the destructor can return to it; a
  // failed switch is a non-fatal failure, and the test then goes on in the old directory.
  explicit ScopedCwd(const std::string& dir) : saved_(*currentDirectory()) {
    EXPECT_EQ(setCurrentDirectory(dir), Error::None);
  }
  // Runs on every scope exit, including the early return of a failed ASSERT; the result of
  // switching back is deliberately discarded.
  ~ScopedCwd() { (void)setCurrentDirectory(saved_); }

 private:
  std::string saved_;
};

// Sets or unsets one environment variable for a scope and puts back its earlier value, or its
// absence, on destruction; passing std::nullopt unsets it. name_ keeps the caller's pointer, so
// the name must outlive the object; every use here passes a string literal.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied into a std::string before setenv runs, because the pointer getenv
    // returns may not stay valid once the environment changes.
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was unset at construction, so the destructor unsets it again instead
  // of setting it to an empty string.
  std::optional<std::string> saved_;
};

// A project in a temporary directory, entered as the current directory, with
// HOME and XDG_CONFIG_HOME pointing at empty places inside the fixture.
struct Project {
  // Member order matters: tmp is declared first, so it exists before home's initializer calls
  // tmp.join, and it is destroyed after both ScopedEnv members have restored the environment.
  // XDG_CONFIG_HOME starts unset, so only a test's own ScopedEnv makes it visible.
  explicit Project(std::string_view cwd = "proj")
      : home("HOME", tmp.join("home")),
        xdg("XDG_CONFIG_HOME", std::nullopt),
        cwd_path(tmp.join(cwd)) {
    // HOME already points at this directory, and creating it here makes it exist and be empty
    // before any build.
    tmp.mkdir("home");
    tmp.mkdir(cwd);
  }
  void write(std::string_view rel, std::string_view text) const { tmp.write(rel, text); }
  void mkdir(std::string_view rel) const { tmp.mkdir(rel); }
  // Builds the matcher from the project directory.
  IgnoreMatcher build(const WalkOptions& options = {},
                      std::vector<std::string_view> roots = {"."}) {
    // Relative roots such as "." and the parent ignore files are resolved from the project
    // directory; the old directory comes back only after buildIgnoreMatcher has returned.
    ScopedCwd in(cwd_path);
    return buildIgnoreMatcher(options, roots);
  }

  TempDir tmp;
  ScopedEnv home;
  ScopedEnv xdg;
  std::string cwd_path;
};

// The default options with one switch on.
WalkOptions switched(bool WalkOptions::*flag) {
  WalkOptions options;
  options.*flag = true;
  return options;
}

// For "a/b/x.log" this returns "x.log"; a path without a slash is returned whole, and one ending
// in a slash gives an empty name.
std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What the serial walk would answer: enter each directory above the path
// (loading its ignore files), then ask for the entry.
bool walkIgnores(IgnoreMatcher& matcher, const std::string& cwd, std::string_view path,
                 bool is_dir = false) {
  ScopedCwd in(cwd);
  // For "a/b/c.txt" the loop stops at each slash and loads "a" and then "a/b", shallowest first,
  // passing the same relative path as both arguments; the entry itself is never loaded. A path
  // with no slash relies only on what build already loaded.
  for (std::size_t i = path.find('/'); i != std::string_view::npos; i = path.find('/', i + 1))
    loadDirIgnoreFiles(matcher, path.substr(0, i), path.substr(0, i));
  return isIgnored(matcher, path, is_dir, baseName(path));
}

TEST(ParseIgnoreLine, LineSyntax) {
  struct Case {
    std::string_view line, prefix;
    std::optional<std::string_view> pattern;
    bool negated = false, anchored = false, dir_only = false;
  };
  const Case cases[] = {
      {"", "", std::nullopt}, {"# comment", "", std::nullopt}, {"!", "", std::nullopt},
      {"/", "", std::nullopt}, {"\\/", "", std::nullopt}, {"!/", "", std::nullopt},
      {"*.log", "", "*.log"},
      {"!keep.log", "", "keep.log", true},
      {"\\#x", "", "#x"}, {"\\!x", "", "!x"},
      {"foo\\/", "", "foo", false, false, true},
      {"build/", "", "build", false, false, true},
      {"x ", "", "x "},
      {"x\r", "", "x"},
      {"/a", "", "a", false, true},
      {"a/b", "", "a/b", false, true},
      {"/a/", "", "a", false, true, true},
      {"!/a/b/", "", "a/b", true, true, true},
      // Re-based from a parent directory whose view of us is "proj".
      {"/proj/build", "proj", "build", false, true},
      {"proj/x/y", "proj", "x/y", false, true},
      {"/other", "proj", std::nullopt},
      {"/proj", "proj", std::nullopt},
      {"/proj/", "proj", std::nullopt},
      {"/projx/a", "proj", std::nullopt},
      {"**/tmp", "proj", "**/tmp", false, true},
      {"*.log", "proj", "*.log"},
  };
  for (const Case& c : cases) {
    // The base directory "base" must come back unchanged on every rule, and parseIgnoreLine never
    // sets git_only; only appendIgnoreRules' last argument does.
    auto rule = parseIgnoreLine(c.line, "base", c.prefix);
    ASSERT_EQ(rule.has_value(), c.pattern.has_value()) << c.line;
    // The ASSERT above has already checked that no rule was expected here, so an absent rule
    // simply moves on to the next case.
    if (!rule) continue;
    EXPECT_EQ(rule->pattern, *c.pattern) << c.line;
    EXPECT_EQ(rule->negated, c.negated) << c.line;
    EXPECT_EQ(rule->anchored, c.anchored) << c.line;
    EXPECT_EQ(rule->dir_only, c.dir_only) << c.line;
    EXPECT_EQ(rule->base_dir, "base");
    EXPECT_FALSE(rule->git_only);
  }
}

TEST(CompileIgnorePattern, StarRunsInsideComponentsCollapse) {
  // Inside a component, a run of stars next to other characters collapses to one star ("a**b" to
  // "a*b", "**a" to "*a"). A component made only of stars, such as "**" or "***", is kept as
  // written.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a**b", "a*b"},     {"a/**/b", "a/**/b"}, {"**/x", "**/x"}, {"x/**", "x/**"},
      {"***", "***"},      {"a***", "a*"},       {"**a", "*a"},    {"a/**b", "a/*b"},
      {"a*b", "a*b"},      {"**", "**"},         {"a/***/b", "a/***/b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(compileIgnorePattern(in), out) << in;

  std::vector<IgnoreRule> rules;
  // Arguments are the text, the base directory, the prefix and git_only.
  appendIgnoreRules(rules, "a**b", "", "", false);
  ASSERT_EQ(rules.size(), 1u);
  // globMatch on the raw "a**b" lets the stars cross a slash, but the rule built from it holds the
  // collapsed "a*b", so it matches "axxb" and not "a/x/b".
  EXPECT_TRUE(globMatch("a**b", "a/x/b"));
  EXPECT_FALSE(matchIgnoreRule(false, 0, rules[0], "a/x/b", false));
  EXPECT_TRUE(matchIgnoreRule(false, 0, rules[0], "axxb", false));
}

TEST(AppendIgnoreRules, SplitsLinesAndKeepsOrder) {
  std::vector<IgnoreRule> rules;
  // The first line ends in two carriage returns yet gives "a"; the empty line and the comment add
  // no rule, and a last line without a newline still counts.
  appendIgnoreRules(rules, "a\r\r\n\n# c\n!b/\nlast", "dir", "", true);
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].pattern, "a");
  EXPECT_EQ(rules[1].pattern, "b");
  EXPECT_TRUE(rules[1].negated && rules[1].dir_only);
  EXPECT_EQ(rules[2].pattern, "last");
  for (const IgnoreRule& r : rules) EXPECT_TRUE(r.git_only && r.base_dir == "dir");
}

TEST(MatchIgnoreRule, BaseDepthAndDirectoryOnly) {
  auto rule = [](std::string_view line, std::string_view base) {
    auto r = parseIgnoreLine(line, base, "");
    return *r;
  };
  // The arguments are case folding, root depth, rule, path and is_dir. An anchored rule in base
  // "sub" matches only directly inside sub, while an unanchored one matches at any depth below it.
  // Base and path must share their leading text, so base "./sub" matches "./sub/target". "subx" is
  // not under "sub", and the base directory itself is never matched by its own rules.
  EXPECT_TRUE(matchIgnoreRule(false, 0, rule("/target", "sub"), "sub/target", true));
  EXPECT_FALSE(matchIgnoreRule(false, 0, rule("/target", "sub"), "sub/x/target", true));
  EXPECT_TRUE(matchIgnoreRule(false, 0, rule("target", "sub"), "sub/x/target", true));
  EXPECT_TRUE(matchIgnoreRule(false, 0, rule("target", "./sub"), "./sub/target", false));
  EXPECT_FALSE(matchIgnoreRule(false, 0, rule("target", "sub"), "subx/target", false));
  EXPECT_FALSE(matchIgnoreRule(false, 0, rule("target", "sub"), "sub", true));
  // A directory-only rule needs is_dir to be true.
  EXPECT_FALSE(matchIgnoreRule(false, 0, rule("build/", ""), "build", false));
  EXPECT_TRUE(matchIgnoreRule(false, 0, rule("build/", ""), "build", true));
  // The current level's rules never reach above the walked root's depth.
  EXPECT_FALSE(matchIgnoreRule(false, 2, rule("lib", ""), "src/lib", true));
  // Depth 2 rejects the two-component "src/lib" but accepts the three-component "src/lib/lib"; a
  // rule with a base of its own ignores the depth, as the next line shows with depth 5.
  EXPECT_TRUE(matchIgnoreRule(false, 2, rule("lib", ""), "src/lib/lib", true));
  EXPECT_TRUE(matchIgnoreRule(false, 5, rule("lib", "src"), "src/lib", true));  // below a base, depth resets
  // An empty path is never matched, not even by "*".
  EXPECT_FALSE(matchIgnoreRule(false, 0, rule("*", ""), "", false));
  // The first argument folds case: "*.LOG" matches "a.log" only when it is true.
  EXPECT_TRUE(matchIgnoreRule(true, 0, rule("*.LOG", ""), "x/a.log", false));
  EXPECT_FALSE(matchIgnoreRule(false, 0, rule("*.LOG", ""), "x/a.log", false));
}

// The compiled set names the last rule that matches, as the rules taken
// one by one do, for every path as a file and as a directory.
void expectSetAgreesRuleByRule(const std::vector<IgnoreRule>& rules, std::span<const char* const> paths, int round) {
  // The reference answer is the index of the last rule that matches by itself, with case folding
  // off and depth 0. When skip_git is set, git_only rules are left out of both the set and the
  // reference; nullopt means no rule matched.
  for (bool skip_git : {false, true}) {
    const IgnoreRuleSet set = compileIgnoreRuleSet(rules, skip_git);
    for (const char* path : paths) {
      for (bool is_dir : {false, true}) {
        std::optional<std::uint32_t> expected;
        for (std::uint32_t i = 0; i < rules.size(); ++i) {
          if (skip_git && rules[i].git_only) continue;
          if (matchIgnoreRule(false, 0, rules[i], path, is_dir)) expected = i;
        }
        // The round number in the message lets a failure be replayed, since the rule draws come
        // from a fixed seed.
        ASSERT_EQ(matchIgnoreRuleSet(set, path, is_dir), expected)
            << "round " << round << " path " << path << " dir " << is_dir;
      }
    }
  }
}

// 400 rounds each draw 1 to 10 pool lines with a random git_only flag and check every path both as
// a file and as a directory.
TEST(IgnoreRuleSet, AgreesWithRuleByRule) {
  const char* pool[] = {"*.log",  "keep.log", "!keep.log", "build/", "/build", "a/*.c",
                        "*.c",    "[ab].c",   ".env",      "*.env",  "src/",   "x",
                        "*.gz",   "**/tmp",   "!*.c",      "doc/**", "!x",     "*.tar.gz",
                        "!src/",  "a.c",      "\\x",       "*.",     "*.c.d",  "!build"};
  const char* paths[] = {"a.c",  "a/b.c", "build",    "src/build", "keep.log", "x/keep.log",
                         ".env", "y.env", "tmp",      "q/tmp",     "doc/z",    "a.tar.gz",
                         "x",    "src",   "q/src",    "a.",        "b.c.d",    "\\x",
                         "c.gz", "a/x",   "doc",      "doc/a/b"};
  std::uint32_t seed = 7;
  // A linear congruential step that returns 15 bits (0 to 32767); the fixed seed 7 makes every run
  // draw the same rule lists.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 400; ++round) {
    std::vector<IgnoreRule> rules;
    const int n = 1 + static_cast<int>(next() % 10);
    for (int i = 0; i < n; ++i) {
      appendIgnoreRules(rules, pool[next() % std::size(pool)], "", "", (next() & 1) != 0);
    }
    expectSetAgreesRuleByRule(rules, paths, round);
    // The ASSERT inside the helper only leaves the helper, so the failure is checked here to stop
    // after the first mismatching round.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Literal anchored rules are looked up by the whole path, beside the globs
// and the basename rules of the same level.
TEST(IgnoreRuleSet, AnchoredLiteralsAgreeWithRuleByRule) {
  // The pool mixes anchored literals, unanchored lines that become anchored through their slash,
  // globs and negations. Whole-path literals thus compete with glob and basename rules of the same
  // level, and paths such as "gitx" and "x/git-add" are near misses for the literals.
  const char* pool[] = {"/git",   "/git-add", "git-add", "/doc/z",  "doc/z/", "!/doc/z", "/a/x",   "a/x",
                        "!a/x",   "/a/*.c",   "/a*",     "a.c",     "/a.c",   "!/a.c",   "/src/",  "!/src",
                        "/x",     "x",        "*.c",     "/q/src/", "/doc",   "doc/**",  "/.env",  "!/git",
                        "*.[cx]", "/g*",      "*+",      "/a?c",    "!*.[ac]"};
  const char* paths[] = {"git", "git-add", "x/git-add", "doc/z", "doc", "doc/z/y", "a/x",  "q/a/x",
                         "a.c", "a/a.c",   "src",       "q/src", "x",   "a",       ".env", "gitx",
                         "abc", "a+",      "doc/a+",    "ga.x"};
  std::uint32_t seed = 11;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  for (int round = 0; round < 400; ++round) {
    std::vector<IgnoreRule> rules;
    const int n = 1 + static_cast<int>(next() % 12);
    for (int i = 0; i < n; ++i) appendIgnoreRules(rules, pool[next() % std::size(pool)], "", "", (next() & 1) != 0);
    expectSetAgreesRuleByRule(rules, paths, round);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(IgnoreMatcher, NoRepositoryReadsOnlyDotIgnoreFiles) {
  // With no .git directory, .gitignore is skipped while .ignore and .vokaignore apply, the latter
  // also to a file in a subdirectory. no_require_git restores .gitignore, and no_ignore_dot drops
  // .ignore.
  Project p;
  p.write("proj/.gitignore", "*.a\n");
  p.write("proj/.ignore", "*.b\n");
  p.write("proj/.vokaignore", "*.c\n");
  IgnoreMatcher m = p.build();
  EXPECT_FALSE(m.git_enabled);
  EXPECT_FALSE(walkIgnores(m, p.cwd_path, "x.a"));
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "x.b"));
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "d/x.c"));

  IgnoreMatcher with_git = p.build(switched(&WalkOptions::no_require_git));
  EXPECT_TRUE(walkIgnores(with_git, p.cwd_path, "x.a"));

  IgnoreMatcher plain = p.build(switched(&WalkOptions::no_ignore_dot));
  EXPECT_FALSE(walkIgnores(plain, p.cwd_path, "x.b"));
}

TEST(IgnoreMatcher, PrecedenceDeeperLevelAndLaterRuleWin) {
  Project p;
  p.mkdir("proj/.git");
  p.write("proj/.gitignore", "*.log\n!keep.log\nbuild/\n!late.txt\nlate.txt\n");
  p.write("proj/sub/.gitignore", "*.log\n/target\nother\n");
  p.write("proj/sub/deep/.ignore", "!*.log\n");
  IgnoreMatcher m = p.build();
  ASSERT_TRUE(m.git_enabled);
  struct Case {
    std::string_view path;
    bool is_dir, ignored;
  };
  // "keep.log" is re-included at the top, but sub's own "*.log" ignores it again one level down,
  // and deep's "!*.log" in .ignore re-includes it once more. For "late.txt" the later line wins
  // over the earlier negation. "build/" hits directories at any depth. sub's "/target" misses
  // "sub/x/target" and the top-level "target", while its unanchored "other" reaches deeper.
  const Case cases[] = {
      {"a.log", false, true},          {"keep.log", false, false},
      {"sub/keep.log", false, true},   {"sub/deep/a.log", false, false},
      {"build", true, true},           {"build", false, false},
      {"x/build", true, true},         {"late.txt", false, true},
      {"sub/target", true, true},      {"sub/x/target", true, false},
      {"sub/other", false, true},      {"sub/x/other", false, true},
      {"target", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(walkIgnores(m, p.cwd_path, c.path, c.is_dir), c.ignored) << c.path;
}

TEST(IgnoreMatcher, HiddenNamesNeedAReinclude) {
  Project p;
  IgnoreMatcher bare = p.build();
  // The two trailing arguments, false unless given, are the force-include and hidden-ok switches
  // named by the comments below; without a rule, a leading dot alone ignores files and
  // directories.
  EXPECT_TRUE(isIgnored(bare, ".env", false, ".env"));
  EXPECT_FALSE(isIgnored(bare, ".env", false, ".env", false, true));  // hidden-ok
  EXPECT_TRUE(isIgnored(bare, "d/.cache", true, ".cache"));

  IgnoreMatcher shows = p.build(switched(&WalkOptions::hidden));
  EXPECT_FALSE(isIgnored(shows, ".env", false, ".env"));

  // Rebuilding after writing .ignore shows that "!.env" lifts the hidden default for that one
  // name.
  p.write("proj/.ignore", "!.env\n*.secret\n");
  IgnoreMatcher reincluded = p.build();
  EXPECT_FALSE(isIgnored(reincluded, ".env", false, ".env"));
  EXPECT_TRUE(isIgnored(reincluded, ".ignore", false, ".ignore"));  // ignore files stay out
  // A rule that ignores a hidden name wins over hidden-ok; only force-include beats it.
  EXPECT_TRUE(isIgnored(reincluded, ".x.secret", false, ".x.secret", false, true));
  EXPECT_FALSE(isIgnored(reincluded, ".x.secret", false, ".x.secret", true, false));
  EXPECT_FALSE(isIgnored(reincluded, "a.secret", false, "a.secret", true, false));
}

TEST(IgnoreMatcher, NestedRepositoryEscapesOuterGitRules) {
  // The outer .gitignore stops at nested/.git, while the outer .ignore still reaches inside it,
  // and other non-repository subdirectories keep the outer git rules.
  Project p;
  p.mkdir("proj/.git");
  p.write("proj/.gitignore", "*.tmp\n");
  p.write("proj/.ignore", "*.tmp2\n");
  p.mkdir("proj/nested/.git");
  IgnoreMatcher m = p.build();
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "a.tmp"));
  EXPECT_FALSE(walkIgnores(m, p.cwd_path, "nested/a.tmp"));
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "nested/a.tmp2"));
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "other/a.tmp"));
  // The top of the inner repository is "nested", so prefix_len is its 6 characters.
  RepoTop top = repoTopPrefix(m, "nested/x/y");
  EXPECT_TRUE(top.found);
  EXPECT_EQ(top.prefix_len, 6u);
}

TEST(IgnoreMatcher, ParentIgnoreFilesAreRebasedOntoTheCurrentDirectory) {
  Project p("outer/proj");
  p.write("outer/.ignore", "/proj/build\n/other\n**/tmp\n*.gen\n");
  IgnoreMatcher m = p.build();
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "build", true));
  EXPECT_FALSE(walkIgnores(m, p.cwd_path, "x/build", true));
  EXPECT_FALSE(walkIgnores(m, p.cwd_path, "other", true));
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "tmp", true));
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "a/b/tmp", true));
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "a/x.gen"));

  IgnoreMatcher alone = p.build(switched(&WalkOptions::no_ignore_parent));
  EXPECT_FALSE(walkIgnores(alone, p.cwd_path, "build", true));
}

TEST(IgnoreMatcher, GitRulesAboveTheRepositoryTopDoNotCount) {
  Project p("outer/top/a/b");
  p.write("outer/.gitignore", "outer_git\n");
  p.write("outer/.ignore", "outer_dot\n");
  p.mkdir("outer/top/.git");
  p.write("outer/top/.gitignore", "top_git\n");
  p.write("outer/top/a/.gitignore", "a_git\n");
  IgnoreMatcher m = p.build();
  EXPECT_TRUE(m.git_enabled);
  EXPECT_FALSE(walkIgnores(m, p.cwd_path, "outer_git"));
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "outer_dot"));
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "top_git"));
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "x/a_git"));
}

TEST(IgnoreMatcher, WorktreeUsesTheMainRepositoryExcludes) {
  // wt/.git is a file whose "gitdir:" line gives an absolute path into main/.git/worktrees/w; the
  // commondir "../.." there leads back to main/.git, whose info/exclude applies. no_ignore_exclude
  // turns it off.
  Project p("wt");
  p.write("main/.git/info/exclude", "from_main\n");
  p.write("main/.git/worktrees/w/commondir", "../..\n");
  p.write("wt/.git", "gitdir: " + p.tmp.join("main/.git/worktrees/w") + "\n");
  IgnoreMatcher m = p.build();
  EXPECT_TRUE(m.git_enabled);
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "from_main"));

  IgnoreMatcher without = p.build(switched(&WalkOptions::no_ignore_exclude));
  EXPECT_FALSE(walkIgnores(without, p.cwd_path, "from_main"));
}

TEST(IgnoreMatcher, SubmoduleWithoutCommondirReadsNoExcludes) {
  // The .git file ends in CRLF and still enables git, but the gitdir it names has no commondir,
  // and its info/exclude is not applied.
  Project p("sub");
  p.write("modules/s/info/exclude", "from_module\n");
  p.write("sub/.git", "gitdir: " + p.tmp.join("modules/s") + "\r\n");
  IgnoreMatcher m = p.build();
  EXPECT_TRUE(m.git_enabled);
  EXPECT_FALSE(walkIgnores(m, p.cwd_path, "from_module"));
}

TEST(IgnoreMatcher, RootWorktreeWithRelativeGitdirResolvesFromTheRoot) {
  Project p;
  p.write("proj/main/.git/info/exclude", "from_main\n");
  p.write("proj/main/.git/worktrees/w/commondir", "../..\n");
  // The gitdir is relative; the expectation below holds only when it is resolved from the root
  // "wt" and not from the current directory.
  p.write("proj/wt/.git", "gitdir: ../main/.git/worktrees/w\n");
  // The project itself is no repository: the root "wt" is.
  IgnoreMatcher m = p.build({}, {"wt"});
  ASSERT_TRUE(m.git_enabled);
  // Set by hand to the one component of the root "wt", as the walk would before descending into
  // it.
  m.root_depth = 1;
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "wt/from_main"));
}

TEST(IgnoreMatcher, GlobalExcludesFromGitconfigThenXdg) {
  Project p;
  p.mkdir("proj/.git");
  // The key is matched regardless of case, and the blanks inside the quotes are trimmed from the
  // value.
  p.write("home/.gitconfig", "[core]\n\texcludesFILE = \" ~/global.ignore \"\n");
  p.write("home/global.ignore", "from_global\n");
  {
    IgnoreMatcher m = p.build();
    EXPECT_TRUE(walkIgnores(m, p.cwd_path, "from_global"));
  }
  // A value with a blank inside is no value: the XDG configuration decides.
  p.write("home/.gitconfig", "[core]\n\texcludesfile = ~/global ignore\n");
  p.write("xdg/git/ignore", "from_xdg\n");
  {
    // This inner override saved the unset state that Project's own xdg set up, so when the block
    // ends the variable is unset again before the outer one is restored.
    ScopedEnv xdg("XDG_CONFIG_HOME", p.tmp.join("xdg"));
    IgnoreMatcher m = p.build();
    EXPECT_FALSE(walkIgnores(m, p.cwd_path, "from_global"));
    EXPECT_TRUE(walkIgnores(m, p.cwd_path, "from_xdg"));
  }
  // XDG's git/config may name the file too; without XDG, HOME/.config stands in.
  p.write("home/.config/git/ignore", "from_home_config\n");
  {
    IgnoreMatcher m = p.build();
    EXPECT_TRUE(walkIgnores(m, p.cwd_path, "from_home_config"));
    IgnoreMatcher off = p.build(switched(&WalkOptions::no_ignore_global));
    EXPECT_FALSE(walkIgnores(off, p.cwd_path, "from_home_config"));
  }
  // A file named by XDG's git/config takes the place of XDG's git/ignore, which is why "from_xdg"
  // no longer counts.
  p.write("xdg/git/config", "[core]\nexcludesfile=" + p.tmp.join("named") + "\n");
  p.write("named", "from_named\n");
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", p.tmp.join("xdg"));
    IgnoreMatcher m = p.build();
    EXPECT_TRUE(walkIgnores(m, p.cwd_path, "from_named"));
    EXPECT_FALSE(walkIgnores(m, p.cwd_path, "from_xdg"));
  }
}

// Collects diagnostic output between setDiagnosticTargetForTest(&capture) and the reset with
// nullptr; cleared before each capture.
std::string g_captured;
void capture(std::string_view bytes) { g_captured += bytes; }

TEST(IgnoreMatcher, ExplicitFilesWarnWhenMissingAndApplyEverywhere) {
  Project p;
  p.write("proj/extra.ignore", "*.x\n");
  WalkOptions options;
  // The missing file gives one warning, and the build goes on with the other, whose rule also
  // reaches files in subdirectories.
  options.ignore_files = {"nope.ignore", "extra.ignore"};
  g_captured.clear();
  setDiagnosticTargetForTest(&capture);
  IgnoreMatcher m = p.build(options);
  setDiagnosticTargetForTest(nullptr);
  EXPECT_EQ(g_captured, "sorvik: nope.ignore: No such file or directory (os error 2)\n");
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "a/b.x"));

  // With no_ignore only the explicit files count.
  p.write("proj/.ignore", "*.y\n");
  options.ignore_files = {"extra.ignore"};
  // no_ignore drops the project's .ignore, yet the explicit file still applies.
  options.no_ignore = true;
  IgnoreMatcher bare = p.build(options);
  EXPECT_TRUE(walkIgnores(bare, p.cwd_path, "b.x"));
  EXPECT_FALSE(walkIgnores(bare, p.cwd_path, "b.y"));
}

TEST(IgnoreMatcher, IgnoreFilesOfOneMebibyteOrMoreContributeNothing) {
  Project p;
  // Builds exactly size bytes: "*.big\n" (6 bytes), then size − 7 '#' characters forming a comment
  // line, then "\n". For 1'048'576 the file is one mebibyte and adds no rule; one byte fewer and
  // its rule is read.
  auto sized = [](std::size_t size) {
    std::string text = "*.big\n";
    text.append(size - text.size() - 1, '#');
    return text + "\n";
  };
  p.write("proj/.ignore", sized(1'048'576));
  p.write("proj/ok/.ignore", sized(1'048'575));
  IgnoreMatcher m = p.build();
  EXPECT_FALSE(walkIgnores(m, p.cwd_path, "a.big"));
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "ok/a.big"));

  // A worker's frame reads the same way as the serial walk.
  IgnoreFrameStore store;
  ScopedCwd in(p.cwd_path);
  auto here = Directory::open(".");
  auto ok_dir = Directory::open("ok");
  ASSERT_TRUE(here && ok_dir);
  // The presence flags follow DirIgnorePresence's order (.gitignore, .ignore, .vokaignore, .git),
  // so only .ignore exists. The top frame is null because the oversized file gave no rules, and
  // the frame for "ok" holds its single rule.
  const IgnoreFrame* top = pushIgnoreFrame(m, store, nullptr, *here, "", {false, true, false, false});
  EXPECT_EQ(top, nullptr);
  const IgnoreFrame* ok = pushIgnoreFrame(m, store, nullptr, *ok_dir, "ok", {false, true, false, false});
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->rules.size(), 1u);
}

TEST(IgnoreMatcher, IgnoreCaseFoldsRules) {
  Project p;
  p.write("proj/.ignore", "*.LOG\n");
  p.write("proj/d/.ignore", "Build/\n");
  IgnoreMatcher m = p.build(switched(&WalkOptions::ignore_case));
  // Under ignore_case the matcher's level_set_all is left invalid; the folded rules still match
  // "a.log" and the directory "d/build".
  EXPECT_FALSE(m.level_set_all.valid);
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "a.log"));
  EXPECT_TRUE(walkIgnores(m, p.cwd_path, "d/build", true));
  IgnoreMatcher exact = p.build();
  EXPECT_FALSE(walkIgnores(exact, p.cwd_path, "a.log"));
}

TEST(IgnoreMatcher, RootsIntermediateDirectoriesAreLoaded) {
  Project p;
  p.write("proj/src/.ignore", "*.o\n");
  // The root's leading "./" and trailing slash do not stop the intermediate "src" from being
  // loaded during the build.
  IgnoreMatcher m = p.build({}, {"./src/lib/"});
  EXPECT_TRUE(m.loaded_dirs.contains(std::string_view("src")));
  // The walk would load the root's own directory on entering it, so depth and loading are done by
  // hand here.
  m.root_depth = 2;
  ScopedCwd in(p.cwd_path);
  loadDirIgnoreFiles(m, "src/lib", "src/lib");
  EXPECT_TRUE(isIgnored(m, "src/lib/a.o", false, "a.o"));
}

// The parallel walk's frames must decide exactly as the serial walk does.
TEST(IgnoreStack, FramesDecideAsTheSerialMatcher) {
  Project p;
  p.mkdir("proj/.git");
  p.write("proj/.gitignore", "*.log\n/top_only\n");
  p.write("proj/.ignore", "!special.log\n");
  p.write("proj/a/.gitignore", "!*.log\n*.tmp\n/anch\ndironly/\n");
  p.write("proj/a/b/.vokaignore", "*.log\n!x.tmp\n");
  p.mkdir("proj/a/repo/.git");
  p.write("proj/a/repo/.ignore", "in_repo\n");
  p.write("proj/a/repo/c/.gitignore", "!*.tmp\n");
  p.write("proj/.env", "x");

  // "a/b/dironly" is never created, so it tests a parent that does not exist as a directory.
  const std::vector<std::string> dirs = {"a", "a/b", "a/repo", "a/repo/c", "a/b/dironly"};
  const std::vector<std::string> names = {"f.log", "special.log", "x.tmp", "y.tmp", "anch",
                                          "top_only", "in_repo", "dironly", ".env", "plain"};

  // Two separate matchers, so loading directories into serial has no effect on what shared decides
  // through its frames.
  IgnoreMatcher serial = p.build();
  IgnoreMatcher shared = p.build();
  IgnoreFrameStore store;
  ScopedCwd in(p.cwd_path);
  auto presence = [](const std::string& dir) {
    // The order of the flags must match the fields of DirIgnorePresence: .gitignore, .ignore,
    // .vokaignore, .git.
    return DirIgnorePresence{pathExists(dir + "/.gitignore"), pathExists(dir + "/.ignore"),
                             pathExists(dir + "/.vokaignore"), pathExists(dir + "/.git")};
  };
  auto frameFor = [&](const std::string& dir) {
    const IgnoreFrame* frame = nullptr;
    // A frame is pushed at each slash and at the end, shallowest first; for "a/b" that is "a" then
    // "a/b". The empty top prefix is never pushed, since "a" does not start with a slash.
    for (std::size_t i = 0; i <= dir.size(); ++i) {
      if (i < dir.size() && dir[i] != '/') continue;
      const std::string d = dir.substr(0, i);
      // A directory the tree lacks has nothing to read: the parent's frame stands.
      if (auto dir = Directory::open(d)) frame = pushIgnoreFrame(shared, store, frame, *dir, d, presence(d));
    }
    return frame;
  };
  std::vector<std::string> parents = {""};
  parents.insert(parents.end(), dirs.begin(), dirs.end());
  int checked = 0;
  for (const std::string& parent : parents) {
    const IgnoreFrame* frame = parent.empty() ? nullptr : frameFor(parent);
    for (const std::string& name : names) {
      for (bool is_dir : {false, true}) {
        const std::string path = parent.empty() ? name : parent + "/" + name;
        for (std::size_t i = path.find('/'); i != std::string::npos; i = path.find('/', i + 1))
          loadDirIgnoreFiles(serial, path.substr(0, i), path.substr(0, i));
        EXPECT_EQ(isIgnoredInStack(shared, frame, 0, path, is_dir, name),
                  isIgnored(serial, path, is_dir, name))
            << path << (is_dir ? "/" : "");
        ++checked;
      }
    }
  }
  // Six parents (the top and the five dirs) times ten names times two kinds give 120.
  EXPECT_EQ(checked, 120);
  // Spot checks of what both agree on.
  EXPECT_FALSE(isIgnored(serial, "a/f.log", false, "f.log"));
  EXPECT_TRUE(isIgnored(serial, "a/b/f.log", false, "f.log"));
  EXPECT_FALSE(isIgnored(serial, "a/repo/y.tmp", false, "y.tmp"));  // a's git rules stop at the nested top
  // a/repo/.ignore's "in_repo" reaches down into c.
  EXPECT_TRUE(isIgnored(serial, "a/repo/c/in_repo", false, "in_repo"));
}

TEST(GitContext, HasDotGitAcceptsDirectoriesAndSmallFiles) {
  TempDir tmp;
  tmp.mkdir("dir/.git");
  tmp.write("file/.git", "gitdir: elsewhere\n");
  tmp.write("big/.git", std::string(4096, 'x'));
  tmp.mkdir("none");
  // A .git directory or a small .git file counts; a 4096-byte file does not, and neither does a
  // missing one.
  EXPECT_TRUE(hasDotGit(tmp.join("dir")));
  EXPECT_TRUE(hasDotGit(tmp.join("file")));
  EXPECT_FALSE(hasDotGit(tmp.join("big")));
  EXPECT_FALSE(hasDotGit(tmp.join("none")));
}

TEST(GitContext, FindExcludesFile) {
  // The key is matched regardless of case and may be indented; quotes are removed and the blanks
  // inside them trimmed. An unquoted value with a blank is refused, and "a b" followed by "c"
  // gives "c". Lines without a value, with an empty value, with a longer key or commented out give
  // nothing, and the section header plays no part.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"[core]\n\texcludesfile = ~/.gitignore\n", "~/.gitignore"},
      {"  ExcludesFile=\"~/x\"\r\n", "~/x"},
      {"excludesfile = \" spaced \"", "spaced"},
      {"excludesfile = a b\nexcludesfile = c\n", "c"},
      {"excludesfile\nexcludesfile =   \nexcludesfile=\"\"\n", std::nullopt},
      {"excludesfilex = a\n", std::nullopt},
      {"# excludesfile = a\n", std::nullopt},
      {"[other]\nexcludesfile=any-section\n", "any-section"},
      {"excludesfile", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(findExcludesFile(text), value) << text;
}

TEST(GitContext, ExpandHomeReplacesOnlyALeadingTilde) {
  struct Case {
    std::optional<std::string_view> home;
    std::string_view path, result;
  };
  // Only a leading "~" alone or followed by a slash is replaced; a trailing slash in home is not
  // doubled, "~user" and tildes further in are left alone, and with no home the path is unchanged.
  const Case cases[] = {
      {"/h", "~/x", "/h/x"},        {"/h", "~", "/h"},           {"/h/", "~/x", "/h/x"},
      {"/h", "a/~/b~", "a/~/b~"},   {"/h", "~user/x", "~user/x"}, {std::nullopt, "~/x", "~/x"},
      {"", "~/x", "x"},             {"/h", "/abs", "/abs"},
  };
  for (const Case& c : cases) EXPECT_EQ(expandHomePath(c.home, c.path), c.result) << c.path;
}

TEST(WalkWarnings, TextsAndLines) {
  // Known errors get a fixed message; InputOutput has none and comes back as its name.
  EXPECT_EQ(walkErrorText(Error::AccessDenied), "Permission denied (os error 13)");
  EXPECT_EQ(walkErrorText(Error::FileNotFound), "No such file or directory (os error 2)");
  EXPECT_EQ(walkErrorText(Error::NotDir), "Not a directory (os error 20)");
  EXPECT_EQ(walkErrorText(Error::NameTooLong), "File name too long (os error 38)");
  EXPECT_EQ(walkErrorText(Error::SymLinkLoop), "Too many levels of symbolic links (os error 114)");
  EXPECT_EQ(walkErrorText(Error::StreamTooLong), "1 MiB or more, not read as ignore rules");
  EXPECT_EQ(walkErrorText(Error::InputOutput), "InputOutput");
  std::string out;
  // writeSkipLine appends one indented line to out; warnRootError writes "sorvik: name: text"
  // through the diagnostic target.
  writeSkipLine(out, "root", "FileNotFound");
  EXPECT_EQ(out, "  skip root: FileNotFound\n");
  g_captured.clear();
  setDiagnosticTargetForTest(&capture);
  warnRootError("r", Error::NotDir);
  setDiagnosticTargetForTest(nullptr);
  EXPECT_EQ(g_captured, "sorvik: r: Not a directory (os error 20)\n");
}

}  // namespace
}  // namespace sorvik
