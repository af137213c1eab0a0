/*
 * Decides whether a bit-sliced program matches in a buffer by turning bytes into per-class bit
 * vectors, one bit per position of a 128-position chunk, and running each alternative's steps over
 * them with shifts, ANDs and adds. matchWith feeds full blocks through the path's block kernel,
 * then whole chunks and a last zero-padded chunk through bitSlicedTail. combineClassVectors keeps
 * the state that crosses a chunk edge in the carry slots, so chunks must be combined in buffer
 * order with one SlicedCarries. bitSlicedKernels picks the kernel table for a path, with the
 * scalar table as the fallback.
 */
#include "match/vector/bit_sliced_match.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "match/vector/bit_sliced_kernels.h"

namespace sorvik {

// Defined by the kernel files of each path; null where the build lacks one.
const BitSlicedKernels& scalarBitSlicedKernels();
const BitSlicedKernels* sse2BitSlicedKernels();
const BitSlicedKernels* avx2BitSlicedKernels();

namespace {

constexpr ChunkBits kAllBits = ~ChunkBits{0};

// The bit that a shift left by one pushes out of the chunk; saved in a carry slot, it becomes bit
// 0 of the next chunk.
ChunkBits topBit(ChunkBits x) { return x >> 127; }

// The bounds the compiler keeps; the matcher trusts them, so a program
// outside them is a fault of its maker.
[[maybe_unused]] bool withinCompilerBounds(const BitSlicedProgram& program) {
  // Called only from the assert in matchWith; [[maybe_unused]] keeps builds without assertions
  // from warning.
  if (program.class_item_count > kMaxSlicedClasses || program.alternative_count > kMaxSlicedAlternatives) return false;
  for (unsigned k = 0; k < program.class_item_count; ++k) {
    const ClassItem& item = program.class_items[k];
    if (item.item_kind > ClassItemKind::Circuit || item.gate_count > kMaxCircuitGates) return false;
    for (unsigned g = 0; g < item.gate_count; ++g) {
      const CircuitGate& gate = item.gates[g];
      // A gate may read only values before its own, so gate g takes inputs below kFirstGateValue +
      // g and the circuit has no cycle.
      if (gate.left_value >= kFirstGateValue + g || gate.right_value >= kFirstGateValue + g || gate.gate_op > kGateAnd)
        return false;
    }
    if (item.item_kind == ClassItemKind::Circuit && item.root_value >= kFirstGateValue + item.gate_count) return false;
  }
  for (unsigned a = 0; a < program.alternative_count; ++a) {
    const SlicedAlternative& alt = program.alternatives[a];
    if (alt.first_step + alt.step_count > kMaxSlicedSteps) return false;
    for (unsigned i = alt.first_step; i < alt.first_step + alt.step_count; ++i) {
      const SlicedStep& step = program.sliced_steps[i];
      if (step.step_kind > SlicedStepKind::EndHalf) return false;
      const bool counted = step.step_kind == SlicedStepKind::Consume || step.step_kind == SlicedStepKind::Optional;
      const unsigned slots = counted ? step.repeat_count : 1;
      if (counted && (step.repeat_count < 1 || step.repeat_count > kMaxStepRepeat)) return false;
      // Consume and Optional use one carry slot per repeat, every other step one; carry_slot 3
      // with repeat_count 2 takes slots 3 and 4, so 5 must not pass kMaxCarrySlots.
      if (step.carry_slot + slots > kMaxCarrySlots) return false;
      const bool classless = step.step_kind == SlicedStepKind::BufferStart || step.step_kind == SlicedStepKind::BufferEnd;
      // Only buffer-start and buffer-end steps read no class; all others need an index among the
      // class items.
      if (!classless && step.class_index >= program.class_item_count) return false;
    }
  }
  return true;
}

// One past the last carry slot the steps own: short buffers clear only those.
unsigned slotsInUse(const BitSlicedProgram& program) {
  unsigned end = 0;
  for (unsigned a = 0; a < program.alternative_count; ++a) {
    const SlicedAlternative& alt = program.alternatives[a];
    for (unsigned i = alt.first_step; i < alt.first_step + alt.step_count; ++i) {
      const SlicedStep& step = program.sliced_steps[i];
      const bool counted = step.step_kind == SlicedStepKind::Consume || step.step_kind == SlicedStepKind::Optional;
      // The same slot count as in withinCompilerBounds; the largest end over all steps bounds the
      // slots combineClassVectors touches.
      end = std::max(end, step.carry_slot + (counted ? step.repeat_count : 1u));
    }
  }
  return end;
}

// The first word is the low half, so bit p of the result is position p of the chunk.
ChunkBits chunkOf(const std::uint64_t* words) { return (ChunkBits{words[1]} << 64) | words[0]; }

bool matchWith(const BitSlicedKernels& kernels, const BitSlicedProgram& program, std::span<const std::uint8_t> haystack) {
  assert(withinCompilerBounds(program));
  SlicedCarries carries;
  // Carries start at zero: before the buffer no class byte was seen and no run is open.
  std::fill_n(carries.slots, slotsInUse(program), ChunkBits{0});
  const std::uint8_t* bytes = haystack.data();
  const std::uint64_t length = haystack.size();
  std::uint64_t pos = 0;
  if (length >= kSlicedBlockBytes) {
    BlockScratch scratch;
    for (; pos + kSlicedBlockBytes <= length; pos += kSlicedBlockBytes) {
      kernels.evaluate_block(program, bytes + pos, scratch);
      bool accepted = false;
      // Every chunk of a block is combined, in order, before an acceptance returns, so the carries
      // advance chunk by chunk; a chunk's class words sit at index 2 * c of the block scratch.
      for (unsigned c = 0; c < kSlicedBlockBytes / kSlicedChunkBytes; ++c) {
        ChunkBits classes[kMaxSlicedClasses] = {};
        for (unsigned k = 0; k < program.class_item_count; ++k) classes[k] = chunkOf(&scratch.classes[k][2 * c]);
        // A full chunk passes bound 128, so no position is masked off.
        accepted |= combineClassVectors(program, carries, classes, length, pos + kSlicedChunkBytes * c, kSlicedChunkBytes);
      }
      if (accepted) return true;
    }
  }
  ChunkScratch scratch;
  // Whole chunks left after the blocks go through the chunk kernel one at a time.
  for (; pos + kSlicedChunkBytes <= length; pos += kSlicedChunkBytes) {
    if (bitSlicedTail(kernels, program, carries, scratch, length, pos, bytes + pos, kSlicedChunkBytes)) return true;
  }
  // The last call runs even over no byte: it examines position `length`.
  alignas(16) std::uint8_t last[kSlicedChunkBytes] = {};
  const std::uint64_t rest = length - pos;
  // The chunk kernel reads a full chunk, so the at most 127 remaining bytes are copied into zeroed
  // local storage instead of being read past the buffer's end.
  if (rest != 0) std::memcpy(last, bytes + pos, rest);
  return bitSlicedTail(kernels, program, carries, scratch, length, pos, last, rest);
}

}  // namespace

const BitSlicedKernels& bitSlicedKernels(VectorPath path) {
  const BitSlicedKernels* kernels = nullptr;
  if (path == VectorPath::Avx2) kernels = avx2BitSlicedKernels();
  if (path == VectorPath::Sse2) kernels = sse2BitSlicedKernels();
  // An AVX2 or SSE2 path missing from the build yields null and drops straight to the scalar
  // table, not to the next vector path.
  return kernels != nullptr ? *kernels : scalarBitSlicedKernels();
}

// Bit p of acc is set when the steps so far can end at position chunk_offset + p; acc starts all
// ones so a match may begin at any position, and the alternatives' results are ORed.
bool combineClassVectors(const BitSlicedProgram& program, SlicedCarries& carries, const ChunkBits* classes,
                         std::uint64_t length, std::uint64_t chunk_offset, std::uint64_t bound) {
  const std::uint64_t end = length - chunk_offset;
  // Marks position length when it lies in this chunk: length 300 with chunk_offset 256 gives end
  // 44 and bit 44; at end 128 or more no bit is set and the end falls in a later call.
  const ChunkBits end_bit = end < kSlicedChunkBytes ? ChunkBits{1} << end : 0;
  const ChunkBits start_bit = chunk_offset == 0 ? 1 : 0;
  ChunkBits result = 0;
  for (unsigned a = 0; a < program.alternative_count; ++a) {
    const SlicedAlternative& alt = program.alternatives[a];
    ChunkBits acc = kAllBits;
    for (unsigned i = alt.first_step; i < alt.first_step + alt.step_count; ++i) {
      const SlicedStep& step = program.sliced_steps[i];
      const ChunkBits c = classes[step.class_index];
      ChunkBits* carry = &carries.slots[step.carry_slot];
      switch (step.step_kind) {
        case SlicedStepKind::Consume:
          for (unsigned j = 0; j < step.repeat_count; ++j) {
            const ChunkBits x = acc & c;
            // Each class byte moves a live position on by one; the bit pushed past 127 is saved
            // and enters the next chunk at bit 0.
            acc = (x << 1) | carry[j];
            carry[j] = topBit(x);
          }
          break;
        case SlicedStepKind::Optional:
          for (unsigned j = 0; j < step.repeat_count; ++j) {
            const ChunkBits x = acc & c;
            // As Consume, but positions that skip the byte stay live, so each repeat takes zero or
            // one class byte.
            acc |= (x << 1) | carry[j];
            carry[j] = topBit(x);
          }
          break;
        case SlicedStepKind::Star: {
          // Adding a start into a run of class bytes carries through the
          // run to the position after it; the XOR marks all it crossed.
          const ChunkBits first = c + (c & acc);
          // Overflow out of bit 127 means a run reaches the chunk's end still open, so the next
          // chunk adds 1 at bit 0 to continue it.
          const ChunkBits second = first + *carry;
          *carry = (first < c || second < first) ? 1 : 0;
          acc |= second ^ c;
          break;
        }
        case SlicedStepKind::LineStart: {
          // Bit p is set when the byte before p is a class byte or p is the buffer's start, and
          // only those positions stay in acc.
          const ChunkBits prev = (c << 1) | *carry | start_bit;
          *carry = topBit(c);
          acc &= prev;
          break;
        }
        // A position stays when its own byte is a class byte or it is the buffer's end.
        case SlicedStepKind::LineEnd: acc &= c | end_bit; break;
        case SlicedStepKind::BufferStart: acc &= start_bit; break;
        case SlicedStepKind::BufferEnd: acc &= end_bit; break;
        default: {
          // Before the buffer there is no word byte, so no start bit.
          const ChunkBits prev = (c << 1) | *carry;
          *carry = topBit(c);
          switch (step.step_kind) {
            // prev bit p tells whether the byte before p is a class byte and c whether byte p is;
            // a boundary is where the two differ.
            case SlicedStepKind::WordBoundary: acc &= prev ^ c; break;
            case SlicedStepKind::NotWordBoundary: acc &= ~(prev ^ c); break;
            case SlicedStepKind::WordStart: acc &= ~prev & c; break;
            case SlicedStepKind::WordEnd: acc &= prev & ~c; break;
            case SlicedStepKind::StartHalf: acc &= ~prev; break;
            case SlicedStepKind::EndHalf: acc &= ~c; break;
            default: break;
          }
          break;
        }
      }
    }
    result |= acc;
  }
  // Keeps positions 0 through bound: a 5-byte rest gives (1 << 6) - 1, positions 0 to 5, position
  // 5 being the buffer's end; a bound of 127 or more keeps all bits and avoids a shift by 128.
  if (bound < 127) result &= (ChunkBits{1} << (bound + 1)) - 1;
  return result != 0;
}

bool bitSlicedTail(const BitSlicedKernels& kernels, const BitSlicedProgram& program, SlicedCarries& carries,
                   ChunkScratch& scratch, std::uint64_t length, std::uint64_t chunk_offset, const std::uint8_t* chunk,
                   std::uint64_t count) {
  // The kernel reads a full chunk of bytes, which is why matchWith pads the last one.
  kernels.evaluate_chunk(program, chunk, scratch);
  // The zeros that fill out a partial chunk are no class bytes.
  const ChunkBits valid = count >= kSlicedChunkBytes ? kAllBits : (ChunkBits{1} << count) - 1;
  ChunkBits classes[kMaxSlicedClasses] = {};
  // Masking before any step clears class bits set by the padding, so a class that holds the zero
  // byte cannot match there.
  for (unsigned k = 0; k < program.class_item_count; ++k) classes[k] = chunkOf(scratch.classes[k]) & valid;
  return combineClassVectors(program, carries, classes, length, chunk_offset, count);
}

bool bitSlicedMatchOnPath(VectorPath path, const BitSlicedProgram& program, std::span<const std::uint8_t> haystack) {
  return matchWith(bitSlicedKernels(path), program, haystack);
}

bool bitSlicedMatch(const BitSlicedProgram& program, std::span<const std::uint8_t> haystack) {
  // The path is chosen once, on the first call; C++ makes this static's initialization
  // thread-safe.
  static const BitSlicedKernels& kernels = bitSlicedKernels(bestVectorPath());
  return matchWith(kernels, program, haystack);
}

}  // namespace sorvik
