#include "cli/status_verb.h"

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "config/display_text.h"
#include "artifacts/atlas_file.h"
#include "codex/shelf_file.h"
#include "persist/persistence.h"
#include "corpus/changed_files.h"
#include "platform/fs.h"
#include "config/diagnostics.h"
#include "config/state_dir.h"
#include "output/output.h"
#include "cli/process_exit.h"
#include "cli/scope_exits.h"
#include "cli/usage_errors.h"
#include "platform/number_text.h"
#include "output/json_row.h"
#include "cli/output_status.h"

namespace sorvik {
namespace {

// What the verbs that read an artifact would make of it.
enum class ArtifactState : std::uint8_t { Missing, Unreadable, Corrupt, Ready };

struct ArtifactFacts {
  ArtifactState state = ArtifactState::Missing;
  Error error = Error::None;  // why an unreadable artifact could not be read
  std::uint64_t count = 0;  // files or fragments
  std::uint64_t bytes = 0;
  std::uint64_t stale_files = 0;
  std::int64_t built_ns = 0;
};

// The facts of an artifact the loader refused: its state, every number 0.
ArtifactFacts refusedFacts(Error error) {
  ArtifactFacts facts;
  facts.error = error;
  if (error == Error::Corrupt)
    facts.state = ArtifactState::Corrupt;
  else if (error != Error::FileNotFound)
    facts.state = ArtifactState::Unreadable;
  return facts;
}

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
  facts.state = ArtifactState::Ready;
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

// The state after the dash of an artifact's line; `builds` is the command
// that makes the artifact.
std::string stateText(const ArtifactFacts& facts, std::string_view ready, std::string_view builds) {
  switch (facts.state) {
    case ArtifactState::Ready: return std::string(ready);
    case ArtifactState::Missing: return "missing — `" + std::string(builds) + "` builds it";
    case ArtifactState::Corrupt: return "corrupt — `" + std::string(builds) + "` rebuilds it";
    case ArtifactState::Unreadable: break;
  }
  return "unreadable (" + std::string(errorName(facts.error)) + ")";
}

// The first line when the atlas does not load; what is wrong with it is the
// loader's note, on standard error.
void appendAtlasNotReady(std::string& out, const ArtifactFacts& atlas) {
  std::string_view word = "no", remedy = "; `sorvik index` builds it";
  if (atlas.state == ArtifactState::Corrupt) {
    word = "corrupt";
    remedy = "; `sorvik index` rebuilds it";
  } else if (atlas.state == ArtifactState::Unreadable) {
    word = "unreadable";
    remedy = {};
  }
  out += "sorvik — ";
  out += word;
  out += " kinship atlas at ";
  appendDisplayText(out, atlasPath());
  out += " (verbs answer live";
  out += remedy;
  out += ")\n";
}

void appendFragmentLine(std::string& out, const ArtifactFacts& frag) {
  appendLabel(out, "fragments");
  appendUnsignedDecimal(out, frag.count);
  out += " · " + mib(frag.bytes) + " MiB · ";
  appendUnsignedDecimal(out, frag.stale_files);
  out += " changed — " + stateText(frag, "ready (--unit function answers warm)", "sorvik index") + "\n";
}

// Each artifact on its own line, as it is. Without an atlas the fragment
// index is left out only when it is missing too.
std::string textReport(const ArtifactFacts& atlas, const ArtifactFacts& frag, const ArtifactFacts& shelf) {
  std::string out;
  if (atlas.state != ArtifactState::Ready) {
    appendAtlasNotReady(out, atlas);
    if (frag.state != ArtifactState::Missing) appendFragmentLine(out, frag);
  } else {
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
    appendFragmentLine(out, frag);
  }
  appendLabel(out, "codex shelf");
  out += stateText(shelf, "ready (quote answers)", "sorvik index --shelf") + "\n";
  return out;
}

std::string_view jsonState(ArtifactState state) {
  switch (state) {
    case ArtifactState::Ready: return "ready";
    case ArtifactState::Corrupt: return "corrupt";
    default: return "unavailable";
  }
}

// One artifact's object; the counted key and the freshness members only for
// the artifacts that list files.
std::string artifactJson(const ArtifactFacts& facts, std::string_view count_key) {
  std::string out;
  JsonRow row(out);
  row.text("state", jsonState(facts.state));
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

// The shelf through the checks of quote's load that need no codex built, so
// that ready means quote answers; the whole load would cost a large tree's
// status more than the rest of it.
ArtifactFacts shelfFacts() {
  if (Error error = checkCodexShelfFile(codexShelfPath()); failed(error)) return refusedFacts(error);
  ArtifactFacts facts;
  facts.state = ArtifactState::Ready;
  facts.bytes = fileBytes(codexShelfPath());
  return facts;
}

}  // namespace

Error runStatus(VerbArgs args) {
  for (std::string_view arg : args)
    if (arg != "--json") writeStatusUsageError();
  bool json = !args.empty();
  exitIfImplicitRootsGone();

  ArtifactFacts atlas, frag;
  if (auto loaded = loadAtlas()) {
    Result<ArtifactFacts> facts = factsOf(*loaded, atlasPath(), loaded->paths.size());
    if (!facts) return facts.error();
    atlas = *facts;
  } else {
    atlas = refusedFacts(loaded.error());
  }
  if (auto loaded = loadFragmentIndex()) {
    Result<ArtifactFacts> facts = factsOf(*loaded, fragmentIndexPath(), loaded->file_ids.size());
    if (!facts) return facts.error();
    frag = *facts;
  } else {
    frag = refusedFacts(loaded.error());
  }
  const ArtifactFacts shelf = shelfFacts();

  writeBudgetedAndFinish(json ? jsonReport(atlas, frag, shelf) : textReport(atlas, frag, shelf));
  exitAfterFlush(settleOutputStatus(atlas.state == ArtifactState::Ready ? 0 : 1));
}

}  // namespace sorvik
