/*
 * Maps a character name to its code point. lookupCharacterName upper-cases the query's ASCII
 * letters into a fixed buffer, then tries three sources in turn: the front-coded stored names, the
 * prefix-plus-hex names of kComputedNameRanges, and Hangul syllables built from jamo names. Stored
 * names are found by a binary search over the first name of each block, followed by a scan of that
 * one block with NameBlockReader. The first source that matches gives the answer.
 */
#include "regex/unicode/character_name.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "regex/unicode/unicode_data.h"

namespace sorvik {
namespace {

using NameBuffer = std::array<char, kLongestCharacterName>;

// Walks the names of one block. Every length is checked against the block's
// end and the longest name, so a damaged table ends the walk instead of
// reading past it.
class NameBlockReader {
 public:
  // A block runs from its own offset to the next block's offset, or to the end of the stream for
  // the last block. If those bounds are out of order, the reader starts empty.
  explicit NameBlockReader(std::size_t block) {
    pos_ = kCharacterNameBlocks[block];
    end_ = block + 1 < kCharacterNameBlockCount ? kCharacterNameBlocks[block + 1]
                                                : kCharacterNameStreamSize;
    if (end_ > kCharacterNameStreamSize || pos_ > end_) pos_ = end_;
  }

  // The next name of the block, or false at its end.
  bool next() {
    if (pos_ >= end_) return false;
    std::size_t shared = 0;
    if (!first_done_) {
      first_done_ = true;
    } else {
      // Only names after the first carry a shared count. name_ still holds the previous name, so
      // copying the new bytes at offset `shared` rebuilds the next one: after "LATIN A", the bytes
      // 38, 33, 'B' give "LATIN B".
      if (!take(shared)) return false;
      if (shared > length_) return end();
    }
    std::size_t rest = 0;
    if (!take(rest)) return false;
    // Both the buffer size and the bytes left in the block are checked before the copy.
    if (shared + rest > kLongestCharacterName || rest > end_ - pos_) return end();
    std::memcpy(name_.data() + shared, kCharacterNameStream + pos_, rest);
    pos_ += rest;
    length_ = shared + rest;
    return true;
  }

  std::string_view name() const { return {name_.data(), length_}; }

 private:
  bool take(std::size_t& value) {
    if (pos_ >= end_) return end();
    std::uint8_t byte = static_cast<std::uint8_t>(kCharacterNameStream[pos_++]);
    // A byte below the bias is not a valid count, so it ends the walk.
    if (byte < kCharacterNameLengthBias) return end();
    value = byte - kCharacterNameLengthBias;
    return true;
  }
  bool end() {
    pos_ = end_;
    return false;
  }

  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool first_done_ = false;
  NameBuffer name_{};
  std::size_t length_ = 0;
};

// Byte order, a prefix before every longer name.
bool nameLess(std::string_view a, std::string_view b) {
  std::size_t shared = std::min(a.size(), b.size());
  // memcmp is skipped when either side is empty, so the data pointer of an empty view is never
  // read.
  int order = shared == 0 ? 0 : std::memcmp(a.data(), b.data(), shared);
  return order != 0 ? order < 0 : a.size() < b.size();
}

std::optional<std::uint32_t> findStoredName(std::string_view query) {
  // The last block whose first name is not greater than the query.
  std::size_t lo = 0, hi = kCharacterNameBlockCount;
  // This is an upper-bound search. lo ends at the first block whose first name is greater than the
  // query, so the answer can only lie in the block before it. A query below the very first name
  // leaves lo at 0.
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    NameBlockReader head(mid);
    if (!head.next()) return std::nullopt;
    if (nameLess(query, head.name())) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  if (lo == 0) return std::nullopt;
  std::size_t block = lo - 1;
  NameBlockReader reader(block);
  std::size_t index = block * kCharacterNamesPerBlock;
  // The last block is short: 40490 names make 1265 full blocks plus 10 more. That is why the index
  // is also checked against the total count.
  for (std::size_t k = 0; k < kCharacterNamesPerBlock && index + k < kCharacterNameCount; ++k) {
    if (!reader.next()) break;
    if (reader.name() == query) return kCharacterNameCodePoints[index + k];
  }
  return std::nullopt;
}

// Four or more hex digits, '_' allowed between them; no leading '0' when
// more than four bytes are given; the value must fit in 21 bits.
std::optional<std::uint32_t> parseNameHex(std::string_view text) {
  // Underscores count toward the four-byte minimum, but they may not begin or end the text.
  if (text.size() < 4 || text.front() == '_' || text.back() == '_') return std::nullopt;
  if (text.size() > 4 && text.front() == '0') return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else if (c == '_') {
      continue;
    } else {
      return std::nullopt;
    }
    value = value * 16 + digit;
    // Checking after every digit keeps value at most 0x1FFFFF, so the next value * 16 + 15 cannot
    // overflow 32 bits.
    if (value > 0x1FFFFF) return std::nullopt;
  }
  return value;
}

std::optional<std::uint32_t> findComputedName(std::string_view query) {
  for (const ComputedNameRange& row : kComputedNameRanges) {
    std::string_view prefix = row.prefix;
    if (!query.starts_with(prefix)) continue;
    std::optional<std::uint32_t> value = parseNameHex(query.substr(prefix.size()));
    // A row whose prefix matches but whose range does not hold the value does not stop the search;
    // later rows are still tried.
    if (value && *value >= row.first && *value <= row.last) return value;
  }
  return std::nullopt;
}

std::optional<std::uint32_t> findHangulSyllable(std::string_view query) {
  constexpr std::string_view kPrefix = "HANGUL SYLLABLE ";
  if (query.size() <= 15 || !query.starts_with(kPrefix)) return std::nullopt;
  std::string_view rest = query.substr(kPrefix.size());
  // Every candidate jamo is tried, not only the longest, so a choice that leaves the rest
  // unmatched falls through to the next one. The empty leading name matches any text, and the
  // empty trailing name matches only the end.
  for (std::uint32_t l = 0; l < kHangulLeadingCount; ++l) {
    std::string_view leading = kHangulLeadingNames[l];
    if (!rest.starts_with(leading)) continue;
    std::string_view after_leading = rest.substr(leading.size());
    for (std::uint32_t v = 0; v < kHangulVowelCount; ++v) {
      std::string_view vowel = kHangulVowelNames[v];
      if (!after_leading.starts_with(vowel)) continue;
      std::string_view trailing = after_leading.substr(vowel.size());
      for (std::uint32_t t = 0; t < kHangulTrailingCount; ++t) {
        // Each leading jamo owns 21 * 28 = 588 syllables. For example, l = 1, v = 0, t = 0 gives
        // 0xAC00 + 588 = 0xAE4C.
        if (trailing == kHangulTrailingNames[t]) return 0xAC00 + (l * 21 + v) * 28 + t;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> lookupCharacterName(std::string_view name) {
  // The length bound also keeps the copy below inside the fixed buffer.
  if (name.empty() || name.size() > kLongestCharacterName) return std::nullopt;
  NameBuffer buffer;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // Only a to z change case. Blanks, hyphens and all other bytes are copied as they are, so they
    // must match exactly.
    buffer[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view query(buffer.data(), name.size());
  if (std::optional<std::uint32_t> stored = findStoredName(query)) return stored;
  if (std::optional<std::uint32_t> computed = findComputedName(query)) return computed;
  return findHangulSyllable(query);
}

}  // namespace sorvik
