// The channel codes every scoring verb shares and the bands that turn a score
// into a grade, so that background never reads as a hit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace sorvik {

namespace channel {
inline constexpr std::uint8_t kCopies = 0;
inline constexpr std::uint8_t kTwins = 1;
inline constexpr std::uint8_t kShapes = 2;
inline constexpr std::uint8_t kAny = 3;
inline constexpr std::uint8_t kRecall = 4;
inline constexpr std::uint8_t kPack = 5;  // the explained share of pack
inline constexpr std::uint8_t kContext = kPack;
}  // namespace channel

enum class Grade : std::uint8_t { Identical = 0, Strong = 1, Moderate = 2, Weak = 3, None = 4 };

// The grade of a score on a channel; a score that is not a number, or a
// channel outside the codes, grades none.
Grade gradeOf(std::uint8_t channel, double score);
std::string_view gradeName(Grade grade);
// The grade a name spells, byte for byte ("strong"); nothing for any other text.
std::optional<Grade> parseGradeName(std::string_view name);
// Whether --min-grade `floor` withholds a row of this grade (a weaker one).
inline bool withheldBelow(Grade grade, Grade floor) { return grade > floor; }

}  // namespace sorvik
