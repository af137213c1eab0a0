// A compact text of a parsed pattern's tree, so tests can state shapes:
//   'a'  [0-9]  [^\x0a]  []      byte sets (one byte, runs, complement, none)
//   u[61 212a-212b]               code-point class, hex ranges
//   empty ^ $ \A \z look3
//   cat(x,y) alt(x,y) star(x) plus(x) opt(x), lazy ones star?(x) ...
//   cap1(x)                       capture group 1
// A shared node prints once per reference.
#pragma once

#include <bit>
#include <cstdio>
#include <string>

#include "regex/syntax/regex_node.h"

namespace sorvik {

// Printable ASCII prints as itself, except quote, hyphen, ']' and backslash, which would clash
// with the quoting and range syntax. Those bytes and every other byte print as lowercase \xNN, so
// '-' gives "\x2d" and space gives "\x20".
inline std::string byteText(unsigned b) {
  if (b > 0x20 && b < 0x7F && b != '\'' && b != '-' && b != ']' && b != '\\') return std::string(1, static_cast<char>(b));
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02x", b);
  return text;
}

// Counts members by popcount over the set's 64-bit words; a single member prints quoted, as 'a'.
inline std::string byteSetText(const ByteSet& set) {
  int members = 0;
  for (std::uint64_t word : set) members += std::popcount(word);
  if (members == 1) {
    for (unsigned b = 0; b < 256; ++b)
      if (hasByte(set, static_cast<std::uint8_t>(b))) return "'" + byteText(b) + "'";
  }
  // A set with more than 128 members prints as its complement, so every byte but 'a' gives "[^a]".
  // Exactly 128 members still print as members, and an empty set prints "[]".
  const bool negated = members > 128;
  std::string text = negated ? "[^" : "[";
  for (unsigned b = 0; b < 256;) {
    // In complement mode, bytes in the set are skipped and missing ones listed; otherwise the
    // reverse.
    if (hasByte(set, static_cast<std::uint8_t>(b)) == negated) {
      ++b;
      continue;
    }
    unsigned end = b;
    while (end + 1 < 256 && hasByte(set, static_cast<std::uint8_t>(end + 1)) != negated) ++end;
    text += byteText(b);
    if (end > b) text += "-" + byteText(end);
    b = end + 1;
  }
  return text + "]";
}

// Builds the text depth-first, left child before right.
inline std::string treeText(const RegexNode* node) {
  char hex[32];
  switch (node->kind()) {
    case RegexNodeKind::Empty: return "empty";
    case RegexNodeKind::ByteSet: return byteSetText(node->set);
    case RegexNodeKind::CodePointClass: {
      std::string text = "u[";
      for (const CodePointRange& r : node->classRanges()) {
        if (text.size() > 2) text += " ";
        // Code points print as lowercase hex without a prefix: a single point as one number, a
        // range as lo-hi, joined by spaces.
        if (r.lo == r.hi) std::snprintf(hex, sizeof hex, "%x", r.lo);
        else std::snprintf(hex, sizeof hex, "%x-%x", r.lo, r.hi);
        text += hex;
      }
      return text + "]";
    }
    case RegexNodeKind::StartAnchor: return "^";
    case RegexNodeKind::EndAnchor: return "$";
    case RegexNodeKind::BufferStart: return "\\A";
    case RegexNodeKind::BufferEnd: return "\\z";
    // Only the low four bits of look are printed.
    case RegexNodeKind::Look: return "look" + std::to_string(node->look & 0x0F);
    case RegexNodeKind::Concatenation:
      return "cat(" + treeText(node->pair.left) + "," + treeText(node->pair.right) + ")";
    case RegexNodeKind::Alternation:
      return "alt(" + treeText(node->pair.left) + "," + treeText(node->pair.right) + ")";
    case RegexNodeKind::Star:
    case RegexNodeKind::Plus:
    case RegexNodeKind::Optional: {
      std::string name = node->kind() == RegexNodeKind::Star ? "star" : node->kind() == RegexNodeKind::Plus ? "plus" : "opt";
      return name + (node->repeat.lazy ? "?(" : "(") + treeText(node->repeat.child) + ")";
    }
    case RegexNodeKind::CaptureGroup:
      return "cap" + std::to_string(node->capture.index) + "(" + treeText(node->capture.child) + ")";
  }
  // Reached only for a kind the switch does not list.
  return "?";
}

}  // namespace sorvik
