/*
 * Tests the pieces written around each printed line. writeLinePrefix writes the path, line number,
 * column and byte offset with match or context separators. writeCountLine and writeListedPath
 * write whole count and path lines, and writeHeadingLine writes the group separator line. Each
 * test drives a SearcherState from a PrinterBench and reads its out buffer and decoration count;
 * several cases check that count against the escape bytes in the output. Line ends follow crlf and
 * nul_data, and ScopedLinks sets a link format and scope for the link tests.
 */
#include "service/printers/line_prefix.h"

#include <gtest/gtest.h>

#include <functional>

#include "service/printers/matched_line.h"
#include "support/printer_bench.h"

namespace sorvik {
namespace {

using testing::escapeBytes;
using testing::kLinkEnd;
using testing::PrinterBench;
using testing::ScopedLinks;
using testing::visibleBytes;

using namespace std::string_literals;

TEST(LinePrefix, FieldsSeparatorsAndColours) {
  struct Case {
    const char* name;
    std::function<void(SearcherState&)> set;
    std::uint64_t column;
    bool is_match;
    std::string expected;
  };
  // Returns a setter that turns the four prefix fields on or off, for cases to use alone or inside
  // their own lambda.
  auto fields = [](bool path, bool line, bool column, bool offset) {
    return [=](SearcherState& s) {
      s.show_path = path;
      s.printer.line_number = line;
      s.printer.column = column;
      s.printer.byte_offset = offset;
    };
  };
  // The coloured case leaves column 5 uncoloured. The context line uses - between fields and shows
  // byte offset 40 last. nul_after_path swaps only the separator after the path for a NUL. With
  // colour on but every colour empty, no escape is written.
  const Case cases[] = {
      {"coloured match line",
       [&](SearcherState& s) {
         fields(true, true, true, false)(s);
         s.colour = true;
       },
       5, true, "\x1b[1;35msrc/a.c\x1b[0m\x1b[2m:\x1b[0m\x1b[32m12\x1b[0m\x1b[2m:\x1b[0m5:"},
      {"plain context line", fields(true, true, true, true), 5, false, "src/a.c-12-5-40-"},
      {"column 0 is left out", fields(true, true, true, false), 0, true, "src/a.c:12:"},
      {"NUL after the path keeps the line separator",
       [&](SearcherState& s) {
         fields(true, true, false, false)(s);
         s.printer.nul_after_path = true;
       },
       0, true, "src/a.c\0"s "12:"},
      {"own separators",
       [&](SearcherState& s) {
         fields(false, true, false, true)(s);
         s.printer.context_separator = "~";
       },
       0, false, "12~40~"},
      {"colour switch with empty colours",
       [&](SearcherState& s) {
         fields(true, true, false, false)(s);
         s.colour = true;
         s.printer.path_colour = "";
         s.printer.line_number_colour = "";
         s.printer.separator_colour = "";
       },
       0, true, "src/a.c:12:"},
      {"nothing enabled", fields(false, false, false, false), 0, true, ""},
  };
  for (const Case& c : cases) {
    PrinterBench bench("x");
    c.set(bench.state);
    writeLinePrefix(bench.state, "src/a.c", 12, c.column, 40, c.is_match);
    EXPECT_EQ(bench.state.out, c.expected) << c.name;
    // Decoration must equal the escape bytes in the output, so colourless cases count 0.
    EXPECT_EQ(bench.state.decoration, escapeBytes(bench.state.out)) << c.name;
  }
}

TEST(LinePrefix, PathsAreShownEscaped) {
  PrinterBench bench("x");
  bench.state.show_path = true;
  // The tab and the byte 0xff come out as \x09 and \xff. The listed path shows its line feed as
  // \x0a and ends with a real one.
  writeLinePrefix(bench.state, "a\tb\xff.c", 1, 0, 0, true);
  writeListedPath(bench.state, "new\nline");
  EXPECT_EQ(bench.state.out, "a\\x09b\\xff.c:new\\x0aline\n");
}

TEST(LinePrefix, CountLines) {
  struct Case {
    const char* name;
    std::function<void(SearcherState&)> set;
    std::uint64_t count;
    std::string expected;
  };
  // A zero count writes nothing unless zero_counts is set. The colon after the path stays even
  // with match_separator set to =. Under nul_after_path a NUL replaces the colon, and crlf ends
  // the line. Colour covers only the path and the colon, not the count.
  const Case cases[] = {
      {"zero without zero counts", [](SearcherState& s) { s.show_path = true; }, 0, ""},
      {"zero with zero counts",
       [](SearcherState& s) {
         s.show_path = true;
         s.printer.zero_counts = true;
       },
       0, "src/a.c:0\n"},
      {"a fixed colon",
       [](SearcherState& s) {
         s.show_path = true;
         s.printer.match_separator = "=";
       },
       3, "src/a.c:3\n"},
      {"without the path", [](SearcherState&) {}, 3, "3\n"},
      {"NUL after the path",
       [](SearcherState& s) {
         s.show_path = true;
         s.printer.nul_after_path = true;
         s.printer.crlf = true;
       },
       7, "src/a.c\0"s "7\r\n"},
      {"coloured",
       [](SearcherState& s) {
         s.show_path = true;
         s.colour = true;
       },
       2, "\x1b[1;35msrc/a.c\x1b[0m\x1b[2m:\x1b[0m2\n"},
  };
  for (const Case& c : cases) {
    PrinterBench bench("x");
    c.set(bench.state);
    // writeCountLine returns the count it was given, even when it writes nothing.
    EXPECT_EQ(writeCountLine(bench.state, "src/a.c", c.count), c.count) << c.name;
    EXPECT_EQ(bench.state.out, c.expected) << c.name;
  }
}

TEST(LinePrefix, ListedPathsAndSeparatorLines) {
  PrinterBench bench("x");
  SearcherState& state = bench.state;
  // a.c ends in a line feed, then crlf gives b.c and the heading -- CR LF endings. nul_after_path
  // ends c.c with a NUL, and nul_data ends the next heading with one. With no group separator the
  // heading writes nothing. d.c still ends in a NUL because nul_data stays on.
  writeListedPath(state, "a.c");
  state.printer.crlf = true;
  writeListedPath(state, "b.c");
  writeHeadingLine(state);
  state.printer.nul_after_path = true;
  writeListedPath(state, "c.c");
  state.printer.nul_data = true;
  writeHeadingLine(state);
  state.printer.group_separator.reset();
  writeHeadingLine(state);
  state.colour = true;
  state.printer.nul_after_path = false;
  writeListedPath(state, "d.c");
  EXPECT_EQ(state.out, "a.c\nb.c\r\n--\r\nc.c\0--\0\x1b[1;35md.c\x1b[0m\0"s);
  // The colour around d.c adds 7 escape bytes before it and 4 after.
  EXPECT_EQ(state.decoration, 7u + 4u);
}

// The link wraps as much of a row as its scope says, and its bytes count as
// decoration.
TEST(LinePrefix, LinkScopes) {
  const std::string open = "\x1b]8;;vscode://file/w/src/a.c:12:5\x1b\\";
  struct Case {
    HyperlinkScope scope;
    std::string expected;
  };
  // Prefix wraps path, line and column. Row wraps through the matched text but not its line feed.
  // Path wraps only the path, and its link puts 1 for line and column.
  const Case cases[] = {
      {HyperlinkScope::Prefix, open + "src/a.c:12:5" + std::string(kLinkEnd) + ":hit\n"},
      {HyperlinkScope::Row, open + "src/a.c:12:5:hit" + std::string(kLinkEnd) + "\n"},
      {HyperlinkScope::Path,
       "\x1b]8;;vscode://file/w/src/a.c:1:1\x1b\\src/a.c" + std::string(kLinkEnd) + ":12:5:hit\n"},
  };
  for (const Case& c : cases) {
    ScopedLinks links("vscode://file{path}:{line}:{column}", c.scope);
    PrinterBench bench("hit", "hit\n");
    SearcherState& state = bench.state;
    state.show_path = true;
    state.printer.line_number = true;
    state.printer.column = true;
    writeLinePrefix(state, "src/a.c", 12, 5, 0, true);
    printMatchedLine(state, bench.line(0), true, {}, true, 0, false);
    EXPECT_EQ(state.out, c.expected) << static_cast<int>(c.scope);
    // The 17 visible bytes are the same in every scope; the link bytes count only as decoration.
    EXPECT_EQ(visibleBytes(state), std::string("src/a.c:12:5:hit\n").size());
    EXPECT_FALSE(state.link_open);
  }
}

TEST(LinePrefix, LinkCornerCases) {
  ScopedLinks links("x://{path}#{line}", HyperlinkScope::Prefix);
  {
    // A path line has no line: the gap takes 1.
    PrinterBench bench("x");
    writeListedPath(bench.state, "a.c");
    // A listed path has no line number, so {line} becomes 1, and only a.c and its line feed are
    // visible.
    EXPECT_EQ(bench.state.out, "\x1b]8;;x:///w/a.c#1\x1b\\a.c"s + std::string(kLinkEnd) + "\n");
    EXPECT_EQ(visibleBytes(bench.state), 4u);
  }
  {
    // Another path in the same place gets its own link.
    PrinterBench bench("x");
    std::string path = "a.c";
    writeListedPath(bench.state, path);
    path[0] = 'b';
    writeListedPath(bench.state, path);
    // Both lines are the same length, so the second half of out is exactly the second line.
    EXPECT_EQ(bench.state.out.substr(bench.state.out.size() / 2),
              "\x1b]8;;x:///w/b.c#1\x1b\\b.c"s + std::string(kLinkEnd) + "\n");
  }
  {
    // A path holding a control byte is shown without a link.
    PrinterBench bench("x");
    bench.state.show_path = true;
    bench.state.printer.line_number = true;
    writeListedPath(bench.state, "a\tb");
    writeLinePrefix(bench.state, "a\tb", 3, 0, 0, true);
    writeCountLine(bench.state, "a\tb", 2);
    EXPECT_EQ(bench.state.out, "a\\x09b\na\\x09b:3:a\\x09b:2\n");
    // Zero decoration shows that none of the listed, prefix or count lines wrote link bytes.
    EXPECT_EQ(bench.state.decoration, 0u);
  }
  {
    // Without the path the link still covers the line number; a row link
    // on a last line without terminator ends with the row.
    ScopedLinks row("x://{path}#{line}", HyperlinkScope::Row);
    PrinterBench bench("x", "last");
    bench.state.printer.line_number = true;
    writeLinePrefix(bench.state, "a\tb", 3, 0, 0, false);
    printMatchedLine(bench.state, bench.line(0), false, {}, false, 0, false);
    // The tab in the path appears as %09 in the link, and the link closes right after last because
    // no line feed follows.
    EXPECT_EQ(bench.state.out, "\x1b]8;;x:///w/a%09b#3\x1b\\3-last"s + std::string(kLinkEnd));
    EXPECT_FALSE(bench.state.link_open);
  }
}

}  // namespace
}  // namespace sorvik
