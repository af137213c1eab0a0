/*
 * Holds the static description of the command-line surface. Each verb has one VerbEntry with its
 * name, short tag, bracketed usage, summary, long text, positionals, flags, handler and two
 * booleans. After the verbs come the folded verb names with the invocation that replaces each,
 * then the exit-status notes. Everything lives in constant arrays with static storage, so the
 * spans and views handed out stay valid for the whole run. Lookups scan by exact name.
 * truncationHintsFor reads the positionals, flag names and usage text, so the exact shape of those
 * strings matters.
 */
#include "cli/verb_table.h"

#include <array>

#include "cli/index_verb.h"
#include "cli/status_verb.h"
#include "cli/pack_verb.h"
#include "cli/quote_verb.h"
#include "cli/echoes_verb.h"
#include "cli/similar_verb.h"
#include "cli/patterns_verb.h"

namespace sorvik {
namespace {

// Each helper fills only the slot of its kind and zeroes the rest, in the member order kind,
// integer, float, bool, string; noDefault value-initializes every member.
constexpr FlagDefault noDefault() { return {}; }
constexpr FlagDefault intDefault(std::int64_t v) { return {DefaultKind::Int, v, 0, false, {}}; }
constexpr FlagDefault floatDefault(double v) { return {DefaultKind::Float, 0, v, false, {}}; }
constexpr FlagDefault boolDefault(bool v) { return {DefaultKind::Bool, 0, 0, v, {}}; }
constexpr FlagDefault stringDefault(std::string_view v) { return {DefaultKind::String, 0, 0, false, v}; }

// Shared help strings, reused so that a flag reads the same in every verb that takes it.
constexpr std::string_view kRootsHelp = "corpus roots (default: the index roots)";
constexpr std::string_view kAsHelp =
    "kinship channel: copies (LZJD over raw bytes) | twins (bytes−structure gap: same skeleton, "
    "renamed vocabulary) | shapes (normalized-structure silhouette) | any (closest of either). the "
    "metric names bytes|echo|structure|fused are accepted as --lens aliases";
constexpr std::string_view kUnitHelp =
    "what a row IS: file | function (one fragment, so a cloned 12-line helper is visible where its "
    "containing files share 3% of their bytes) | match (a window around an exact hit; needs --matching)";
constexpr std::string_view kMatchingHelp =
    "run the exact engine first and ask this question only inside what matched (repeatable)";
constexpr std::string_view kMatchHelp = "candidate rule for --matching: any (>=1 pattern) | all (every pattern)";
constexpr std::string_view kFixedHelp = "--matching patterns are literals";
constexpr std::string_view kIgnoreCaseHelp = "case-insensitive --matching";
constexpr std::string_view kMinGradeHelp =
    "withhold rows weaker than this calibrated grade: identical | strong | moderate | weak | none";
constexpr std::string_view kMinLinesHelp =
    "shortest fragment admitted to the population (default 5 for --unit function, 0 for files)";
constexpr std::string_view kMinMassHelp =
    "smallest fingerprint sample admitted; below it two units land at distance ~0 by arithmetic, so "
    "the row would be a false identical (default scales with --unit)";
constexpr std::string_view kNoIndexHelp =
    "force the live corpus build (skip the atlas); identical answers, more bytes read";

// similar ------------------------------------------------------------------

constexpr VerbPositional kSimilarPositionals[] = {
    {"probe", "string", "a file path, `path#Lnnn` for the function containing that line, or text", true},
    {"ROOT...", "string[]", kRootsHelp, false},
};

// The --as default is a description rather than one value, because the real default depends on the
// probe: runSimilar sends bare text without --as to recall, and functionProbe picks shapes for a
// `path#Lnnn` probe. Names list every spelling joined by '/', and takesFlag compares whole names,
// so --top and --min-grade must stay single-spelled to keep their truncation hints.
constexpr VerbFlag kSimilarFlags[] = {
    {"--as", "string", stringDefault("copies (a record probe) | recall (bare text)"), kAsHelp},
    {"--unit", "string", stringDefault("file"), kUnitHelp},
    {"--matching/-e", "string[]", noDefault(), kMatchingHelp},
    {"--match", "string", stringDefault("any"), kMatchHelp},
    {"-F/--fixed-strings", "bool", boolDefault(false), kFixedHelp},
    {"-i/--ignore-case", "bool", boolDefault(false), kIgnoreCaseHelp},
    {"--min-grade", "string", noDefault(), kMinGradeHelp},
    {"--min-lines", "int", noDefault(), kMinLinesHelp},
    {"--min-mass", "int", noDefault(), kMinMassHelp},
    {"--top", "int", intDefault(20), "rows surfaced"},
    {"--json", "bool", boolDefault(false),
     "NDJSON {unit, distance|echo|gain, grade, channel} rows; a recall row adds cost_bits, bits_saved, "
     "factors, literals"},
    {"--no-index", "bool", boolDefault(false), kNoIndexHelp},
};

// echoes -------------------------------------------------------------------

constexpr VerbPositional kRootsOnly[] = {
    {"ROOT...", "string[]", kRootsHelp, false},
};

// echoes splits edge admission by channel: --max-distance applies to copies, shapes and any, and
// --min-echo to twins. -C matters only with --unit match.
constexpr VerbFlag kEchoesFlags[] = {
    {"--unit", "string", stringDefault("file"), kUnitHelp},
    {"--as", "string", stringDefault("twins"), kAsHelp},
    {"--shape", "string", stringDefault("pairs"),
     "what the answer is for: pairs | families (transitive closure) | distinct (the complement: units "
     "with no relative, each with its nearest miss)"},
    {"--max-distance", "float", floatDefault(0.25),
     "edge admission for the distance channels (copies/shapes/any), in [0,1]"},
    {"--min-echo", "float", floatDefault(0.15),
     "edge admission for the gap channel (twins): smallest bytes−structure gap, in [0,1]"},
    {"--min-size", "int", intDefault(2), "smallest family surfaced"},
    {"--min-lines", "int", noDefault(), kMinLinesHelp},
    {"--min-mass", "int", noDefault(), kMinMassHelp},
    {"--include-generated", "bool", boolDefault(false),
     "keep generated files in the population — a codegen drift audit rather than a refactor sweep"},
    {"--matching/-e", "string[]", noDefault(), kMatchingHelp},
    {"--match", "string", stringDefault("any"), kMatchHelp},
    {"-F/--fixed-strings", "bool", boolDefault(false), kFixedHelp},
    {"-i/--ignore-case", "bool", boolDefault(false), kIgnoreCaseHelp},
    {"-C", "int", intDefault(3), "lines of context around each hit for --unit match"},
    {"--min-grade", "string", noDefault(), kMinGradeHelp},
    {"--top", "int", intDefault(50), "rows surfaced"},
    {"--brief", "bool", boolDefault(false), "one line per family: shape + exemplar + (+k more)"},
    {"--json", "bool", boolDefault(false),
     "NDJSON pair rows {a, b, distance|echo, bytes, structure, grade}, family rows {size, "
     "repeated_lines, distance|echo, bytes, structure, grade, members[]}, or distinct rows {unit, "
     "nearest, bytes, structure}"},
    {"--no-index", "bool", boolDefault(false), kNoIndexHelp},
};

// pack ---------------------------------------------------------------------

constexpr VerbPositional kPackPositionals[] = {
    {"text", "string", "the query text", true},
    {"ROOT...", "string[]", kRootsHelp, false},
};

// pack lists no --min-grade, so its truncation hints offer only "--top N" (taken from "[--top N]"
// in its usage) for fewer rows, and ROOT args plus "--top N" for scope.
constexpr VerbFlag kPackFlags[] = {
    {"--matching/-e", "string[]", noDefault(), kMatchingHelp},
    {"--match", "string", stringDefault("any"), kMatchHelp},
    {"-F/--fixed-strings", "bool", boolDefault(false), kFixedHelp},
    {"-i/--ignore-case", "bool", boolDefault(false), kIgnoreCaseHelp},
    {"--top", "int", intDefault(8), "maximum files picked (stops early when nothing adds bits)"},
    {"--json", "bool", boolDefault(false),
     "NDJSON {rank, path, marginal_bits, coverage} rows in pick order; narrowed rows add patterns[]"},
};

// quote --------------------------------------------------------------------

constexpr VerbPositional kQuotePositionals[] = {
    {"text", "string", "the query text", true},
};

// quote takes no ROOT positional and neither --top nor --min-grade, so truncationHintsFor gives it
// no hint at all.
constexpr VerbFlag kQuoteFlags[] = {
    {"--json", "bool", boolDefault(false),
     "summary object then NDJSON {text, occurrences, bits, source} phrase rows"},
};

// patterns -----------------------------------------------------------------

constexpr VerbFlag kPatternsFlags[] = {
    {"-e/--regexp", "string[]", noDefault(), "a pattern (repeatable)"},
    {"-f/--file", "string", noDefault(), "newline-separated pattern file"},
    {"-F/--fixed-strings", "bool", boolDefault(false), "patterns are literals"},
    {"-i/--ignore-case", "bool", boolDefault(false), "case-insensitive (disables index elision)"},
    {"--by", "string", noDefault(), "group rows into counts: pattern | file"},
    {"--under", "string", noDefault(), "keep rows whose path matches this glob"},
    {"--top", "int", intDefault(0), "cap rows/groups (0 = all)"},
    {"--json", "bool", boolDefault(false),
     "NDJSON rows ({path, line, pattern_id, pattern}) or groups ({label, count})"},
};

// index and status ---------------------------------------------------------

constexpr VerbFlag kIndexFlags[] = {
    {"--shelf", "bool", boolDefault(false),
     "also build the codex shelf (the same artifact `voka codex build` writes)"},
};

// runStatus refuses any argument other than --json with its own usage line.
constexpr VerbFlag kStatusFlags[] = {
    {"--json", "bool", boolDefault(false),
     "one {schema_version, atlas{state, files, bytes, stale_files, built_unix_ns}, shelf{state, bytes}} "
     "object"},
};

// The entry count must match the array size; with fewer initializers, std::array value-initializes
// the trailing entries. Each entry's fields run: name, short tag, usage, summary, long
// description, positionals, flags, handler, then two booleans. Usage lines break with '\n' only
// between bracket groups, because spelledAsInUsage stops at the first ']' or newline. The similar
// usage here repeats the text failSimilarUsage prints, and each must be edited on its own.
const std::array<VerbEntry, 7> kVerbs = {{
    {"similar", "one thing -> its neighbors",
     "<path | path#Lnnn | text> [--as copies|twins|shapes|any]\n"
     "[--unit file|function] [--matching PAT]... [--min-grade G]\n"
     "[--top N] [--json] [--no-index] [ROOT...]",
     "one probe, one ranked answer. a path scores kinship, `path#Lnnn`\n"
     "scores the function containing that line, bare text scores coding\n"
     "gain (recall) unless --as names a kinship channel",
     "what else is like this ONE thing, where the probe's SHAPE decides how it is priced: a path -> "
     "kinship over files; `path#Lnnn` -> the enclosing function compared against function fragments (so "
     "the answer is 'where else is this implementation', not 'which file resembles a function'); bare "
     "text -> the recall channel, coding gain against the corpus (higher is closer, the inverse of a "
     "distance, which is why it is its own channel with its own bands rather than a number in the "
     "distance column); text + --as -> kinship against the snippet, for 'what is shaped like this'. "
     "ranking always returns rows, so every row carries a calibrated grade, --min-grade withholds "
     "background, and an answer made only of background says so on stderr. sub-mass units stay out of "
     "the population entirely (two units too small to fingerprint land at distance ~0 by arithmetic, and "
     "a false identical is worse than no row); generated files stay IN, because a probe's generated twin "
     "is a legitimate answer. answers from the kinship atlas when one is fresh-foldable, live otherwise — "
     "identical answers",
     kSimilarPositionals, kSimilarFlags, runSimilar, false, true},
    {"echoes", "what repeats here",
     "[--unit file|function|match] [--as copies|twins|shapes|any]\n"
     "[--shape pairs|families|distinct] [--max-distance T]\n"
     "[--min-echo E] [--min-size N] [--min-lines N] [--min-mass N]\n"
     "[--include-generated] [--matching PAT]... [--min-grade G]\n"
     "[--top N] [--brief] [--json] [--no-index] [ROOT...]",
     "repetition along three axes: what a row IS (unit), which repetition\n"
     "(channel), and what the answer is FOR (pairs to inspect, families to\n"
     "act on, distinct for the complement). the default channel is the\n"
     "bytes−structure gap — the DRY signal byte kinship cannot see",
     "what repeats in this corpus, asked along three axes instead of through four verbs. UNIT: file | "
     "function (a fragment, so a 12-line helper cloned into six files is visible where the files share "
     "3% of their bytes) | match (a window around an exact hit). CHANNEL: copies = copy-paste and its "
     "drift; shapes = shared skeleton regardless of vocabulary; twins = the DIFFERENCE bytes−structure, "
     "the Type-2-clone signal no other tool reports (same shape under renamed identifiers), "
     "self-calibrating per pair where structure distance alone has no clean absolute threshold. SHAPE: "
     "pairs = two things to inspect; families = the transitive closure, so a caller never re-runs "
     "union-find over a pair list; distinct = the complement, turning 'which of these 14 implementations "
     "is genuinely unique' into a measurement with each unit's nearest miss priced. the retired verbs are "
     "single flag combinations: dups = --as copies, clusters = --as copies --shape families, concepts = "
     "--as shapes --shape families --unit function. codegen and sub-mass units are withheld from the "
     "population uniformly (a generated pair is never a refactor candidate — the fix lives in the "
     "template — and an 86-member family of one-line re-exports at distance 0.0000 is arithmetic); "
     "--include-generated turns the sweep into a drift audit",
     kRootsOnly, kEchoesFlags, runEchoes, false, true},
    {"pack", "compact non-redundant context",
     "<text> [--matching PAT]... [--match any|all] [-F] [-i]\n"
     "[--top N] [--json] [ROOT...]",
     "set-valued context; each pick pays only for bits not covered earlier.\n"
     "--matching prices novelty inside the exact filter, and every pick\n"
     "names the patterns that admitted it",
     "the SET of files that jointly describes <text> cheapest — greedy max-coverage over corpus-priced "
     "query chunks from the persisted codebook; each pick's marginal_bits is exactly what it adds beyond "
     "earlier picks. with --matching the lexicon is built from ONLY the files the patterns admitted, so "
     "novelty is priced inside the matching set and a file that never matched can never be picked (this "
     "is what `orbanex context` was); the admitting patterns and the marginal bits stay in separate "
     "columns, never fused",
     kPackPositionals, kPackFlags, runPack, false, true},
    {"quote", "pasted text -> provenance", "<text> [--json]",
     "whole-corpus verbatim attribution priced against the codex shelf",
     "rewrite <text> as maximal verbatim quotations from the WHOLE corpus, priced in bits (Ziv-Merhav "
     "cross-parse on the persisted codex shelf); bits/byte = corpus-conditional compression rate, low = "
     "the corpus already knows it; each phrase attributed to one exemplar file; requires `sorvik index "
     "--shelf` (or `voka codex build`)",
     kQuotePositionals, kQuoteFlags, runQuote, false, true},
    {"patterns", "N exact patterns, one walk",
     "-e P [-e P...] [-f FILE] [-F] [-i]\n"
     "[--by pattern|file] [--under GLOB] [--top N] [--json] [ROOT...]",
     "one walk with exact per-pattern attribution; --by groups counts",
     "N patterns, one pass, exact per-pattern attribution; index-elides reads when every pattern has a "
     "sound trigram prefilter",
     kRootsOnly, kPatternsFlags, runPatterns, false, true},
    {"index", "", "[--shelf]", "build the kinship atlas; --shelf also builds the codex quote reads",
     "build + persist the kinship atlas (one LZJD sketch + one structure silhouette per corpus file; "
     "broad kinship queries answer warm while narrow explicit scopes may sketch live); --shelf also "
     "rebuilds the codex shelf quote reads",
     {}, kIndexFlags, runIndex, true, false},
    {"status", "", "[--json]", "atlas + shelf readiness and freshness",
     "atlas + shelf readiness and freshness; exit 0 when the atlas is ready, 1 otherwise (verbs still "
     "answer, live)",
     {}, kStatusFlags, runStatus, true, false},
}};

// Each folded entry holds the old name, the invocation that now asks its question, a reason text,
// and an empty last field; findFoldedVerb matches only the names.
constexpr FoldedVerb kFolded[] = {
    {"search", "similar <text>",
     "one probe verb: bare text scores the recall channel, a path scores kinship — the split forced you "
     "to know which one your question was before asking it",
     ""},
    {"dups", "echoes --as copies", "a channel is a flag, not a verb", ""},
    {"clusters", "echoes --as copies --shape families", "a shape is a flag, not a verb", ""},
    {"concepts", "echoes --as shapes --shape families --unit function",
     "the comparison unit is a flag; every axis of a repetition question now composes with every other",
     ""},
};

// Status 1 is what runStatus settles on when the atlas is not ready, and 2 is the status every
// failUsage exit uses.
constexpr ExitCodeNote kExitCodes[] = {
    {"verb ran (rows may be empty)", 0},
    {"status: atlas unavailable", 1},
    {"usage, parse, path, or pattern error", 2},
};

}  // namespace

// Spans over the static arrays, so callers may keep them for the whole run.
std::span<const VerbEntry> verbTable() { return kVerbs; }
std::span<const FoldedVerb> foldedVerbs() { return kFolded; }
std::span<const ExitCodeNote> exitCodeNotes() { return kExitCodes; }

// A linear scan with an exact, case-sensitive match. The entry comes back by value, but its views
// and spans still point into the static table.
std::optional<VerbEntry> findVerb(std::string_view name) {
  for (const VerbEntry& entry : kVerbs)
    if (entry.name == name) return entry;
  return std::nullopt;
}

// The same exact scan over the folded names; none of them is also the name of a live verb in
// kVerbs.
std::optional<FoldedVerb> findFoldedVerb(std::string_view name) {
  for (const FoldedVerb& entry : kFolded)
    if (entry.name == name) return entry;
  return std::nullopt;
}

}  // namespace sorvik
