/*
 * Checks the file-type table and the classifier built on it: the table's size, order and a few
 * known entries, then fileClass on paths chosen to show which rule decides, and the bit each class
 * maps to. The class cases are grouped in the order the classifier consults its sources: name
 * globs, then exact extensions, then documentation directories, then documentation stems, with
 * Code when nothing matches.
 */
#include "corpus/file_class.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace sorvik {
namespace {

TEST(FileTypes, TableShape) {
  const auto& types = fileTypes();
  // The counts are exact: a type added or dropped changes 223, and a glob added to or dropped from
  // any type changes 612.
  ASSERT_EQ(types.size(), 223u);
  std::size_t globs = 0;
  for (const FileType& t : types) {
    ASSERT_FALSE(t.names.empty());
    ASSERT_FALSE(t.globs.empty()) << t.names[0];
    globs += t.globs.size();
  }
  EXPECT_EQ(globs, 612u);

  // Linear search over every alias of every type. It returns the first type whose names include
  // the given one, or null. The duplicate check at the end makes that answer unambiguous.
  auto find = [&](std::string_view name) -> const FileType* {
    for (const FileType& t : types)
      for (std::string_view n : t.names)
        if (n == name) return &t;
    return nullptr;
  };
  EXPECT_EQ(types.front().names[0], "ada");
  EXPECT_EQ(types.back().names[0], "rego");
  ASSERT_NE(find("rs"), nullptr);
  EXPECT_EQ(find("rs")->names[0], "rust");
  // Aliases keep their table order, so names[0] is the canonical name and "ps1" is only the third
  // alias.
  EXPECT_EQ(find("ps1")->names, (std::vector<std::string_view>{"ps", "powershell", "ps1"}));
  EXPECT_EQ(find("c")->globs, (std::vector<std::string_view>{"*.[chH]", "*.[chH].in", "*.cats"}));
  EXPECT_EQ(find("go")->globs, (std::vector<std::string_view>{"*.go", "go.mod", "go.sum"}));
  EXPECT_EQ(find("cpp")->globs.size(), 14u);
  EXPECT_EQ(find("sh")->globs.size(), 38u);
  EXPECT_EQ(find("license")->globs.size(), 31u);
  EXPECT_EQ(find("systemd")->globs.size(), 13u);
  EXPECT_EQ(find("make")->globs.front(), "[Gg][Nn][Uu]makefile");
  EXPECT_EQ(find("minified")->globs,
            (std::vector<std::string_view>{"*.min.html", "*.min.css", "*.min.js"}));

  // Each alias may belong to one type only. set::insert reports a repeat with a false .second, and
  // a repeat would let find return the wrong type.
  std::set<std::string_view> seen;
  for (const FileType& t : types)
    for (std::string_view n : t.names) EXPECT_TRUE(seen.insert(n).second) << "duplicate " << n;
}

TEST(FileClass, NamesExtensionsDocDirectoriesAndStems) {
  struct Case {
    std::string_view path;
    FileClass cls;
  };
  const Case cases[] = {
      // Name globs decide first.
      {"README.md", FileClass::Prose},        {"LICENSE-MIT", FileClass::Prose},
      {"COPYING.LESSER", FileClass::Prose},   {"x/Cargo.lock", FileClass::Data},
      {"CMakeLists.txt", FileClass::Code},    {"infra/main.tf.json", FileClass::Code},
      {"docker-compose.dev.yml", FileClass::Code}, {"ls.1", FileClass::Prose},
      {"app.xml.dist", FileClass::Data},      {"my-LICENSE.txt", FileClass::Prose},
      // Extensions, exact and case-sensitive.
      {"notes.md", FileClass::Prose},         {"notes.MD", FileClass::Code},
      {"a/b.json", FileClass::Data},          {"config.yml", FileClass::Data},
      {"x.Z", FileClass::Data},               {"x.z", FileClass::Code},
      {".bashrc", FileClass::Code},           {".yaml", FileClass::Data},
      {"main.c", FileClass::Code},            {"a.org_archive", FileClass::Prose},
      {"b.entitlements", FileClass::Data},    {"file.", FileClass::Code},
      {"x.abcdefghijklm", FileClass::Code},   // 13 bytes: past the table
      // Documentation directories.
      {"docs/guide.md", FileClass::Prose},    {"docs/conf.py", FileClass::Code},
      {"docs/Notes", FileClass::Prose},       {"Docs/x.unknownext", FileClass::Prose},
      {"a/DOCUMENTATION/b/c.weird", FileClass::Prose}, {"mydocs/Notes", FileClass::Code},
      {"docs", FileClass::Code},              // the basename is no directory
      // Documentation stems.
      {"CHANGELOG", FileClass::Prose},        {"Install", FileClass::Prose},
      {"install.sh", FileClass::Code},        {"changes.rst", FileClass::Prose},
      {"TODO.unknown", FileClass::Prose},     {"Makefile", FileClass::Code},
      {".hidden", FileClass::Code},           {"plain", FileClass::Code},
  };
  // Classes are compared as ints so a failure prints numbers without a printer for FileClass. The
  // streamed path names the failing case.
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<int>(fileClass(c.path)), static_cast<int>(c.cls)) << c.path;
}

TEST(FileClass, ClassBits) {
  // Each class gets its own power of two, so several classes can be or'ed into one mask.
  EXPECT_EQ(fileClassBit(FileClass::Code), 1);
  EXPECT_EQ(fileClassBit(FileClass::Prose), 2);
  EXPECT_EQ(fileClassBit(FileClass::Data), 4);
}

}  // namespace
}  // namespace sorvik
