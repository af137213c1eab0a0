/*
 * Checks the range-list operations of the class code (canonicalising, intersecting, negating,
 * removing a code point, case folding, negated appends and class set operators) against
 * CodePointSet, a bitset with one bit per code point. RangeSource draws seeded random lists biased
 * towards edge cases. Each list goes both into a RangeList through listOf and into the model
 * through CodePointSet::of. Results are compared in canonical form, which the model produces as
 * its maximal runs. AllocationBudget makes allocations fail on purpose, to show that each
 * operation reports OutOfMemory and leaves a list that can still be canonicalised.
 */
#include "regex/syntax/class_ranges.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "regex/unicode/unicode_data.h"

namespace sorvik {
namespace {

using Ranges = std::vector<CodePointRange>;

// Copies the list's ranges into a vector so gtest can compare them with == and print them.
Ranges rangesOf(const RangeList& list) { return {list.ranges().begin(), list.ranges().end()}; }

// Appends each range exactly as given, reversed and out-of-order ones included, so the operations
// under test see raw input; any append error fails the current test.
RangeList listOf(const Ranges& ranges) {
  RangeList list;
  for (CodePointRange r : ranges) EXPECT_EQ(list.append(r), Error::None);
  return list;
}

// Runs a raw list through canonicalizeRanges and returns the result, the library's answer to set
// beside the model's ranges().
Ranges canonical(const Ranges& ranges) {
  RangeList list = listOf(ranges);
  canonicalizeRanges(list);
  return rangesOf(list);
}

// The reference model: one bit per code point of U+0000..U+10FFFF.
class CodePointSet {
 public:
  // U+0000..U+10FFFF is 0x110000 bits, exactly 17408 words, so no spare bits lie above
  // kMaxCodePoint and operator~ cannot set anything out of range.
  static constexpr std::size_t kWords = (kMaxCodePoint + 1) / 64;

  // Reversed ranges add nothing because the loop never starts, and ends above kMaxCodePoint are
  // clamped. Whole 64-aligned words inside a range are filled with one store: for {0, 200}, words
  // 0 to 2 (0..191) are set at once and 192..200 bit by bit.
  static CodePointSet of(const Ranges& ranges) {
    CodePointSet set;
    for (CodePointRange r : ranges) {
      std::uint64_t c = r.lo, hi = std::min(r.hi, kMaxCodePoint);
      while (c <= hi) {
        if (c % 64 == 0 && c + 63 <= hi) {
          set.words_[c / 64] = ~std::uint64_t{0};
          c += 64;
        } else {
          set.add(static_cast<std::uint32_t>(c++));
        }
      }
    }
    return set;
  }
  // Bit c % 64 of word c / 64, e.g. 70 is bit 6 of word 1; c must not exceed kMaxCodePoint, as
  // nothing checks it.
  void add(std::uint32_t c) { words_[c / 64] |= std::uint64_t{1} << (c % 64); }
  void remove(std::uint32_t c) { words_[c / 64] &= ~(std::uint64_t{1} << (c % 64)); }
  bool has(std::uint32_t c) const { return (words_[c / 64] >> (c % 64)) & 1; }

  // Word-wise union; & and ^ below work the same way, giving intersection and symmetric
  // difference.
  CodePointSet operator|(const CodePointSet& o) const { return combine(o, std::bit_or<>()); }
  CodePointSet operator&(const CodePointSet& o) const { return combine(o, std::bit_and<>()); }
  CodePointSet operator^(const CodePointSet& o) const { return combine(o, std::bit_xor<>()); }
  // The complement ignores its second operand and flips every bit, which is exactly the code space
  // because the words hold no padding.
  CodePointSet operator~() const { return combine(*this, [](auto a, auto) { return ~a; }); }

  // Maximal runs of members: the canonical form.
  Ranges ranges() const {
    // extend merges a run that starts right after the last one, so output runs are maximal and
    // ascending: bits 62..63 of word 0 followed by a full word 1 give {62, 127}.
    Ranges out;
    auto extend = [&out](std::uint32_t lo, std::uint32_t hi) {
      if (!out.empty() && out.back().hi + 1 == lo) {
        out.back().hi = hi;
      } else {
        out.push_back({lo, hi});
      }
    };
    for (std::uint32_t w = 0; w < kWords; ++w) {
      std::uint32_t base = w * 64;
      // Empty words are skipped and full words join as one run; only mixed words are scanned bit
      // by bit.
      if (words_[w] == 0) continue;
      if (words_[w] == ~std::uint64_t{0}) {
        extend(base, base + 63);
        continue;
      }
      for (std::uint32_t bit = 0; bit < 64; ++bit)
        if (has(base + bit)) extend(base + bit, base + bit);
    }
    return out;
  }

 private:
  // Applies op to each pair of words and writes the results into a fresh set; both operands always
  // hold kWords words.
  template <class Op>
  CodePointSet combine(const CodePointSet& o, Op op) const {
    CodePointSet out;
    for (std::size_t i = 0; i < kWords; ++i) out.words_[i] = op(words_[i], o.words_[i]);
    return out;
  }
  // Zeroed on construction, so a new set is empty; std::vector makes copies independent, which the
  // tests rely on when they copy ma before adding or removing.
  std::vector<std::uint64_t> words_ = std::vector<std::uint64_t>(kWords);
};

// Random lists that favour the places where range code goes wrong: the ends
// of the code space, the surrogates, '\n', neighbours of earlier ends
// (adjacent and overlapping ranges), and reversed (empty) ranges.
class RangeSource {
 public:
  // A fixed seed makes every run draw the same lists, so a failing round can be reproduced.
  explicit RangeSource(std::uint32_t seed) : rng_(seed) {}

  // Draws 0 to 9 ranges. About one in five is reversed, with hi 1 to 3 below lo (or {0, 0} when lo
  // is 0). The rest span up to 39, or with one chance in four up to 0x1FFFF, clamped to
  // kMaxCodePoint.
  Ranges next() {
    Ranges out;
    int count = static_cast<int>(pick(10));
    for (int i = 0; i < count; ++i) {
      std::uint32_t lo = point(out);
      bool reversed = pick(5) == 0;
      std::uint32_t hi = reversed ? lo - std::min<std::uint32_t>(lo, 1 + pick(3)) : lo + pick(spanLimit());
      out.push_back({lo, std::min(hi, kMaxCodePoint)});
    }
    return out;
  }
  // Picks one of seven buckets with equal odds: low points, the top 40 code points, the span
  // around the surrogates, '\n' or the byte after it, a point from -1 to +2 off an earlier range's
  // lo or hi (giving adjacent and overlapping ranges), low points again, or anywhere. It never
  // returns more than kMaxCodePoint; the test also calls it to pick a code point to remove.
  std::uint32_t point(const Ranges& earlier) {
    switch (pick(7)) {
      case 0: return pick(140);
      case 1: return kMaxCodePoint - pick(40);
      case 2: return 0xD7F0 + pick(0x830);  // around the surrogates
      case 3: return pick(2) ? '\n' : '\n' + 1;
      case 4:
        if (!earlier.empty()) {
          CodePointRange r = earlier[pick(static_cast<std::uint32_t>(earlier.size()))];
          std::uint32_t at = pick(2) ? r.hi : r.lo;
          return std::min(kMaxCodePoint, at + pick(3)) - std::min<std::uint32_t>(at, pick(2));
        }
        return pick(0x400);
      case 5: return pick(0x400);
      default: return pick(kMaxCodePoint + 1);
    }
  }
  // Uniform over 0..n-1; n must be at least 1.
  std::uint32_t pick(std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng_); }

 private:
  // Wide spans cross many whole words of the model and can reach past a plane; narrow ones keep
  // ranges close together.
  std::uint32_t spanLimit() { return pick(4) == 0 ? 0x20000 : 40; }
  std::mt19937 rng_;
};

// Appends 100 descending singletons and then a reversed range: append neither sorts nor drops
// anything, and growing keeps the order.
TEST(ClassRanges, RangeListKeepsAppendsInOrder) {
  RangeList list;
  for (std::uint32_t i = 0; i < 100; ++i) ASSERT_EQ(list.append(1000 - i, 1000 - i), Error::None);
  ASSERT_EQ(list.append(9, 3), Error::None);  // kept as given
  EXPECT_EQ(list.size(), 101u);
  EXPECT_EQ(list.ranges()[0], (CodePointRange{1000, 1000}));
  EXPECT_EQ(list.ranges()[100], (CodePointRange{9, 3}));

  // Appending a list to itself copies the non-empty ranges even though
  // growing moves them.
  ASSERT_EQ(list.appendNonEmpty(list.ranges()), Error::None);
  // 100 of the 101 ranges are non-empty, so {9, 3} is skipped; the copy runs from {1000, 1000} at
  // index 101 to {901, 901} at index 200.
  EXPECT_EQ(list.size(), 201u);
  EXPECT_EQ(list.ranges()[101], (CodePointRange{1000, 1000}));
  EXPECT_EQ(list.ranges()[200], (CodePointRange{901, 901}));

  // After a move the source is empty and can be appended to and moved from again; the second move
  // replaces the 201 ranges held in moved.
  RangeList moved = std::move(list);
  EXPECT_EQ(moved.size(), 201u);
  EXPECT_TRUE(list.empty());  // NOLINT: a moved-from list is empty and usable
  ASSERT_EQ(list.append(1, 2), Error::None);
  moved = std::move(list);
  EXPECT_EQ(rangesOf(moved), (Ranges{{1, 2}}));
}

TEST(ClassRanges, CanonicalisationCases) {
  struct Case {
    Ranges in, out;
  };
  // Each row pairs a raw input with its canonical output, covering reversed, overlapping,
  // adjacent, duplicate, out-of-order and above-U+10FFFF ranges.
  const Case cases[] = {
      {{}, {}},
      {{{5, 3}}, {}},                                    // reversed: empty
      {{{10, 20}, {15, 30}}, {{10, 30}}},                // overlapping
      {{{10, 20}, {21, 30}}, {{10, 30}}},                // adjacent
      {{{10, 20}, {22, 30}}, {{10, 20}, {22, 30}}},      // a gap of one stays
      {{{30, 40}, {1, 2}, {3, 3}, {9, 0}}, {{1, 3}, {30, 40}}},
      {{{0xD800, 0xDBFF}, {0xDC00, 0xDFFF}}, {{0xD800, 0xDFFF}}},  // surrogates are code points here
      {{{0x10FFFF, 0x10FFFF}, {0, 0}}, {{0, 0}, {0x10FFFF, 0x10FFFF}}},
      {{{5, 5}, {5, 5}, {4, 6}}, {{4, 6}}},
      {{{0x10FFF0, 0xFFFFFFFF}, {0x110000, 0x1FFFFF}}, {{0x10FFF0, 0x10FFFF}}},  // nothing above U+10FFFF
      {{{0, 0xFFFFFFFF}}, {{0, 0x10FFFF}}},
  };
  // Besides matching the expected result, the output must pass isCanonicalRanges, so the checker
  // and canonicalizeRanges agree.
  for (const Case& c : cases) {
    Ranges got = canonical(c.in);
    EXPECT_EQ(got, c.out);
    EXPECT_TRUE(isCanonicalRanges(got));
  }
}

// Each of 60 rounds draws two lists a and b and checks every operation on them against the model;
// SCOPED_TRACE names the failing round.
TEST(ClassRanges, AgreeWithTheSetModelOnRandomLists) {
  RangeSource source(20261212);
  for (int round = 0; round < 60; ++round) {
    Ranges a = source.next(), b = source.next();
    CodePointSet ma = CodePointSet::of(a), mb = CodePointSet::of(b);
    SCOPED_TRACE(round);

    EXPECT_EQ(canonical(a), ma.ranges());

    // Union has no function of its own here: appending b to a and canonicalising must match ma |
    // mb.
    Ranges appended = a;  // union by append
    appended.insert(appended.end(), b.begin(), b.end());
    EXPECT_EQ(canonical(appended), (ma | mb).ranges());

    // intersectCodePointClasses writes its result into its first argument, and that result must
    // already be canonical.
    RangeList both = listOf(a), other = listOf(b);
    ASSERT_EQ(intersectCodePointClasses(both, other), Error::None);
    EXPECT_EQ(rangesOf(both), (ma & mb).ranges());
    EXPECT_TRUE(isCanonicalRanges(rangesOf(both)));

    // Negating twice must give back a in canonical form, not the raw list.
    RangeList complement = listOf(a);
    ASSERT_EQ(negateCodePointClass(complement), Error::None);
    EXPECT_EQ(rangesOf(complement), (~ma).ranges());
    ASSERT_EQ(negateCodePointClass(complement), Error::None);
    EXPECT_EQ(rangesOf(complement), ma.ranges());

    // c comes from the same biased buckets, often on or next to an end of a range of a, so a
    // removal may trim or split a range or miss the list entirely.
    std::uint32_t c = source.point(a);
    RangeList removed = listOf(a);
    ASSERT_EQ(removeCodePoint(removed, c), Error::None);
    CodePointSet expected = ma;
    expected.remove(c);
    EXPECT_EQ(rangesOf(removed), expected.ranges()) << c;
    EXPECT_TRUE(isCanonicalRanges(rangesOf(removed)));

    // (A − B) ∪ (B − A), each difference an intersection with a complement.
    RangeList a_minus_b = listOf(a), not_b = listOf(b);
    RangeList b_minus_a = listOf(b), not_a = listOf(a);
    ASSERT_EQ(negateCodePointClass(not_b), Error::None);
    ASSERT_EQ(negateCodePointClass(not_a), Error::None);
    ASSERT_EQ(intersectCodePointClasses(a_minus_b, not_b), Error::None);
    ASSERT_EQ(intersectCodePointClasses(b_minus_a, not_a), Error::None);
    EXPECT_EQ(rangesOf(a_minus_b), (ma & ~mb).ranges());
    // The two differences are disjoint, so appending one to the other and canonicalising gives the
    // symmetric difference.
    ASSERT_EQ(a_minus_b.appendNonEmpty(b_minus_a.ranges()), Error::None);
    canonicalizeRanges(a_minus_b);
    EXPECT_EQ(rangesOf(a_minus_b), (ma ^ mb).ranges());

    // Folding adds exactly the partners of the members.
    RangeList folded = listOf(a);
    ASSERT_EQ(foldCaseRanges(folded), Error::None);
    // Builds the expected closure from the fold table: each entry whose code point is in a adds
    // its length partners from kSimpleFoldMembers, starting at start. The folded list is compared
    // only after canonicalising.
    CodePointSet closure = ma;
    for (const SimpleFoldEntry& e : kSimpleFoldEntries)
      if (ma.has(e.code_point))
        for (std::uint32_t k = 0; k < e.length; ++k) closure.add(kSimpleFoldMembers[e.start + k]);
    canonicalizeRanges(folded);
    EXPECT_EQ(rangesOf(folded), closure.ranges());
  }
}

// Canonicalises the list in place, then expands it into its code points in ascending order; meant
// for small lists.
std::vector<std::uint32_t> membersOf(RangeList& list) {
  canonicalizeRanges(list);
  std::vector<std::uint32_t> out;
  for (CodePointRange r : list.ranges())
    for (std::uint32_t c = r.lo; c <= r.hi; ++c) out.push_back(c);
  return out;
}

TEST(ClassRanges, FoldClosure) {
  // Expected members are in ascending order, as membersOf returns them, e.g. 'K' (0x4B), 'k'
  // (0x6B), 0x212A; '7' has no partners.
  const std::pair<std::uint32_t, std::vector<std::uint32_t>> cases[] = {
      {'K', {'K', 'k', 0x212A}},
      {'k', {'K', 'k', 0x212A}},
      {0x212A, {'K', 'k', 0x212A}},
      {'s', {'S', 's', 0x17F}},
      {0x17F, {'S', 's', 0x17F}},
      {0x3B8, {0x398, 0x3B8, 0x3D1, 0x3F4}},
      {0x3F4, {0x398, 0x3B8, 0x3D1, 0x3F4}},
      {'7', {'7'}},
  };
  for (const auto& [c, expected] : cases) {
    RangeList list = listOf({{c, c}});
    ASSERT_EQ(foldCaseRanges(list), Error::None);
    EXPECT_EQ(membersOf(list), expected) << c;
  }
  // An empty list must fold to an empty list without an error.
  RangeList empty;
  ASSERT_EQ(foldCaseRanges(empty), Error::None);
  EXPECT_TRUE(empty.empty());
  // A wide class: every letter of the result has all its partners.
  RangeList letters = listOf({{'a', 'z'}, {0x3B1, 0x3C9}});
  // Folding a-z and 0x3B1..0x3C9 must add partners such as 0x212A, 'Q' and 0x391, each appearing
  // once after canonicalising.
  ASSERT_EQ(foldCaseRanges(letters), Error::None);
  auto members = membersOf(letters);
  EXPECT_EQ(std::count(members.begin(), members.end(), 0x212A), 1);
  EXPECT_EQ(std::count(members.begin(), members.end(), 'Q'), 1);
  EXPECT_EQ(std::count(members.begin(), members.end(), 0x391), 1);
}

TEST(ClassRanges, AppendNegatedClass) {
  // The destination starts with '!', so each check shows that the complement was appended to the
  // existing ranges rather than replacing them; the lambda returns the model of the result.
  auto negated = [](ClassFlags flags, Ranges source) {
    RangeList destination = listOf({{'!', '!'}});
    RangeList from = listOf(source);
    EXPECT_EQ(appendNegatedClass(flags, destination, from), Error::None);
    return CodePointSet::of(rangesOf(destination));
  };
  // With default flags the complement of 'k' keeps 'K' and U+10FFFF but leaves out '\n'; with
  // whole_buffer, '\n' is back in.
  CodePointSet line = negated({}, {{'k', 'k'}});
  EXPECT_TRUE(line.has('!'));  // the destination keeps its ranges
  EXPECT_FALSE(line.has('k'));
  EXPECT_TRUE(line.has('K'));
  EXPECT_FALSE(line.has('\n'));
  EXPECT_TRUE(line.has(kMaxCodePoint));

  CodePointSet buffer = negated({.whole_buffer = true}, {{'k', 'k'}});
  EXPECT_TRUE(buffer.has('\n'));

  // With ignore_case, every fold partner of 'k' is left out, not only 'k' itself.
  CodePointSet caseless = negated({.ignore_case = true}, {{'k', 'k'}});
  EXPECT_FALSE(caseless.has('k'));
  EXPECT_FALSE(caseless.has('K'));
  EXPECT_FALSE(caseless.has(0x212A));
  EXPECT_TRUE(caseless.has('j'));
  EXPECT_FALSE(caseless.has('\n'));

  // The complement of nothing is everything except '\n', a set that absorbs '!'; the complement of
  // everything adds nothing and leaves only '!'.
  CodePointSet everything = negated({}, {});
  EXPECT_EQ(everything.ranges(), (Ranges{{0, 9}, {11, kMaxCodePoint}}));
  CodePointSet nothing = negated({.whole_buffer = true}, {{0, kMaxCodePoint}});
  EXPECT_EQ(nothing.ranges(), (Ranges{{'!', '!'}}));
}

// Grants a fixed number of allocations, then fails every one.
struct AllocationBudget {
  // Allocations still allowed; each non-zero request that succeeds spends one.
  int left = 0;
  // A zero-byte request frees the block and is never refused. Once left reaches 0, requests return
  // nullptr without calling realloc, so the old block stays with its owner.
  static void* reallocate(void* block, std::size_t bytes, void* context) {
    auto* budget = static_cast<AllocationBudget*>(context);
    if (bytes == 0) {
      std::free(block);
      return nullptr;
    }
    if (budget->left <= 0) return nullptr;
    --budget->left;
    return std::realloc(block, bytes);
  }
  // Passes this budget as the context; it must outlive every list that uses the allocator, so each
  // budget is declared before its lists.
  RangeAllocator allocator() { return {&AllocationBudget::reallocate, this}; }
};

TEST(ClassRanges, OutOfMemoryIsReportedAndLeavesValidLists) {
  const Ranges source = {{'a', 'z'}, {0x100, 0x17F}, {0x3B1, 0x3C9}, {0x10000, 0x10FFFF}};
  // Unary + turns each captureless lambda into a plain function pointer, so the braced list has a
  // single element type.
  const auto operations = {
      +[](RangeList& list, RangeList&) { return negateCodePointClass(list); },
      +[](RangeList& list, RangeList& other) { return intersectCodePointClasses(list, other); },
      +[](RangeList& list, RangeList&) { return removeCodePoint(list, 'm'); },
      +[](RangeList& list, RangeList&) { return foldCaseRanges(list); },
      +[](RangeList& list, RangeList& other) {
        // Here other is the destination and list is the source.
        return appendNegatedClass({.ignore_case = true}, other, list);
      },
  };
  for (auto operation : operations) {
    bool succeeded = false;
    // Tries budgets of 0, 1, 2, ... allocations until the operation succeeds; each shortfall
    // before that must return OutOfMemory.
    for (int grant = 0; grant < 40 && !succeeded; ++grant) {
      AllocationBudget budget;
      // Setup gets a generous budget; only the operation itself runs under the grant set below.
      budget.left = 100;
      RangeList list(budget.allocator()), other(budget.allocator());
      for (CodePointRange r : source) ASSERT_EQ(list.append(r), Error::None);
      ASSERT_EQ(other.append('c', 'x'), Error::None);
      budget.left = grant;
      Error error = operation(list, other);
      if (error == Error::None) {
        succeeded = true;
        continue;
      }
      EXPECT_EQ(error, Error::OutOfMemory);
      // Only list is checked; canonicalizeRanges must cope with whatever partial state the failure
      // left behind.
      canonicalizeRanges(list);  // whatever is left is still a usable list
      EXPECT_TRUE(isCanonicalRanges(list.ranges()));
    }
    // Each operation must finish within 40 allocations.
    EXPECT_TRUE(succeeded);
  }
}

}  // namespace
}  // namespace sorvik

namespace sorvik {
namespace {

// Checks applyClassSetOperation against the model over 40 rounds of random pairs.
TEST(ClassRanges, SetOperatorsAgreeWithTheSetModel) {
  RangeSource source(7);
  for (int round = 0; round < 40; ++round) {
    Ranges a = source.next(), b = source.next();
    CodePointSet ma = CodePointSet::of(a), mb = CodePointSet::of(b);
    SCOPED_TRACE(round);
    struct Expectation {
      ClassSetOperator op;
      bool operator_seen;
      CodePointSet model;
    };
    // With operator_seen false, the Intersection row expects the union of the two lists; with it
    // true, each operator gives its own set result.
    const Expectation expectations[] = {
        {ClassSetOperator::Intersection, false, ma | mb},
        {ClassSetOperator::Intersection, true, ma & mb},
        {ClassSetOperator::Difference, true, ma & ~mb},
        {ClassSetOperator::SymmetricDifference, true, ma ^ mb},
    };
    for (const Expectation& e : expectations) {
      RangeList accumulator = listOf(a), operand = listOf(b);
      ASSERT_EQ(applyClassSetOperation(accumulator, operand, e.op, e.operator_seen), Error::None);
      canonicalizeRanges(accumulator);
      EXPECT_EQ(rangesOf(accumulator), e.model.ranges()) << static_cast<int>(e.op) << e.operator_seen;
    }
  }
}

// A class of many ranges scans the folding table, one of a few looks its
// members up: both must give the same partners.
TEST(ClassRanges, FoldingLargeAndSmallClassesAgree) {
  // A list of at least 200 ranges, folded whole, must give the same set as its pieces of 8 ranges
  // folded one by one, joined and canonicalised.
  RangeSource source(99);
  for (int round = 0; round < 10; ++round) {
    Ranges many;
    // Keeps drawing lists until at least 200 ranges have gathered, so the whole list is large
    // while each piece stays small.
    while (many.size() < 200) {
      Ranges more = source.next();
      many.insert(many.end(), more.begin(), more.end());
    }
    RangeList whole = listOf(many);
    ASSERT_EQ(foldCaseRanges(whole), Error::None);
    canonicalizeRanges(whole);
    RangeList pieces;
    for (std::size_t at = 0; at < many.size(); at += 8) {
      RangeList piece = listOf(Ranges(many.begin() + at, many.begin() + std::min(at + 8, many.size())));
      ASSERT_EQ(foldCaseRanges(piece), Error::None);
      ASSERT_EQ(pieces.appendNonEmpty(piece.ranges()), Error::None);
    }
    canonicalizeRanges(pieces);
    EXPECT_EQ(rangesOf(whole), rangesOf(pieces)) << round;
  }
}

}  // namespace
}  // namespace sorvik
