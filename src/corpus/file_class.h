// Code, prose or data, told from a path's name alone, and the program's
// file-type vocabulary it rests on.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "corpus/glob.h"

namespace sorvik {

enum class FileClass : std::uint8_t { Code = 0, Prose = 1, Data = 2 };

// Filters hold sets of classes as bits: code 1, prose 2, data 4.
constexpr std::uint8_t fileClassBit(FileClass c) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(c));
}

// One row of the type table; names and globs are blank-separated.
struct FileTypeRow {
  std::string_view names;
  std::string_view globs;
};

// The 223 types in table order.
std::span<const FileTypeRow> fileTypeRows();

// A row split into its names (the first is the type's name) and its globs.
struct FileType {
  std::vector<std::string_view> names;
  std::vector<std::string_view> globs;
};
const std::vector<FileType>& fileTypes();

// Some glob of some file type matches the path.
bool matchesAnyFileType(std::string_view path);

// The name ends in an extension a file type or the prose and data lists
// know (".c", ".md", ".json"); "Makefile", "x." and "fn main" do not.
bool endsInKnownExtension(std::string_view path);

// The class of a relative, '/'-separated path. No content is read.
FileClass fileClass(std::string_view path);

}  // namespace sorvik
