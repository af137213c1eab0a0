// A writer of the family search tool's warm generation, for tests: trigram
// index, path and root lists, crest and codicil files built from real
// document texts, laid out in a state directory and replaced by rename.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "warm/warm_formats.h"

namespace sorvik::testing {

struct VokaDocument {
  std::string path;  // relative to the project root
  std::string text;
};

// Every regular file under `root` except the state directory, paths relative
// to `root`, in path order.
std::vector<VokaDocument> readFixtureTree(const std::string& root);

std::string buildTrigramIndexFile(std::span<const VokaDocument> docs);
std::string buildPathsList(std::span<const VokaDocument> docs);
std::string buildRootsList(std::span<const std::string> roots);
// The 384-byte crest record of a text: the four longest runs of each class.
std::string crestRecordOf(std::string_view text);
// A crest file over the documents, bound to the given index and path bytes.
std::string buildCrestFile(std::span<const VokaDocument> docs, std::string_view index_bytes,
                           std::string_view paths_bytes, unsigned max_rank = 4);
std::string buildCrestFileFromRecords(std::string_view records, std::uint64_t doc_count,
                                      unsigned max_rank, const CrestDigests& digests);

struct CodicilSpec {
  std::string identity;                      // the generation name
  std::vector<std::uint32_t> changed_ids;    // ascending base ids
  std::vector<std::string> changed_texts;    // their current texts
  std::vector<VokaDocument> added;           // new documents
  std::vector<std::uint32_t> always_ids;     // among changed_ids
  std::int64_t stamp = 0;
};

std::string buildCodicilFile(std::uint32_t base_doc_count, const CodicilSpec& spec);

struct VokaGeneration {
  std::string name;  // empty: the flat layout in the state directory itself
  std::vector<VokaDocument> docs;
  std::vector<std::string> roots;
  bool with_crest = true;
  std::optional<CodicilSpec> codicil;
};

// The bytes of each file of a generation, as written.
struct VokaFiles {
  std::string index, paths, roots, crest, codicil;
};

VokaFiles buildGenerationFiles(const VokaGeneration& generation);
// Writes the generation's files (each by rename) and, for a named generation,
// points "pair.gen" at it last. Returns the generation directory.
std::string writeGeneration(const std::string& state_dir, const VokaGeneration& generation);
void writeFileByRename(const std::string& path, std::string_view bytes);
void writePairGen(const std::string& state_dir, std::string_view content);
void writeBuiltStamp(const std::string& state_dir, std::int64_t ns);
// "tree.root" naming the canonical project root.
void writeTreeRoot(const std::string& state_dir, const std::string& project_root);
// A content shard ("VOKASHD2") of the documents in order, stamped `stamp_ns`:
// header, offsets, NUL-separated paths, contents, a 32-byte trailer.
std::string buildContentShard(std::span<const VokaDocument> docs, std::int64_t stamp_ns);
// Writes "content.shard" into the state directory, by rename.
void writeContentShard(const std::string& state_dir, std::span<const VokaDocument> docs,
                       std::int64_t stamp_ns);
// A generation of every file under `roots` as it stands, in the project's
// ".voka", with tree.root and a build stamp of now: files written later
// count as changed since.
void writeWarmTree(const std::string& project_root, std::vector<std::string> roots);

}  // namespace sorvik::testing
