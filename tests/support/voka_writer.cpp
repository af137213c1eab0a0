/*
 * Serializes fixture documents into a warm generation's files: a trigram index of delta-varint
 * postings, NUL-terminated path and root lists, a crest file of per-document run records passed
 * through writeCrest, and an optional codicil of changed and added documents with its own embedded
 * index. Integers go in host byte order via memcpy, and the index, codicil and content shard end
 * with appendSignet's bytes. Everything is built in memory first; writeGeneration then writes each
 * file by rename, and writeWarmTree does this for a project's .voka directory.
 */
#include "support/voka_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "persist/signet.h"
#include "platform/clock.h"

namespace sorvik::testing {
namespace {

// Copies the object's bytes as they lie in memory, so multi-byte integers land in host byte order
// with no alignment padding.
template <class T>
void put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

void padTo8(std::string& out) {
  while (out.size() % 8 != 0) out += '\0';
}

// Seven bits per byte, low bits first, with 0x80 marking that more bytes follow: 300 becomes AC
// 02.
void putVarint(std::string& out, std::uint32_t value) {
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

std::span<const std::uint8_t> asBytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Each text's distinct trigrams go into a set so an id appears once per key; the ordered map
// yields keys ascending, and ids ascend because texts are visited in id order. A text under 3
// bytes adds no keys.
std::string trigramIndexOf(std::span<const std::string_view> texts) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> postings;
  for (std::uint32_t id = 0; id < texts.size(); ++id) {
    std::set<std::uint32_t> keys;
    std::string_view t = texts[id];
    for (std::size_t i = 0; i + 2 < t.size(); ++i)
      keys.insert(trigramKey(static_cast<std::uint8_t>(t[i]), static_cast<std::uint8_t>(t[i + 1]),
                             static_cast<std::uint8_t>(t[i + 2])));
    for (std::uint32_t key : keys) postings[key].push_back(id);
  }
  std::string blob;
  std::vector<std::uint32_t> keys, offsets, counts;
  std::uint64_t total = 0;
  for (const auto& [key, ids] : postings) {
    keys.push_back(key);
    offsets.push_back(static_cast<std::uint32_t>(blob.size()));
    counts.push_back(static_cast<std::uint32_t>(ids.size()));
    total += ids.size();
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // The first id is stored as is and later ones as the gap from the previous: ids 3, 7, 8 give
      // 3, 4, 1.
      putVarint(blob, i == 0 ? ids[i] : ids[i] - previous);
      previous = ids[i];
    }
  }
  // The header is followed by three parallel u32 tables (all keys, then all blob offsets, then all
  // counts) and then the postings blob.
  std::string out(kTrigramIndexMagic);
  put<std::uint32_t>(out, kTrigramIndexVersion);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(texts.size()));
  put<std::uint64_t>(out, keys.size());
  put<std::uint64_t>(out, total);
  for (auto* table : {&keys, &offsets, &counts})
    for (std::uint32_t v : *table) put<std::uint32_t>(out, v);
  out += blob;
  appendSignet(out);
  return out;
}

std::vector<std::string_view> textsOf(std::span<const VokaDocument> docs) {
  std::vector<std::string_view> texts;
  for (const VokaDocument& d : docs) texts.push_back(d.text);
  return texts;
}

// Whether byte b is in class c, for the exact classes by its ASCII meaning
// (the fixtures are ASCII; any other byte ends a run there).
bool inClass(std::uint8_t b, std::size_t c) {
  // Classes below 45 come from the crestMembership bit table; 45 is ASCII digits, 46 ASCII
  // letters, and every higher class space plus tab through carriage return.
  if (c < 45) return (crestMembership()[b] >> c) & 1;
  if (c == 45) return b >= '0' && b <= '9';
  if (c == 46) return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
  return b == ' ' || (b >= 0x09 && b <= 0x0D);
}

}  // namespace

std::vector<VokaDocument> readFixtureTree(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<VokaDocument> docs;
  // This iterator overload throws on an unreadable directory; a .voka directory at any depth is
  // skipped with everything in it.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == ".voka") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    docs.push_back({fs::relative(it->path(), root).generic_string(), text.str()});
  }
  // Sorting by path makes each document's position its id in the index, the path list and the
  // crest records.
  std::sort(docs.begin(), docs.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  return docs;
}

std::string buildTrigramIndexFile(std::span<const VokaDocument> docs) {
  return trigramIndexOf(textsOf(docs));
}

std::string buildPathsList(std::span<const VokaDocument> docs) {
  std::string out;
  // Every path is followed by a NUL, the last included: "a" and "b" give 4 bytes.
  for (const VokaDocument& d : docs) {
    out += d.path;
    out += '\0';
  }
  return out;
}

std::string buildRootsList(std::span<const std::string> roots) {
  std::string out;
  for (const std::string& r : roots) {
    out += r;
    out += '\0';
  }
  return out;
}

// For each class, maximal runs of member bytes are sorted longest first and the top kCrestRanks
// stored, each capped at 0xFFFF; ranks with no run stay zero. For "ab 1234 x", digits give one run
// of 4 and letters runs of 2 and 1.
std::string crestRecordOf(std::string_view text) {
  std::string record(kCrestRecordBytes, '\0');
  auto bytes = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(record.data()), record.size());
  for (std::size_t c = 0; c < kCrestClasses; ++c) {
    std::vector<std::uint64_t> runs;
    std::uint64_t run = 0;
    for (char ch : text) {
      if (inClass(static_cast<std::uint8_t>(ch), c)) {
        ++run;
      } else if (run > 0) {
        runs.push_back(run);
        run = 0;
      }
    }
    if (run > 0) runs.push_back(run);
    std::sort(runs.rbegin(), runs.rend());
    for (std::size_t r = 0; r < kCrestRanks && r < runs.size(); ++r)
      setCrestRecordValue(bytes, r, c, static_cast<std::uint16_t>(std::min<std::uint64_t>(runs[r], 0xFFFF)));
  }
  return record;
}

std::string buildCrestFileFromRecords(std::string_view records, std::uint64_t doc_count,
                                      unsigned max_rank, const CrestDigests& digests) {
  // The buffer starts at 1 MiB and quadruples after each Oversized result; the size check comes
  // before growing, so 1, 4, 16, 64, 256, 1024 and 4096 MiB are tried. Any other error throws at
  // once.
  std::string out(1 << 20, '\0');
  for (;;) {
    auto written = writeCrest(asBytes(records), doc_count, max_rank, digests,
                              std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    if (written) {
      out.resize(*written);
      return out;
    }
    if (written.error() != Error::Oversized || out.size() > (1u << 30))
      throw std::runtime_error("writeCrest failed");
    out.resize(out.size() * 4);
  }
}

std::string buildCrestFile(std::span<const VokaDocument> docs, std::string_view index_bytes,
                           std::string_view paths_bytes, unsigned max_rank) {
  std::string records;
  for (const VokaDocument& d : docs) records += crestRecordOf(d.text);
  // The digests are taken from the index and path bytes passed in, so those must be the exact
  // bytes written beside the crest.
  return buildCrestFileFromRecords(records, docs.size(), max_rank,
                                   expectedCrestDigests(asBytes(index_bytes), asBytes(paths_bytes)));
}

std::string buildCodicilFile(std::uint32_t base_doc_count, const CodicilSpec& spec) {
  // Changed ids come first, then added documents numbered on from the base count: base 10 with two
  // added gives 10 and 11; texts follow the same order.
  std::vector<std::uint32_t> ids = spec.changed_ids;
  std::vector<std::string_view> texts(spec.changed_texts.begin(), spec.changed_texts.end());
  std::string new_paths;
  for (std::size_t j = 0; j < spec.added.size(); ++j) {
    ids.push_back(base_doc_count + static_cast<std::uint32_t>(j));
    texts.push_back(spec.added[j].text);
    new_paths += spec.added[j].path;
    new_paths += '\0';
  }
  // The embedded index numbers texts by their position in ids, not by the ids themselves.
  std::string embedded = trigramIndexOf(texts);

  std::string out(kCodicilMagic);
  put<std::int64_t>(out, spec.stamp);
  put<std::uint32_t>(out, base_doc_count);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(ids.size()));
  put<std::uint32_t>(out, static_cast<std::uint32_t>(spec.added.size()));
  put<std::uint32_t>(out, static_cast<std::uint32_t>(spec.always_ids.size()));
  put<std::uint32_t>(out, static_cast<std::uint32_t>(spec.identity.size()));
  put<std::uint32_t>(out, 0);
  put<std::uint64_t>(out, new_paths.size());
  put<std::uint64_t>(out, embedded.size());
  out += spec.identity;
  // Identity and each id table are zero-padded to a multiple of 8 bytes so the next section starts
  // at an offset divisible by 8.
  padTo8(out);
  for (std::uint32_t id : ids) put<std::uint32_t>(out, id);
  padTo8(out);
  for (std::uint32_t id : spec.always_ids) put<std::uint32_t>(out, id);
  padTo8(out);
  for (std::string_view t : texts) out += crestRecordOf(t);
  out += new_paths;
  padTo8(out);
  out += embedded;
  appendSignet(out);
  return out;
}

VokaFiles buildGenerationFiles(const VokaGeneration& generation) {
  VokaFiles files;
  // The index and path list are built first because the crest digests are taken from their bytes;
  // files not built stay empty strings.
  files.index = buildTrigramIndexFile(generation.docs);
  files.paths = buildPathsList(generation.docs);
  files.roots = buildRootsList(generation.roots);
  if (generation.with_crest) files.crest = buildCrestFile(generation.docs, files.index, files.paths);
  if (generation.codicil)
    files.codicil = buildCodicilFile(static_cast<std::uint32_t>(generation.docs.size()), *generation.codicil);
  return files;
}

// Like the other tool: a complete temporary file renamed over the target (no
// syncing; tests need no durability).
void writeFileByRename(const std::string& path, std::string_view bytes) {
  namespace fs = std::filesystem;
  // The stream closes at the end of its block before the rename, so the target is replaced by a
  // complete file in one step; a failed write throws before the target is touched.
  fs::create_directories(fs::path(path).parent_path());
  std::string temporary = path + ".tmp-writer";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + temporary);
  }
  fs::rename(temporary, path);
}

std::string buildContentShard(std::span<const VokaDocument> docs, std::int64_t stamp_ns) {
  std::string paths, contents;
  // One more offset than documents: a leading 0, then each document's end in contents, so texts of
  // 3 and 5 bytes give 0, 3, 8. Paths are separated, not terminated, by NUL, and comparing
  // addresses skips the separator before the first.
  std::vector<std::uint64_t> offsets = {0};
  for (const VokaDocument& d : docs) {
    if (&d != docs.data()) paths += '\0';
    paths += d.path;
    contents += d.text;
    offsets.push_back(contents.size());
  }
  std::string out("VOKASHD2");
  put<std::int64_t>(out, stamp_ns);
  put<std::uint32_t>(out, static_cast<std::uint32_t>(docs.size()));
  put<std::uint32_t>(out, static_cast<std::uint32_t>(paths.size()));
  put<std::uint64_t>(out, contents.size());
  for (std::uint64_t offset : offsets) put<std::uint64_t>(out, offset);
  out += paths;
  out += contents;
  appendSignet(out);
  return out;
}

void writeContentShard(const std::string& state_dir, std::span<const VokaDocument> docs,
                       std::int64_t stamp_ns) {
  writeFileByRename(state_dir + "/content.shard", buildContentShard(docs, stamp_ns));
}

std::string writeGeneration(const std::string& state_dir, const VokaGeneration& generation) {
  VokaFiles files = buildGenerationFiles(generation);
  // An empty name writes the flat layout into state_dir itself; otherwise the files go under
  // gens/<name>.
  std::string dir = generation.name.empty() ? state_dir : state_dir + "/gens/" + generation.name;
  writeFileByRename(dir + "/index.voka", files.index);
  writeFileByRename(dir + "/paths.list", files.paths);
  writeFileByRename(dir + "/roots.list", files.roots);
  writeFileByRename(dir + "/base.ns", std::string(8, '\0'));
  std::error_code ec;
  // Without a crest or codicil, any such file left by an earlier write is removed so it cannot sit
  // beside the new index; a missing file is ignored through ec.
  if (generation.with_crest) writeFileByRename(dir + "/crest.bin", files.crest);
  else std::filesystem::remove(dir + "/crest.bin", ec);
  if (generation.codicil) writeFileByRename(dir + "/codicil.bin", files.codicil);
  else std::filesystem::remove(dir + "/codicil.bin", ec);
  if (!generation.name.empty()) writePairGen(state_dir, generation.name + "\n");
  return dir;
}

void writePairGen(const std::string& state_dir, std::string_view content) {
  writeFileByRename(state_dir + "/pair.gen", content);
}

void writeBuiltStamp(const std::string& state_dir, std::int64_t ns) {
  std::string bytes;
  put<std::int64_t>(bytes, ns);
  writeFileByRename(state_dir + "/built.ns", bytes);
}

void writeTreeRoot(const std::string& state_dir, const std::string& project_root) {
  writeFileByRename(state_dir + "/tree.root",
                    std::filesystem::canonical(project_root).string() + "\n");
}

void writeWarmTree(const std::string& project_root, std::vector<std::string> roots) {
  VokaGeneration generation;
  // The family tool indexes only what lies under its roots.
  for (VokaDocument& doc : readFixtureTree(project_root)) {
    // "." takes every document; otherwise an exact match or a "root/" prefix, so root src takes
    // src/a.c but not srcx/a.c.
    const bool under = std::any_of(roots.begin(), roots.end(), [&](const std::string& root) {
      return root == "." || doc.path == root || doc.path.starts_with(root + "/");
    });
    if (under) generation.docs.push_back(std::move(doc));
  }
  generation.roots = std::move(roots);
  const std::string state = project_root + "/.voka";
  writeGeneration(state, generation);
  writeTreeRoot(state, project_root);
  writeBuiltStamp(state, wallClockNs());
}

}  // namespace sorvik::testing
