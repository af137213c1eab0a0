/*
 * Answers whether any literal of a list occurs in a buffer. anyLiteralParallel takes its thread
 * count from pretestThreadCount and cuts the buffer into shares that each reach the overlap into
 * the next. Each share runs scanChunk, which walks its share in windows through
 * anyLiteralChunkTask. A shared atomic flag lets the other threads stop once one of them finds a
 * literal. anyLiteralChunkTask picks the finder: the ASCII-caseless search of the first literal, a
 * planned search of a lone literal, or multiLiteralFind.
 */
#include "service/searcher/literal_pretests.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "match/literals/literal_finders.h"
#include "match/literals/literal_set_scan.h"

namespace sorvik {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Literals searched together by the nibble masks at most.
constexpr std::size_t kMaskedLiteralsAtMost = 8;

std::uint64_t longestLength(LiteralList literals) {
  std::uint64_t longest = 0;
  for (const Literal& literal : literals) longest = std::max<std::uint64_t>(longest, literal.size());
  return longest;
}

// One thread's chunk, in windows that each reach `overlap` bytes into the
// next, so that every literal starting in the chunk is seen whole. The
// found flag is read before each window: once another thread has found a
// literal the rest is not worth reading.
void scanChunk(Bytes data, std::uint64_t begin, std::uint64_t end, std::uint64_t overlap, LiteralList literals,
               bool ascii_caseless, const std::optional<LiteralPlan>& plan, std::atomic<bool>& found) {
  // Windows step by kPretestWindowBytes and read up to overlap bytes past their step, but never
  // past end, which already reaches the overlap into the next share.
  for (std::uint64_t at = begin; at < end; at += kPretestWindowBytes) {
    // Relaxed ordering is enough here: the flag only lets threads stop early, and the answer is
    // read after runShares returns.
    if (found.load(std::memory_order_relaxed)) return;
    const std::uint64_t stop = std::min(end, at + kPretestWindowBytes + overlap);
    if (anyLiteralChunkTask(data.subspan(at, stop - at), literals, ascii_caseless, plan)) {
      found.store(true, std::memory_order_relaxed);
      return;
    }
  }
}

}  // namespace

std::size_t pretestThreadCount(std::uint64_t length, unsigned processors) {
  if (length < kParallelPretestBytes) return 1;
  // For example 0x2800000 bytes give 0x2800000 / 0x1000000 + 1 = 3 threads, capped by the
  // processors. A processor count of 0 counts as one.
  return static_cast<std::size_t>(std::min<std::uint64_t>(length / kParallelPretestBytes + 1, std::max(processors, 1u)));
}

bool anyLiteralParallel(Bytes data, LiteralList literals, bool ascii_caseless, const std::optional<LiteralPlan>& plan,
                        unsigned processors) {
  if (data.size() < kParallelPretestBytes || literals.empty())
    return anyLiteralChunkTask(data, literals, ascii_caseless, plan);
  // An empty literal matches at any position, so the answer is true without reading the data.
  if (std::any_of(literals.begin(), literals.end(), [](const Literal& l) { return l.empty(); })) return true;
  const std::size_t shares = pretestThreadCount(data.size(), processors);
  // With one processor the count is 1, and the buffer is read on this thread without splitting.
  if (shares < 2) return anyLiteralChunkTask(data, literals, ascii_caseless, plan);

  // Under ASCII-caseless only the first literal is searched, so only its length sets the overlap.
  const std::uint64_t longest = longestLength(ascii_caseless ? literals.first(1) : literals);
  // A literal of 5 bytes that starts on a share's last byte needs 4 more bytes, which is longest
  // less one.
  const std::uint64_t overlap = longest == 0 ? 0 : longest - 1;
  const std::uint64_t chunk = data.size() / shares;
  std::atomic<bool> found{false};
  try {
    runShares(shares, [&](std::size_t share) {
      // Shares start at multiples of chunk. The last share runs to the buffer's end, so it also
      // takes the remainder of the integer division.
      const std::uint64_t begin = share * chunk;
      const std::uint64_t end =
          share + 1 == shares ? data.size() : std::min<std::uint64_t>(data.size(), (share + 1) * chunk + overlap);
      scanChunk(data, begin, end, overlap, literals, ascii_caseless, plan, found);
    });
  } catch (const std::bad_alloc&) {
    // No room for the threads' records: the caller reads the buffer itself.
    if (!found.load()) return anyLiteralChunkTask(data, literals, ascii_caseless, plan);
  }
  return found.load();
}

bool anyLiteralChunkTask(Bytes data, LiteralList literals, bool ascii_caseless,
                         const std::optional<LiteralPlan>& plan) {
  if (literals.empty()) return false;
  // The caseless search takes only literals[0]; any further literals are ignored.
  if (ascii_caseless) return findLiteralAsciiCaseless(data, 0, literals[0]).has_value();
  if (plan && literals.size() == 1) return findLiteralPlanned(data, 0, literals[0], *plan).has_value();
  return multiLiteralFind(data, literals);
}

std::vector<Literal> literalsOf(std::span<const std::string_view> texts) {
  std::vector<Literal> literals;
  literals.reserve(texts.size());
  for (std::string_view text : texts) literals.emplace_back(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return literals;
}

bool multiLiteralFind(Bytes data, LiteralList literals) {
  if (literals.empty()) return false;
  if (literals.size() == 1) return findLiteral(data, 0, literals[0]).has_value();
  if (std::any_of(literals.begin(), literals.end(), [](const Literal& l) { return l.empty(); })) return true;
  const bool has_single_byte =
      std::any_of(literals.begin(), literals.end(), [](const Literal& l) { return l.size() == 1; });
  // Literals of one byte, or more than eight literals, skip the nibble masks. When
  // buildLiteralSetMasks does not accept the set, the search falls through to one literal at a
  // time.
  if (literals.size() <= kMaskedLiteralsAtMost && !has_single_byte) {
    const LiteralSetMasks masks = buildLiteralSetMasks(literals);
    if (masks.accepted) return scanLiteralSetNibbles(masks, data, 0).has_value();
  }
  return std::any_of(literals.begin(), literals.end(),
                     [&](const Literal& literal) { return findLiteral(data, 0, literal).has_value(); });
}

std::optional<std::uint64_t> findProbeLiteral(const LiteralProbe& probe, Bytes data, std::uint64_t from) {
  const Bytes needle(reinterpret_cast<const std::uint8_t*>(probe.needle.data()), probe.needle.size());
  if (probe.ascii_caseless) return findLiteralAsciiCaseless(data, from, needle);
  if (probe.plan) return findLiteralPlanned(data, from, needle, *probe.plan);
  return findLiteral(data, from, needle);
}

}  // namespace sorvik
