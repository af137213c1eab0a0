// Whole-buffer literal questions asked before any line is split: does a
// literal every match must hold occur at all, does any literal of a set
// occur. A large buffer is asked on several threads at once, in chunks
// that overlap by the longest literal less one byte, so that a literal
// across a chunk border is still seen.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/threads.h"
#include "regex/literals/literal_plan_record.h"
#include "regex/literals/literal_set_masks.h"
#include "service/searcher/literal_probe.h"

namespace sorvik {

// Buffers below this size are tested on the calling thread alone; each
// further step of it allows one more thread.
inline constexpr std::uint64_t kParallelPretestBytes = 0x1000000;
// A pre-test thread reads the shared found flag between windows this long.
inline constexpr std::uint64_t kPretestWindowBytes = 0x100000;

// The threads a buffer of `length` bytes is tested on: 1 below
// kParallelPretestBytes, else min(length / kParallelPretestBytes + 1,
// processors).
std::size_t pretestThreadCount(std::uint64_t length, unsigned processors);

// Whether any literal occurs in the data: with `ascii_caseless` the first
// literal (lower case) compared without ASCII case; with a plan and a
// single literal that literal by its byte pair; otherwise the set. Large
// buffers are split over up to `processors` threads; a thread that cannot
// be started has its share run on the calling thread.
bool anyLiteralParallel(std::span<const std::uint8_t> data, LiteralList literals, bool ascii_caseless,
                        const std::optional<LiteralPlan>& plan, unsigned processors = processorCount());

// The same question over one chunk, on the calling thread.
bool anyLiteralChunkTask(std::span<const std::uint8_t> data, LiteralList literals, bool ascii_caseless,
                         const std::optional<LiteralPlan>& plan);

// The texts as the byte literals the finders take, borrowing their bytes.
std::vector<Literal> literalsOf(std::span<const std::string_view> texts);

// Whether any of the literals occurs: none is false, an empty literal is
// true; two to eight literals of two or more bytes are searched together,
// any other list one literal at a time.
bool multiLiteralFind(std::span<const std::uint8_t> data, LiteralList literals);

// The first occurrence of the probe's literal at or after `from`:
// compared without ASCII case, by its plan, or plainly.
std::optional<std::uint64_t> findProbeLiteral(const LiteralProbe& probe, std::span<const std::uint8_t> data,
                                              std::uint64_t from);

// The plan calibration starts from: the base plan when there is one.
inline std::optional<LiteralPlan> startingPlan(const LiteralProbe& probe) {
  return probe.base_plan ? probe.base_plan : probe.plan;
}

}  // namespace sorvik
