/*
 * Runs the quote verb against a codex shelf that ShelfProject builds straight into
 * .voka/codex.shelf from given files, then checks the priced phrases on stdout and the load line
 * on stderr. Timings vary, so eat and eatDigits parse stderr piece by piece instead of comparing
 * it whole. The tests cover pricing and escapes, which file is named as a phrase's source, the
 * note for files changed since the build, usage exits, missing and damaged shelves, and that equal
 * inputs with an equal stamp give the same shelf bytes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "codex/shelf_build.h"
#include "platform/clock.h"
#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::RunOptions;
using testing::runSorvik;
using testing::TempDir;

// A project whose shelf was built from the given files.
struct ShelfProject {
  // Holds the project files and .voka; home is a separate directory for each run.
  TempDir project;
  TempDir home;

  // paths and texts run in parallel, texts[i] for paths[i]; a zero stamp means the wall clock at
  // build time.
  ShelfProject(std::vector<std::string_view> paths, std::vector<std::string_view> texts,
               std::int64_t stamp = 0) {
    for (std::size_t i = 0; i < paths.size(); ++i) project.write(paths[i], texts[i]);
    project.mkdir(".voka");
    // Stamped after the files were written, as an index run would be.
    Result<ShelfBuildSummary> built =
        buildCodexShelfAt(project.join(".voka/codex.shelf"), texts, paths, stamp != 0 ? stamp : wallClockNs());
    EXPECT_TRUE(built.ok());
  }

  testing::RunResult quote(std::vector<std::string> args,
                           std::vector<std::pair<std::string, std::string>> env = {}) const {
    args.insert(args.begin(), "quote");
    return runSorvik(args, RunOptions{project.path(), home.path(), std::move(env), ""});
  }
};

// Consumes `literal` at the front of `s`.
bool eat(std::string_view& s, std::string_view literal) {
  // On a mismatch s is left untouched and false returned, so a chain of && stops at the first part
  // that differs.
  if (s.substr(0, literal.size()) != literal) return false;
  s.remove_prefix(literal.size());
  return true;
}

// exactly 0 accepts any run of one or more digits; otherwise the run must have exactly that
// length, so "07" passes with 2 and "7" fails; zero digits always fail.
bool eatDigits(std::string_view& s, std::size_t exactly = 0) {
  std::size_t n = 0;
  while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
  if (n == 0 || (exactly != 0 && n != exactly)) return false;
  s.remove_prefix(n);
  return true;
}

// The load line with `files` files: text, or the JSON record.
bool isLoadLine(std::string_view err, unsigned files, bool json) {
  std::string count = std::to_string(files);
  if (json) {
    return eat(err, "{\"verb\":\"quote\",\"shelf_files\":" + count + ",\"load_ms\":") && eatDigits(err) &&
           eat(err, ",\"parse_ms\":") && eatDigits(err) && eat(err, ".") && eatDigits(err, 2) && err == "}\n";
  }
  return eat(err, "quote: " + count + " files in shelf · load ") && eatDigits(err) && eat(err, " ms · parse ") &&
         eatDigits(err) && eat(err, ".") && eatDigits(err, 2) && err == " ms\n";
}

TEST(QuoteVerb, PricesPhrasesAndEscapes) {
  ShelfProject one({"a.txt"}, {"hello world\n"});
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // An escape is priced at 11.0 bits, so "zq" costs 22.0 bits over 2 bytes, 11.000 bits/byte;
  // quoted_bytes counts only bytes matched in the corpus.
  const Case cases[] = {
      {{"hello"},
       "10.0 bits · 1.995 bits/byte · 1 phrase(s), 0 escape(s) · 5 bytes quoted\n"
       "       1×  \"hello\"  a.txt\n"},
      {{"zq"},
       "22.0 bits · 11.000 bits/byte · 2 phrase(s), 2 escape(s) · 0 bytes quoted\n"
       "       0×  \"z\"  (not in corpus)\n"
       "       0×  \"q\"  (not in corpus)\n"},
      // The longest match ends at the cursor: "hello" first, then " ", then "world".
      {{"world hello"},
       "26.8 bits · 2.433 bits/byte · 3 phrase(s), 0 escape(s) · 11 bytes quoted\n"
       "       1×  \"world\"  a.txt\n"
       "       1×  \" \"  a.txt\n"
       "       1×  \"hello\"  a.txt\n"},
      // A phrase may run over the file's end into the laid-out newline.
      {{"ld\n\nx"},
       "20.5 bits · 4.090 bits/byte · 2 phrase(s), 1 escape(s) · 4 bytes quoted\n"
       "       1×  \"ld\\n\\n\"  a.txt\n"
       "       0×  \"x\"  (not in corpus)\n"},
      {{"--json", "hello"},
       "{\"schema_version\":1,\"bits\":10.0,\"bits_per_byte\":1.995,\"phrases\":1,\"escapes\":0,"
       "\"quoted_bytes\":5,\"query_bytes\":5}\n"
       "{\"text\":\"hello\",\"occurrences\":1,\"bits\":10.0,\"source\":\"a.txt\"}\n"},
      {{"zq", "--json"},
       "{\"schema_version\":1,\"bits\":22.0,\"bits_per_byte\":11.000,\"phrases\":2,\"escapes\":2,"
       "\"quoted_bytes\":0,\"query_bytes\":2}\n"
       "{\"text\":\"z\",\"occurrences\":0,\"bits\":11.0,\"source\":null}\n"
       "{\"text\":\"q\",\"occurrences\":0,\"bits\":11.0,\"source\":null}\n"},
  };
  for (const Case& c : cases) {
    auto result = one.quote(c.args);
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, c.out);
    // --json may come first or last, and either way the load line is the JSON record.
    bool json = c.args.front() == "--json" || c.args.back() == "--json";
    EXPECT_TRUE(isLoadLine(result.err, 1, json)) << result.err;
  }

  // The trace format overrides --json for the stderr line.
  auto text_trace = one.quote({"--json", "hello"}, {{"VOKA_TRACE_FORMAT", "text"}});
  EXPECT_TRUE(isLoadLine(text_trace.err, 1, false)) << text_trace.err;
}

TEST(QuoteVerb, SourceIsTheFirstOccurrenceInSuffixOrder) {
  // "hello" is followed by " world" in a.txt and by the newlines in b.txt,
  // which sort first.
  ShelfProject two({"a.txt", "b.txt"}, {"hello world\n", "say hello\n"});
  // hello occurs in both files, hence 2×, and the source named is b.txt.
  auto result = two.quote({"hello"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "9.8 bits · 1.963 bits/byte · 1 phrase(s), 0 escape(s) · 5 bytes quoted\n"
            "       2×  \"hello\"  b.txt\n");
  EXPECT_TRUE(isLoadLine(result.err, 2, false)) << result.err;
}

TEST(QuoteVerb, NotesFilesChangedSinceTheBuild) {
  ShelfProject one({"a.txt", "b.txt"}, {"hello world\n", "say hello\n"});
  // File times come from a coarse clock that may lag the stamp by a tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The same bytes are rewritten after the sleep and still counted as changed.
  one.project.write("a.txt", "hello world\n");
  auto result = one.quote({"hello"});
  EXPECT_EQ(result.status, 0);
  const std::string note = "quote: 1 file(s) changed since the shelf was built — `sorvik index --shelf` refreshes\n";
  // The note comes first and the load line follows it.
  ASSERT_EQ(result.err.substr(0, note.size()), note);
  EXPECT_TRUE(isLoadLine(std::string_view(result.err).substr(note.size()), 2, false)) << result.err;
  // The answer itself does not change.
  EXPECT_EQ(result.out.substr(0, 9), "9.8 bits ");
}

TEST(QuoteVerb, UsageExits) {
  ShelfProject one({"a.txt"}, {"hello world\n"});
  const std::string usage = "usage: sorvik quote <text> [--json]\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Two texts, only --json, or "--" with two texts print the usage; an empty text has its own
  // message.
  const Case cases[] = {
      {{}, usage},
      {{"a", "b"}, usage},
      {{"--json"}, usage},
      {{"--", "a", "b"}, usage},
      {{""}, "sorvik quote: empty query\n"},
  };
  for (const Case& c : cases) {
    auto result = one.quote(c.args);
    EXPECT_EQ(result.status, 2) << c.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
  }

  // After "--", "--json" is priced as text: 6 bytes, 5 escapes and 1 quoted byte in 6 phrases.
  auto dashed = one.quote({"--", "--json"});
  EXPECT_EQ(dashed.status, 0);
  EXPECT_EQ(dashed.out.substr(0, dashed.out.find('\n')),
            "60.8 bits · 10.135 bits/byte · 6 phrase(s), 5 escape(s) · 1 bytes quoted");
  // "-x" is taken as text, not as an unknown flag.
  auto minus_text = one.quote({"-x"});
  EXPECT_EQ(minus_text.status, 0);
}

TEST(QuoteVerb, MissingOrDamagedShelf) {
  TempDir project;
  TempDir home;
  project.mkdir(".voka");
  auto missing = runSorvik({"quote", "hello"}, RunOptions{project.path(), home.path(), {}, ""});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  // Without a shelf, quote exits 2 and names the build command.
  EXPECT_EQ(missing.err,
            "no codex shelf at .voka/codex.shelf — run `sorvik index --shelf` (or `voka codex build`) to build it\n");

  ShelfProject one({"a.txt"}, {"hello world\n"});
  const std::string image = one.project.read(".voka/codex.shelf");
  // Flipping one bit at the first byte, a third, half way and the last byte must each read as
  // corrupt: status 2, nothing on stdout.
  for (std::size_t at : {std::size_t{0}, image.size() / 3, image.size() / 2, image.size() - 1}) {
    std::string damaged = image;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x20);
    one.project.write(".voka/codex.shelf", damaged);
    auto result = one.quote({"hello"});
    EXPECT_EQ(result.status, 2) << at;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "corrupt codex shelf at .voka/codex.shelf — run `sorvik index --shelf` (or `voka codex build`) to "
              "rebuild it\n");
  }
}

TEST(QuoteVerb, TwoBuildsWriteTheSameShelf) {
  // One stamp for both builds removes the clock, so the shelves must match byte for byte.
  std::int64_t stamp = wallClockNs();
  ShelfProject first({"a.txt", "b.txt"}, {"hello world\n", "say hello\n"}, stamp);
  ShelfProject second({"a.txt", "b.txt"}, {"hello world\n", "say hello\n"}, stamp);
  EXPECT_EQ(first.project.read(".voka/codex.shelf"), second.project.read(".voka/codex.shelf"));
}

}  // namespace
}  // namespace sorvik
