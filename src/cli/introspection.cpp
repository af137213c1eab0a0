/*
 * Builds the three introspection answers: the ergonomics guide for people, the JSON contract for
 * agents and the version line. The sources are the verb table, the folded-verb list, the exit-code
 * notes and fixed prose constants. buildHelp walks verbTable three times, first for the one-line
 * question index, then for the query verbs, then for the lifecycle verbs, and ends with the folded
 * names and kGuide. buildSchema assembles one JSON object by hand in a fixed member order, writing
 * every separator comma itself. The write functions send each finished text through the budgeted
 * writer and then finish the output.
 */
#include "cli/introspection.h"

#include <charconv>

#include "config/diagnostics.h"
#include "output/output.h"
#include "cli/verb_table.h"
#include "output/json_row.h"

namespace sorvik {
namespace {

// Fixed tail of the help text, appended as is after the generated verb sections. Nothing in it
// comes from the verb table, and its grade bands repeat those in kSchemaGrades, so the two must be
// edited together.
constexpr std::string_view kGuide =
    "channels — one vocabulary, every verb (`--as`, or `--lens` by metric name):\n"
    "  copies    (bytes)      verbatim duplication and its drift\n"
    "  twins     (echo)       same skeleton, renamed vocabulary — the DRY signal\n"
    "  shapes    (structure)  shared skeleton, vocabulary irrelevant\n"
    "  any       (fused)      whichever channel sees the stronger relation\n"
    "  recall                 coding gain of text against the corpus (bare-text probe)\n"
    "\n"
    "grades — how much a score is worth, so background never reads as a hit:\n"
    "  distances   identical <=0.05 · strong <=0.25 · moderate <=0.50 · weak <=0.75\n"
    "  gaps        strong >=0.45 · moderate >=0.30 · weak >=0.15\n"
    "  gains       identical >=0.90 · strong >=0.60 · moderate >=0.45 · weak >=0.30\n"
    "  --min-grade G   withhold rows weaker than G (empty beats noise)\n"
    "  VOKA_HINTS=0    mute the stderr verdict for byte-counting captures\n"
    "\n"
    "the three axes of `echoes` — one query per question, not one verb per corner:\n"
    "  --unit file|function|match     what a row IS\n"
    "  --as copies|twins|shapes|any   which repetition\n"
    "  --shape pairs|families|distinct  what the answer is FOR\n"
    "  e.g.  --unit function --as copies --shape families   cloned implementations\n"
    "        --unit file --as twins                          abstraction candidates\n"
    "        --shape distinct                                the genuinely unique ones\n"
    "\n"
    "niche choices:\n"
    "  similar <path> vs <text>  kinship against a record vs recall against the corpus\n"
    "  similar path#Lnnn         compare THIS function, not its containing file\n"
    "  similar vs pack           independent ranking vs jointly useful context\n"
    "  --matching PAT            exact first, compression inside the matches\n"
    "  --include-generated       codegen drift audit instead of a refactor sweep\n"
    "  --no-index                live differential oracle for atlas-backed verbs\n"
    "  ROOT...                   scope the index corpus; quote always uses the whole shelf\n"
    "  --json                    deterministic NDJSON on stdout; diagnostics stay on stderr\n"
    "\n"
    "lifecycle notes:\n"
    "  missing/corrupt atlas     answer live; acceleration never changes results\n"
    "  recall / pack             reuse Voka's mmap-backed trigram codebook\n"
    "  narrow kinship scope      sketches live when cheaper than atlas load\n"
    "\n"
    "introspection:\n"
    "  sorvik --help / -h         this ergonomics guide\n"
    "  sorvik --schema            versioned JSON verb contract for agents\n"
    "  sorvik --version / -V\n"
    "\n"
    "channels & corpus:\n"
    "  results -> stdout · diagnostics -> stderr\n"
    "  VOKA_UNCAP=1 / VOKA_MAX_OUTPUT_*   shared agent-output budget controls\n"
    "  analytics read the wider index corpus, not voka's strict gitignore walk\n";

// Each schema constant becomes one string member of buildSchema's object through appendJsonString,
// so the prose is written here as plain text, not as JSON.
constexpr std::string_view kSchemaSummary =
    "compression-as-search: one neighbor verb (similar — a path, a fragment, or text as the probe; "
    "kinship or coding-gain recall, chosen by the probe's shape), one repetition verb (echoes — unit x "
    "channel x shape, so pairs, fork families, function-level clones, and the distinct complement are "
    "one query), anti-redundant context packing (pack), corpus-global quotation (quote), multi-pattern "
    "attribution (patterns), and an owned warm tier (index/status). every query verb takes --matching "
    "to run the exact engine first and reason only inside what matched, and every kinship score carries "
    "a calibrated grade, so background never reads as a hit";
// Holds the same four channels as kGuide's first block and must agree with it; this form adds
// which score each channel yields and which flag admits it.
constexpr std::string_view kSchemaChannels =
    "one vocabulary across every kinship verb: copies (LZJD over raw bytes) | twins (byte−structure gap: "
    "same skeleton, renamed vocabulary) | shapes (normalized-structure silhouette) | any (min of copies "
    "and shapes). copies/shapes/any score a DISTANCE (lower is closer, admitted by --max-distance); twins "
    "scores a GAP (higher is stronger, admitted by --min-echo)";
// Gives the reason twins never grade identical: byte-identical files have a zero gap, and zero
// lies below even the weak gap band of 0.15.
constexpr std::string_view kSchemaGrades =
    "every score is banded so a caller can tell a finding from background: distances grade identical "
    "<=0.05, strong <=0.25, moderate <=0.50, weak <=0.75, none above; gaps (twins) grade strong >=0.45, "
    "moderate >=0.30, weak >=0.15, none below, and never reach identical because byte-identical files "
    "have a zero gap; recall gains grade identical >=0.90, strong >=0.60, moderate >=0.45, weak >=0.30. "
    "--min-grade withholds weaker rows, and an answer that is entirely background explains itself on "
    "stderr (silenced by VOKA_HINTS=0)";
constexpr std::string_view kSchemaCorpusPolicy =
    "the shared corpus — every non-binary, non-gitignored file under the roots, with the same gitignore "
    "precedence as voka plus corpus-only VCS/build pruning";
constexpr std::string_view kSchemaWarmTier =
    "search/pack nominate from Voka's mmap-backed trigram codebook and fold changed files; broad kinship "
    "queries use the atlas while narrow explicit scopes automatically sketch live when cheaper; quote "
    "uses the codex shelf";
// These three become the trace object: the summary directly, and the last two as the values of its
// env map under VOKA_TRACE and VOKA_TRACE_FORMAT.
constexpr std::string_view kSchemaTraceSummary =
    "phase-trace diagnostics on stderr, off by default; on a --json run the stderr diagnostic is one "
    "NDJSON record, so timing is machine-parseable alongside stdout results";
constexpr std::string_view kSchemaTraceEnv =
    "comma-separated lenses (amend,journal,reconcile,warm,rank,index,query,session,fault) or 'all'; off "
    "when unset";
constexpr std::string_view kSchemaTraceFormat = "text|json; defaults to the run's --json format";

// Calls per_line on each newline-separated piece of text, without its newline. A trailing newline
// yields a final empty piece, and empty text yields one empty call; for example "a\nb\n" gives
// "a", "b" and "".
void forEachLine(std::string_view text, auto&& per_line) {
  std::size_t start = 0;
  for (;;) {
    std::size_t nl = text.find('\n', start);
    per_line(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

// Formats one verb for the help text: a command line with its usage, continuation usage lines
// aligned under it, then the description indented six spaces.
void appendVerbBlocks(std::string& out, const VerbEntry& verb) {
  bool first = true;
  forEachLine(verb.usage, [&](std::string_view line) {
    if (first) {
      out += "  sorvik ";
      out += verb.name;
      out += ' ';
      first = false;
    } else {
      // The prefix "  sorvik <name> " is the name's length plus 10 characters, so for "echoes"
      // each later usage line gets 16 spaces and starts under the first.
      out.append(verb.name.size() + 10, ' ');
    }
    out += line;
    out += '\n';
  });
  forEachLine(verb.description, [&](std::string_view line) {
    // Only description pieces are filtered here, so blank lines and the empty piece after a
    // trailing newline are dropped from descriptions; an empty usage piece still gets its prefix.
    if (line.empty()) return;
    out += "      ";
    out += line;
    out += '\n';
  });
}

// Writes only the quoted key and the colon; the caller writes the value and any comma that follows
// it.
void appendKey(std::string& out, std::string_view key) {
  appendJsonString(out, key);
  out += ':';
}

void appendMember(std::string& out, std::string_view key, std::string_view value) {
  appendKey(out, key);
  appendJsonString(out, value);
}

// Writes a flag default as a bare JSON value chosen by its kind: null, an integer, a float, true
// or false, or a quoted string.
void appendDefault(std::string& out, const FlagDefault& value) {
  switch (value.kind) {
    case DefaultKind::None: out += "null"; break;
    case DefaultKind::Int: out += std::to_string(value.int_value); break;
    case DefaultKind::Float: {
      char buffer[64];
      // Without a format argument to_chars gives the shortest text that reads back to the same
      // value, which fits easily in 64 bytes, so the error code is ignored.
      auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value.float_value);
      (void)ec;
      out.append(buffer, end);
      break;
    }
    case DefaultKind::Bool: out += value.bool_value ? "true" : "false"; break;
    case DefaultKind::String: appendJsonString(out, value.string_value); break;
  }
}

// Shared by the three write functions so that each answer is one budgeted write followed by the
// end of the output.
void writeWholeAnswer(std::string_view text) {
  writeWithinBudget(text);
  finishOutput();
}

}  // namespace

void appendSpacedPair(std::string& out, std::string_view first, std::string_view second) {
  out += first;
  out += ' ';
  out += second;
  out += '\n';
}

std::string buildHelp() {
  std::string out;
  out.reserve(6 * 1024);
  out += "sorvik — compression-as-search over the orbanex primitives\n";
  out += "\nergonomics — ask the question, then choose the verb:\n";
  for (const VerbEntry& verb : verbTable()) {
    // Verbs with an empty summary stay out of this question index but are still listed in the
    // sections below.
    if (verb.summary.empty()) continue;
    out += "  ";
    out += verb.summary;
    // Pads each summary to 33 characters so the verb names line up in one column: a 20-character
    // summary gets 13 spaces, while one of 33 or more still gets a single space.
    out.append(verb.summary.size() < 33 ? 33 - verb.summary.size() : 1, ' ');
    out += verb.name;
    out += '\n';
  }
  out += "\nquery verbs:\n";
  // The lifecycle flag splits the table, so each verb appears in exactly one of the two sections
  // that follow.
  for (const VerbEntry& verb : verbTable())
    if (!verb.lifecycle) appendVerbBlocks(out, verb);
  out += "\nlifecycle:\n";
  for (const VerbEntry& verb : verbTable())
    if (verb.lifecycle) appendVerbBlocks(out, verb);
  out += "\nfolded — the name is gone, the question is not:\n";
  for (const FoldedVerb& folded : foldedVerbs()) {
    out += "  ";
    out += folded.name;
    // Folded names are padded to 12 characters with no minimum gap: a 6-character name gets 6
    // spaces, and a name of 12 or more gets none.
    out.append(folded.name.size() < 12 ? 12 - folded.name.size() : 0, ' ');
    // The finished row reads "  <name><padding>sorvik <replacement>".
    appendSpacedPair(out, kProgramName, folded.replacement);
  }
  out += '\n';
  out += kGuide;
  return out;
}

// Member order is tool, version, summary, verbs, retired, channels, grades, corpus_policy,
// warm_tier, output_stream, trace and exit_codes. Each comma is written by hand, so a new member
// needs its own separator.
std::string buildSchema() {
  std::string out;
  out.reserve(20 * 1024);
  out += '{';
  appendMember(out, "tool", kProgramName);
  out += ',';
  appendMember(out, "version", kVersion);
  out += ',';
  appendMember(out, "summary", kSchemaSummary);
  out += ',';
  appendKey(out, "verbs");
  out += '{';
  // A comma goes before every verb object except the first; the flags seen at 567 and 584 follow
  // the same rule by index.
  bool first_verb = true;
  for (const VerbEntry& verb : verbTable()) {
    if (!first_verb) out += ',';
    first_verb = false;
    appendKey(out, verb.name);
    out += '{';
    // The schema takes each verb's notes, while the help index above uses its shorter summary
    // field.
    appendMember(out, "summary", verb.notes);
    out += ',';
    appendKey(out, "args");
    out += '[';
    for (std::size_t i = 0; i < verb.positionals.size(); ++i) {
      const VerbPositional& arg = verb.positionals[i];
      if (i) out += ',';
      out += '{';
      appendMember(out, "name", arg.name);
      out += ',';
      appendMember(out, "type", arg.type);
      out += ',';
      // Positionals always carry a required member, true or false.
      appendKey(out, "required");
      out += arg.required ? "true" : "false";
      out += ',';
      appendMember(out, "description", arg.help);
      out += '}';
    }
    out += "],";
    appendKey(out, "flags");
    out += '[';
    for (std::size_t i = 0; i < verb.flags.size(); ++i) {
      const VerbFlag& flag = verb.flags[i];
      if (i) out += ',';
      out += '{';
      appendMember(out, "name", flag.name);
      out += ',';
      appendMember(out, "type", flag.type);
      out += ',';
      appendKey(out, "default");
      appendDefault(out, flag.default_value);
      out += ',';
      // Flags carry required only when it is true, and then with its trailing comma, so an
      // optional flag's object has no required member at all.
      if (flag.required) {
        appendKey(out, "required");
        out += "true,";
      }
      appendMember(out, "description", flag.help);
      out += '}';
    }
    // Closes the flags array and then this verb's object.
    out += "]}";
  }
  // Closes the verbs map; the comma introduces retired.
  out += "},";
  appendKey(out, "retired");
  out += '{';
  bool first_folded = true;
  for (const FoldedVerb& folded : foldedVerbs()) {
    if (!first_folded) out += ',';
    first_folded = false;
    appendKey(out, folded.name);
    out += '{';
    // Builds the same "sorvik <replacement>" text that the help's folded section shows.
    std::string now(kProgramName);
    now += ' ';
    now += folded.replacement;
    appendMember(out, "now", now);
    out += ',';
    appendMember(out, "because", folded.reason);
    out += '}';
  }
  out += "},";
  appendMember(out, "channels", kSchemaChannels);
  out += ',';
  appendMember(out, "grades", kSchemaGrades);
  out += ',';
  appendMember(out, "corpus_policy", kSchemaCorpusPolicy);
  out += ',';
  appendMember(out, "warm_tier", kSchemaWarmTier);
  out += ',';
  appendKey(out, "output_stream");
  out += '{';
  appendMember(out, "results", "stdout");
  out += ',';
  appendMember(out, "diagnostics", "stderr");
  out += "},";
  appendKey(out, "trace");
  out += '{';
  appendMember(out, "summary", kSchemaTraceSummary);
  out += ',';
  appendMember(out, "channel", "stderr");
  out += ',';
  appendKey(out, "env");
  out += '{';
  appendMember(out, "VOKA_TRACE", kSchemaTraceEnv);
  out += ',';
  appendMember(out, "VOKA_TRACE_FORMAT", kSchemaTraceFormat);
  // Closes the env map and then the trace object.
  out += "}},";
  appendKey(out, "exit_codes");
  out += '{';
  bool first_code = true;
  // Each exit code becomes a string key, because JSON keys must be strings; code 2 becomes "2"
  // mapped to its note text.
  for (const ExitCodeNote& note : exitCodeNotes()) {
    if (!first_code) out += ',';
    first_code = false;
    appendMember(out, std::to_string(note.code), note.text);
  }
  // Closes exit_codes and the top-level object, then ends the output with a newline.
  out += "}}\n";
  return out;
}

void writeHelp() { writeWholeAnswer(buildHelp()); }
void writeSchema() { writeWholeAnswer(buildSchema()); }

// With the constants in introspection.h this writes "sorvik 1.2.3" followed by a newline.
void writeVersion() {
  std::string line;
  appendSpacedPair(line, kProgramName, kVersion);
  writeWholeAnswer(line);
}

}  // namespace sorvik
