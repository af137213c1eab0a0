// resolveScope: the warm roads (atlas and fragment index, folded) must give
// exactly the population the live road gives, from any directory, with and
// without ROOT arguments, before and after the tree changes.
#include "artifacts/scope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "persist/persistence.h"
#include "config/charter.h"
#include "config/diagnostics.h"
#include "config/skip_list.h"
#include "config/state_dir.h"
#include "support/run_sorvik.h"
#include "support/process_caches.h"
#include "support/scoped_cwd.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/voka_writer.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::runSorvik;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempDir;

// Every test of this file shares one state directory (VOKA_DIR) and
// rewrites its artifacts.
const TempDir& stateHome() {
  // A function-local static, so it is created on first use and every test of this file sees the
  // same directory.
  static TempDir dir;
  return dir;
}

std::string stateDir() { return stateHome().join(".voka"); }

// One unit of a scope flattened into a record, so warm and live results compare as whole rows. A
// column the scope does not fill leaves its field at the default.
struct Unit {
  std::string label;
  std::string path;
  std::uint32_t line_count = 0;
  FragmentRange range;
  ByteSketch sketch;
  Silhouette silhouette;
  bool operator==(const Unit&) const = default;
};

// An empty column means the road did not produce it; every other column is indexed in parallel
// with labels.
std::vector<Unit> unitsOf(const ResolvedScope& scope) {
  std::vector<Unit> out;
  for (std::size_t i = 0; i < scope.labels.size(); ++i) {
    Unit u;
    u.label = scope.labels[i];
    u.path = scope.paths[i];
    if (!scope.line_counts.empty()) u.line_count = scope.line_counts[i];
    if (!scope.ranges.empty()) u.range = scope.ranges[i];
    if (!scope.sketches.empty()) u.sketch = scope.sketches[i];
    if (!scope.silhouettes.empty()) u.silhouette = scope.silhouettes[i];
    out.push_back(std::move(u));
  }
  return out;
}

std::string describe(const std::vector<Unit>& units) {
  std::string out;
  for (const Unit& u : units) out += u.label + " ";
  return out;
}

class Scope : public ::testing::Test {
 protected:
  void SetUp() override {
    // HOME and VOKA_DIR point into temporary directories, and the other VOKA variables and
    // USERPROFILE are cleared so the host's settings cannot steer the roads.
    env_.set("HOME", home_.path()).set("VOKA_DIR", stateDir());
    for (const char* name : {"VOKA_ROOTS", "VOKA_CHARTER", "VOKA_NO_CONFIG", "VOKA_TRACE", "USERPROFILE"})
      env_.unset(name);
    resetCaches();
    // The artifact paths must resolve into the shared state directory, since tests here write,
    // read and delete those files.
    ASSERT_EQ(atlasPath(), stateDir() + "/kinship.atlas");
    ASSERT_EQ(fragmentIndexPath(), stateDir() + "/concepts.frag");
    project_.mkdir(".git");
    project_.write("top.c", "int top(int a) {\n  return a * 2;\n}\n");
    project_.write("src/a.c",
                   "int add(int a, int b) {\n  return a + b;\n}\n\nint sub(int a, int b) {\n  return a - b;\n}\n");
    project_.write("src/lib/b.py", "def twice(x):\n    return x * 2\n\n\ndef thrice(x):\n    return x * 3\n");
    project_.write("src/lib/c.js", "function hello(name) {\n  return 'hi ' + name;\n}\n");
    project_.write("docs/guide.md", "# Guide\n\nSome prose about the tool.\n");
    project_.write("docs/data.txt", "plain text that will turn binary\n");
    project_.write("notes/later.txt", "notes that an ignore rule will hide\n");
    // Nine bytes starting with NUL, so this file never fingerprints.
    project_.write("blob.bin", std::string("\0\1\2binary", 9));
  }
  void TearDown() override { resetCaches(); }

  static void resetCaches() { testing::forgetProcessCaches(); }

  void index() {
    // Runs the program's index command in the project with the shared VOKA_DIR, writing the
    // artifacts the warm roads read.
    auto result = runSorvik({"index"}, RunOptions{project_.path(), home_.path(), {{"VOKA_DIR", stateDir()}}, ""});
    ASSERT_EQ(result.status, 0) << result.err;
    // File times are coarser than the index's stamp: let edits land after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }

  // Edits, additions, deletions, a rename, a file turned binary and a
  // directory newly ignored, all after the index.
  void changeTree() {
    project_.write("src/a.c", "int add(int a, int b) {\n  int s = a + b;\n  return s;\n}\n");
    project_.write("src/lib/new.c", "int fresh(void) {\n  return 42;\n}\n");
    std::filesystem::remove(project_.join("top.c"));
    std::filesystem::rename(project_.join("src/lib/b.py"), project_.join("src/lib/renamed.py"));
    project_.write("docs/data.txt", std::string("now\0binary", 10));
    project_.write(".ignore", "notes/\n");
  }

  ResolvedScope resolve(std::span<const std::string_view> roots, UnitKind unit, bool no_index) {
    // Caches are dropped before every resolve so a warm answer cannot come from state left by the
    // previous call.
    resetCaches();
    ScopeRequest request;
    request.roots = roots;
    request.unit = unit;
    // no_index asks for the live road; expectSameAsLive asserts its source is Live.
    request.no_index = no_index;
    request.verb = "echoes";
    auto scope = resolveScope(request);
    EXPECT_TRUE(scope.ok()) << errorName(scope.error());
    return std::move(*scope);
  }

  // The warm road answers, and answers exactly as the live road does, unit
  // for unit in the same order (the verbs pair units by index).
  void expectSameAsLive(const std::string& cwd, std::vector<std::string_view> roots) {
    // The cwd is relative to the project, so "" is the project root.
    ScopedCwd here(project_.join(cwd));
    for (UnitKind unit : {UnitKind::File, UnitKind::Function}) {
      SCOPED_TRACE("cwd '" + cwd + "', unit " + std::to_string(static_cast<int>(unit)) + ", roots " +
                   std::to_string(roots.size()) + (roots.empty() ? "" : " first " + std::string(roots[0])));
      ResolvedScope warm = resolve(roots, unit, false);
      ResolvedScope live = resolve(roots, unit, true);
      // Files come from the atlas and functions from the fragment index.
      EXPECT_EQ(warm.source, unit == UnitKind::File ? ScopeSource::Atlas : ScopeSource::Index);
      EXPECT_EQ(live.source, ScopeSource::Live);
      EXPECT_EQ(warm.unit, unit);
      EXPECT_EQ(warm.population, live.population);
      auto warm_units = unitsOf(warm);
      auto live_units = unitsOf(live);
      EXPECT_FALSE(live_units.empty());
      EXPECT_TRUE(warm_units == live_units) << "warm: " << describe(warm_units) << "\nlive: " << describe(live_units);
    }
  }

  void expectSameEverywhere() {
    std::string absolute_src = project_.join("src");
    expectSameAsLive("", {});
    expectSameAsLive("", {"src"});
    expectSameAsLive("", {"./src/", "docs"});
    // The two roots overlap, so both roads must list a file the same number of times and in the
    // same order.
    expectSameAsLive("", {"src", "src/lib"});  // overlapping roots list a file twice
    expectSameAsLive("", {absolute_src});
    expectSameAsLive("src", {});
    expectSameAsLive("src", {"."});
    expectSameAsLive("src", {"lib"});
    expectSameAsLive("src", {"../docs", "lib/"});
    // Two levels up from src/lib is the project root, spelled relatively.
    expectSameAsLive("src/lib", {"../.."});
  }

  TempDir home_;
  TempDir project_;
  ScopedEnv env_;
};

TEST_F(Scope, WarmRoadsGiveTheLivePopulation) {
  index();
  expectSameEverywhere();
}

TEST_F(Scope, WarmRoadsGiveTheLivePopulationAfterChanges) {
  index();
  changeTree();
  expectSameEverywhere();

  ScopedCwd here(project_.path());
  ResolvedScope files = resolve({}, UnitKind::File, false);
  std::vector<std::string_view> paths(files.paths.begin(), files.paths.end());
  std::sort(paths.begin(), paths.end());
  // top.c was deleted, b.py renamed, data.txt turned binary, notes/ ignored and blob.bin never
  // fingerprinted, leaving these five.
  EXPECT_EQ(paths, (std::vector<std::string_view>{"docs/guide.md", "src/a.c", "src/lib/c.js", "src/lib/new.c",
                                                  "src/lib/renamed.py"}));
  // Edited, added and renamed-to files were fingerprinted again.
  EXPECT_EQ(files.refreshed, 3u);
  ResolvedScope functions = resolve({}, UnitKind::Function, false);
  EXPECT_EQ(functions.refreshed, 3u);
}

TEST_F(Scope, FunctionLabelsAndLineCounts) {
  index();
  ScopedCwd here(project_.join("src"));
  std::string_view roots[] = {"."};
  ResolvedScope scope = resolve(roots, UnitKind::Function, false);
  ASSERT_EQ(scope.source, ScopeSource::Index);
  std::vector<std::pair<std::string_view, std::uint32_t>> got;
  for (std::size_t i = 0; i < scope.labels.size(); ++i) got.emplace_back(scope.labels[i], scope.line_counts[i]);
  std::sort(got.begin(), got.end());
  // Labels are spelled from the cwd src/. add, sub and hello span 3 lines, and twice and thrice 2.
  // The Markdown and text files give no functions.
  EXPECT_EQ(got, (std::vector<std::pair<std::string_view, std::uint32_t>>{
                     {"a.c#L1", 3}, {"a.c#L5", 3}, {"lib/b.py#L1", 2}, {"lib/b.py#L5", 2}, {"lib/c.js#L1", 3}}));
  // The index road here gives no byte sketches or texts.
  EXPECT_TRUE(scope.sketches.empty());
  EXPECT_TRUE(scope.texts.empty());
}

TEST_F(Scope, FallsBackToLiveWhenTheArtifactCannotServe) {
  // No artifact at all.
  std::filesystem::remove(atlasPath());
  std::filesystem::remove(fragmentIndexPath());
  {
    ScopedCwd here(project_.path());
    EXPECT_EQ(resolve({}, UnitKind::File, false).source, ScopeSource::Live);
    EXPECT_EQ(resolve({}, UnitKind::Function, false).source, ScopeSource::Live);
  }
  index();
  // A root outside every recorded root.
  TempDir elsewhere;
  elsewhere.write("x.c", "int x(void) {\n  return 1;\n}\n");
  std::string_view outside[] = {elsewhere.path()};
  ScopedCwd here(project_.path());
  ResolvedScope file_scope = resolve(outside, UnitKind::File, false);
  EXPECT_EQ(file_scope.source, ScopeSource::Live);
  ASSERT_EQ(file_scope.paths.size(), 1u);
  // The live road spells the path under its root as given, here absolute.
  EXPECT_EQ(file_scope.paths[0], elsewhere.join("x.c"));
  EXPECT_EQ(resolve(outside, UnitKind::Function, false).source, ScopeSource::Live);
  // A corpus root that moved since the index (here, narrowed to "src"): the
  // atlas still covers it.
  ScopedEnv roots;
  roots.set("VOKA_ROOTS", "src");
  ResolvedScope narrowed = resolve({}, UnitKind::File, false);
  EXPECT_EQ(narrowed.source, ScopeSource::Atlas);
  // src holds a.c, lib/b.py and lib/c.js, so narrowing the corpus root to "src" still gives 3
  // files from the atlas.
  EXPECT_EQ(narrowed.population, 3u);
}

TEST_F(Scope, LiveFileRoadSkipsSilhouettesForCopies) {
  ScopedCwd here(project_.path());
  resetCaches();
  ScopeRequest request;
  request.unit = UnitKind::File;
  request.no_index = true;
  // With silhouettes not needed, every file still gets a sketch but none gets a silhouette. The
  // live road refreshes nothing.
  request.need_silhouettes = false;
  auto scope = resolveScope(request);
  ASSERT_TRUE(scope.ok());
  EXPECT_EQ(scope->sketches.size(), scope->population);
  EXPECT_TRUE(scope->silhouettes.empty());
  EXPECT_EQ(scope->refreshed, 0u);
}

TEST_F(Scope, ScopeProbeSendsNarrowRootsLive) {
  index();
  // A warm generation listing `count` documents under src/gen besides the tree.
  auto writeWarm = [&](std::size_t count) {
    // Writes a generation listing `count` documents under src/gen plus top.c, with root "."
    // recorded.
    testing::VokaGeneration generation;
    for (std::size_t i = 0; i < count; ++i)
      generation.docs.push_back({"src/gen/d" + std::to_string(i) + ".c", "int d(void) { return 0; }\n"});
    generation.docs.push_back({"top.c", "int top(int a) {\n  return a * 2;\n}\n"});
    generation.roots = {"."};
    testing::writeGeneration(stateDir(), generation);
  };
  struct Case {
    std::size_t warm_docs;
    std::string cwd;
    std::string_view root;
    ScopeSource source;
  };
  // For root src, 512 documents under it keep the road live and 513 send it to the atlas, however
  // src is spelled or whether it is reached from src/ as ".". docs has no warm documents, so it
  // stays live.
  const Case cases[] = {
      {0, "", "src", ScopeSource::Live},     {512, "", "src", ScopeSource::Live},
      {513, "", "src", ScopeSource::Atlas},  {513, "", "./src/", ScopeSource::Atlas},
      {512, "src", ".", ScopeSource::Live},  {513, "src", ".", ScopeSource::Atlas},
      {513, "", "docs", ScopeSource::Live},
  };
  for (const Case& c : cases) {
    writeWarm(c.warm_docs);
    ScopedCwd here(project_.join(c.cwd));
    std::string_view roots[] = {c.root};
    EXPECT_EQ(resolve(roots, UnitKind::File, false).source, c.source)
        << c.warm_docs << " docs, cwd '" << c.cwd << "', root " << c.root;
  }
  // Without ROOT arguments the atlas is always tried.
  ScopedCwd here(project_.path());
  EXPECT_EQ(resolve({}, UnitKind::File, false).source, ScopeSource::Atlas);
  // The generation files go so later tests in the shared state directory do not read them.
  for (const char* name : {"index.voka", "paths.list", "roots.list", "crest.bin"})
    std::filesystem::remove(stateDir() + "/" + name);
}

// The trace sink lambda captures nothing, so it appends here.
std::string g_trace;

TEST_F(Scope, QueryLensTracesTheAtlasRoad) {
  index();
  ScopedCwd here(project_.path());
  DiagnosticPreset preset;
  preset.use_preset_lenses = true;
  preset.preset_lenses = lens::kQuery;
  // Only the query lens is turned on, and it is turned off again before the assertions so later
  // tests are not traced.
  configureDiagnostics(preset);
  g_trace.clear();
  setDiagnosticTargetForTest([](std::string_view bytes) { g_trace.append(bytes); });
  resolve({}, UnitKind::File, false);
  std::string warm = g_trace;
  g_trace.clear();
  resolve({}, UnitKind::File, true);
  resolve({}, UnitKind::Function, false);
  std::string quiet = g_trace;
  setDiagnosticTargetForTest(nullptr);
  preset.preset_lenses = 0;
  configureDiagnostics(preset);

  std::vector<std::string> lines;
  // Splits the warm trace into lines at each '\n', dropping any unterminated tail.
  for (std::size_t start = 0, end; (end = warm.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(warm.substr(start, end - start));
  ASSERT_EQ(lines.size(), 3u) << warm;
  EXPECT_TRUE(lines[0].starts_with("resolve phase: scope-probe ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("resolve phase: atlas-load ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("resolve phase: fold ")) << lines[2];
  // Nothing changed since the index, so the fold refreshed 0 rows.
  EXPECT_TRUE(lines[2].ends_with(" ms (0 refreshed)")) << lines[2];
  // The live file road and the index road for functions write no query lines.
  EXPECT_EQ(quiet, "");
}

TEST(ScopeTrace, PhaseLineHasOneDecimal) {
  EXPECT_EQ(resolvePhaseLine("atlas-load", 0.0), "resolve phase: atlas-load 0.0 ms");
  // Durations round to one decimal: 12.345 gives 12.3 and 1234.56 gives 1234.6.
  EXPECT_EQ(resolvePhaseLine("scope-probe", 12.345), "resolve phase: scope-probe 12.3 ms");
  EXPECT_EQ(resolvePhaseLine("fold", 1234.56), "resolve phase: fold 1234.6 ms");
}

// Refused before any work: resolveScope gives Unsupported and the command
// line prints the refusal (tests/cli/scope_exits_test.cpp).
TEST(ScopeRefusals, MatchUnitsNeedPatterns) {
  ScopeRequest request;
  // A default request is refused for nothing. Match units alone need patterns, and resolveScope
  // turns that refusal into Unsupported. Any single pattern clears it.
  EXPECT_EQ(scopeRefusal(request), ScopeRefusal::None);
  request.unit = UnitKind::Match;
  EXPECT_EQ(scopeRefusal(request), ScopeRefusal::UnitMatchNeedsMatching);
  EXPECT_EQ(resolveScope(request).error(), Error::Unsupported);
  request.matching.emplace().patterns = {"foo"};
  EXPECT_EQ(scopeRefusal(request), ScopeRefusal::None);
}

}  // namespace
}  // namespace sorvik
