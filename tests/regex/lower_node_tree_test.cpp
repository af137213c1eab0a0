/*
 * Tests lowerNodeTree, which simplifies a parsed regex tree into a node table and derives facts
 * for each node. The facts are an exact string or prefix, suffix and inner literals, length
 * bounds, nullability, start anchoring, first bytes, atom count and repeat depth. Fixed cases
 * compare the printed form and facts. A random test samples strings from generated patterns and
 * checks that every fact covers each sample. Further tests lower long, shared and 400000-deep
 * inputs and check their bounds and capped literals.
 */
#include "regex/lower_node_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "node_test_support.h"

namespace sorvik {
namespace {

// Spells each byte with byteText, so non-text bytes print as escapes such as \xc3.
std::string literalText(std::string_view bytes) {
  std::string text;
  for (unsigned char c : bytes) text += byteText(c);
  return text;
}

// The literals and bounds of a node's facts as one line of text.
std::string factsText(const NodeFacts& f) {
  // An exact string replaces the three literal fields, and an unbounded maximum prints as inf:
  // "a+b" reads "prefix a suffix ab inner ab len 2..inf".
  std::string text = f.exact ? "exact " + literalText(*f.exact) : "prefix " + literalText(f.prefix) + " suffix " +
                                                                       literalText(f.suffix) + " inner " +
                                                                       literalText(f.inner);
  text += " len " + std::to_string(f.min_length) + ".." +
          (f.max_length == kUnboundedLength ? std::string("inf") : std::to_string(f.max_length));
  if (f.nullable) text += " nullable";
  if (f.start_anchored) text += " anchored";
  return text;
}

struct Lowered {
  std::string form;
  std::string facts;
  NodeFacts root;
  std::shared_ptr<LoweredTree> owner;  // the storage root's literals point into
};

Lowered lowered(const RegexNode& node) {
  Result<LoweredTree> tree = lowerNodeTree(node);
  // On a lowering error, form holds the error's name and everything else is empty.
  if (!tree) return {std::string(errorName(tree.error())), "", {}, nullptr};
  // Every node's facts are derived, first-pass nodes as well.
  EXPECT_EQ(tree->facts.size(), tree->table.size());
  // The tree moves into shared storage before the root facts are copied, so the copied literals
  // refer to storage that owner keeps alive.
  auto owner = std::make_shared<LoweredTree>(std::move(*tree));
  return {tableText(owner->table, owner->root), factsText(owner->rootFacts()), owner->rootFacts(), owner};
}

TEST(LowerNodeTree, SimplifiesAndDerivesFacts) {
  struct Case {
    const char* pattern;
    const char* flags;
    const char* form;
    const char* facts;
  };
  // Equal branches merge, and an empty branch makes an optional, lazy when the empty branch comes
  // first. Class alternations merge into one class, and nested greedy stars fold, while a lazy
  // star under plus stays. "^abc" is anchored, but "a^b" simply drops the inner assertion from its
  // literal.
  const Case cases[] = {
      {"(ab)|(ab)", "", "cat('a','b')", "exact ab len 2..2"},
      {"a|", "", "opt('a')", "prefix  suffix  inner  len 0..1 nullable"},
      {"|a", "", "opt?('a')", "prefix  suffix  inner  len 0..1 nullable"},
      {"[a-c]|[x-z]", "", "[a-cx-z]", "prefix  suffix  inner  len 1..1"},
      {"[a-c]|[é-ê]", "u", "u[61-63 e9-ea]", "prefix  suffix  inner  len 1..2"},
      {"(?:a*)+", "", "star('a')", "prefix  suffix  inner  len 0..inf nullable"},
      {"(?:a*?)+", "", "plus(star?('a'))", "prefix  suffix  inner  len 0..inf nullable"},
      {"foo(bar|baz)qux", "", nullptr, "prefix foo suffix qux inner foo len 9..9"},
      {"abc.def", "", nullptr, "prefix abc suffix def inner abc len 7..7"},
      {"^abc", "", nullptr, "exact abc len 3..3 anchored"},
      {"a^b", "", nullptr, "exact ab len 2..2"},
      {"a+b", "", "cat(plus('a'),'b')", "prefix a suffix ab inner ab len 2..inf"},
      {"[é]", "u", "u[e9]", "exact \\xc3\\xa9 len 2..2"},
      {"x(?:)y()z", "", "cat('x',cat('y','z'))", "exact xyz len 3..3"},
      {"a{3}b?", "", nullptr, "prefix aaa suffix  inner aaa len 3..4"},
      {"(?:ab|cd)+ef", "", nullptr, "prefix  suffix ef inner ef len 4..inf"},
      {"", "", "empty", "exact  len 0..0 nullable"},
  };
  ParsedPatterns patterns;
  for (const Case& c : cases) {
    const Lowered result = lowered(patterns.parse(c.pattern, c.flags));
    // A null form means only the facts are compared.
    if (c.form != nullptr) { EXPECT_EQ(result.form, c.form) << c.pattern; }
    EXPECT_EQ(result.facts, c.facts) << c.pattern;
  }
}

TEST(LowerNodeTree, ClassFactsAndMergeLimits) {
  ParsedPatterns patterns;
  // é and ê are U+E9 and U+EA, both encoded with lead byte 0xC3, which is therefore the only first
  // byte.
  const NodeFacts word = lowered(patterns.parse("[é-ê]", "u")).root;
  EXPECT_TRUE(hasByte(word.first_bytes, 0xC3));
  EXPECT_FALSE(hasByte(word.first_bytes, 'a'));
  EXPECT_EQ(word.has_code_point_class, 1);

  NodeGraph graph;
  RegexNode* high_byte = graph.byteRange(0xFF, 0xFF);
  RegexNode* e_acute = graph.codePoints({{0xE9, 0xE9}});
  // A raw byte and a code-point class stay two branches instead of merging.
  EXPECT_EQ(lowered(*graph.alt(high_byte, e_acute)).form, "alt('\\xff',u[e9])");
  // An alternation of classes merges overlapping and touching ranges.
  RegexNode* wide = graph.codePoints({{0x62, 0x62}, {0x1F600, 0x1F64F}});
  EXPECT_EQ(lowered(*graph.alt(graph.byteRange('a', 'c'), wide)).form, "u[61-63 1f600-1f64f]");
  // 0x7FF..0x800 spans two- and three-byte encodings, the emoji take four and 'b' takes one, so
  // the length is 1..4.
  EXPECT_EQ(lowered(*graph.alt(graph.codePoints({{0x7FF, 0x800}}), wide)).facts, "prefix  suffix  inner  len 1..4");
  // A surrogate is no character: no literal for it.
  EXPECT_EQ(lowered(*graph.codePoints({{0xD800, 0xD800}})).facts, "prefix  suffix  inner  len 3..3");
  // Looks intern to one node, with the empty string as exact.
  EXPECT_EQ(lowered(*graph.cat(graph.look(kLookWordStart), graph.bytes("q"))).facts, "exact q len 1..1");
}

TEST(LowerNodeTree, RepeatDepthAfterFolding) {
  ParsedPatterns patterns;
  // Three nested stars fold to one repeat. A star over a concatenation that holds a star keeps
  // depth 2, as does a lazy plus under a star; a lone optional counts as depth 0.
  EXPECT_EQ(lowered(patterns.parse("((a*)*)*")).root.repeat_depth, 1);
  EXPECT_EQ(lowered(patterns.parse("(a*b)*")).root.repeat_depth, 2);
  EXPECT_EQ(lowered(patterns.parse("(?:a+?)*")).root.repeat_depth, 2);
  EXPECT_EQ(lowered(patterns.parse("a?")).root.repeat_depth, 0);
}

// A random pattern over a few letters, classes, anchors, looks, groups and
// quantifiers; the unicode mode adds non-ASCII letters and classes.
class PatternMaker {
 public:
  PatternMaker(std::uint32_t seed, bool unicode) : rng_(seed), unicode_(unicode) {}

  // At depth 0 only cases 0 and 1 can be drawn, both atoms, so recursion ends. Above that, each
  // draw is an atom, a pair, an alternation, a group or a triple, one chance in six each except
  // the atom's two.
  std::string make(int depth) {
    switch (pick(depth > 0 ? 6 : 2)) {
      case 0:
      case 1: return atom();
      case 2: return make(depth - 1) + make(depth - 1);
      case 3: return make(depth - 1) + "|" + make(depth - 1);
      case 4: return (pick(2) ? "(" : "(?:") + make(depth - 1) + ")" + quantifier();
      default: return make(depth - 1) + make(depth - 1) + make(depth - 1);
    }
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  std::string atom() {
    static const char* const kAtoms[] = {"a", "b", "c", "ab", "[a-c]", ".", "\\w", "\\d", "[^a]", "x", "^", "$", "\\b", "\\B"};
    static const char* const kUnicodeAtoms[] = {"é", "[é-ê]", "\\x{1F600}", "[aé]", "ω"};
    // In unicode mode one atom in four comes from the non-ASCII list.
    std::string text = unicode_ && pick(4) == 0 ? kUnicodeAtoms[pick(5)] : kAtoms[pick(14)];
    // Anchors and word-boundary assertions get no quantifier of their own, though a quantified
    // group can still wrap one.
    if (text[0] != '^' && text[0] != '$' && text != "\\b" && text != "\\B") text += quantifier();
    return text;
  }

  std::string quantifier() {
    static const char* const kQuantifiers[] = {"", "", "", "*", "+", "?", "{2}", "{1,3}", "{0,2}", "{2,}"};
    std::string text = kQuantifiers[pick(10)];
    // The three empty entries make an unquantified atom most likely; a non-empty quantifier turns
    // lazy one time in three.
    if (!text.empty() && pick(3) == 0) text += "?";
    return text;
  }

  std::mt19937 rng_;
  bool unicode_;
};

// One string of the tree's language, assertions taken as always holding
// (a superset of the real language, which every fact must still cover).
// False when a path leads through a class without members.
class LanguageSampler {
 public:
  explicit LanguageSampler(std::uint32_t seed) : rng_(seed) {}

  // Appends one sample to out and returns false when a chosen path cannot produce one. out may
  // then hold a partial string, so callers start from an empty one each time.
  bool sample(const RegexNode& node, std::string& out) {
    switch (node.kind()) {
      case RegexNodeKind::ByteSet: {
        std::vector<unsigned> members;
        for (unsigned b = 0; b < 256; ++b)
          if (hasByte(node.set, static_cast<std::uint8_t>(b))) members.push_back(b);
        if (members.empty()) return false;
        out.push_back(static_cast<char>(members[pick(static_cast<unsigned>(members.size()))]));
        return true;
      }
      case RegexNodeKind::CodePointClass: {
        const auto ranges = node.classRanges();
        // Draws up to eight code points and skips surrogates, which have no UTF-8 form, so a class
        // of only surrogates usually yields false.
        for (int attempt = 0; attempt < 8; ++attempt) {
          const CodePointRange& r = ranges[pick(static_cast<unsigned>(ranges.size()))];
          const std::uint32_t c = r.lo + pick(r.hi - r.lo + 1);
          if (c >= 0xD800 && c <= 0xDFFF) continue;
          appendUtf8(c, out);
          return true;
        }
        return false;
      }
      case RegexNodeKind::Concatenation: return sample(*node.pair.left, out) && sample(*node.pair.right, out);
      case RegexNodeKind::Alternation: return sample(pick(2) ? *node.pair.left : *node.pair.right, out);
      case RegexNodeKind::Star:
      case RegexNodeKind::Plus:
      case RegexNodeKind::Optional: {
        const unsigned least = node.kind() == RegexNodeKind::Plus ? 1 : 0;
        // Plus takes one to three copies, star zero to three and optional zero or one.
        const unsigned most = node.kind() == RegexNodeKind::Optional ? 1 : 3;
        const unsigned count = least + pick(most - least + 1);
        for (unsigned i = 0; i < count; ++i)
          if (!sample(*node.repeat.child, out)) return false;
        return true;
      }
      case RegexNodeKind::CaptureGroup: return sample(*node.capture.child, out);
      // Anchors, looks and the empty node add no bytes and always succeed.
      default: return true;
    }
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  // Encodes c in 1, 2, 3 or 4 bytes by the bounds 0x80, 0x800 and 0x10000; for example, 0xE9 gives
  // 0xC3 0xA9.
  static void appendUtf8(std::uint32_t c, std::string& out) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

  std::mt19937 rng_;
};

TEST(LowerNodeTree, FactsHoldForSampledMatches) {
  int checked = 0;
  int with_inner = 0;
  for (const char* flags : {"", "i", "u", "iu"}) {
    const bool unicode = std::string_view(flags).find('u') != std::string_view::npos;
    // Fresh makers with the same seed give "" and "i" the same patterns, and "u" and "iu" the same
    // ones.
    PatternMaker maker(1234, unicode);
    LanguageSampler sampler(99);
    for (int round = 0; round < 400; ++round) {
      const std::string pattern = maker.make(3);
      RegexArena arena;
      Result<RegexNode*> root = parseRegex(arena, pattern, nodeTestFlags(flags));
      if (!root) continue;  // a quantified anchor, say
      Result<LoweredTree> tree = lowerNodeTree(**root);
      ASSERT_TRUE(tree.ok());
      const NodeFacts& f = tree->rootFacts();
      if (!f.inner.empty()) ++with_inner;
      for (int n = 0; n < 30; ++n) {
        std::string s;
        if (!sampler.sample(**root, s)) continue;
        ++checked;
        SCOPED_TRACE("pattern " + pattern + " flags " + flags + " sample " + literalText(s) + " facts " + factsText(f));
        // Each fact must cover the sample: equal to exact, starting with prefix, ending with
        // suffix and containing inner. Its length must lie within the bounds, a non-empty sample
        // must start with a byte in first_bytes, and a non-nullable node must never yield an empty
        // sample.
        if (f.exact) { EXPECT_EQ(s, *f.exact); }
        EXPECT_TRUE(s.starts_with(f.prefix));
        EXPECT_TRUE(s.ends_with(f.suffix));
        EXPECT_NE(s.find(f.inner), std::string::npos);
        EXPECT_GE(s.size(), f.min_length);
        if (f.max_length != kUnboundedLength) { EXPECT_LE(s.size(), f.max_length); }
        if (!s.empty()) { EXPECT_TRUE(hasByte(f.first_bytes, static_cast<std::uint8_t>(s[0]))); }
        if (!f.nullable) { EXPECT_FALSE(s.empty()); }
        // Stops at the first failure so one bad pattern does not flood the output.
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  // These floors keep the check meaningful: enough samples overall, and enough patterns with an
  // inner literal.
  EXPECT_GT(checked, 10000);
  EXPECT_GT(with_inner, 100) << "too few patterns with a literal to test";
}

TEST(LowerNodeTree, SharedAndLongPatternsStayCheap) {
  for (const char* flags : {"", "i", "u", "iu"}) {
    ParsedPatterns patterns;
    // 1000 x 1000 x 1000 gives exactly 1000000000 bytes, so both bounds equal it and each literal
    // is capped at kMaxFactLiteral bytes.
    const Lowered nested = lowered(patterns.parse("((a{1000}){1000}){1000}", flags));
    EXPECT_EQ(nested.root.min_length, 1000000000u) << flags;
    EXPECT_EQ(nested.root.max_length, 1000000000u) << flags;
    EXPECT_FALSE(nested.root.exact.has_value()) << "too long to spell out";
    // The literals are compared only without case folding; with "i" only the bounds and the
    // absence of exact are checked.
    if (flags[0] == '\0' || flags == std::string_view("u")) {
      EXPECT_EQ(nested.root.prefix, std::string(kMaxFactLiteral, 'a'));
      EXPECT_EQ(nested.root.suffix, std::string(kMaxFactLiteral, 'a'));
      EXPECT_EQ(nested.root.inner, std::string(kMaxFactLiteral, 'a'));
    }
  }
  ParsedPatterns patterns;
  std::string pairs;
  for (int i = 0; i < 50000; ++i) pairs += "ab";
  // 50000 pairs are 100000 bytes; the prefix and suffix are the first and last kMaxFactLiteral
  // bytes of the text.
  const Lowered long_chain = lowered(patterns.parse(pairs));
  EXPECT_EQ(long_chain.root.min_length, 100000u);
  EXPECT_EQ(long_chain.root.prefix, pairs.substr(0, kMaxFactLiteral));
  EXPECT_EQ(long_chain.root.suffix, pairs.substr(pairs.size() - kMaxFactLiteral));

  // 999 nested capture groups fold away to the plain exact literal.
  const Lowered groups = lowered(patterns.parse(std::string(999, '(') + "abc" + std::string(999, ')')));
  EXPECT_EQ(groups.facts, "exact abc len 3..3");
}

TEST(LowerNodeTree, DeepGraphsNeedNoDeepStack) {
  NodeGraph graph;
  std::vector<RegexNode*> operands;
  for (int i = 0; i < 400000; ++i) operands.push_back(graph.bytes(i % 3 == 0 ? "x" : "y"));
  for (RegexNodeKind kind : {RegexNodeKind::Concatenation, RegexNodeKind::Alternation}) {
    for (bool left : {true, false}) {
      // Each chain of 400000 operands is built leaning left or right. Concatenation sums to 400000
      // in both length and atom count, while the alternation reports length 1 and one atom.
      Result<LoweredTree> tree = lowerNodeTree(*graph.chain(kind, operands, left));
      ASSERT_TRUE(tree.ok());
      const NodeFacts& f = tree->rootFacts();
      EXPECT_EQ(f.min_length, kind == RegexNodeKind::Concatenation ? 400000u : 1u);
      EXPECT_EQ(f.atom_count, kind == RegexNodeKind::Concatenation ? 400000u : 1u);
    }
  }
  RegexNode* nested = graph.bytes("q");
  for (std::uint32_t i = 0; i < 400000; ++i) {
    // Alternates plus and capture 400000 deep; the captures drop and the nested pluses fold into a
    // single plus('q').
    nested = i % 2 ? graph.capture(nested, i + 1) : graph.repeat(RegexNodeKind::Plus, nested);
  }
  Result<LoweredTree> tree = lowerNodeTree(*nested);
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tableText(tree->table, tree->root), "plus('q')");
}

}  // namespace
}  // namespace sorvik
