// The facts a kinship answer leaves for its closing word: what was found,
// how much was scored and held back, and the settings that shape the notes.
// The command line turns them into the verdict block and the exit status.
#pragma once

#include <cstdint>
#include <string_view>

namespace sorvik {

struct VerdictRecord {
  double best = 0;  // distance, gap, gain or explained share, by channel
  bool has_best = false;
  std::uint64_t rows = 0;
  std::uint64_t scored = 0;
  std::uint64_t withheld = 0;  // rows held back by --min-grade
  std::string_view noun;       // empty: the channel's own word
  std::uint8_t channel = 0;
  std::uint8_t min_grade = 0;
  bool min_grade_set = false;
  bool roots_given = false;
  bool matching = false;
};

}  // namespace sorvik
