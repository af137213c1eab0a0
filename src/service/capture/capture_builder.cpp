/*
 * This file builds a CaptureProgram, the form both capture engines run to find group spans. A
 * PCRE2 pattern keeps its own code and gets match scratch sized by its limits. Own-engine
 * patterns, with a fixed string first escaped into a regex, are parsed and emitted backwards by
 * CaptureEmitter: first Match, then group 0's closing save, then the tree, and last the opening
 * save where threads start. The builder then fixes the slot count, checks the size against the
 * scratch budget, allocates the thread lists, computes the possible start bytes, and switches to
 * the one-pass engine when its tables build. Allocation failures are thrown as std::bad_alloc, and
 * size limits return TooLarge.
 */
#include "service/capture/capture_builder.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <new>
#include <optional>
#include <vector>

#include "match/compile_pattern.h"
#include "regex/literals/escape_fixed_string.h"
#include "regex/nfa/instruction_program.h"
#include "regex/nfa/tree_emission.h"
#include "regex/syntax/parse_regex.h"
#include "service/capture/one_pass_builder.h"

namespace sorvik {
namespace {

// What one instruction costs in the program and its scratch: itself, its
// mark, its id in both lists, its slot row in both lists, and two closure
// stack entries.
std::uint64_t bytesPerInstruction(std::uint64_t slot_count) {
  // For example, with slot_count 2 one instruction costs sizeof(CaptureInstruction) + 4 + 8 + 32 +
  // 2 * sizeof(CaptureClosureEntry) bytes.
  return sizeof(CaptureInstruction) + sizeof(std::uint32_t) + 2 * sizeof(std::uint32_t) +
         2 * slot_count * sizeof(std::uint64_t) + 2 * sizeof(CaptureClosureEntry);
}

CaptureInstruction operation(CaptureOp op, std::uint32_t first, std::uint32_t second = 0) {
  CaptureInstruction in;
  in.op = op;
  in.operands[0] = first;
  in.operands[1] = second;
  return in;
}

// The sink of emitTreeBackwards for the thread machine's instructions: a
// save before and after each group's body. Refuses to grow past `cap`.
class CaptureEmitter {
 public:
  CaptureEmitter(std::vector<CaptureInstruction>& out, std::uint64_t cap) : out_(out), cap_(cap) {}

  // The highest group number met.
  std::uint32_t lastGroup() const { return last_group_; }

  std::uint32_t emit(const CaptureInstruction& in) {
    // At the cap, emit returns id 0 and records the refusal. Callers keep building on that id, and
    // failure() reports TooLarge afterwards.
    if (out_.size() >= cap_) {
      too_large_ = true;
      return 0;
    }
    out_.push_back(in);
    return static_cast<std::uint32_t>(out_.size() - 1);
  }

  Result<std::uint32_t> leaf(const RegexNode& node, std::uint32_t next) {
    switch (node.kind()) {
      case RegexNodeKind::ByteSet: return byteSet(node.set, next);
      case RegexNodeKind::CodePointClass: {
        // The byte-range trie of the class's UTF-8 sequences.
        Result<const ClassTemplate*> made = templates_.classTemplate(node.classRanges());
        // A class template that cannot be made is treated as out of memory.
        if (!made) throw std::bad_alloc();
        return instantiateClassTemplate(*this, **made, next, remap_);
      }
      case RegexNodeKind::StartAnchor: return emit(operation(CaptureOp::LineStart, next));
      case RegexNodeKind::EndAnchor: return emit(operation(CaptureOp::LineEnd, next));
      case RegexNodeKind::BufferStart: return emit(operation(CaptureOp::TextStart, next));
      case RegexNodeKind::BufferEnd: return emit(operation(CaptureOp::TextEnd, next));
      // Only the low four bits of the look are kept, in the second operand.
      case RegexNodeKind::Look: return emit(operation(CaptureOp::Look, next, node.look & 0x0F));
      default: return next;  // empty
    }
  }
  std::uint32_t byteSet(const ByteSet& set, std::uint32_t next) {
    CaptureInstruction in;
    in.op = CaptureOp::ByteSet;
    in.set = set;
    in.next = next;
    return emit(in);
  }
  std::uint32_t split(std::uint32_t first, std::uint32_t second) {
    return emit(operation(CaptureOp::Split, first, second));
  }
  void patchSplit(std::uint32_t id, std::uint32_t first, std::uint32_t second) {
    // Patching is skipped once too large, because `id` may be the 0 a refused emit returned.
    if (!too_large_) out_[id] = operation(CaptureOp::Split, first, second);
  }
  // Merging the branches into one set would lose the groups inside them.
  std::optional<std::uint32_t> wholeAlternation(const RegexNode&, std::uint32_t) { return std::nullopt; }
  std::uint32_t groupEnd(const RegexNode& group, std::uint32_t next) {
    // The highest index met decides slot_count, so every group gets its slots even when groups are
    // met out of order.
    last_group_ = std::max(last_group_, group.capture.index);
    // Group i saves its end in slot 2i+1 and its start in slot 2i. For example, group 3 uses slots
    // 6 and 7.
    return emit(operation(CaptureOp::Save, 2 * group.capture.index + 1, next));
  }
  std::uint32_t groupStart(const RegexNode& group, std::uint32_t body) {
    return emit(operation(CaptureOp::Save, 2 * group.capture.index, body));
  }
  Error failure() const { return too_large_ ? Error::TooLarge : Error::None; }

 private:
  std::vector<CaptureInstruction>& out_;
  std::uint64_t cap_;
  bool too_large_ = false;
  std::uint32_t last_group_ = 0;
  ProgramBuilder templates_;
  std::vector<std::uint32_t> remap_;
};

// The bytes the start instruction's closure can consume, every condition
// taken as holding; none when the closure reaches the match.
std::optional<ByteSet> startBytes(const std::vector<CaptureInstruction>& instructions, std::uint32_t start) {
  ByteSet set{};
  std::vector<bool> seen(instructions.size());
  std::vector<std::uint32_t> stack{start};
  while (!stack.empty()) {
    const std::uint32_t id = stack.back();
    stack.pop_back();
    // Marking visited ids keeps loops made by repetitions from being walked forever.
    if (seen[id]) continue;
    seen[id] = true;
    const CaptureInstruction& in = instructions[id];
    switch (in.op) {
      // If the match is reachable without consuming a byte, an empty match is possible, so no
      // start filter can apply.
      case CaptureOp::Match: return std::nullopt;
      case CaptureOp::ByteSet:
        for (int w = 0; w < 4; ++w) set[w] |= in.set[w];
        break;
      case CaptureOp::Split:
        stack.push_back(in.first());
        stack.push_back(in.second());
        break;
      // A save holds its slot in the first operand and its successor in the second.
      case CaptureOp::Save: stack.push_back(in.second()); break;
      // Anchors and looks continue through their first operand, taken as holding.
      default: stack.push_back(in.first()); break;
    }
  }
  return set;
}

// Lists and marks for the thread machine; marks start clear.
void makeVmScratch(CaptureProgram& program, std::uint32_t start) {
  const std::size_t count = program.instructions.size();
  // Each list holds one row of slot_count values per instruction.
  const std::size_t rows = count * program.slot_count;
  CaptureVmScratch& vm = program.vm;
  for (CaptureThreads* list : {&vm.current, &vm.next}) {
    // Ids and slot rows are left uninitialised, while marks and the closure stack are
    // value-initialised.
    list->ids = std::make_unique_for_overwrite<std::uint32_t[]>(count);
    list->slots = std::make_unique_for_overwrite<std::uint64_t[]>(rows);
  }
  vm.marks = std::make_unique<std::uint32_t[]>(count);
  // The stack holds two entries per instruction plus one, matching the two counted in
  // bytesPerInstruction.
  vm.stack = std::make_unique<CaptureClosureEntry[]>(2 * count + 1);
  vm.start = start;
  const std::optional<ByteSet> bytes = startBytes(program.instructions, start);
  // A start set holding every byte would filter nothing, so no accelerator is made for it.
  if (bytes && !holdsEveryByte(*bytes)) {
    vm.start_bytes = makeSkipAccelerator(*bytes);
    vm.start_bytes_present = 1;
  }
}

}  // namespace

Result<std::unique_ptr<CaptureProgram>> buildRegexCaptureProgram(std::string_view text, const RegexFlags& flags,
                                                                 bool no_line_start_at_end) {
  auto program = std::make_unique<CaptureProgram>();
  RegexArena arena;
  Result<RegexNode*> root = parseRegex(arena, text, flags, &program->group_names);
  if (!root) {
    // Running out of memory while parsing is thrown, and every other parse error is returned.
    if (root.error() == Error::OutOfMemory) throw std::bad_alloc();
    return root.error();
  }

  // Match first, the whole match's closing save before it, the tree, and
  // the opening save where every thread starts. The slot count is known
  // once every group is met; until then the cap assumes group 0 alone.
  CaptureEmitter emitter(program->instructions, kCaptureScratchBudget / bytesPerInstruction(2));
  emitter.emit(operation(CaptureOp::Match, 0));
  const std::uint32_t close = emitter.emit(operation(CaptureOp::Save, 1, 0));
  Result<std::uint32_t> body = emitTreeBackwards(emitter, **root, close);
  if (!body) return body.error();
  const std::uint32_t start = emitter.emit(operation(CaptureOp::Save, 0, *body));
  program->slot_count = 2 * (std::uint64_t{emitter.lastGroup()} + 1);
  // The emit cap assumed two slots, so the size is checked again here with the real slot count.
  if (failed(emitter.failure()) || program->slot_count > kMaxCaptureSlots ||
      program->instructions.size() * bytesPerInstruction(program->slot_count) > kCaptureScratchBudget)
    return Error::TooLarge;
  program->instructions.shrink_to_fit();

  makeVmScratch(*program, start);
  program->unicode_words = flags.unicode & 1;
  program->multi_line = flags.multi_line & 1;
  program->no_line_start_at_end = no_line_start_at_end ? 1 : 0;
  // When no one-pass tables can be built, the program keeps its default engine.
  if (std::optional<OnePassTables> tables = buildOnePassTables(program->instructions, start, program->slot_count)) {
    program->one_pass = std::move(*tables);
    program->engine = CaptureEngine::OnePass;
  }
  return program;
}

Result<std::unique_ptr<CaptureProgram>> buildPcre2CaptureProgram(const Pcre2Pattern& pattern,
                                                                 const Pcre2Limits& limits) {
  std::uint32_t groups = 0;
  // Any nonzero answer from pcre2_pattern_info is reported as Unsupported.
  if (pcre2_pattern_info(pattern.code(), PCRE2_INFO_CAPTURECOUNT, &groups) != 0) return Error::Unsupported;
  auto program = std::make_unique<CaptureProgram>();
  program->slot_count = 2 * (std::uint64_t{groups} + 1);
  if (program->slot_count > kMaxCaptureSlots) return Error::TooLarge;
  Result<Pcre2Scratch> scratch = makePcre2Scratch(pattern, limits);
  if (!scratch) throw std::bad_alloc();
  program->pcre2.code = pattern.code();
  program->pcre2.scratch = std::move(*scratch);
  // pcre2_get_ovector_count gives offset pairs, so the count is doubled to get single offsets.
  program->pcre2.ovector_entries = 2 * pcre2_get_ovector_count(program->pcre2.scratch.matchData());
  program->engine = CaptureEngine::Pcre2;
  return program;
}

Result<std::unique_ptr<CaptureProgram>> buildCaptureProgram(const CompiledPattern& pattern) {
  if (pattern.is_pcre2) return buildPcre2CaptureProgram(pattern.pcre_code, pattern.pcre_limits);
  RegexFlags flags = ownEngineFlags(pattern);
  // A pattern without a regex is a fixed string, built with the default line handling.
  if (!pattern.regex) {
    // A plain fixed string: the pattern that matches exactly its bytes.
    Result<std::string> escaped = escapeFixedString(pattern.literal);
    if (!escaped) throw std::bad_alloc();
    return buildRegexCaptureProgram(*escaped, flags);
  }
  flags.multi_line = pattern.regex->multi_line;
  return buildRegexCaptureProgram(pattern.text(), flags, pattern.regex->no_line_after_final_newline != 0);
}

}  // namespace sorvik
