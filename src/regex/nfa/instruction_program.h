// The instruction program: a pattern's byte-level NFA as a flat list of
// instructions addressed by u32 ids, emitted from the parsed tree. Code-point
// classes become UTF-8 byte-range tries; each distinct class is worked out
// once per compile into a template and copied at every use. The program
// keeps no capture slots: it answers whether (and where) a pattern matches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/result.h"
#include "regex/syntax/byte_set.h"
#include "regex/syntax/code_point_range.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

// The low three bits of an instruction's kind byte.
enum class InstructionKind : std::uint8_t {
  ByteSet = 0,      // consume one byte of `set`, continue at `next`
  Split = 1,        // epsilon fork: `next` (explored first), then `second`
  LineStart = 2,    // pass to `next` at a line start
  LineEnd = 3,      // pass to `next` at a line end
  Look = 4,         // pass to `next` when the word context satisfies `look`
  BufferStart = 5,  // pass to `next` at the start of the buffer
  BufferEnd = 6,    // pass to `next` at the end of the buffer
  Match = 7,        // accept; only instruction 0
};

// Readers look only at the operands of the instruction's kind.
struct NfaInstruction {
  union {
    ByteSet set{};         // ByteSet
    std::uint32_t second;  // Split
  };
  std::uint32_t next = 0;     // every kind but Match; a Split's first target
  std::uint8_t look = 0;      // Look: the code's truth table in the low four bits
  std::uint8_t kind_byte = 0;

  InstructionKind kind() const { return static_cast<InstructionKind>(kind_byte & 7); }
  std::uint32_t first() const { return next; }
};
static_assert(sizeof(NfaInstruction) == 40);

// A compiled program: instruction 0 is the one Match; every id held is
// below the count; `start` is where a match attempt enters (0 for the
// empty pattern).
struct NfaProgram {
  std::vector<NfaInstruction> instructions;
  std::uint32_t start = 0;

  std::size_t size() const { return instructions.size(); }
};

// The most instructions one program may have. A short pattern can ask for
// a billion (((a{1000}){1000}){1000}); the compile refuses such a pattern
// with TooLarge before it emits anything. What the compile builds after
// the program (automata, each worker's scratch) grows with it, so this cap
// is what keeps a whole compile to a fraction of a second and some tens of
// megabytes: Unicode \w{145} fits, \w{146} does not.
inline constexpr std::uint64_t kMaxProgramInstructions = std::uint64_t{1} << 18;

// One record of a class template: a byte range lo..hi leading to `target`,
// or (split) a fork to `target` then `second`. Targets index earlier
// records; kNoRecord is the continuation after the class.
inline constexpr std::uint32_t kNoRecord = 0xFFFFFFFF;

struct TemplateRecord {
  std::uint32_t target = kNoRecord;  // range: where it leads; split: first
  std::uint32_t second = kNoRecord;  // split only
  std::uint8_t lo = 0;
  std::uint8_t hi = 0;
  std::uint8_t flags = 0;  // bit 0: a split record

  bool isSplit() const { return (flags & 1) != 0; }
};

// A class as a byte-range trie, records in dependency order (each record's
// targets come earlier). `root` is the entry record, kNoRecord for none.
struct ClassTemplate {
  std::vector<TemplateRecord> records;
  std::uint32_t root = kNoRecord;
};

// The state of one compile. The memo refers to the class nodes' own range
// arrays, so the parsed tree must outlive the builder.
class ProgramBuilder {
 public:
  ProgramBuilder();
  ~ProgramBuilder();
  ProgramBuilder(const ProgramBuilder&) = delete;
  ProgramBuilder& operator=(const ProgramBuilder&) = delete;

  std::vector<NfaInstruction> instructions;

  // The template of a class, built on first request. OutOfMemory leaves
  // the memo without the key.
  Result<const ClassTemplate*> classTemplate(std::span<const CodePointRange> ranges);
  // How many times a class's UTF-8 compile ran (each distinct class once).
  std::size_t templatesBuilt() const { return templates_built_; }

  // Frees the templates, the memo and the scratch; not the instructions.
  void deinitClassTemplates();

  struct Memo;

 private:
  friend Result<std::uint32_t> compileInstructionProgram(ProgramBuilder&, const RegexNode&, std::uint32_t);

  Memo* memo_;
  std::size_t templates_built_ = 0;
};

// Emits the instructions of `node` so that a match of it continues at
// `next`; the result is the id at which the node is entered. Errors:
// OutOfMemory, and TooLarge when the node would take the program past
// kMaxProgramInstructions (found before any instruction is emitted). The
// walk keeps its own stack, so tree depth costs no call depth.
Result<std::uint32_t> compileInstructionProgram(ProgramBuilder& builder, const RegexNode& node, std::uint32_t next);

// The whole compile as the pattern compiler runs it: a Match at 0, the
// tree against it, the list shrunk to its length.
Result<NfaProgram> buildNfaProgram(const RegexNode& root);

// The set of a byte-set node, the union for an alternation (through
// capture groups) whose every branch yields one, else none.
std::optional<ByteSet> byteSetOfAlternation(const RegexNode& node);

// The memo hash of a class's range list.
std::uint64_t hashRangeList(std::span<const CodePointRange> ranges);

// The template a range list compiles to, built afresh.
Result<ClassTemplate> buildClassTemplate(std::span<const CodePointRange> ranges);

}  // namespace sorvik
