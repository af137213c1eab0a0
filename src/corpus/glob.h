// The one glob dialect of every path filter: '?' one byte but '/', '*' a run
// without '/', '**' across directories, byte sets with '!' or '^' negation,
// and no escape character. Globs match whole texts, case-sensitively.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ascii.h"

namespace sorvik {

// A glob compiled once and matched many times. Matching runs the glob as a
// set of live positions over the text, stepped a machine word of positions
// at a time, so its cost stays within glob length / 64 times text length
// however many stars the glob holds. Repeated "**/" are
// kept once, and texts that cannot match (too short, without the glob's
// literal head or tail, or short of a byte the glob needs more often than
// the text holds it) are turned away before that run, in time linear in the
// text: a long list of long globs costs little on the paths none can match.
class GlobPattern {
 public:
  GlobPattern() : GlobPattern(std::string_view()) {}  // matches only the empty text
  explicit GlobPattern(std::string_view glob);

  bool matches(std::string_view text) const;
  // False only for texts `matches` refuses; the cheap test matches runs first.
  bool mayMatch(std::string_view text) const;

  // The bytes a non-empty matching text may begin or end with, as bit sets
  // (every byte when the glob does not pin them): a caller that tries many
  // globs on one text can pass most of them over with a bit test.
  using ByteBits = std::array<std::uint64_t, 4>;
  ByteBits firstBytes() const;
  ByteBits lastBytes() const;

 private:
  enum class Op : std::uint8_t { Byte, AnyByte, Set, Star, AnyRun, DirsStart, DirsMid };
  struct Step {
    Op op = Op::Byte;
    std::uint8_t byte = 0;  // Op::Byte
    std::uint32_t set = 0;  // Op::Set: index into sets_
  };
  using ByteSet = std::array<std::uint64_t, 4>;  // negation and '/' already applied

  struct ByteCount {
    std::uint8_t byte = 0;
    std::uint32_t count = 0;
  };

  // Masks of positions by kind of step, `words_` words each; the masks of
  // byte steps follow, slot k for the byte whose byte_slot_ is k + 1.
  enum MaskKind : std::size_t {
    kSkipMask,  // Star and AnyRun: may be passed without a byte
    kStarMask,
    kAnyRunMask,
    kAnyByteMask,
    kDirsStartMask,
    kDirsMidMask,
    kFixedMasks
  };

  bool runMatches(std::string_view text) const;
  bool stepTakes(const Step& step, std::uint8_t byte) const;

  std::vector<Step> steps_;
  std::vector<ByteSet> sets_;
  std::size_t words_ = 1;
  std::vector<std::uint64_t> masks_;
  std::array<std::uint16_t, 256> byte_slot_{};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> set_steps_;  // position, set
  std::size_t min_length_ = 0;   // steps that take exactly one byte
  std::string head_, tail_;      // literal bytes before the first and after the last other step
  // Steps after the last one that may take no byte or many: each takes
  // exactly one of the text's last bytes.
  std::size_t tail_steps_ = 0;
  std::vector<ByteCount> needs_; // literal bytes by count; only for long globs
};

bool globMatch(std::string_view glob, std::string_view text);
// With `fold`, ASCII letters of both sides compare lower-cased.
bool globMatchFolded(bool fold, std::string_view glob, std::string_view text);


// The text after the last '/' (the whole path when it has none).
std::string_view pathBasename(std::string_view path);

// A glob as a path filter: "x/" (two or more bytes ending in '/') tests the
// path's proper ancestor directories, a glob without '/' the basename, any
// other glob the whole path.
class PathGlob {
 public:
  explicit PathGlob(std::string_view glob);
  bool matches(std::string_view path) const;

 private:
  GlobPattern glob_;
  std::uint32_t ancestor_levels_ = 0;  // trailing '/' stripped this many times
  bool basename_ = false;
};

bool pathMatchesGlob(std::string_view glob, std::string_view path);
// Both sides ASCII-folded.
bool pathMatchesGlobFolded(std::string_view glob, std::string_view path);

}  // namespace sorvik
