// A complete DFA over byte classes, every state known in advance, as the
// full-DFA scans read it, and its assembly from finished row tables.
// States are stored premultiplied by the row width (a step is one add and
// one load) and accepting states come first (acceptance is one compare).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/result.h"
#include "regex/literals/byte_set_finder.h"
#include "regex/nfa/byte_classes.h"

namespace sorvik {

inline constexpr std::uint32_t kNoDfaRow = 0xFFFFFFFF;

// States with byte-indexed rows at most; their tables stay within
// 80 × 256 × 4 bytes each.
inline constexpr std::uint32_t kMaxByteTableStates = 80;

struct FullDfa {
  // Rows of class_count entries, premultiplied ids or kNoDfaRow.
  std::vector<std::uint32_t> transitions;
  // The successor when the byte is the last of its line or window.
  std::vector<std::uint32_t> line_end_transitions;
  // The successor when the next byte is a word byte; word-aware DFAs only.
  std::vector<std::uint32_t> word_transitions;

  // Bytes that can take a scan out of the start state; every other byte
  // keeps it there and does not accept through the line-end table.
  ByteSetFinder skip;
  std::uint8_t skip_usable = 0;

  // The same rows indexed by the raw byte (ids premultiplied by 256), for
  // small DFAs without an accelerator.
  std::vector<std::uint32_t> byte_transitions;
  std::vector<std::uint32_t> byte_line_end_transitions;
  std::uint32_t byte_start_state = 0;
  std::uint32_t byte_accept_threshold = 0;
  std::uint8_t has_byte_tables = 0;

  std::uint32_t accept_threshold = 0;  // a premultiplied id below it accepts
  std::uint32_t start_state = 0;
  std::uint32_t word_start_state = 0;  // before a first byte that is a word byte
  std::uint32_t dead_state = kNoDfaRow;
  std::array<std::uint8_t, 256> class_map{};
  std::uint16_t class_count = 1;
  std::uint32_t state_count = 0;

  // Per accepting state its key, and per state the OR of the keys of the
  // accepting states it reaches; empty when no keys were given.
  std::vector<std::uint64_t> match_keys;
  std::vector<std::uint64_t> reach_keys;
  // The closures the builder spent, carried for its reports.
  std::uint64_t closure_count = 0;

  std::uint8_t empty_line_matches = 0;
  std::uint8_t stop_at_dead_state = 0;  // matches begin only at line starts
  std::uint8_t word_aware = 0;
  std::uint8_t unicode_words = 0;  // bytes from 0x80 may be word characters
};

// A finished DFA as rows of class_count entries of plain state ids; a row
// is whole or all kNoDfaRow.
struct DfaTables {
  std::vector<std::uint32_t> next;
  std::vector<std::uint32_t> word_next;  // empty unless word-aware
  std::vector<std::uint32_t> next_at_end;
  std::vector<std::uint8_t> accepting;
  std::vector<std::uint64_t> keys;  // empty, or one per state
};

struct FullDfaOptions {
  std::uint64_t closure_count = 0;
  std::uint32_t start = 0;
  std::uint32_t word_start = 0;
  std::uint32_t dead = kNoDfaRow;
  std::uint8_t empty_line_matches = 0;  // also: '\n' always ends a skip
  std::uint8_t anchored = 0;            // matches begin only at line starts
  std::uint8_t no_accelerator = 0;
  std::uint8_t unicode_words = 0;
};

// The start-state skip accelerator of a set of escape bytes (those that
// leave the start state or accept at a line end from it; '\n' among them
// when it does): none for no escape byte but '\n', for more than eight, or
// when skipping would stop too often. With `newline_stops` '\n' always
// joins the set.
std::optional<ByteSetFinder> startStateAccelerator(ByteSet escaping, bool newline_stops,
                                                   std::span<const std::uint16_t, 256> frequency);

// Renumbers accepting states first (by key when keys are given, stably),
// rewriting the tables, flags, keys and the option's states in place.
// Returns the accepting count.
Result<std::uint32_t> orderAcceptingFirst(std::uint16_t class_count, DfaTables& tables, FullDfaOptions& options);

// The scan-ready DFA; the tables' rows move into it. `frequency` is the
// source-text byte model the accelerator's rarity is priced by.
Result<FullDfa> assembleFullDfa(const ByteClassMap& classes, DfaTables& tables, FullDfaOptions options,
                                std::span<const std::uint16_t, 256> frequency);

}  // namespace sorvik
