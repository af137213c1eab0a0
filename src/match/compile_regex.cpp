/*
 * Compiles a pattern text into a CompiledRegex built in place on the heap. The text is parsed into
 * an arena, turned into an NFA program, and lowered into a tree whose root facts give the
 * literals. Then come the literal searcher and finders, the line needle, the program analysis and
 * its first-byte finder, and the switch bits. Last come the class-run record, the automata and the
 * engine choice. The order matters: setSwitches reads required_finder and line_anchored,
 * buildAutomata reads class_run and the switches, and chooseEngines prices what buildAutomata
 * produced. requiredLiteralOf runs only the parse and the lowering.
 */
#include "match/compile_regex.h"

#include <algorithm>
#include <new>

#include "match/literals/byte_model.h"
#include "match/literals/literal_plan.h"
#include "match/vector/class_run_scan.h"
#include "regex/analysis/literal_extraction.h"
#include "regex/analysis/lower_node_tree.h"
#include "regex/literals/case_needles.h"
#include "regex/nfa/program_analyses.h"
#include "regex/syntax/parse_regex.h"
#include "regex/vector/class_run_program.h"

namespace sorvik {

namespace {

// The rare-needle test's bound: the needle's rarest byte occurs less often
// than this per 65536 bytes of source text.
constexpr std::uint16_t kRareNeedleFrequency = 2048;

// A span over the string's own storage with no copy, so the string must outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The finder views the needle and carries a plan built from its bytes; present marks it usable.
NeedleFinder plannedFinder(std::string_view needle) {
  NeedleFinder finder;
  finder.needle = needle;
  finder.plan = makeLiteralPlan(bytesOf(needle));
  finder.present = 1;
  return finder;
}

// The searcher of the first list that has one: the complete set (a hit is
// a match), the alternatives, the required literal. A refusal other than
// OutOfMemory leaves no searcher and tries nothing further.
Error buildSearcher(CompiledRegex& regex) {
  // Only a complete literal set makes a hit conclusive; alternatives and a required literal still
  // need the regex to confirm.
  bool needs_verification = true;
  if (!regex.complete_literals.empty()) {
    needs_verification = false;
    // The spans point into the regex's own literal strings, so those vectors must not change after
    // this point.
    for (const std::string& literal : regex.complete_literals) regex.searcher_literals.push_back(bytesOf(literal));
  } else if (!regex.alternatives.empty()) {
    for (const std::string& literal : regex.alternatives) regex.searcher_literals.push_back(bytesOf(literal));
  } else if (!regex.required_literal.empty()) {
    regex.searcher_literals.push_back(bytesOf(regex.required_literal));
  } else {
    return Error::None;
  }
  // makeLiteralPlan is handed in as the plan builder for each literal.
  Result<LiteralSearcher> searcher =
      chooseLiteralSearcher(regex.searcher_literals, needs_verification, &makeLiteralPlan);
  if (searcher) {
    regex.searcher = std::move(*searcher);
  } else if (searcher.error() == Error::OutOfMemory) {
    return Error::OutOfMemory;
  }
  return Error::None;
}

// The case-sensitive reading's required literal, folded.
Result<std::string> caselessNeedle(std::string_view text, RegexFlags flags) {
  // flags is a copy, so clearing ignore_case affects only this case-sensitive reading, whose
  // literal is then folded.
  flags.ignore_case = 0;
  Result<std::string> literal = requiredLiteralOf(text, flags);
  if (!literal) return literal.error();
  return foldedNeedle(*literal, flags.unicode != 0);
}

Error deriveLiterals(CompiledRegex& regex, const RegexNode& root, const LoweredTree& tree, std::string_view text,
                     const RegexFlags& flags) {
  regex.required_literal = std::string(tree.rootFacts().inner);
  // Alternatives are derived only when the required literal is shorter than 3 bytes. "ab" gets
  // them, "abc" does not.
  if (regex.required_literal.size() < 3) {
    Result<LiteralStrings> alternatives = prefilterAlternatives(tree);
    if (!alternatives) return alternatives.error();
    regex.alternatives = std::move(*alternatives);
  }
  // The complete set is derived whatever the required literal's length.
  Result<std::optional<LiteralStrings>> complete = completeLiteralSet(root);
  if (!complete) return complete.error();
  if (*complete) regex.complete_literals = std::move(**complete);
  SORVIK_TRY(buildSearcher(regex));
  if (flags.ignore_case) {
    Result<std::string> folded = caselessNeedle(text, flags);
    if (!folded) return folded.error();
    regex.folded_needle = std::move(*folded);
  }
  // A folded needle gives a caseless finder with no plan. A planned exact finder is built only
  // without -i, so under -i with no folded needle there is no required finder.
  if (!regex.folded_needle.empty()) {
    regex.required_finder.needle = regex.folded_needle;
    regex.required_finder.caseless = 1;
    regex.required_finder.present = 1;
  } else if (!regex.required_literal.empty() && !flags.ignore_case) {
    regex.required_finder = plannedFinder(regex.required_literal);
  }
  return Error::None;
}

// A line-anchored match follows a newline or starts the buffer; the
// runtime looks at the buffer's first line itself.
void buildLineNeedle(CompiledRegex& regex, const NodeFacts& root, const RegexFlags& flags) {
  // The needle exists only for a start-anchored pattern read without multi_line, line_window or
  // -i, and with a non-empty literal prefix.
  if (!root.start_anchored || flags.multi_line || flags.line_window || flags.ignore_case) return;
  if (root.prefix.empty()) return;
  regex.line_needle.reserve(1 + root.prefix.size());
  // A prefix "foo" gives the 4-byte needle "\nfoo".
  regex.line_needle.push_back('\n');
  regex.line_needle.append(root.prefix);
  regex.line_finder = plannedFinder(regex.line_needle);
}

std::uint16_t rarestFrequency(std::string_view needle) {
  std::uint16_t rarest = 0xFFFF;
  // Each byte's frequency is floored at 1 and the minimum is kept. Frequencies 300 and 5000 give
  // 300, which is under 2048, so the needle counts as rare. An empty needle gives 0xFFFF.
  for (unsigned char c : needle) rarest = std::min<std::uint16_t>(rarest, std::max<std::uint16_t>(byteFrequency[c], 1));
  return rarest;
}

void setSwitches(CompiledRegex& regex, const ProgramFacts& facts, const RegexFlags& flags) {
  // b1 and b2 are the multi_line and line_window switches; b8 and b9 are compiler bits 0 and 1.
  const std::uint8_t b1 = flags.multi_line & 1;
  const std::uint8_t b2 = flags.line_window & 1;
  const std::uint8_t b8 = flags.compiler[0] & 1;
  const std::uint8_t b9 = flags.compiler[1] & 1;
  regex.empty_match = facts.empty_match;
  regex.matches_any = facts.matches_any;
  regex.line_oriented = 0;
  // A line-oriented regex needs line_window without multi_line, with compiler bit 1 off or bit 0
  // on, and a program with no newline byte and no buffer anchor.
  if (b2 && !b1 && (!b9 || b8)) regex.line_oriented = !facts.has_newline_byte && !facts.has_buffer_anchor;
  // When compiler bit 1 is set, compiler bit 0 alone decides line_split; otherwise either line
  // switch does. Line_split and line_oriented are never both set. With multi_line on and both
  // compiler bits off, line_oriented is 0 and line_split is 1.
  regex.line_split = (b9 ? b8 : (b1 | b2)) && !regex.line_oriented;
  regex.assertion_free = facts.assertion_free;
  const bool empty = facts.empty_match || facts.matches_any;
  // Under line splitting any anchor counts; otherwise only buffer anchors do.
  const bool anchors = regex.line_split ? facts.has_anchor : facts.has_buffer_anchor;
  regex.vector_ok = facts.assertion_free || !(empty || anchors);
  // The rare-needle flag needs a line-oriented regex, an exact (not caseless) required finder and
  // a rarest byte under the bound.
  regex.rare_needle = regex.line_oriented && regex.required_finder.present && !regex.required_finder.caseless &&
                      rarestFrequency(regex.required_finder.needle) < kRareNeedleFrequency;
  regex.multi_line = b1;
  // Without the line switches a line start holds only where the window
  // begins, so a line-anchored pattern can begin nowhere else.
  regex.anchored_start = regex.line_anchored && !b1 && !b2;
  regex.not_line_mode = !b2;
  regex.unicode = flags.unicode & 1;
}

// The full DFA or the lazy program, and the reversed program.
Error buildAutomata(CompiledRegex& regex, const RegexNode& root, const RegexFlags& flags,
                    const EngineOmissions& omit) {
  SelectionInput input;
  input.root = &root;
  // Compiler bit 3 turns off the code-point DFA, and bit 2 lifts the closure cap.
  input.code_point_dfa_off = flags.compiler[3] & 1;
  input.program = &regex.program;
  input.line_anchored = regex.line_anchored;
  input.unicode = regex.unicode;
  input.line_switches = flags.multi_line || flags.line_window;
  // The selection sees a line window when a line switch is on but the regex is not line-oriented.
  input.line_window = !regex.line_oriented && input.line_switches;
  input.vector_ok = regex.vector_ok;
  input.line_split = regex.line_split;
  input.complete_literals = !regex.complete_literals.empty();
  const ClassRunProgram& run = regex.class_run;
  // Reads the class-run record that buildClassRun left, whether it was built or left default.
  input.class_run_usable = classRunExactOnWindows(run) && classRunSpanUsable(run);
  input.limits.lift_closure_cap = flags.compiler[2] & 1;
  input.omit = omit;
  Result<SelectedAutomata> automata = selectAutomata(input, byteFrequency);
  if (!automata) return automata.error();
  regex.full_dfa = std::move(automata->full_dfa);
  regex.lazy_program = std::move(automata->lazy_program);
  regex.reverse_program = std::move(automata->reverse_program);
  // The span DFA decides line anchors only at the window's ends.
  if (regex.reverse_program && !regex.multi_line && !omit.span_dfa) {
    Result<SpanDfaProgram> span = makeSpanDfaProgram(regex.program, *regex.reverse_program);
    if (!span) return span.error();
    regex.span_dfa = std::make_unique<SpanDfaProgram>(std::move(*span));
  }
  return Error::None;
}

// The class-run record. Line-by-line use takes '\n' out of the class;
// a window keeps the class as written. None where a line anchor may hold
// inside a window: the engine knows no anchors.
Error buildClassRun(CompiledRegex& regex, const RegexNode& root, const EngineOmissions& omit) {
  // Under multi_line, or when omitted, the class-run record keeps its default.
  if (omit.class_run || regex.multi_line) return Error::None;
  Result<ClassRunProgram> run = buildClassRunProgram(root, !regex.line_oriented);
  if (!run) return run.error();
  regex.class_run = std::move(*run);
  return Error::None;
}

// Prices the engines the compile built and records the cheapest.
void chooseEngines(CompiledRegex& regex, const RegexNode& root, const RegexFlags& flags,
                   const EngineOmissions& omit) {
  EngineChoiceInput input;
  input.full_dfa = regex.full_dfa.get();
  input.lazy_program = regex.lazy_program != nullptr;
  // The full DFA's skip is used when usable. The lazy program's skip is considered only when there
  // is no full DFA.
  if (regex.full_dfa && regex.full_dfa->skip_usable) input.skip = &regex.full_dfa->skip;
  if (!regex.full_dfa && regex.lazy_program && regex.lazy_program->skip_usable) input.skip = &regex.lazy_program->skip;
  input.line_anchored = regex.line_anchored;
  const bool line_window = !regex.line_oriented && (flags.multi_line || flags.line_window);
  // Engines are priced unless this is a line window with assertions in it.
  input.priced = !line_window || regex.assertion_free;
  // A searcher that needs no verification is conclusive: a single needle counts as one literal,
  // anything else as a literal set.
  if (regex.searcher && !regex.searcher->needs_verification)
    input.conclusive = regex.searcher->kind == LiteralSearcherKind::SingleNeedle ? LiteralVariant::OneLiteral
                                                                                : LiteralVariant::LiteralSet;
  input.omit_shuffle = omit.shuffle_dfa;
  input.omit_filter = omit.shuffle_filter;
  input.root = &root;
  input.bit_sliced_options.line_window = line_window;
  input.bit_sliced_options.unicode = flags.unicode & 1;
  input.omit_bit_sliced = omit.bit_sliced;
  regex.engines = chooseEngine(input);
}

}  // namespace

Result<std::string> requiredLiteralOf(std::string_view text, const RegexFlags& flags) {
  try {
    RegexArena arena;
    Result<RegexNode*> root = parseRegex(arena, text, flags);
    // A parse failure other than OutOfMemory gives an empty literal rather than an error.
    if (!root) return root.error() == Error::OutOfMemory ? Result<std::string>(Error::OutOfMemory) : std::string();
    Result<LoweredTree> tree = lowerNodeTree(**root);
    if (!tree) return tree.error();
    return std::string(tree->rootFacts().inner);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<std::unique_ptr<CompiledRegex>> compileRegex(std::string_view text, const RegexFlags& flags) {
  return compileRegex(text, flags, EngineOmissions{});
}

Result<std::unique_ptr<CompiledRegex>> compileRegex(std::string_view text, const RegexFlags& flags,
                                                    const EngineOmissions& omit) {
  try {
    RegexArena arena;
    Result<RegexNode*> root = parseRegex(arena, text, flags);
    // Parser errors pass through unchanged.
    if (!root) return root.error();
    Result<NfaProgram> program = buildNfaProgram(**root);
    if (!program) return program.error();
    Result<LoweredTree> tree = lowerNodeTree(**root);
    if (!tree) return tree.error();

    auto regex = std::make_unique<CompiledRegex>();
    SORVIK_TRY(deriveLiterals(*regex, **root, *tree, text, flags));
    // The program is moved in after the literals are derived, since deriveLiterals reads only the
    // node tree and the text.
    regex->program = std::move(*program);
    const NodeFacts& facts = tree->rootFacts();
    regex->line_anchored = facts.start_anchored;
    buildLineNeedle(*regex, facts, flags);
    // The program is analysed unanchored when the pattern is not line-anchored.
    const ProgramFacts program_facts = analyzeProgram(regex->program, !regex->line_anchored);
    regex->first_byte_set = program_facts.first_bytes;
    // Builds the first-byte finder from the analysed byte set and the byte frequencies.
    regex->first_bytes = makeByteSetFinder(program_facts.first_bytes, byteFrequency);
    setSwitches(*regex, program_facts, flags);
    SORVIK_TRY(buildClassRun(*regex, **root, omit));
    SORVIK_TRY(buildAutomata(*regex, **root, flags, omit));
    chooseEngines(*regex, **root, flags, omit);
    return regex;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
