// The pieces of the bit-sliced matcher: bit-plane transposition and class
// evaluation as compiled for each vector path, and the step program that
// all paths share. bitSlicedMatch (bit_sliced_match.h) is the entry the
// rest of the system calls; tests reach the pieces and every path here.
#pragma once

#include <cstdint>

#include "match/vector/vector_path.h"
#include "regex/vector/bit_sliced_program.h"

namespace sorvik {

// Bit p of a chunk vector stands for chunk position p.
using ChunkBits = unsigned __int128;

inline constexpr unsigned kSlicedChunkBytes = 128;
inline constexpr unsigned kSlicedBlockBytes = 1024;
inline constexpr unsigned kBlockWords = kSlicedBlockBytes / 64;
inline constexpr unsigned kChunkWords = kSlicedChunkBytes / 64;
// Operand values of a circuit: planes, complements, constants, gates.
inline constexpr unsigned kCircuitValues = kFirstGateValue + kMaxCircuitGates;

// Working space of one class evaluation over `Words` 64-bit words of
// positions (chunk c of a block in words 2c and 2c + 1).
template <unsigned Words>
struct alignas(64) SlicedScratch {
  std::uint64_t values[kCircuitValues][Words];
  std::uint64_t classes[kMaxSlicedClasses][Words];
};
using BlockScratch = SlicedScratch<kBlockWords>;
using ChunkScratch = SlicedScratch<kChunkWords>;

struct BitSlicedKernels {
  // Transposes the 1024 bytes of a block and fills every class vector.
  void (*evaluate_block)(const BitSlicedProgram& program, const std::uint8_t* block, BlockScratch& scratch);
  // The same for the 128 bytes of one chunk.
  void (*evaluate_chunk)(const BitSlicedProgram& program, const std::uint8_t* chunk, ChunkScratch& scratch);
};

// The kernels of a path; a path the build does not have gives the scalar
// ones. Run only a path that vectorPathRuns() accepts.
const BitSlicedKernels& bitSlicedKernels(VectorPath path);

// Plane j of the chunk's 128 bytes into planes[j], bit p from byte p.
void transposeBitPlanes(ChunkBits planes[8], const std::uint8_t* chunk);

// The carry of every step instance from one chunk into the next; a call
// clears the slots its program uses.
struct SlicedCarries {
  ChunkBits slots[kMaxCarrySlots];
};

// Runs every alternative over the chunk at `chunk_offset` of a buffer of
// `length` bytes, given its class vectors (in item order); updates the
// carries and answers whether some alternative accepts at a chunk
// position 0..bound (127 and up admit all 128).
bool combineClassVectors(const BitSlicedProgram& program, SlicedCarries& carries, const ChunkBits* classes,
                         std::uint64_t length, std::uint64_t chunk_offset, std::uint64_t bound);

// One chunk: 128 readable bytes of which the first `count` belong to the
// buffer. Positions 0..count are examined (all when count is 127 or 128).
bool bitSlicedTail(const BitSlicedKernels& kernels, const BitSlicedProgram& program, SlicedCarries& carries,
                   ChunkScratch& scratch, std::uint64_t length, std::uint64_t chunk_offset,
                   const std::uint8_t* chunk, std::uint64_t count);

}  // namespace sorvik
