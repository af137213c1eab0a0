/*
 * Turns a regex tree into the byte-level instruction program. compileInstructionProgram first
 * counts, over the shared node graph, how many instructions the tree will need, refuses TooLarge
 * before emitting anything and reserves the space, then passes a Compiler, whose members emit the
 * instructions, to emitTreeBackwards. Code-point classes go through ProgramBuilder's memo: each
 * distinct range list becomes one ClassTemplate, a UTF-8 byte-range trie built once and
 * instantiated at each use. An alternation whose branches all yield byte sets becomes a single
 * ByteSet instruction, its union kept in AlternationSets, which counting and emission both
 * consult.
 */
#include "regex/nfa/instruction_program.h"

#include <algorithm>
#include <deque>
#include <new>
#include <unordered_map>

#include "regex/analysis/node_address_map.h"
#include "regex/nfa/tree_emission.h"
#include "regex/unicode/utf8_ranges.h"

namespace sorvik {
namespace {

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ULL + (h << 6) + (h >> 2);
  h *= 0xBF58476D1CE4E5B9ULL;
  return h ^ (h >> 31);
}

// Points at a class node's own range array rather than a copy; RangeKeyEqual compares by contents,
// so nodes with equal lists share one template.
struct RangeKey {
  const CodePointRange* ranges;
  std::size_t count;
};

struct RangeKeyHash {
  std::size_t operator()(const RangeKey& key) const {
    return static_cast<std::size_t>(hashRangeList({key.ranges, key.count}));
  }
};

// Masks the bounds exactly as hashRangeList does, so keys that compare equal also hash equal.
struct RangeKeyEqual {
  bool operator()(const RangeKey& a, const RangeKey& b) const {
    if (a.count != b.count) return false;
    for (std::size_t i = 0; i < a.count; ++i) {
      if ((a.ranges[i].lo & 0x1FFFFF) != (b.ranges[i].lo & 0x1FFFFF)) return false;
      if ((a.ranges[i].hi & 0x1FFFFF) != (b.ranges[i].hi & 0x1FFFFF)) return false;
    }
    return true;
  }
};

// Byte ranges compared position by position, lo then hi; a prefix first.
bool sequenceLess(const Utf8Sequence& a, const Utf8Sequence& b) {
  const std::uint8_t shorter = std::min(a.length, b.length);
  for (std::uint8_t i = 0; i < shorter; ++i) {
    if (a.ranges[i].lo != b.ranges[i].lo) return a.ranges[i].lo < b.ranges[i].lo;
    if (a.ranges[i].hi != b.ranges[i].hi) return a.ranges[i].hi < b.ranges[i].hi;
  }
  // Equal over the shorter length: the shorter comes first, which keeps sequences sharing a prefix
  // next to each other.
  return a.length < b.length;
}

// Appends to the template's own record vector; the two maps make identical range and split records
// once per class.
struct TrieBuild {
  std::span<const Utf8Sequence> sequences;
  std::vector<TemplateRecord>& records;
  // Identical sub-tries within one class are made once.
  std::unordered_map<std::uint64_t, std::uint32_t> ranges;
  std::unordered_map<std::uint64_t, std::uint32_t> splits;

  std::uint32_t rangeRecord(std::uint32_t target, std::uint8_t lo, std::uint8_t hi) {
    // Target, lo and hi packed into one key, so the same byte range leading to the same record is
    // reused.
    const std::uint64_t key = (std::uint64_t{target} << 16) | (std::uint64_t{lo} << 8) | hi;
    auto [slot, fresh] = ranges.try_emplace(key, static_cast<std::uint32_t>(records.size()));
    // The new record's id is the vector's size before the push; its target was built earlier,
    // which keeps dependency order.
    if (fresh) records.push_back({target, kNoRecord, lo, hi, 0});
    return slot->second;
  }

  std::uint32_t splitRecord(std::uint32_t first, std::uint32_t second) {
    const std::uint64_t key = (std::uint64_t{first} << 32) | second;
    auto [slot, fresh] = splits.try_emplace(key, static_cast<std::uint32_t>(records.size()));
    if (fresh) records.push_back({first, second, 0, 0, 1});
    return slot->second;
  }

  // The root of the trie of sequences [begin, end), all equal before
  // `depth`; runs that agree at `depth` share one range record, and the
  // runs chain into left-leaning splits in ascending byte order. Depth is
  // at most four.
  std::uint32_t build(std::size_t begin, std::size_t end, unsigned depth) {
    std::uint32_t previous = kNoRecord;
    for (std::size_t i = begin; i < end;) {
      const Utf8ByteRange range = sequences[i].ranges[depth];
      std::size_t run_end = i + 1;
      // Extends the run while the following sequences carry the same byte range at this depth.
      while (run_end < end && sequences[run_end].ranges[depth].lo == range.lo &&
             sequences[run_end].ranges[depth].hi == range.hi)
        ++run_end;
      // A sequence that ends at this depth leads to the continuation; otherwise the run's tails
      // are built first, so the target record precedes this one.
      const std::uint32_t target =
          sequences[i].length == depth + 1 ? kNoRecord : build(i, run_end, depth + 1);
      const std::uint32_t record = rangeRecord(target, range.lo, range.hi);
      // Runs R1, R2 and R3 give split(split(R1, R2), R3), so the lowest range is tried first.
      previous = previous == kNoRecord ? record : splitRecord(previous, record);
      i = run_end;
    }
    return previous;
  }
};

// Every code-point range is expanded into UTF-8 byte sequences, which are stably sorted so that
// shared prefixes sit together before the trie is built from depth zero.
ClassTemplate templateOf(std::span<const CodePointRange> ranges) {
  std::vector<Utf8Sequence> sequences;
  for (const CodePointRange& range : ranges) {
    Utf8SequenceIterator iterator = utf8SequencesOf(range.lo, range.hi);
    while (std::optional<Utf8Sequence> sequence = utf8RangeSequences(iterator)) sequences.push_back(*sequence);
  }
  ClassTemplate result;
  if (sequences.empty()) {
    // Nothing encodable: one range that holds no byte.
    result.records.push_back({kNoRecord, kNoRecord, 1, 0, 0});
    result.root = 0;
    return result;
  }
  std::stable_sort(sequences.begin(), sequences.end(), sequenceLess);
  TrieBuild trie{sequences, result.records, {}, {}};
  result.root = trie.build(0, sequences.size(), 0);
  result.records.shrink_to_fit();
  return result;
}

// Instruction counts saturate just past the cap, so no sum overflows.
constexpr std::uint64_t kCountCeiling = kMaxProgramInstructions + 1;

// Inputs are at most the ceiling, so their sum cannot overflow; for example 200000 plus 100000
// gives 262145.
std::uint64_t addCounts(std::uint64_t a, std::uint64_t b) { return std::min(a + b, kCountCeiling); }

// Memoised answers of byteSetOfAlternation for the nodes of one compile:
// an alternation chain a|b|c|... is asked at every level, and the graph
// shares nodes.
class AlternationSets {
 public:
  // Null when the node yields no set.
  const ByteSet* of(const RegexNode& root) {
    // A memoised answer, including a known none, returns without any walk.
    if (const ByteSet* known = lookup(&root); known != &kPending) return known;
    // A node stays on the stack until its children are answered, then is looked at again.
    std::vector<const RegexNode*> stack{&root};
    while (!stack.empty()) {
      const RegexNode* node = stack.back();
      if (lookup(node) != &kPending) {
        stack.pop_back();
        continue;
      }
      switch (node->kind()) {
        case RegexNodeKind::ByteSet: store(node, &node->set); break;
        case RegexNodeKind::CaptureGroup: {
          const ByteSet* child = lookup(node->capture.child);
          if (child == &kPending) {
            stack.push_back(node->capture.child);
            continue;
          }
          store(node, child);
          break;
        }
        case RegexNodeKind::Alternation: {
          const ByteSet* left = lookup(node->pair.left);
          if (left == &kPending) {
            stack.push_back(node->pair.left);
            continue;
          }
          // A left branch without a set settles the node without visiting the right.
          if (left == nullptr) {
            store(node, nullptr);
            break;
          }
          const ByteSet* right = lookup(node->pair.right);
          if (right == &kPending) {
            stack.push_back(node->pair.right);
            continue;
          }
          if (right == nullptr) {
            store(node, nullptr);
            break;
          }
          ByteSet both = *left;
          for (int w = 0; w < 4; ++w) both[w] |= (*right)[w];
          // A deque, so pointers to earlier unions stay valid as more are added.
          sets_.push_back(both);
          store(node, &sets_.back());
          break;
        }
        default: store(node, nullptr); break;
      }
      stack.pop_back();
    }
    return lookup(&root);
  }

 private:
  // A sentinel address for "not yet answered"; it is never stored, so it cannot be confused with a
  // real set.
  static inline const ByteSet kPending{};

  // Kinds that can never yield a set answer null without a memo entry. Slot 0 records none; any
  // other slot is one past the pointer's index.
  const ByteSet* lookup(const RegexNode* node) {
    const RegexNodeKind kind = node->kind();
    if (kind != RegexNodeKind::ByteSet && kind != RegexNodeKind::Alternation && kind != RegexNodeKind::CaptureGroup)
      return nullptr;
    const std::uint32_t* slot = answers_.find(node);
    if (slot == nullptr) return &kPending;
    return *slot == 0 ? nullptr : pointers_[*slot - 1];
  }

  void store(const RegexNode* node, const ByteSet* set) {
    if (set == nullptr) {
      answers_.insert(node, 0);
      return;
    }
    pointers_.push_back(set);
    answers_.insert(node, static_cast<std::uint32_t>(pointers_.size()));
  }

  NodeAddressMap answers_;
  std::deque<ByteSet> sets_;
  std::vector<const ByteSet*> pointers_;
};

}  // namespace

// remap is scratch for instantiating templates; alternation_sets is shared by count and emission
// so both treat the same alternations as one instruction.
struct ProgramBuilder::Memo {
  std::unordered_map<RangeKey, ClassTemplate, RangeKeyHash, RangeKeyEqual> templates;
  std::vector<std::uint32_t> remap;
  AlternationSets alternation_sets;
};

ProgramBuilder::ProgramBuilder() : memo_(new Memo) {}

ProgramBuilder::~ProgramBuilder() { delete memo_; }

// If the nothrow allocation fails, memo_ is null and classTemplate and compileInstructionProgram
// then return OutOfMemory.
void ProgramBuilder::deinitClassTemplates() {
  delete memo_;
  memo_ = new (std::nothrow) Memo;
}

std::uint64_t hashRangeList(std::span<const CodePointRange> ranges) {
  std::uint64_t h = mix(0, ranges.size());
  // Each range is packed as masked hi in the high half and masked lo in the low half before
  // mixing.
  for (const CodePointRange& range : ranges) h = mix(h, (std::uint64_t{range.hi & 0x1FFFFF} << 32) | (range.lo & 0x1FFFFF));
  return h;
}

Result<ClassTemplate> buildClassTemplate(std::span<const CodePointRange> ranges) {
  try {
    return templateOf(ranges);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

// The returned pointer is into an unordered_map node, whose references survive later inserts and
// rehashes; a repeated list returns the same template.
Result<const ClassTemplate*> ProgramBuilder::classTemplate(std::span<const CodePointRange> ranges) {
  if (memo_ == nullptr) return Error::OutOfMemory;
  const RangeKey key{ranges.data(), ranges.size()};
  try {
    auto found = memo_->templates.find(key);
    if (found != memo_->templates.end()) return &found->second;
    ClassTemplate made = templateOf(ranges);
    ++templates_built_;
    return &memo_->templates.emplace(key, std::move(made)).first->second;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

// A fresh memo for each call; running out of memory gives none, as does a node with no set.
std::optional<ByteSet> byteSetOfAlternation(const RegexNode& node) {
  try {
    AlternationSets sets;
    if (const ByteSet* set = sets.of(node)) return *set;
  } catch (const std::bad_alloc&) {
  }
  return std::nullopt;
}

namespace {

struct Compiler {
  ProgramBuilder& builder;
  ProgramBuilder::Memo& memo;

  // The number of instructions `root` emits, held to kCountCeiling.
  // Post-order over the shared graph, each node counted once.
  Result<std::uint64_t> count(const RegexNode& root) {
    // Maps each node already counted to its position in counts.
    NodeAddressMap index;
    std::vector<std::uint64_t> counts;
    std::vector<const RegexNode*> stack{&root};
    auto known = [&](const RegexNode* node) -> const std::uint64_t* {
      const std::uint32_t* slot = index.find(node);
      return slot == nullptr ? nullptr : &counts[*slot];
    };
    while (!stack.empty()) {
      const RegexNode* node = stack.back();
      if (known(node) != nullptr) {
        stack.pop_back();
        continue;
      }
      std::uint64_t total = 0;
      bool ready = true;
      switch (node->kind()) {
        case RegexNodeKind::Empty: break;
        case RegexNodeKind::CodePointClass: {
          // Building the template here means emission later finds it already memoised.
          Result<const ClassTemplate*> made = builder.classTemplate(node->classRanges());
          if (!made) return made.error();
          total = (*made)->records.size();
          break;
        }
        case RegexNodeKind::Concatenation:
        case RegexNodeKind::Alternation: {
          // A collapsible alternation costs one instruction and its branches are never visited.
          if (node->kind() == RegexNodeKind::Alternation && memo.alternation_sets.of(*node) != nullptr) {
            total = 1;
            break;
          }
          const std::uint64_t* left = known(node->pair.left);
          const std::uint64_t* right = known(node->pair.right);
          if (left == nullptr) stack.push_back(node->pair.left);
          if (right == nullptr) stack.push_back(node->pair.right);
          ready = left != nullptr && right != nullptr;
          // Alternation adds one Split: (ab)|c costs 2 plus 1 plus 1, 4 instructions.
          if (ready) total = addCounts(addCounts(*left, *right), node->kind() == RegexNodeKind::Alternation);
          break;
        }
        case RegexNodeKind::Star:
        case RegexNodeKind::Plus:
        case RegexNodeKind::Optional:
        case RegexNodeKind::CaptureGroup: {
          const RegexNode* inner =
              node->kind() == RegexNodeKind::CaptureGroup ? node->capture.child : node->repeat.child;
          const std::uint64_t* child = known(inner);
          if (child == nullptr) {
            stack.push_back(inner);
            ready = false;
          } else {
            // Each repeat adds one Split; a capture group adds nothing.
            total = addCounts(*child, node->kind() != RegexNodeKind::CaptureGroup);
          }
          break;
        }
        default: total = 1; break;  // byte set, anchors, looks
      }
      // The node stays under the children just pushed and is counted when they are known.
      if (!ready) continue;
      counts.push_back(total);
      index.insert(node, static_cast<std::uint32_t>(counts.size() - 1));
      stack.pop_back();
    }
    return *known(&root);
  }

  // The id is the new instruction's index; compileInstructionProgram has already reserved room for
  // it.
  std::uint32_t emit(const NfaInstruction& instruction) {
    builder.instructions.push_back(instruction);
    return static_cast<std::uint32_t>(builder.instructions.size() - 1);
  }

  static NfaInstruction make(InstructionKind kind, std::uint32_t next) {
    NfaInstruction instruction;
    instruction.kind_byte = static_cast<std::uint8_t>(kind);
    instruction.next = next;
    return instruction;
  }

  static NfaInstruction splitInstruction(std::uint32_t first, std::uint32_t second) {
    NfaInstruction instruction = make(InstructionKind::Split, first);
    instruction.second = second;
    return instruction;
  }

  static NfaInstruction byteSetInstruction(const ByteSet& set, std::uint32_t next) {
    NfaInstruction instruction = make(InstructionKind::ByteSet, next);
    instruction.set = set;
    return instruction;
  }

  // The sink of emitTreeBackwards; capture groups add nothing.
  Result<std::uint32_t> leaf(const RegexNode& node, std::uint32_t next) {
    switch (node.kind()) {
      case RegexNodeKind::ByteSet: return byteSet(node.set, next);
      case RegexNodeKind::CodePointClass: {
        Result<const ClassTemplate*> made = builder.classTemplate(node.classRanges());
        if (!made) return made.error();
        return instantiateClassTemplate(*this, **made, next, memo.remap);
      }
      case RegexNodeKind::StartAnchor: return emit(make(InstructionKind::LineStart, next));
      case RegexNodeKind::EndAnchor: return emit(make(InstructionKind::LineEnd, next));
      case RegexNodeKind::BufferStart: return emit(make(InstructionKind::BufferStart, next));
      case RegexNodeKind::BufferEnd: return emit(make(InstructionKind::BufferEnd, next));
      case RegexNodeKind::Look: {
        NfaInstruction look = make(InstructionKind::Look, next);
        // Only the low four bits of the node's look code are kept.
        look.look = node.look & 0x0F;
        return emit(look);
      }
      default: return next;  // empty
    }
  }
  std::uint32_t byteSet(const ByteSet& set, std::uint32_t next) { return emit(byteSetInstruction(set, next)); }
  std::uint32_t split(std::uint32_t first, std::uint32_t second) { return emit(splitInstruction(first, second)); }
  // Overwrites an instruction emitted earlier, so a loop's Split can be pointed at a body built
  // after it.
  void patchSplit(std::uint32_t id, std::uint32_t first, std::uint32_t second) {
    builder.instructions[id] = splitInstruction(first, second);
  }
  // Returns nothing when the node has no union, leaving its branches to be compiled one by one.
  std::optional<std::uint32_t> wholeAlternation(const RegexNode& node, std::uint32_t next) {
    if (const ByteSet* set = memo.alternation_sets.of(node)) return emit(byteSetInstruction(*set, next));
    return std::nullopt;
  }
  // Identity, as the program keeps no capture slots.
  std::uint32_t groupEnd(const RegexNode&, std::uint32_t next) { return next; }
  std::uint32_t groupStart(const RegexNode&, std::uint32_t body) { return body; }
  Error failure() const { return Error::None; }
};

}  // namespace

// The limit includes instructions already present: with the Match in place and 262144 more needed
// the total is 262145, above the cap, so TooLarge is returned and nothing is emitted.
Result<std::uint32_t> compileInstructionProgram(ProgramBuilder& builder, const RegexNode& node, std::uint32_t next) {
  if (builder.memo_ == nullptr) return Error::OutOfMemory;
  Compiler compiler{builder, *builder.memo_};
  try {
    Result<std::uint64_t> needed = compiler.count(node);
    if (!needed) return needed.error();
    const std::uint64_t total = builder.instructions.size() + *needed;
    if (total > kMaxProgramInstructions) return Error::TooLarge;
    builder.instructions.reserve(total);
    return emitTreeBackwards(compiler, node, next);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

// The tree is compiled against the Match at 0, so a pattern that emits nothing, such as the empty
// one, starts at 0; the memo goes with the builder when this returns.
Result<NfaProgram> buildNfaProgram(const RegexNode& root) {
  ProgramBuilder builder;
  try {
    builder.instructions.push_back(Compiler::make(InstructionKind::Match, 0));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  Result<std::uint32_t> start = compileInstructionProgram(builder, root, 0);
  if (!start) return start.error();
  NfaProgram program;
  program.instructions = std::move(builder.instructions);
  program.instructions.shrink_to_fit();
  program.start = *start;
  return program;
}

}  // namespace sorvik
