// Random patterns and random members of a parsed tree's language, for
// tests that check what an analysis claims against strings the pattern
// really matches.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "regex/syntax/regex_node.h"

namespace sorvik {

// A random pattern over a few letters, classes, anchors, looks, groups and
// quantifiers; the unicode mode adds non-ASCII letters and classes.
class PatternMaker {
 public:
  // The seed alone fixes every pattern this maker produces.
  PatternMaker(std::uint32_t seed, bool unicode) : rng_(seed), unicode_(unicode) {}
  // Atoms from `atoms` alone.
  PatternMaker(std::uint32_t seed, std::vector<std::string> atoms) : rng_(seed), unicode_(false), atoms_(std::move(atoms)) {}

  std::string make(int depth) {
    // At depth 0 only choices 0 and 1 are possible, so make(0) returns a single atom; deeper, four
    // of the six choices recurse with depth - 1.
    switch (pick(depth > 0 ? 6 : 2)) {
      case 0:
      case 1: return atom();
      case 2: return make(depth - 1) + make(depth - 1);
      case 3: return make(depth - 1) + "|" + make(depth - 1);
      // The group is capturing or non-capturing with equal chance, and may take a quantifier.
      case 4: return (pick(2) ? "(" : "(?:") + make(depth - 1) + ")" + quantifier();
      default: return make(depth - 1) + make(depth - 1) + make(depth - 1);
    }
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  std::string atom() {
    static const char* const kAtoms[] = {"a", "b", "c", "ab", "[a-c]", ".", "\\w", "\\d", "[^a]", "x", "^", "$", "\\b", "\\B"};
    static const char* const kUnicodeAtoms[] = {"é", "[é-ê]", "\\x{1F600}", "[aé]", "ω"};
    // Given atoms always win; otherwise unicode mode draws from the non-ASCII list one time in
    // four. The counts 14 and 5 must match the array lengths.
    std::string text = !atoms_.empty()              ? atoms_[pick(static_cast<unsigned>(atoms_.size()))]
                       : unicode_ && pick(4) == 0 ? kUnicodeAtoms[pick(5)]
                                                  : kAtoms[pick(14)];
    // Anchors and \b, \B are left unquantified; the first-character test also covers any given
    // atom that begins with ^ or $.
    if (text[0] != '^' && text[0] != '$' && text != "\\b" && text != "\\B") text += quantifier();
    return text;
  }

  std::string quantifier() {
    static const char* const kQuantifiers[] = {"", "", "", "*", "+", "?", "{2}", "{1,3}", "{0,2}", "{2,}"};
    std::string text = kQuantifiers[pick(10)];
    // One non-empty quantifier in three is made lazy, such as "{2,}?".
    if (!text.empty() && pick(3) == 0) text += "?";
    return text;
  }

  std::mt19937 rng_;
  bool unicode_;
  std::vector<std::string> atoms_;
};

// One string of the tree's language, assertions taken as always holding
// (a superset of the real language, which every fact must still cover).
// False when a path leads through a class without members.
class LanguageSampler {
 public:
  explicit LanguageSampler(std::uint32_t seed) : rng_(seed) {}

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
        // Up to eight draws look for a non-surrogate code point; if all eight fall on surrogates
        // the sample fails even when the class has other members.
        for (int attempt = 0; attempt < 8; ++attempt) {
          const CodePointRange& r = ranges[pick(static_cast<unsigned>(ranges.size()))];
          // The offset covers the range inclusively; for 'a' to 'c', pick(3) yields 0 to 2.
          const std::uint32_t c = r.lo + pick(r.hi - r.lo + 1);
          if (c >= 0xD800 && c <= 0xDFFF) continue;
          appendUtf8(c, out);
          return true;
        }
        return false;
      }
      case RegexNodeKind::Concatenation: return sample(*node.pair.left, out) && sample(*node.pair.right, out);
      // Each side is taken with equal chance, and only that side is sampled.
      case RegexNodeKind::Alternation: return sample(pick(2) ? *node.pair.left : *node.pair.right, out);
      case RegexNodeKind::Star:
      case RegexNodeKind::Plus:
      case RegexNodeKind::Optional: {
        // Star repeats 0 to 3 times, Plus 1 to 3, Optional 0 or 1.
        const unsigned least = node.kind() == RegexNodeKind::Plus ? 1 : 0;
        const unsigned most = node.kind() == RegexNodeKind::Optional ? 1 : 3;
        const unsigned count = least + pick(most - least + 1);
        for (unsigned i = 0; i < count; ++i)
          if (!sample(*node.repeat.child, out)) return false;
        return true;
      }
      case RegexNodeKind::CaptureGroup: return sample(*node.capture.child, out);
      // Anchors, looks and the empty node append nothing and succeed, which makes the sample a
      // member of the superset.
      default: return true;
    }
  }

 private:
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(rng_); }

  // Standard UTF-8 encoding by range; for example 0xE9 gives 0xC3 then 0xA9. Callers skip
  // surrogates beforehand.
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

}  // namespace sorvik
