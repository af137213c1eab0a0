// `index` and `status` in a hostile repository: what a cloned tree ships (a
// state directory link, a charter, a forged atlas) never makes them read or
// write outside the project, and roots resolve where the user stood.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "artifacts/atlas_file.h"
#include "fingerprint/fingerprint_parallel.h"
#include "support/run_sorvik.h"
#include "support/std_regex.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::RunResult;
using testing::runProgram;
using testing::runSorvik;
using testing::TempDir;
using Env = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

// A box holding the project "p" (a repository) and, beside it, the
// directories a hostile tree would reach for.
class IndexConfinement : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.mkdir("p/.git");
    box_.write("p/a.c", "int a(void) { return 1; }\n");
    box_.write("p/x/c.c", "int c(void) { return 3; }\n");
    box_.write("p/sub/x/b.c", "int b(void) { return 2; }\n");
    box_.write("outside/secret.txt", "zanzibar quokka marmalade\n");
    box_.mkdir("victim");
  }
  std::string p(std::string_view relative = "") const {
    return relative.empty() ? box_.join("p") : box_.join("p/" + std::string(relative));
  }
  RunResult run(Strings args, const std::string& cwd, Env env = {}) {
    env.emplace_back("VOKA_NO_KEEP", "1");
    return runSorvik(args, RunOptions{cwd, home_.path(), env, ""});
  }
  void link(const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
  }
  static Strings entries(const std::string& dir) {
    Strings names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static Strings viewsToStrings(const std::vector<std::string_view>& views) {
    Strings out(views.begin(), views.end());
    std::sort(out.begin(), out.end());
    return out;
  }
  // The sorted paths and the roots of the atlas at `path`.
  static std::pair<Strings, Strings> atlasAt(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto atlas = parseAtlas(bytes);
    if (!atlas) return {{"(no atlas)"}, {}};
    return {viewsToStrings(atlas->paths), viewsToStrings(atlas->roots)};
  }
  static std::string withoutTimes(const std::string& text) {
    return testing::regexReplaced(text, "[0-9]+ ms", "<ms>");
  }

  TempDir home_;
  TempDir box_;
};

constexpr std::string_view kTryLink =
    "sorvik: note: remove the link, or set VOKA_DIR to choose where the artifacts go\n";

TEST_F(IndexConfinement, StateDirLinkOutsideTheProjectIsRefused) {
  link("../victim", p(".voka"));
  for (const std::string& cwd : {p(), p("sub/x")}) {
    auto result = run({"index", "--shelf"}, cwd);
    EXPECT_EQ(result.status, 2) << cwd;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "sorvik: index — the state directory .voka links outside the project " + p() + " (to " +
                              box_.join("victim") + "); nothing was written\n" + std::string(kTryLink))
        << cwd;
    EXPECT_EQ(entries(box_.join("victim")), Strings{}) << cwd;
  }

  // A link that leads nowhere yet is refused as well: nothing may be created
  // at its far end.
  ASSERT_EQ(::unlink(p(".voka").c_str()), 0);
  link("../victim/made", p(".voka"));
  auto result = run({"index"}, p());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "sorvik: index — the state directory .voka links outside the project " + p() +
                            "; nothing was written\n" + std::string(kTryLink));
  EXPECT_EQ(entries(box_.join("victim")), Strings{});

  // The reading verbs are not refused: they write nothing.
  EXPECT_EQ(run({"status"}, p()).status, 1);
}

TEST_F(IndexConfinement, StateDirLinkInsideOrChosenWithVokaDirIsWrittenThrough) {
  box_.mkdir("p/store/voka");
  link("store/voka", p(".voka"));
  auto result = run({"index"}, p());
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(atlasAt(p("store/voka/kinship.atlas")).first, (Strings{"a.c", "sub/x/b.c", "x/c.c"}));

  // VOKA_DIR is the user's own choice of place, link or not.
  ASSERT_EQ(::unlink(p(".voka").c_str()), 0);
  link("../victim", p(".voka"));
  for (const std::string& chosen : {std::string(".voka"), box_.join("elsewhere")}) {
    result = run({"index"}, p(), {{"VOKA_DIR", chosen}});
    EXPECT_EQ(result.status, 0) << chosen << result.err;
  }
  EXPECT_EQ(entries(box_.join("victim")), (Strings{"concepts.frag", "kinship.atlas"}));
  EXPECT_EQ(entries(box_.join("elsewhere")), (Strings{"concepts.frag", "kinship.atlas"}));
}

TEST_F(IndexConfinement, CharterRootsOutsideTheProjectAreDropped) {
  link("../outside", p("inward"));
  struct Case {
    std::string charter_roots;  // the list's contents
    Env env;
    Strings noted;              // roots named by the note, in order, as shown
    Strings paths, roots;       // what the atlas holds
  };
  const std::string outside = box_.join("outside");
  const Strings all = {"a.c", "sub/x/b.c", "x/c.c"};
  const Case cases[] = {
      {R"(".", "../outside")", {}, {"../outside"}, all, {"."}},
      {R"("sub", ")" + outside + R"(", "inward", "x")", {}, {outside, "inward"}, {"sub/x/b.c", "x/c.c"}, {"sub", "x"}},
      // With nothing left, the project root stands in, as for an empty list.
      {R"("../outside")", {}, {"../outside"}, all, {"."}},
      {R"("sub/../..")", {}, {"sub/../.."}, all, {"."}},
      // A root that would drive the terminal is named escaped.
      {"\"../\x1b[31mRED\x1b[0m\xff\"", {}, {"../\\x1b[31mRED\\x1b[0m\\xff"}, all, {"."}},
      // Inside roots pass without a note.
      {R"("x", "sub/x/../x")", {}, {}, {"sub/x/b.c", "x/c.c"}, {"sub/x", "x"}},
      // VOKA_ROOTS is the user's own choice and overrides the charter.
      {R"("../outside")", {{"VOKA_ROOTS", "../outside"}}, {}, {outside + "/secret.txt"}, {outside}},
  };
  for (const Case& c : cases) {
    box_.write("p/.orbanex.toml", "roots = [" + c.charter_roots + "]\n");
    auto result = run({"index"}, p(), c.env);
    SCOPED_TRACE(c.charter_roots);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string notes;
    for (const std::string& root : c.noted)
      notes += "sorvik: note: ignoring charter root " + root +
               " — it lies outside the project (VOKA_ROOTS can name it)\n";
    EXPECT_EQ(result.err.substr(0, result.err.find("atlas:")), notes);
    auto [paths, roots] = atlasAt(p(".voka/kinship.atlas"));
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(roots, c.roots);
  }

  // What the shelf never held, quote cannot print back.
  box_.write("p/.orbanex.toml", "roots = [\".\", \"../outside\"]\n");
  ASSERT_EQ(run({"index", "--shelf"}, p()).status, 0);
  auto quote = run({"quote", "zanzibar quokka marmalade"}, p());
  EXPECT_EQ(quote.out.find("secret.txt"), std::string::npos) << quote.out;
  EXPECT_NE(quote.out.find("(not in corpus)"), std::string::npos) << quote.out;
}

TEST_F(IndexConfinement, LongRelativeRootsResolveWhereTheUserStood) {
  std::string dots;
  for (int i = 0; i < 140; ++i) dots += "./";
  struct Case {
    std::string root;
    Strings paths, roots;
  };
  const Case cases[] = {
      {dots + "x", {"sub/x/b.c"}, {"sub/x"}},
      {dots + "../x", {"x/c.c"}, {"x"}},
      {dots + "x/../..", {"a.c", "sub/x/b.c", "x/c.c"}, {"."}},
  };
  for (const Case& c : cases) {
    ASSERT_GT(c.root.size(), 259u);
    auto result = run({"index"}, p("sub"), {{"VOKA_ROOTS", c.root}});
    EXPECT_EQ(result.status, 0) << result.err;
    auto [paths, roots] = atlasAt(p(".voka/kinship.atlas"));
    EXPECT_EQ(paths, c.paths) << c.root.substr(280);
    EXPECT_EQ(roots, c.roots) << c.root.substr(280);
  }
}

// An atlas over `roots` holding one file, built long ago.
std::string forgedAtlas(std::vector<std::string_view> roots) {
  std::vector<std::string_view> paths = {"a.c"};
  std::vector<ByteSketch> sketches(1);
  std::vector<Silhouette> silhouettes(1);
  return encodeAtlas(1, paths, roots, sketches, silhouettes);
}

TEST_F(IndexConfinement, StatusCountsChangesOnlyUnderRootsInsideTheProject) {
  link("../outside", p("inward"));
  const std::string outside = box_.join("outside");
  struct Case {
    std::vector<std::string_view> roots;
    std::string changed;
  };
  const Case cases[] = {
      {{"."}, "3"},
      {{"x"}, "1"},
      {{outside}, "0"},
      {{"../outside"}, "0"},
      {{"inward"}, "0"},
      {{"x", "../outside", outside, "inward"}, "1"},
  };
  for (const Case& c : cases) {
    box_.write("p/.voka/kinship.atlas", forgedAtlas(c.roots));
    auto status = run({"status"}, p());
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("  changed since   " + c.changed + " file(s)"), std::string::npos)
        << c.roots.size() << " roots, first " << c.roots[0] << "\n"
        << status.out;
  }
}

// A state directory that is a file: every verb that reads or writes the
// warm tier says so, and what to do, instead of offering a rebuild.
TEST_F(IndexConfinement, StateDirThatIsAFileIsNamedWithWhatToDo) {
  const std::string remedy = "sorvik: note: move or remove it, or set VOKA_DIR to choose where the artifacts go\n";
  const std::string note = "sorvik: the state directory .voka is a file, not a directory — answering live\n" + remedy;
  box_.write("p/.voka", "not a directory\n");

  for (const Strings& args : {Strings{"similar", "a.c", "--min-mass", "1"}, Strings{"echoes", "--unit", "function"}}) {
    auto query = run(args, p());
    EXPECT_NE(query.status, 2) << args[0] << query.err;
    EXPECT_EQ(query.err.substr(0, note.size()), note) << args[0];
    EXPECT_EQ(query.err.find("sorvik index"), std::string::npos) << args[0] << query.err;
  }

  auto status = run({"status"}, p());
  EXPECT_EQ(status.status, 1);
  EXPECT_EQ(status.err, note);  // once, though both kinship artifacts were asked for
  EXPECT_EQ(status.out,
            "sorvik — unreadable kinship atlas at .voka/kinship.atlas (verbs answer live)\n"
            "  fragments       0 · 0.0 MiB · 0 changed — unreadable (NotDir)\n"
            "  codex shelf     unreadable (NotDir)\n");

  auto quote = run({"quote", "int"}, p());
  EXPECT_EQ(quote.status, 2);
  EXPECT_EQ(quote.err, "no codex shelf at .voka/codex.shelf — the state directory .voka is a file, not a directory\n" +
                           remedy);

  for (const std::string& cwd : {p(), p("sub/x")}) {
    auto index = run({"index", "--shelf"}, cwd);
    EXPECT_EQ(index.status, 2) << cwd;
    EXPECT_EQ(index.out, "");
    EXPECT_EQ(index.err,
              "sorvik: index — the state directory .voka is a file, not a directory; nothing was written\n" + remedy)
        << cwd;
  }
  EXPECT_EQ(box_.read("p/.voka"), "not a directory\n");

  // VOKA_DIR naming a file is the same mistake, named as it was given; the
  // file is the user's, so the remedy is the variable.
  box_.write("plain", "a file\n");
  auto chosen = run({"index"}, p(), {{"VOKA_DIR", box_.join("plain")}});
  EXPECT_EQ(chosen.status, 2);
  EXPECT_EQ(chosen.err, "sorvik: index — the state directory " + box_.join("plain") +
                            " is a file, not a directory; nothing was written\n"
                            "sorvik: note: set VOKA_DIR to a directory, or unset it to use the project's .voka\n");
  EXPECT_EQ(box_.read("plain"), "a file\n");
}

// A directory where an artifact goes is the user's, and no save can replace
// it: the readers answer live saying what stands there and what to do,
// `quote` and `index` refuse naming it, and it stays as it was.
TEST_F(IndexConfinement, ArtifactPathsThatAreDirectoriesAreNamedAndKept) {
  ASSERT_EQ(run({"index", "--shelf"}, p()).status, 0);
  const Strings artifacts{"codex.shelf", "concepts.frag", "kinship.atlas"};
  ASSERT_EQ(entries(p(".voka")), artifacts);
  // The artifact `file` becomes a directory of the user's.
  auto inTheWay = [&](const std::string& file) {
    ASSERT_TRUE(std::filesystem::remove(p(".voka/" + file)));
    box_.write("p/.voka/" + file + "/mine.txt", "kept\n");
  };
  auto stillThere = [&](const std::string& file) {
    EXPECT_EQ(entries(p(".voka")), artifacts) << file;
    EXPECT_EQ(box_.read("p/.voka/" + file + "/mine.txt"), "kept\n") << file;
  };
  const std::string rerun = "sorvik: note: move or remove it, then run `sorvik index`\n";
  const std::string rerun_shelf = "sorvik: note: move or remove it, then run `sorvik index --shelf`\n";
  const std::string atlas_line = "atlas: 3 files · 0.0 MiB corpus → 0.0 MiB atlas · <ms> → .voka/kinship.atlas\n";
  const std::string frag_line = "frag:  3 fragment(s) → 0.0 MiB · <ms> → .voka/concepts.frag\n";
  const std::string fragments_ready = "  fragments       3 · 0.0 MiB · 0 changed — ready (--unit function answers warm)\n";

  inTheWay("kinship.atlas");
  const std::string atlas_note =
      "sorvik: .voka/kinship.atlas is a directory, not an atlas — answering live\n" + rerun;
  auto similar = run({"similar", "a.c", "--min-mass", "1"}, p());
  EXPECT_NE(similar.status, 2) << similar.err;
  EXPECT_EQ(similar.err.substr(0, atlas_note.size()), atlas_note);
  EXPECT_EQ(similar.err.find("rebuilds"), std::string::npos) << similar.err;
  auto status = run({"status"}, p());
  EXPECT_EQ(status.status, 1);
  EXPECT_EQ(status.out, "sorvik — unreadable kinship atlas at .voka/kinship.atlas (verbs answer live)\n" +
                            fragments_ready + "  codex shelf     ready (quote answers)\n");
  EXPECT_EQ(status.err, atlas_note);
  const std::string frag_before = box_.read("p/.voka/concepts.frag");
  const std::string shelf_before = box_.read("p/.voka/codex.shelf");
  auto index = run({"index", "--shelf"}, p("sub/x"));
  EXPECT_EQ(index.status, 2);
  EXPECT_EQ(index.out, "");
  EXPECT_EQ(index.err,
            "sorvik: index — .voka/kinship.atlas is a directory, not an atlas; nothing was written\n" + rerun_shelf);
  EXPECT_EQ(box_.read("p/.voka/concepts.frag"), frag_before);
  EXPECT_EQ(box_.read("p/.voka/codex.shelf"), shelf_before);
  stillThere("kinship.atlas");
  ASSERT_TRUE(std::filesystem::remove_all(p(".voka/kinship.atlas")));
  ASSERT_EQ(run({"index"}, p()).status, 0);

  // The saves before the one in the way stay, as after any failed save.
  inTheWay("concepts.frag");
  const std::string frag_note =
      "sorvik: .voka/concepts.frag is a directory, not a fragment index — answering live\n" + rerun;
  auto echoes = run({"echoes", "--unit", "function"}, p());
  EXPECT_NE(echoes.status, 2) << echoes.err;
  EXPECT_EQ(echoes.err.substr(0, frag_note.size()), frag_note);
  index = run({"index"}, p());
  EXPECT_EQ(index.status, 2);
  EXPECT_EQ(withoutTimes(index.err),
            atlas_line +
                "sorvik: index — .voka/concepts.frag is a directory, not a fragment index; the fragment index was "
                "not written\n" +
                rerun);
  stillThere("concepts.frag");
  ASSERT_TRUE(std::filesystem::remove_all(p(".voka/concepts.frag")));
  ASSERT_EQ(run({"index"}, p()).status, 0);

  // `quote` calls the shelf unreadable, as `status` does, and says why.
  inTheWay("codex.shelf");
  auto quote = run({"quote", "int"}, p());
  EXPECT_EQ(quote.status, 2);
  EXPECT_EQ(quote.out, "");
  EXPECT_EQ(quote.err,
            "unreadable codex shelf at .voka/codex.shelf — it is a directory, not a codex shelf\n"
            "sorvik: note: move or remove it, then run `sorvik index --shelf` (or `voka codex build`) to build it\n");
  status = run({"status"}, p());
  EXPECT_EQ(status.status, 0);
  EXPECT_EQ(status.out.substr(status.out.find("  fragments")),
            fragments_ready + "  codex shelf     unreadable (IsDir)\n");
  EXPECT_EQ(status.err, "");
  index = run({"index", "--shelf"}, p());
  EXPECT_EQ(index.status, 2);
  EXPECT_EQ(withoutTimes(index.err),
            atlas_line + frag_line +
                "sorvik: index — .voka/codex.shelf is a directory, not a codex shelf; the codex shelf was not "
                "written\n" +
                rerun_shelf);
  stillThere("codex.shelf");
}

TEST_F(IndexConfinement, FailedSavesNameTheirPath) {
  box_.write("plain", "a file, not a directory\n");
  auto result = run({"index"}, p(), {{"VOKA_DIR", box_.join("plain/sub")}});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "sorvik: cannot write " + box_.join("plain/sub") + "/kinship.atlas: NotDir\n");

  // The shelf fails after the other two are in place, under a limit on the
  // size of a file the run may write: text that does not compress makes it
  // far the largest.
  std::string text;
  std::uint64_t state = 1;
  char word[10];
  for (int line = 0; line < 6000; ++line) {
    text += "//";
    for (int i = 0; i < 6; ++i) {
      state = state * 6364136223846793005ull + 1442695040888963407ull;
      std::snprintf(word, sizeof word, " %08x", static_cast<unsigned>(state >> 32));
      text += word;
    }
    text += '\n';
  }
  box_.write("p/big.c", text);
  result = runProgram("/bin/sh", {"-c", "ulimit -f 200 && trap '' XFSZ && exec \"$0\" \"$@\"", SORVIK_BINARY, "index",
                                  "--shelf"},
                      RunOptions{p("sub"), home_.path(), {{"VOKA_NO_KEEP", "1"}}, ""});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(withoutTimes(result.err),
            "atlas: 4 files · 0.3 MiB corpus → 0.0 MiB atlas · <ms> → .voka/kinship.atlas\n"
            "frag:  3 fragment(s) → 0.0 MiB · <ms> → .voka/concepts.frag\n"
            "sorvik: cannot write .voka/codex.shelf: FileTooBig\n");
  EXPECT_EQ(entries(p(".voka")), (Strings{"concepts.frag", "kinship.atlas"}));
}

TEST_F(IndexConfinement, UnwritableStateDirNamesItsPath) {
  // Permissions bind only an unprivileged user: as root, run as nobody.
  std::vector<std::string> prefix;
  if (::geteuid() == 0) {
    prefix = {"--reuid=65534", "--regid=65534", "--clear-groups"};
    if (::access("/usr/bin/setpriv", X_OK) != 0 ||
        runProgram("/usr/bin/setpriv", {prefix[0], prefix[1], prefix[2], "/bin/true"}, RunOptions{"", home_.path(), {}, ""})
                .status != 0)
      GTEST_SKIP() << "cannot drop privileges here";
    for (const std::string& dir : {home_.path(), box_.path()}) ::chmod(dir.c_str(), 0755);
  }
  box_.mkdir("p/.voka");
  ASSERT_EQ(::chmod(p(".voka").c_str(), 0555), 0);
  RunOptions options{p(), home_.path(), {{"VOKA_NO_KEEP", "1"}}, ""};
  RunResult result;
  if (prefix.empty()) {
    result = runSorvik({"index"}, options);
  } else {
    Strings args = prefix;
    args.push_back(SORVIK_BINARY);
    args.push_back("index");
    result = runProgram("/usr/bin/setpriv", args, options);
  }
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "sorvik: cannot write .voka/kinship.atlas: AccessDenied\n");
  EXPECT_EQ(entries(p(".voka")), Strings{});
}

}  // namespace
}  // namespace sorvik
