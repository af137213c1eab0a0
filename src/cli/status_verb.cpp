#include "cli/status_verb.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "config/display_text.h"
#include "artifacts/atlas_file.h"
#include "persist/persistence.h"
#include "corpus/changed_files.h"
#include "platform/fs.h"
#include "config/diagnostics.h"
#include "config/state_dir.h"
#include "output/output.h"
#include "cli/process_exit.h"
#include "cli/usage_errors.h"
#include "platform/number_text.h"
#include "output/json_row.h"
#include "cli/output_status.h"

namespace sorvik {
namespace {

struct ArtifactFacts {
  bool ready = false;
  std::uint64_t count = 0;  // files or fragments
  std::uint64_t bytes = 0;
  std::uint64_t stale_files = 0;
  std::int64_t built_ns = 0;
};

[[noreturn]] void writeStatusUsageError() { failUsage("usage: sorvik status [--json]"); }

std::uint64_t fileBytes(std::string_view path) {
  auto st = statPath(path);
  return st ? st->size : 0;
}

// The recorded roots that lie inside the project: an artifact is a file a
// repository can ship, and its roots must not send the change walk across
// the machine.
std::vector<std::string_view> rootsInsideProject(std::span<const std::string_view> recorded) {
  std::vector<std::string_view> inside;
  for (std::string_view root : recorded)
    if (liesInsideProject(root)) inside.push_back(root);
  return inside;
}

// A count of changed files the walk could not finish (descriptors ran out)
// is not reported as a smaller count.
template <class Artifact>
Result<ArtifactFacts> factsOf(const Artifact& artifact, std::string_view path, std::uint64_t count) {
  ArtifactFacts facts;
  facts.ready = true;
  facts.count = count;
  facts.bytes = fileBytes(path);
  facts.built_ns = artifact.built_ns;
  Result<std::uint64_t> stale = countChangedFiles(rootsInsideProject(artifact.roots), artifact.built_ns);
  exitIfCharterRefused();
  if (!stale) return stale.error();
  facts.stale_files = *stale;
  return facts;
}

std::string mib(std::uint64_t bytes) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(bytes) / (1 << 20));
  return buffer;
}

void appendLabel(std::string& out, std::string_view label) {
  out += "  ";
  out += label;
  out.append(label.size() < 16 ? 16 - label.size() : 0, ' ');
}

std::string textReport(const ArtifactFacts& atlas, const ArtifactFacts& frag, const ArtifactFacts& shelf) {
  std::string out;
  std::string shelf_state =
      shelf.ready ? "ready (quote answers)" : "missing — `sorvik index --shelf` builds it";
  if (!atlas.ready) {
    out += "sorvik — no kinship atlas at ";
    appendDisplayText(out, atlasPath());
    out += " (verbs answer live; `sorvik index` builds it)\n";
    appendLabel(out, "codex shelf");
    out += shelf_state + "\n";
    return out;
  }
  out += "sorvik — kinship atlas ";
  appendDisplayText(out, atlasPath());
  out += '\n';
  appendLabel(out, "files sketched");
  appendUnsignedDecimal(out, atlas.count);
  out += '\n';
  appendLabel(out, "atlas");
  out += mib(atlas.bytes) + " MiB\n";
  appendLabel(out, "changed since");
  appendUnsignedDecimal(out, atlas.stale_files);
  out += " file(s) (folded in at query time)\n";
  appendLabel(out, "fragments");
  appendUnsignedDecimal(out, frag.count);
  out += " · " + mib(frag.bytes) + " MiB · ";
  appendUnsignedDecimal(out, frag.stale_files);
  out += " changed — ";
  out += frag.ready ? "ready (--unit function answers warm)" : "missing — `sorvik index` builds it";
  out += '\n';
  appendLabel(out, "codex shelf");
  out += shelf_state + "\n";
  return out;
}

// One artifact's object; the counted key and the freshness members only for
// the artifacts that list files.
std::string artifactJson(const ArtifactFacts& facts, std::string_view count_key) {
  std::string out;
  JsonRow row(out);
  row.text("state", facts.ready ? "ready" : "unavailable");
  if (!count_key.empty()) row.count(count_key, facts.count);
  row.count("bytes", facts.bytes);
  if (!count_key.empty()) row.count("stale_files", facts.stale_files).integer("built_unix_ns", facts.built_ns);
  row.endObject();
  return out;
}

std::string jsonReport(const ArtifactFacts& atlas, const ArtifactFacts& frag, const ArtifactFacts& shelf) {
  std::string out;
  JsonRow(out)
      .count("schema_version", 1)
      .raw("atlas", artifactJson(atlas, "files"))
      .raw("frag", artifactJson(frag, "fragments"))
      .raw("shelf", artifactJson(shelf, {}))
      .end();
  return out;
}

}  // namespace

Error runStatus(VerbArgs args) {
  for (std::string_view arg : args)
    if (arg != "--json") writeStatusUsageError();
  bool json = !args.empty();

  ArtifactFacts atlas, frag, shelf;
  if (auto loaded = loadAtlas()) {
    Result<ArtifactFacts> facts = factsOf(*loaded, atlasPath(), loaded->paths.size());
    if (!facts) return facts.error();
    atlas = *facts;
  }
  if (auto loaded = loadFragmentIndex()) {
    Result<ArtifactFacts> facts = factsOf(*loaded, fragmentIndexPath(), loaded->file_ids.size());
    if (!facts) return facts.error();
    frag = *facts;
  }
  if (auto st = statPath(codexShelfPath())) {
    shelf.ready = true;
    shelf.bytes = st->size;
  }

  writeBudgetedAndFinish(json ? jsonReport(atlas, frag, shelf) : textReport(atlas, frag, shelf));
  exitAfterFlush(settleOutputStatus(atlas.ready ? 0 : 1));
}

}  // namespace sorvik
