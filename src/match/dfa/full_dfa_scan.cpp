#include "match/dfa/full_dfa_scan.h"

#include <cstring>

namespace sorvik {
namespace {

// Chunks of the four-stream pass end at a line end at least this far on.
constexpr std::size_t kChunkBytes = 65536;

struct ClassTables {
  const std::uint32_t* next;
  const std::uint32_t* end;
  const std::uint8_t* class_map;
  std::uint32_t start;
  std::uint32_t threshold;

  std::uint32_t step(std::uint32_t s, std::uint8_t b) const { return next[s + class_map[b]]; }
  std::uint32_t last(std::uint32_t s, std::uint8_t b) const { return end[s + class_map[b]]; }
  bool accepts(std::uint32_t s) const { return s < threshold; }
};

struct ByteTables {
  const std::uint32_t* next;
  const std::uint32_t* end;
  std::uint32_t start;
  std::uint32_t threshold;

  std::uint32_t step(std::uint32_t s, std::uint8_t b) const { return next[s + b]; }
  std::uint32_t last(std::uint32_t s, std::uint8_t b) const { return end[s + b]; }
  bool accepts(std::uint32_t s) const { return s < threshold; }
};

ClassTables classTables(const FullDfa& dfa) {
  return {dfa.transitions.data(), dfa.line_end_transitions.data(), dfa.class_map.data(), dfa.start_state,
          dfa.accept_threshold};
}

std::size_t findNewline(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
  if (from >= to) return to;
  const void* hit = std::memchr(bytes + from, '\n', to - from);
  return hit == nullptr ? to : static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes);
}

// One position past the first '\n' at or after `from`, at most `to`.
std::size_t pastNewline(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
  const std::size_t at = findNewline(bytes, from, to);
  return at == to ? to : at + 1;
}

// A walker over lines that begin at `pos` and end by `end`; the byte
// after `end` is '\n' or the haystack's end, so the look one byte ahead
// never leaves the haystack.
struct Stream {
  std::size_t pos = 0;
  std::size_t end = 0;
  std::uint32_t state = 0;
  bool at_line_start = true;
};

template <class Tables>
inline bool stepStream(const Tables& tables, bool empty_line_matches, const std::uint8_t* bytes, std::size_t length,
                       Stream& stream) {
  const std::uint8_t b = bytes[stream.pos];
  if (b == '\n') {
    if (stream.at_line_start && empty_line_matches) return true;
    stream.at_line_start = true;
    ++stream.pos;
    return false;
  }
  if (stream.at_line_start) {
    stream.state = tables.start;
    stream.at_line_start = false;
  }
  const std::size_t after = ++stream.pos;
  if (after == length || bytes[after] == '\n') return tables.accepts(tables.last(stream.state, b));
  stream.state = tables.step(stream.state, b);
  return tables.accepts(stream.state);
}

// Whether the haystack holds an empty line: a '\n' at its start or right
// after another.
bool hasEmptyLine(const std::uint8_t* bytes, std::size_t length) {
  if (length > 0 && bytes[0] == '\n') return true;
  for (std::size_t i = findNewline(bytes, 0, length); i + 1 < length; i = findNewline(bytes, i + 1, length))
    if (bytes[i + 1] == '\n') return true;
  return false;
}

// One byte of a stream without branches: the table is chosen by whether
// the byte ends its line, and a '\n' puts the stream back at the start.
// The byte after `pos` must lie inside the haystack.
template <class Tables>
inline std::uint32_t streamStep(const Tables& tables, const std::uint8_t* bytes, std::size_t pos, std::uint32_t s) {
  const std::uint8_t b = bytes[pos];
  const std::uint32_t t = bytes[pos + 1] == '\n' ? tables.last(s, b) : tables.step(s, b);
  return b == '\n' ? tables.start : t;
}

// The four streams run together only while all four segments have bytes
// left, and a chunk runs past its 64 KiB only to the end of the line there:
// once that makes it longer than about 85 KiB its last segment is empty. So
// that loop passes less than that before the chunk is charged to the stop;
// a stream left to run alone is charged as it goes.
template <class Account, class Tables>
bool fourStreamPass(const Tables& tables, const FullDfa& dfa, const std::uint8_t* bytes, std::size_t length,
                    ScanStop* stop) {
  if (tables.accepts(tables.start)) {
    for (std::size_t i = 0; i < length; ++i)
      if (bytes[i] != '\n') return true;
    return length > 0 && dfa.empty_line_matches;
  }
  // Empty lines are settled first, so the streams need not tell them.
  if (dfa.empty_line_matches && hasEmptyLine(bytes, length)) return true;
  std::size_t pos = 0;
  while (pos < length) {
    const std::size_t n = pos + kChunkBytes < length ? pastNewline(bytes, pos + kChunkBytes, length) : length;
    const std::size_t m = (n - pos) / 4;
    std::size_t b1 = pos, b2 = pos, b3 = pos;
    if (n - pos >= 4) {
      b1 = pastNewline(bytes, pos + m, n);
      b2 = b1 < pos + 2 * m ? pastNewline(bytes, pos + 2 * m, n) : b1;
      b3 = b2 < pos + 3 * m ? pastNewline(bytes, pos + 3 * m, n) : b2;
    }
    // A segment ends just after a '\n' or at the haystack's end; there its
    // final byte has no byte after it and is taken alone below.
    const std::size_t bounds[5] = {pos, b1, b2, b3, n};
    std::size_t ends[4];
    for (int k = 0; k < 4; ++k)
      ends[k] = bounds[k + 1] == length && bounds[k + 1] > bounds[k] ? length - 1 : bounds[k + 1];
    std::size_t p0 = pos, p1 = b1, p2 = b2, p3 = b3;
    const std::size_t e0 = ends[0], e1 = ends[1], e2 = ends[2], e3 = ends[3];
    std::uint32_t s0 = tables.start, s1 = tables.start, s2 = tables.start, s3 = tables.start;
    while (p0 < e0 && p1 < e1 && p2 < e2 && p3 < e3) {
      s0 = streamStep(tables, bytes, p0++, s0);
      s1 = streamStep(tables, bytes, p1++, s1);
      s2 = streamStep(tables, bytes, p2++, s2);
      s3 = streamStep(tables, bytes, p3++, s3);
      if (tables.accepts(s0) | tables.accepts(s1) | tables.accepts(s2) | tables.accepts(s3)) return true;
    }
    if (stop != nullptr && stop->charge(4 * (p0 - pos))) return false;
    const std::size_t positions[4] = {p0, p1, p2, p3};
    const std::uint32_t states[4] = {s0, s1, s2, s3};
    for (int k = 0; k < 4; ++k) {
      std::uint32_t s = states[k];
      Account account(stop, positions[k], ends[k]);
      for (std::size_t p = positions[k]; p < ends[k]; ++p) {
        if (Account::kCharges && p >= account.bound && account.due(p, ends[k])) return false;
        s = streamStep(tables, bytes, p, s);
        if (tables.accepts(s)) return true;
      }
      const bool final_byte = ends[k] != bounds[k + 1];
      if (final_byte && bytes[length - 1] != '\n' && tables.accepts(tables.last(s, bytes[length - 1]))) return true;
    }
    pos = n;
  }
  return false;
}

// At a line start: an empty line is settled (true: it matches; false:
// stepped over), and so is a non-empty line when the start accepts.
std::optional<bool> lineStart(const FullDfa& dfa, const ClassTables& tables, const std::uint8_t* bytes, std::size_t& i) {
  if (bytes[i] == '\n') {
    ++i;
    return dfa.empty_line_matches != 0;
  }
  if (tables.accepts(tables.start)) return true;
  return std::nullopt;
}

// The pass that skips through the start state to the bytes that can leave
// it. Lines passed over while skipping cannot match: their bytes keep the
// start state and none accepts at a line end from it.
template <class Account>
bool skippingPass(const FullDfa& dfa, const std::uint8_t* bytes, std::size_t length, ScanStop* stop) {
  const ClassTables tables = classTables(dfa);
  const SkipAccelerator skip = skipAcceleratorOf(dfa.skip);
  const std::span<const std::uint8_t> haystack(bytes, length);
  std::size_t i = 0;
  Account account(stop, i, length);
  while (i < length) {
    if (const std::optional<bool> settled = lineStart(dfa, tables, bytes, i)) {
      if (*settled) return true;
      continue;
    }
    std::uint32_t s = tables.start;
    for (;;) {
      if (s == tables.start) {
        const std::optional<std::uint64_t> found = skipToClassByte(skip, haystack, i);
        const std::size_t p = found ? static_cast<std::size_t>(*found) : length;
        if (p == length || bytes[p] == '\n') {
          if (p > i && bytes[p - 1] != '\n' && tables.accepts(tables.last(tables.start, bytes[p - 1]))) return true;
          i = p;
          break;
        }
        i = p;
      }
      const std::uint8_t b = bytes[i++];
      if (i == length || bytes[i] == '\n') {
        if (tables.accepts(tables.last(s, b))) return true;
        break;
      }
      if (Account::kCharges && i >= account.bound && account.due(i, length)) return false;
      s = tables.step(s, b);
      if (tables.accepts(s)) return true;
    }
    if (i < length) ++i;  // the '\n' that ended the line
  }
  return false;
}

// Matches begin only at line starts: a line that reaches the dead state is
// left at once for the next.
template <class Account>
bool deadStopPass(const FullDfa& dfa, const std::uint8_t* bytes, std::size_t length, ScanStop* stop) {
  const ClassTables tables = classTables(dfa);
  std::size_t i = 0;
  Account account(stop, i, length);
  while (i < length) {
    if (const std::optional<bool> settled = lineStart(dfa, tables, bytes, i)) {
      if (*settled) return true;
      continue;
    }
    std::uint32_t s = tables.start;
    for (;;) {
      const std::uint8_t b = bytes[i++];
      if (i == length || bytes[i] == '\n') {
        if (tables.accepts(tables.last(s, b))) return true;
        break;
      }
      if (Account::kCharges && i >= account.bound && account.due(i, length)) return false;
      s = tables.step(s, b);
      if (tables.accepts(s)) return true;
      if (s == dfa.dead_state) {
        i = findNewline(bytes, i, length);
        break;
      }
    }
    if (i < length) ++i;
  }
  return false;
}

}  // namespace

SkipAccelerator skipAcceleratorOf(const ByteSetFinder& finder) {
  SkipAccelerator skip;
  skip.byte_set = finder.set;
  skip.rarity = finder.rarity;
  skip.is_single_byte = finder.single >= 256;
  skip.single_byte = static_cast<std::uint8_t>(finder.single & 0xFF);
  for (unsigned k = 0; k < kMaxSkipRanges && k < kMaxByteSetRuns; ++k)
    skip.ranges[k] = {finder.ranges[k].lo, finder.ranges[k].hi};
  skip.range_count = finder.range_count;
  return skip;
}

namespace {

// The scans with the account their stop calls for.
template <class Account>
[[gnu::always_inline]] inline bool scanWith(const FullDfa& dfa, std::span<const std::uint8_t> haystack,
                                            ScanStop* stop) {
  const std::uint8_t* bytes = haystack.data();
  const std::size_t length = haystack.size();
  if (dfa.skip_usable) return skippingPass<Account>(dfa, bytes, length, stop);
  if (dfa.stop_at_dead_state) return deadStopPass<Account>(dfa, bytes, length, stop);
  if (dfa.has_byte_tables) {
    const ByteTables tables{dfa.byte_transitions.data(), dfa.byte_line_end_transitions.data(), dfa.byte_start_state,
                            dfa.byte_accept_threshold};
    return fourStreamPass<Account>(tables, dfa, bytes, length, stop);
  }
  return fourStreamPass<Account>(classTables(dfa), dfa, bytes, length, stop);
}

template <class Account>
[[gnu::always_inline]] inline bool isMatchWith(const FullDfa& dfa, std::span<const std::uint8_t> window,
                                               ScanStop* stop) {
  const std::size_t length = window.size();
  if (length == 0) return dfa.empty_line_matches != 0;
  const ClassTables tables = classTables(dfa);
  if (tables.accepts(tables.start)) return true;
  const std::uint8_t* bytes = window.data();
  std::uint32_t s = tables.start;
  std::size_t i = 0;
  // The last byte is taken at its line end, after the loops.
  Account account(stop, i, length - 1);
  if (dfa.skip_usable) {
    const SkipAccelerator skip = skipAcceleratorOf(dfa.skip);
    for (;;) {
      if (s == tables.start) {
        const std::optional<std::uint64_t> found = skipToClassByte(skip, window, i);
        if (!found) return tables.accepts(tables.last(tables.start, bytes[length - 1]));
        i = static_cast<std::size_t>(*found);
      }
      if (i == length - 1) return tables.accepts(tables.last(s, bytes[i]));
      if (Account::kCharges && i >= account.bound && account.due(i, length - 1)) return false;
      s = tables.step(s, bytes[i++]);
      if (tables.accepts(s)) return true;
    }
  }
  for (; i + 1 < length; ++i) {
    if (Account::kCharges && i >= account.bound && account.due(i, length - 1)) return false;
    s = tables.step(s, bytes[i]);
    if (tables.accepts(s)) return true;
    if (dfa.stop_at_dead_state && s == dfa.dead_state) return false;
  }
  return tables.accepts(tables.last(s, bytes[length - 1]));
}

template <class Account>
[[gnu::always_inline]] inline DfaAnswer tryMatchWith(const FullDfa& dfa, std::span<const std::uint8_t> window,
                                                      ScanStop* stop) {
  const std::size_t length = window.size();
  if (length == 0) return knownAnswer(dfa.empty_line_matches != 0);
  const std::uint8_t* bytes = window.data();
  const bool unicode = dfa.unicode_words != 0;
  if (unicode && bytes[0] >= 0x80) return kDfaUnknown;
  std::uint32_t s = isWordByte(bytes[0]) ? dfa.word_start_state : dfa.start_state;
  if (s < dfa.accept_threshold) return knownAnswer(true);
  const std::uint32_t* word = dfa.word_aware ? dfa.word_transitions.data() : dfa.transitions.data();
  Account account(stop, 1, length);
  for (std::size_t i = 1; i < length; ++i) {
    if (Account::kCharges && i >= account.bound && account.due(i, length)) return knownAnswer(false);
    if (unicode && bytes[i] >= 0x80) return kDfaUnknown;
    const std::uint32_t* table = isWordByte(bytes[i]) ? word : dfa.transitions.data();
    s = table[s + dfa.class_map[bytes[i - 1]]];
    if (s < dfa.accept_threshold) return knownAnswer(true);
    if (dfa.stop_at_dead_state && s == dfa.dead_state) return knownAnswer(false);
  }
  return knownAnswer(dfa.line_end_transitions[s + dfa.class_map[bytes[length - 1]]] < dfa.accept_threshold);
}

}  // namespace

bool fullDfaScan(const FullDfa& dfa, std::span<const std::uint8_t> haystack) {
  return scanWith<NoScanAccount>(dfa, haystack, nullptr);
}

bool fullDfaScan(const FullDfa& dfa, std::span<const std::uint8_t> haystack, ScanStop& stop) {
  return scanWith<ScanAccount>(dfa, haystack, &stop);
}

bool fullDfaScanOnePass(const FullDfa& dfa, std::span<const std::uint8_t> haystack) {
  const ClassTables tables = classTables(dfa);
  Stream stream{0, haystack.size(), tables.start, true};
  if (tables.accepts(tables.start))
    return fourStreamPass<NoScanAccount>(tables, dfa, haystack.data(), haystack.size(), nullptr);
  while (stream.pos < stream.end)
    if (stepStream(tables, dfa.empty_line_matches != 0, haystack.data(), haystack.size(), stream)) return true;
  return false;
}

bool fullDfaIsMatch(const FullDfa& dfa, std::span<const std::uint8_t> window) {
  return isMatchWith<NoScanAccount>(dfa, window, nullptr);
}

bool fullDfaIsMatch(const FullDfa& dfa, std::span<const std::uint8_t> window, ScanStop& stop) {
  return isMatchWith<ScanAccount>(dfa, window, &stop);
}

DfaAnswer fullDfaTryMatch(const FullDfa& dfa, std::span<const std::uint8_t> window) {
  return tryMatchWith<NoScanAccount>(dfa, window, nullptr);
}

DfaAnswer fullDfaTryMatch(const FullDfa& dfa, std::span<const std::uint8_t> window, ScanStop& stop) {
  return tryMatchWith<ScanAccount>(dfa, window, &stop);
}

}  // namespace sorvik
