/*
 * Builds the class-run record from the class-run and repetition analyses. The class's byte set is
 * copied and optionally loses '\n', then laid out as vector tables in one of two forms: range
 * bounds for up to four runs of member bytes, or nibble bitmaps beyond that. A code-point class
 * also gets a bitmap of U+0080..U+07FF members and, when the list is searchable, a copy of its
 * sorted ranges. The span fields are filled only when the repetition analysis describes the same
 * class at the same length.
 */
#include "regex/vector/class_run_program.h"

#include <utility>

namespace sorvik {

namespace {

constexpr std::uint32_t kSurrogateFirst = 0xD800;
constexpr std::uint32_t kSurrogateLast = 0xDFFF;

struct ByteRun {
  std::uint8_t first;
  std::uint8_t last;
};

// A list the scans can binary-search: sorted, disjoint, within Unicode, and
// clear of the surrogate block (the decoder never yields those, so a range
// over them means the list describes something else).
bool searchableRanges(std::span<const CodePointRange> ranges) {
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const CodePointRange& r = ranges[i];
    if (r.empty() || r.hi > kMaxCodePoint) return false;
    // Requires each range to start above the previous one's end, so unsorted or overlapping lists
    // fail while adjacent ones such as 0x41..0x5A then 0x5B..0x60 pass.
    if (i > 0 && ranges[i - 1].hi >= r.lo) return false;
    if (r.lo <= kSurrogateLast && r.hi >= kSurrogateFirst) return false;
  }
  return true;
}

void fillTwoByteSet(std::span<const CodePointRange> ranges, std::array<std::uint64_t, 32>& set) {
  for (const CodePointRange& r : ranges) {
    // A range clamped to U+0080..U+07FF that falls wholly outside leaves lo above hi and sets
    // nothing; 0x41..0x100 sets bits 0x80..0x100, the last being bit 0 of word 4.
    const std::uint32_t lo = r.lo < 0x80 ? 0x80 : r.lo;
    const std::uint32_t hi = r.hi > 0x7FF ? 0x7FF : r.hi;
    for (std::uint32_t cp = lo; cp <= hi; ++cp) set[cp / 64] |= std::uint64_t{1} << (cp % 64);
  }
}

// Maximal runs of member bytes; more than four switch to the nibble form.
void fillClassVectors(ClassRunProgram& program) {
  // Room for a fifth run lets the scan record one run too many, which is what selects the nibble
  // form below; the loop stops as soon as that fifth run is stored.
  ByteRun runs[kClassRunMaxRanges + 1];
  int count = 0;
  for (unsigned b = 0; b < 256 && count <= kClassRunMaxRanges; ++b) {
    if (!hasByte(program.byte_set, static_cast<std::uint8_t>(b))) continue;
    unsigned last = b;
    while (last < 255 && hasByte(program.byte_set, static_cast<std::uint8_t>(last + 1))) ++last;
    runs[count++] = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(last)};
    // Resumes after the run; a run ending at 255 leaves b at 256 after the increment and ends the
    // loop.
    b = last;
  }
  std::array<std::uint8_t, 128>& v = program.class_vectors;
  // For [0-9a-z] the runs are 0x30..0x39 and 0x61..0x7A, giving v[0..15]=0x30, v[16..31]=0x61,
  // v[64..79]=0x39, v[80..95]=0x7A and range_count 2; an empty set gives range_count 0.
  if (count <= kClassRunMaxRanges) {
    program.range_count = static_cast<std::uint8_t>(count);
    for (int k = 0; k < count; ++k) {
      for (int lane = 0; lane < 16; ++lane) {
        v[16 * k + lane] = runs[k].first;
        v[64 + 16 * k + lane] = runs[k].last;
      }
    }
    return;
  }
  program.use_nibble_tables = 1;
  program.range_count = kClassRunMaxRanges;
  for (unsigned b = 0; b < 256; ++b) {
    if (!hasByte(program.byte_set, static_cast<std::uint8_t>(b))) continue;
    // 'A' (0x41) sets bit 4 of v[1]; 0xC3 sets bit 4 of v[19].
    v[(b < 0x80 ? 0 : 16) + (b & 15)] |= static_cast<std::uint8_t>(1u << ((b >> 4) & 7));
  }
}

}  // namespace

Result<ClassRunProgram> classRunProgramOf(const ClassRun& run, const ClassRepetition& repetition, bool keep_newline) {
  ClassRunProgram program;
  if (!run.valid || !run.has_class || run.run_length == 0) return program;

  program.byte_mode = run.byte_exact;
  program.byte_set = run.class_set;
  // Taken before '\n' is cleared, so classRunExactOnWindows can tell a record narrowed here.
  program.class_held_newline = hasByte(run.class_set, '\n');
  if (!keep_newline) program.byte_set['\n' / 64] &= ~(std::uint64_t{1} << ('\n' % 64));
  program.no_newline = !hasByte(program.byte_set, '\n');
  fillClassVectors(program);

  // The two-byte bitmap is filled even when the list is then rejected as unsearchable and left
  // out.
  if (!run.byte_exact) {
    fillTwoByteSet(run.code_point_ranges, program.two_byte_set);
    if (!run.code_point_ranges.empty() && searchableRanges(run.code_point_ranges)) {
      SORVIK_TRY(program.code_point_ranges.appendNonEmpty(run.code_point_ranges));
      program.has_code_point_ranges = 1;
    }
  }

  program.min_run = run.run_length;
  // Otherwise max_run stays unbounded and span_usable 0; the class compared is the one the pattern
  // wrote, before '\n' was cleared.
  if (repetition.valid && repetition.min_count != 0 && repetition.min_count == run.run_length &&
      repetition.byte_exact == run.byte_exact && repetition.class_set == run.class_set) {
    program.max_run = repetition.max_count;
    program.span_usable = 1;
    program.exact_run = repetition.repeated && repetition.lazy;
  }
  program.present = 1;
  return program;
}

Result<ClassRunProgram> buildClassRunProgram(const RegexNode& root, bool keep_newline) {
  const ClassRun run = classRunOf(root);
  // Not a class run: the repetition analysis is skipped and the record is not present.
  if (!run.valid || !run.has_class) return ClassRunProgram{};
  return classRunProgramOf(run, classRepetitionOf(root), keep_newline);
}

}  // namespace sorvik
