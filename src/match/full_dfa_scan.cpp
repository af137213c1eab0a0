/*
 * Answers whether any line of a haystack matches a full DFA. fullDfaScan picks one of three
 * passes: a skipping pass that jumps over bytes that keep the start state, a pass that leaves a
 * line once it reaches the dead state, or a four-stream pass that cuts chunks at line ends and
 * steps four line walkers in lockstep. Every pass restarts from the start state at each line start
 * and steps the transition table on every byte but a line's last. For that last byte it reads the
 * line-end table instead. A state accepts when its number is below the accept threshold, and empty
 * lines are answered by empty_line_matches.
 */
#include "match/full_dfa_scan.h"

#include <cstring>

namespace sorvik {
namespace {

// Chunks of the four-stream pass end at a line end at least this far on.
constexpr std::size_t kChunkBytes = 65536;

// State numbers act as row offsets, so s + class_map[b] reaches the next state with no multiply.
// The line-end table `end` is indexed the same way.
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

// This is the same layout with rows indexed by the raw byte, which saves the class-map lookup per
// byte.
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

// The answer is `to` when there is no '\n' in [from, to) or when the range is empty.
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

// This steps one byte of a stream. A '\n' ends the line, and at a line start it means an empty
// line, which answers true at once when empty lines match. The first byte of a line resets the
// state to start.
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
  // When the next byte ends the line, acceptance comes from the line-end table and the state is
  // not advanced; the following call sees the '\n' and starts a new line.
  if (after == length || bytes[after] == '\n') return tables.accepts(tables.last(stream.state, b));
  stream.state = tables.step(stream.state, b);
  return tables.accepts(stream.state);
}

template <class Tables>
bool fourStreamPass(const Tables& tables, const FullDfa& dfa, const std::uint8_t* bytes, std::size_t length) {
  const bool empty_line = dfa.empty_line_matches != 0;
  // A start state that accepts means every non-empty line matches, so any non-'\n' byte answers
  // true. Otherwise the haystack is all newlines, for example "\n\n", and only an empty line can
  // match.
  if (tables.accepts(tables.start)) {
    for (std::size_t i = 0; i < length; ++i)
      if (bytes[i] != '\n') return true;
    return length > 0 && empty_line;
  }
  std::size_t pos = 0;
  while (pos < length) {
    // A chunk ends just past the first '\n' at or after pos + 65536, or at the haystack end, so
    // every chunk starts at a line start.
    const std::size_t n = pos + kChunkBytes < length ? pastNewline(bytes, pos + kChunkBytes, length) : length;
    Stream streams[4];
    const std::size_t m = (n - pos) / 4;
    std::size_t b1 = pos, b2 = pos, b3 = pos;
    if (n - pos >= 4) {
      b1 = pastNewline(bytes, pos + m, n);
      // Each quarter bound is the line start at or after its share of the chunk. A bound that the
      // previous one already passed is reused, which keeps the bounds in order and may leave a
      // stream empty. Under 4 bytes, b1 = b2 = b3 = pos, so stream 3 takes the whole chunk.
      b2 = b1 < pos + 2 * m ? pastNewline(bytes, pos + 2 * m, n) : b1;
      b3 = b2 < pos + 3 * m ? pastNewline(bytes, pos + 3 * m, n) : b2;
    }
    const std::size_t bounds[5] = {pos, b1, b2, b3, n};
    for (int k = 0; k < 4; ++k) streams[k] = {bounds[k], bounds[k + 1], tables.start, true};
    // The four streams move in lockstep only while all four still have bytes; the loop below
    // finishes the rest one stream at a time.
    while (streams[0].pos < streams[0].end && streams[1].pos < streams[1].end && streams[2].pos < streams[2].end &&
           streams[3].pos < streams[3].end) {
      // All four streams step before the check, which keeps the loop free of early branches; any
      // hit answers true.
      bool hit = stepStream(tables, empty_line, bytes, length, streams[0]);
      hit |= stepStream(tables, empty_line, bytes, length, streams[1]);
      hit |= stepStream(tables, empty_line, bytes, length, streams[2]);
      hit |= stepStream(tables, empty_line, bytes, length, streams[3]);
      if (hit) return true;
    }
    for (Stream& stream : streams)
      while (stream.pos < stream.end)
        if (stepStream(tables, empty_line, bytes, length, stream)) return true;
    pos = n;
  }
  return false;
}

// At a line start: an empty line is settled (true: it matches; false:
// stepped over), and so is a non-empty line when the start accepts.
std::optional<bool> lineStart(const FullDfa& dfa, const ClassTables& tables, const std::uint8_t* bytes, std::size_t& i) {
  // An empty line is stepped over here, and `i` is moved past its '\n' even when it answers.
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
bool skippingPass(const FullDfa& dfa, const std::uint8_t* bytes, std::size_t length) {
  const ClassTables tables = classTables(dfa);
  const SkipAccelerator skip = skipAcceleratorOf(dfa.skip);
  const std::span<const std::uint8_t> haystack(bytes, length);
  std::size_t i = 0;
  while (i < length) {
    if (const std::optional<bool> settled = lineStart(dfa, tables, bytes, i)) {
      if (*settled) return true;
      continue;
    }
    std::uint32_t s = tables.start;
    for (;;) {
      if (s == tables.start) {
        // The accelerator finds the next byte that can leave the start state, or none; none counts
        // as the haystack end.
        const std::optional<std::uint64_t> found = skipToClassByte(skip, haystack, i);
        const std::size_t p = found ? static_cast<std::size_t>(*found) : length;
        if (p == length || bytes[p] == '\n') {
          // The skipped bytes all kept the start state, so only the last byte of the line can
          // still accept, through the line-end table. In "ab\n" with the skip landing on the '\n'
          // at 2, the test is last(start, 'b'). The check p > i makes sure the line had a byte at
          // all.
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
      s = tables.step(s, b);
      if (tables.accepts(s)) return true;
    }
    // Steps over the '\n' that ended the line; at the haystack end there is none to step over.
    if (i < length) ++i;  // the '\n' that ended the line
  }
  return false;
}

// Matches begin only at line starts: a line that reaches the dead state is
// left at once for the next.
bool deadStopPass(const FullDfa& dfa, const std::uint8_t* bytes, std::size_t length) {
  const ClassTables tables = classTables(dfa);
  std::size_t i = 0;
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
      s = tables.step(s, b);
      if (tables.accepts(s)) return true;
      if (s == dfa.dead_state) {
        // In the dead state no later byte of the line can lead to a match, so the scan jumps to
        // the line's '\n', which the increment below steps over.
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
  // A `single` value of 256 or more marks a single-byte finder; its low byte gives that byte.
  skip.is_single_byte = finder.single >= 256;
  skip.single_byte = static_cast<std::uint8_t>(finder.single & 0xFF);
  // The copy stops at whichever range limit is smaller.
  for (unsigned k = 0; k < kMaxSkipRanges && k < kMaxByteSetRuns; ++k)
    skip.ranges[k] = {finder.ranges[k].lo, finder.ranges[k].hi};
  skip.range_count = finder.range_count;
  return skip;
}

bool fullDfaScan(const FullDfa& dfa, std::span<const std::uint8_t> haystack) {
  const std::uint8_t* bytes = haystack.data();
  const std::size_t length = haystack.size();
  // The skipping pass is preferred, then the dead-state pass, then the four-stream pass on byte
  // tables and last on class tables.
  if (dfa.skip_usable) return skippingPass(dfa, bytes, length);
  if (dfa.stop_at_dead_state) return deadStopPass(dfa, bytes, length);
  if (dfa.has_byte_tables) {
    const ByteTables tables{dfa.byte_transitions.data(), dfa.byte_line_end_transitions.data(), dfa.byte_start_state,
                            dfa.byte_accept_threshold};
    return fourStreamPass(tables, dfa, bytes, length);
  }
  return fourStreamPass(classTables(dfa), dfa, bytes, length);
}

// This is the same question answered by one stream over the whole haystack. A start state that
// accepts goes through fourStreamPass, whose opening check answers without stepping.
bool fullDfaScanOnePass(const FullDfa& dfa, std::span<const std::uint8_t> haystack) {
  const ClassTables tables = classTables(dfa);
  Stream stream{0, haystack.size(), tables.start, true};
  if (tables.accepts(tables.start)) return fourStreamPass(tables, dfa, haystack.data(), haystack.size());
  while (stream.pos < stream.end)
    if (stepStream(tables, dfa.empty_line_matches != 0, haystack.data(), haystack.size(), stream)) return true;
  return false;
}

// The window is taken as one line: every byte but the last is stepped, and the last is read
// through the line-end table. An empty window is an empty line.
bool fullDfaIsMatch(const FullDfa& dfa, std::span<const std::uint8_t> window) {
  const std::size_t length = window.size();
  if (length == 0) return dfa.empty_line_matches != 0;
  const ClassTables tables = classTables(dfa);
  if (tables.accepts(tables.start)) return true;
  const std::uint8_t* bytes = window.data();
  std::uint32_t s = tables.start;
  std::size_t i = 0;
  if (dfa.skip_usable) {
    const SkipAccelerator skip = skipAcceleratorOf(dfa.skip);
    for (;;) {
      if (s == tables.start) {
        const std::optional<std::uint64_t> found = skipToClassByte(skip, window, i);
        // When no later byte can leave the start state, only the window's last byte through the
        // line-end table can still accept.
        if (!found) return tables.accepts(tables.last(tables.start, bytes[length - 1]));
        i = static_cast<std::size_t>(*found);
      }
      if (i == length - 1) return tables.accepts(tables.last(s, bytes[i]));
      s = tables.step(s, bytes[i++]);
      if (tables.accepts(s)) return true;
    }
  }
  for (; i + 1 < length; ++i) {
    s = tables.step(s, bytes[i]);
    if (tables.accepts(s)) return true;
    // Reaching the dead state settles the answer as no match only when the DFA is built to stop
    // there.
    if (dfa.stop_at_dead_state && s == dfa.dead_state) return false;
  }
  return tables.accepts(tables.last(s, bytes[length - 1]));
}

// Word-aware matching: the step over byte i-1 uses the word table when byte i is a word byte, so
// word looks see one byte ahead. In Unicode mode any byte of 0x80 or above cannot be classed here,
// and the answer is unknown.
DfaAnswer fullDfaTryMatch(const FullDfa& dfa, std::span<const std::uint8_t> window) {
  const std::size_t length = window.size();
  if (length == 0) return knownAnswer(dfa.empty_line_matches != 0);
  const std::uint8_t* bytes = window.data();
  const bool unicode = dfa.unicode_words != 0;
  if (unicode && bytes[0] >= 0x80) return kDfaUnknown;
  // The first byte alone chooses between the two start states.
  std::uint32_t s = isWordByte(bytes[0]) ? dfa.word_start_state : dfa.start_state;
  if (s < dfa.accept_threshold) return knownAnswer(true);
  const std::uint32_t* word = dfa.word_aware ? dfa.word_transitions.data() : dfa.transitions.data();
  for (std::size_t i = 1; i < length; ++i) {
    if (unicode && bytes[i] >= 0x80) return kDfaUnknown;
    const std::uint32_t* table = isWordByte(bytes[i]) ? word : dfa.transitions.data();
    // The table is chosen by bytes[i] and indexed by the class of bytes[i-1], which is how the
    // transition learns whether a word character follows.
    s = table[s + dfa.class_map[bytes[i - 1]]];
    if (s < dfa.accept_threshold) return knownAnswer(true);
    if (dfa.stop_at_dead_state && s == dfa.dead_state) return knownAnswer(false);
  }
  return knownAnswer(dfa.line_end_transitions[s + dfa.class_map[bytes[length - 1]]] < dfa.accept_threshold);
}

}  // namespace sorvik
