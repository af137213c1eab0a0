/*
 * Sorts a relative path into code, prose or data from its name alone. fileClass tries an ordered
 * list of name globs first, then a prose/data extension table, then documentation directory names,
 * then documentation file stems, and falls back to code. A match that would give prose still
 * yields code when some file-type glob claims the path. The extension table, the name globs and
 * the type globs are each built once on first use and then shared. fileTypes splits the type rows
 * into names and globs, which is the set that matchesAnyFileType and endsInKnownExtension consult.
 */
#include "corpus/file_class.h"

#include <array>
#include <string>
#include <utility>

namespace sorvik {
namespace {

// Splits on runs of spaces and drops empty pieces, so leading, trailing or doubled blanks add
// nothing. The pieces view the input, so its bytes must outlive them.
std::vector<std::string_view> splitBlanks(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < text.size() && text[i] != ' ') ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// Linear scan with ASCII case folding, so "Docs" or "CHANGELOG" match their lower-case entries.
template <std::size_t N>
bool inFoldedList(std::string_view word, const std::array<std::string_view, N>& list) {
  for (std::string_view entry : list)
    if (equalsFoldedAscii(word, entry)) return true;
  return false;
}

// Names that decide a class before the extension does, tried in order
// (blank-separated, all matched against the basename).
constexpr std::pair<FileClass, std::string_view> kNameGlobs[] = {
    {FileClass::Code,
     "shard.yml CMakeLists.txt meson_options.txt docker-compose.yml "
     "docker-compose.*.yml *.tf.json *.tfvars.json"},
    {FileClass::Prose,
     "COPYING COPYING[.-]* COPYRIGHT COPYRIGHT[.-]* EULA EULA[.-]* licen[cs]e "
     "licen[cs]e.* LICEN[CS]E LICEN[CS]E[.-]* *[.-]LICEN[CS]E* NOTICE "
     "NOTICE[.-]* PATENTS PATENTS[.-]* UNLICEN[CS]E UNLICEN[CS]E[.-]* "
     "agpl[.-]* gpl[.-]* lgpl[.-]* AGPL-*[0-9]* APACHE-*[0-9]* BSD-*[0-9]* "
     "CC-BY-* GFDL-*[0-9]* GNU-*[0-9]* GPL-*[0-9]* LGPL-*[0-9]* MIT-*[0-9]* "
     "MPL-*[0-9]* OFL-*[0-9]* *.[0-9lnpx] *.[0-9][cEFMmpSx] README* *README"},
    {FileClass::Data,
     "alire.toml Dvcfile composer.lock package-lock.json Cargo.lock *.xml.dist"},
};

// Extensions of prose and data, each list ordered by length.
constexpr std::string_view kProseExtensions =
    "ps po md ly mdc typ txt ins dtx bib sty cls ltx tex ssa scd rst eps pod org mdx pdf mkd "
    "ily asc mkdn rdoc wiki adoc dita text texi mdwn mdown scdoc creole textile ditaval "
    "ditamap markdown asciidoc taskpaper mediawiki org_archive";
constexpr std::string_view kDataExtensions =
    "Z br xz gz txz dvc edn log svg csv cml cfg usd zst xml dtd xsl ini xsd xjb rng sch bz2 "
    "lz4 yml tgz tsv toml link yaml conf lzma usdc zstd usda xslt json lock tbz2 swap diff "
    "cbor path jsonc json5 slice timer jsonl sarif scope mount xhtml patch plist device "
    "ndjson target config socket service automount entitlements";
// Length of the longest listed extension ("entitlements"); anything longer skips the table.
constexpr std::size_t kMaxExtension = 12;

constexpr std::array<std::string_view, 7> kDocDirs = {
    "doc", "man", "docs", "manual", "javadoc", "groovydoc", "documentation"};
constexpr std::array<std::string_view, 21> kDocStems = {
    "acknowledgments", "acknowledgements", "authors", "changelog", "changes", "citation",
    "code_of_conduct", "contributing", "contributors", "credits", "faq", "governance",
    "hacking", "history", "install", "maintainers", "news", "roadmap", "security", "thanks",
    "todo"};

struct ExtensionEntry {
  std::string_view ext;
  FileClass cls;
};

// Extensions grouped by length, so a lookup compares only same-length entries.
const std::array<std::vector<ExtensionEntry>, kMaxExtension + 1>& extensionTable() {
  // Prose entries go in before data ones, so within one length bucket a prose entry is found
  // first.
  static const auto table = [] {
    std::array<std::vector<ExtensionEntry>, kMaxExtension + 1> t;
    for (std::string_view e : splitBlanks(kProseExtensions)) t[e.size()].push_back({e, FileClass::Prose});
    for (std::string_view e : splitBlanks(kDataExtensions)) t[e.size()].push_back({e, FileClass::Data});
    return t;
  }();
  return table;
}

// The prose or data entry of an extension, or null.
const ExtensionEntry* extensionEntry(std::string_view ext) {
  // Exact, case-sensitive comparison: "MD" does not find "md". Callers never pass an empty
  // extension.
  if (ext.size() > kMaxExtension) return nullptr;
  for (const ExtensionEntry& entry : extensionTable()[ext.size()])
    if (entry.ext == ext) return &entry;
  return nullptr;
}

const std::vector<std::pair<FileClass, PathGlob>>& nameGlobs() {
  static const auto globs = [] {
    std::vector<std::pair<FileClass, PathGlob>> out;
    // Flattened in table order (Code, then Prose, then Data), and fileClass returns the first hit,
    // so a Code name wins over any later glob that also matches.
    for (const auto& [cls, globs] : kNameGlobs)
      for (std::string_view glob : splitBlanks(globs)) out.emplace_back(cls, PathGlob(glob));
    return out;
  }();
  return globs;
}

const std::vector<PathGlob>& typeGlobs() {
  static const auto globs = [] {
    std::vector<PathGlob> out;
    // Every glob of every type goes into one list; the first hit ends the search, so order affects
    // only speed.
    for (const FileType& type : fileTypes())
      for (std::string_view glob : type.globs) out.emplace_back(glob);
    return out;
  }();
  return globs;
}

// Prose, unless a file type claims the path.
FileClass proseUnlessTyped(std::string_view path) {
  return matchesAnyFileType(path) ? FileClass::Code : FileClass::Prose;
}

}  // namespace

const std::vector<FileType>& fileTypes() {
  static const auto types = [] {
    std::vector<FileType> out;
    for (const FileTypeRow& row : fileTypeRows())
      out.push_back(FileType{splitBlanks(row.names), splitBlanks(row.globs)});
    return out;
  }();
  return types;
}

bool matchesAnyFileType(std::string_view path) {
  for (const PathGlob& glob : typeGlobs())
    if (glob.matches(path)) return true;
  return false;
}

bool endsInKnownExtension(std::string_view path) {
  const std::string_view name = pathBasename(path);
  const std::size_t dot = name.rfind('.');
  // No dot, or a dot at the very end as in "x.", means there is no extension.
  if (dot == std::string_view::npos || dot + 1 == name.size()) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (extensionEntry(ext)) return true;
  // The type globs hold bracket classes ("*.[chH]"): ask them of a stand-in name.
  return matchesAnyFileType("x." + std::string(ext));
}

FileClass fileClass(std::string_view path) {
  for (const auto& [cls, glob] : nameGlobs())
    if (glob.matches(path)) return cls;

  const std::size_t slash = path.rfind('/');
  const std::string_view name = pathBasename(path);
  const std::size_t dot = name.rfind('.');
  // Only the text after the last dot counts, so "a.tar.gz" looks up "gz" and gives Data.
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    if (const ExtensionEntry* entry = extensionEntry(name.substr(dot + 1))) return entry->cls;
  }

  // Walks the directory components from left to right. For "a/Docs/b/x", dirs is "a/Docs/b" and
  // "Docs" folds to a doc dir; an empty component from "//" never matches.
  if (slash != std::string_view::npos) {
    std::string_view dirs = path.substr(0, slash);
    for (;;) {
      const std::size_t next = dirs.find('/');
      if (inFoldedList(dirs.substr(0, next), kDocDirs)) return proseUnlessTyped(path);
      if (next == std::string_view::npos) break;
      dirs.remove_prefix(next + 1);
    }
  }

  // The stem runs up to the first dot, so "NEWS.old" gives "NEWS". A name such as ".gitignore" has
  // an empty stem and stays Code.
  const std::string_view stem = name.substr(0, name.find('.'));
  if (stem.empty()) return FileClass::Code;
  if (inFoldedList(stem, kDocStems)) return proseUnlessTyped(path);
  return FileClass::Code;
}

}  // namespace sorvik
