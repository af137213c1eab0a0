// Random PCRE2 patterns (look-arounds, backreferences, atomic groups,
// possessive quantifiers, now and then an option setting or a quotation)
// and random short lines over the bytes they name, for the superset runs.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace sorvik::testing_pcre {

// Makes one random pattern per make call by recursive descent through alternation, sequence and
// quantified atom. groups_, closed_ and names_ record the capture groups made so far, so
// references mostly name groups that are already closed.
class PatternMaker {
 public:
  explicit PatternMaker(std::mt19937_64& random) : random_(random) {}

  // Resetting here lets one maker produce several patterns, each numbering its groups from 1.
  std::string make() {
    groups_ = 0;
    closed_.clear();
    names_.clear();
    // Now and then an option setting or a quotation, which the literal
    // scan must not read as plain text.
    static const char* const kPrefixes[] = {"(?i)", "(?x)", "\\Qa.b\\E", "a(?i)"};
    std::string prefix = pick(12) == 0 ? kPrefixes[pick(std::size(kPrefixes))] : "";
    return prefix + alternation(0);
  }

 private:
  // Uniform in [0, n-1]; n must not be zero.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }

  std::string alternation(int depth) {
    std::string text = sequence(depth);
    while (pick(5) == 0) text += "|" + sequence(depth);
    return text;
  }

  std::string sequence(int depth) {
    std::string text;
    std::size_t length = 1 + pick(4);
    for (std::size_t i = 0; i < length; ++i) text += quantified(depth);
    return text;
  }

  std::string quantified(int depth) {
    std::string atom = this->atom(depth);
    // Anchors and empty atoms stay unquantified; other assertions such as "\b" start with a
    // backslash and may still get a quantifier.
    if (atom.empty() || atom[0] == '^' || atom[0] == '$') return atom;
    static const char* const kQuantifiers[] = {"*", "+", "?", "{1,2}", "{2}", "*?", "+?",
                                               "*+", "++", "?+", "{0,2}+", "{1,}"};
    if (pick(3) == 0) atom += kQuantifiers[pick(std::size(kQuantifiers))];
    return atom;
  }

  std::string literal() {
    static const char* const kLiterals[] = {"a", "b", "c", "ab", "abc", " ", "\\.", "."};
    return kLiterals[pick(std::size(kLiterals))];
  }

  std::string atom(int depth) {
    // From depth 3 only choices 0 to 5 are drawn, and none of them opens a group, so nesting stops
    // there.
    std::size_t choice = pick(depth >= 3 ? 6 : 14);
    switch (choice) {
      case 0: case 1: case 2: return literal();
      case 3: { static const char* const k[] = {"[ab]", "[^a]", "[a-c ]", "\\w", "\\s", "[[:alpha:]]"};
        return k[pick(std::size(k))]; }
      case 4: { static const char* const k[] = {"\\b", "\\B", "^", "$", "\\A", "\\z"};
        return k[pick(std::size(k))]; }
      case 5:
        if (closed_.empty()) return literal();
        // closed_ holds only groups whose closing parenthesis has been written, so a numbered
        // reference never points into a group still being built.
        return "\\" + std::to_string(closed_[pick(closed_.size())]);
      case 6: case 7: {
        // Taking the number before building the body gives outer groups lower numbers than the
        // groups inside them, matching numbering by opening parenthesis.
        int number = ++groups_;
        std::string text = "(" + alternation(depth + 1) + ")";
        closed_.push_back(number);
        return text;
      }
      case 8: return "(?:" + alternation(depth + 1) + ")";
      case 9: return "(?>" + alternation(depth + 1) + ")";
      case 10: return (pick(2) ? "(?=" : "(?!") + alternation(depth + 1) + ")";
      // A lookbehind gets a single literal as its body, so its length is fixed.
      case 11: return (pick(2) ? "(?<=" : "(?<!") + literal() + ")";
      case 12: {
        int number = ++groups_;
        std::string name = "n" + std::to_string(number);
        std::string text = "(?<" + name + ">" + alternation(depth + 1) + ")";
        closed_.push_back(number);
        names_.push_back(name);
        return text;
      }
      default:
        // Before any named group has closed, "\g{-1}" refers to the most recently opened group,
        // which may still be open or may not exist; texts PCRE2 refuses are skipped by the
        // superset runs.
        if (names_.empty() || closed_.empty()) return "\\g{-1}";
        return "\\k<" + names_[pick(names_.size())] + ">";
    }
  }

  std::mt19937_64& random_;
  int groups_ = 0;
  std::vector<int> closed_;
  std::vector<std::string> names_;
};

inline std::string randomLine(std::mt19937_64& random) {
  // The letters appear twice, so a, b and c are each drawn twice as often as space, '.' or 'A';
  // sizeof kBytes - 2 is 8, the last index before the terminating NUL.
  static const char kBytes[] = "aabbcc .A";
  // Lengths run from 0 to 12, so empty lines occur.
  std::size_t length = std::uniform_int_distribution<std::size_t>(0, 12)(random);
  std::string line;
  for (std::size_t i = 0; i < length; ++i)
    line += kBytes[std::uniform_int_distribution<std::size_t>(0, sizeof kBytes - 2)(random)];
  return line;
}

}  // namespace sorvik::testing_pcre
