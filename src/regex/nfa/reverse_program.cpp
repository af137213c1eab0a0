/*
 * Builds the backward form of an NFA program by inverting its edges. Predecessors of each forward
 * instruction go into a compressed table: `counts` holds prefix offsets, `sources` the entries,
 * and `fill` the write cursors. Slot i then becomes a fork, or a chain of forks, over the
 * predecessors of forward instruction i. Consume and assertion instructions are copied to their
 * own slots that lead back to their forward index. The final match is listed as a predecessor of
 * the forward start, so a backward run that gets there ends.
 */
#include "regex/nfa/reverse_program.h"

#include <algorithm>
#include <new>

namespace sorvik {
namespace {

// Look counts here: every kind other than consume, split and match gets its own copied slot.
bool isAssertion(InstructionKind kind) {
  return kind != InstructionKind::ByteSet && kind != InstructionKind::Split && kind != InstructionKind::Match;
}

// Used both for two-way forks and, with the same target twice, for plain jumps.
NfaInstruction fork(std::uint32_t first, std::uint32_t second) {
  NfaInstruction in;
  in.kind_byte = static_cast<std::uint8_t>(InstructionKind::Split);
  in.next = first;
  in.second = second;
  return in;
}

}  // namespace

Result<ReverseProgram> reverseInstructionProgram(const NfaProgram& program, const ByteClassMap& classes, bool unicode) {
  try {
    const std::vector<NfaInstruction>& forward = program.instructions;
    const std::uint32_t n = static_cast<std::uint32_t>(forward.size());
    ReverseProgram out;
    out.classes = classes;
    out.unicode = unicode;
    // Every edge into a forward instruction, as (target, reversed source).
    std::vector<std::uint32_t> counts(n + 1, 0);
    std::uint32_t own_slots = 0;
    for (const NfaInstruction& in : forward) {
      switch (in.kind()) {
        case InstructionKind::Match: break;
        // Each edge bumps counts[target + 1] so that the prefix sum below turns counts[t] into
        // where t's list begins.
        case InstructionKind::Split: ++counts[in.first() + 1]; ++counts[in.second + 1]; break;
        // Consumes and assertions have one edge, to `next`, plus one copied slot each.
        default: ++counts[in.next + 1]; ++own_slots; break;
      }
      if (in.kind() == InstructionKind::Look) out.has_look = 1;
    }
    // The extra edge from the final match into the forward start.
    ++counts[program.start + 1];
    // Afterwards t's predecessors lie at sources[counts[t] .. counts[t+1]). Example: raw [0,2,1,1]
    // becomes [0,2,3,4].
    for (std::uint32_t i = 0; i < n; ++i) counts[i + 1] += counts[i];
    std::vector<std::uint32_t> sources(counts[n]);
    std::vector<std::uint32_t> fill(counts.begin(), counts.end() - 1);
    // Sized once: a program near its cap is megabytes, and growing it
    // while the fork chains are added would copy it all again.
    std::size_t extra_forks = 0;
    // With k predecessors, slot j holds the first fork and k > 2 needs k - 2 more. The max keeps k
    // < 2 from wrapping below zero.
    for (std::uint32_t j = 0; j < n; ++j) extra_forks += std::max<std::uint32_t>(counts[j + 1] - counts[j], 2) - 2;
    // n fork slots, then one slot per copy, then one for the final match.
    out.instructions.resize(n + own_slots + 1);
    out.instructions.reserve(out.instructions.size() + extra_forks);
    std::uint32_t slot = n;
    for (std::uint32_t i = 0; i < n; ++i) {
      const NfaInstruction& in = forward[i];
      if (in.kind() == InstructionKind::Split) {
        // A split's backward node is its own fork slot i, which both successors lead back to.
        sources[fill[in.first()]++] = i;
        sources[fill[in.second]++] = i;
      } else if (in.kind() == InstructionKind::ByteSet || isAssertion(in.kind())) {
        NfaInstruction copy = in;
        // After consuming or checking, the copy continues at slot i, the fork over i's
        // predecessors.
        copy.next = i;
        out.instructions[slot] = copy;
        sources[fill[in.next]++] = slot++;
      }
    }
    // Here slot equals n + own_slots, the last index sized above.
    out.final_match = slot;
    out.instructions[slot].kind_byte = static_cast<std::uint8_t>(InstructionKind::Match);
    sources[fill[program.start]++] = slot;
    out.start = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
      const std::uint32_t* list = sources.data() + counts[j];
      const std::uint32_t k = counts[j + 1] - counts[j];
      if (k <= 1) {
        // k == 0 gives a fork onto itself, a slot with no way out; k == 1 is a jump.
        const std::uint32_t only = k == 0 ? j : list[0];
        out.instructions[j] = fork(only, only);
        continue;
      }
      // A chain of forks whose leaves are the k predecessors.
      std::uint32_t at = j;
      // Example k = 4: j = fork(p0, e1), e1 = fork(p1, e2), e2 = fork(p2, p3); the two pushes
      // match the two counted extra forks.
      for (std::uint32_t p = 0; p + 2 < k; ++p) {
        const std::uint32_t extra = static_cast<std::uint32_t>(out.instructions.size());
        out.instructions.push_back(NfaInstruction{});
        out.instructions[at] = fork(list[p], extra);
        at = extra;
      }
      out.instructions[at] = fork(list[k - 2], list[k - 1]);
    }
    return out;
  } catch (const std::bad_alloc&) {
    // Covers every vector allocation above and the copy of `classes`.
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
