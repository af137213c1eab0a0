/*
 * Lowers a parsed pattern in three passes over one NodeTable. internTree interns the parsed graph.
 * Lowering::rewrite maps each first-pass id to a simplified node interned into the same table: it
 * drops groups and empty concatenation sides, removes equal alternatives, folds repetitions and
 * merges alternations of sets and classes. deriveFacts then computes NodeFacts for every table id
 * in order. Literal views point into kByteLiterals or literal_storage, and merged ranges into
 * range_storage.
 */
#include "regex/analysis/lower_node_tree.h"

#include <algorithm>
#include <array>
#include <bit>
#include <new>

#include "regex/analysis/intern_tree.h"

namespace sorvik {

namespace {

// Any error from interning becomes std::bad_alloc, which lowerNodeTree reports as OutOfMemory.
std::uint32_t orThrow(Result<std::uint32_t> id) {
  if (!id) throw std::bad_alloc();
  return *id;
}

std::uint32_t saturatingAdd(std::uint32_t a, std::uint32_t b) {
  // The sum clamps at 0xFFFFFFFF, which equals kUnboundedLength, instead of wrapping: 0xFFFFFFF0 +
  // 0x20 gives 0xFFFFFFFF.
  return a > 0xFFFFFFFF - b ? 0xFFFFFFFF : a + b;
}

std::uint8_t depthPlusOne(std::uint8_t depth) { return depth == 255 ? depth : static_cast<std::uint8_t>(depth + 1); }

// Every byte value once, so a one-byte literal is a view without storage.
constexpr std::array<char, 256> kByteLiterals = [] {
  std::array<char, 256> bytes{};
  for (unsigned b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  return bytes;
}();

unsigned byteCount(const ByteSet& set) {
  unsigned count = 0;
  for (std::uint64_t word : set) count += static_cast<unsigned>(std::popcount(word));
  return count;
}

unsigned lowestByte(const ByteSet& set) {
  for (unsigned word = 0; word < 4; ++word) {
    if (set[word] != 0) return 64 * word + static_cast<unsigned>(std::countr_zero(set[word]));
  }
  // An empty set gives 0; the shown caller uses this only when the set has exactly one member.
  return 0;
}

// The lead byte is chosen by encoded length: U+00E9 gives 0xC0 | 3 = 0xC3.
std::uint8_t utf8Lead(std::uint32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  if (c < 0x800) return static_cast<std::uint8_t>(0xC0 | (c >> 6));
  if (c < 0x10000) return static_cast<std::uint8_t>(0xE0 | (c >> 12));
  return static_cast<std::uint8_t>(0xF0 | (c >> 18));
}

std::uint32_t utf8Length(std::uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

std::string utf8Encode(std::uint32_t c) {
  std::string bytes;
  const std::uint32_t length = utf8Length(c);
  if (length == 1) return std::string(1, static_cast<char>(c));
  bytes.push_back(static_cast<char>(utf8Lead(c)));
  // Continuation bytes are emitted from the highest six bits down: U+20AC, of length 3, gives E2
  // 82 AC.
  for (std::uint32_t i = length - 1; i-- > 0;) bytes.push_back(static_cast<char>(0x80 | ((c >> (6 * i)) & 0x3F)));
  return bytes;
}

ByteSet unite(const ByteSet& a, const ByteSet& b) {
  return {a[0] | b[0], a[1] | b[1], a[2] | b[2], a[3] | b[3]};
}

class Lowering {
 public:
  explicit Lowering(LoweredTree& tree) : tree_(tree), table_(tree.table) {}

  // Children have lower ids than their parents, so when a node is replaced its children already
  // have entries in map_. Nodes appended by the rewrite get no entry.
  void rewrite(std::uint32_t first_pass_count) {
    map_.resize(first_pass_count);
    for (std::uint32_t id = 0; id < first_pass_count; ++id) map_[id] = replacement(id);
  }
  std::uint32_t mapped(std::uint32_t id) const { return map_[id]; }

  void deriveFacts() {
    tree_.facts.resize(table_.size());
    for (std::uint32_t id = 0; id < table_.size(); ++id) tree_.facts[id] = factsOf(id);
  }

 private:
  bool isEmpty(std::uint32_t id) const { return table_.kind(id) == RegexNodeKind::Empty; }

  std::uint32_t intern(const RegexNode& record, std::uint64_t children) {
    return orThrow(internNode(table_, record, children));
  }

  std::uint32_t replacement(std::uint32_t id) {
    const RegexNode record = table_.node_records[id];
    const std::uint64_t children = table_.child_ids[id];
    auto map = [this](std::uint32_t child) { return child == kNoNode ? kNoNode : map_[child]; };
    const std::uint32_t a = map(firstChild(children));
    const std::uint32_t b = map(secondChild(children));
    switch (record.kind()) {
      case RegexNodeKind::Concatenation:
        // An Empty side adds nothing to a concatenation, so the other side stands for the whole.
        if (isEmpty(a)) return b;
        if (isEmpty(b)) return a;
        return intern(record, nodeChildren(a, b));
      case RegexNodeKind::Alternation: return alternation(record, a, b);
      case RegexNodeKind::Star:
        return orThrow(makeRepetition(table_, Repetition::Star, record.repeat.lazy & 1, a));
      case RegexNodeKind::Plus:
        return orThrow(makeRepetition(table_, Repetition::Plus, record.repeat.lazy & 1, a));
      case RegexNodeKind::Optional:
        return orThrow(makeRepetition(table_, Repetition::Optional, record.repeat.lazy & 1, a));
      // A group is replaced by its child, so capture groups vanish from the lowered table.
      case RegexNodeKind::CaptureGroup: return a;
      default: return intern(record, nodeChildren(a, b));
    }
  }

  std::uint32_t alternation(const RegexNode& record, std::uint32_t a, std::uint32_t b) {
    // Both sides rewrote to the same table node, so the alternation matches exactly what one side
    // matches.
    if (a == b) return a;
    // An empty right side is a greedy optional (the non-empty side is
    // tried first); an empty left side a lazy one.
    if (isEmpty(b)) return orThrow(makeRepetition(table_, Repetition::Optional, false, a));
    if (isEmpty(a)) return orThrow(makeRepetition(table_, Repetition::Optional, true, b));
    const RegexNode& left = table_.node_records[a];
    const RegexNode& right = table_.node_records[b];
    // Two byte sets merge into one set holding their union: [ab]|[cd] becomes [a-d].
    if (left.kind() == RegexNodeKind::ByteSet && right.kind() == RegexNodeKind::ByteSet) {
      RegexNode merged = bareRecord(RegexNodeKind::ByteSet);
      merged.set = unite(left.set, right.set);
      return intern(merged, nodeChildren(kNoNode));
    }
    // An ASCII set and a class, or two classes, become one class holding their merged ranges.
    if (usableAsRanges(left) && usableAsRanges(right)) return intern(mergedClass(left, right), nodeChildren(kNoNode));
    return intern(record, nodeChildren(a, b));
  }

  // A byte set joins a class only when it is plain ASCII: a byte above
  // 127 in it is a raw byte, which no code-point range stands for.
  static bool usableAsRanges(const RegexNode& node) {
    if (node.kind() == RegexNodeKind::CodePointClass) return true;
    if (node.kind() != RegexNodeKind::ByteSet) return false;
    return node.set[2] == 0 && node.set[3] == 0 && (node.set[0] | node.set[1]) != 0;
  }

  static void appendRanges(const RegexNode& node, std::vector<CodePointRange>& ranges) {
    if (node.kind() == RegexNodeKind::CodePointClass) {
      ranges.insert(ranges.end(), node.classRanges().begin(), node.classRanges().end());
      return;
    }
    // Each run of consecutive bytes below 128 becomes one range: the bytes a, b, c and x give
    // [a-c] and [x-x].
    for (unsigned b = 0; b < 128;) {
      if (!hasByte(node.set, static_cast<std::uint8_t>(b))) {
        ++b;
        continue;
      }
      unsigned end = b;
      while (end + 1 < 128 && hasByte(node.set, static_cast<std::uint8_t>(end + 1))) ++end;
      ranges.push_back({b, end});
      b = end + 1;
    }
  }

  RegexNode mergedClass(const RegexNode& left, const RegexNode& right) {
    std::vector<CodePointRange> ranges;
    appendRanges(left, ranges);
    appendRanges(right, ranges);
    // Once sorted by start, ranges that overlap or touch coalesce: [a-c], [d-f] and [b-e] sort to
    // [a-c], [b-e], [d-f] and merge into [a-f].
    std::sort(ranges.begin(), ranges.end(), [](const CodePointRange& x, const CodePointRange& y) {
      return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi;
    });
    // The ranges live in a deque element, which never moves, so the span in the record stays valid
    // as more classes are merged.
    std::vector<CodePointRange>& merged = tree_.range_storage.emplace_back();
    for (const CodePointRange& r : ranges) {
      if (!merged.empty() && r.lo <= merged.back().hi + 1) {
        merged.back().hi = std::max(merged.back().hi, r.hi);
      } else {
        merged.push_back(r);
      }
    }
    RegexNode record = bareRecord(RegexNodeKind::CodePointClass);
    record.code_points = {merged.data(), merged.size()};
    return record;
  }

  std::string_view store(std::string bytes) { return tree_.literal_storage.emplace_back(std::move(bytes)); }

  // If one side is empty, the other view is returned uncopied; only a real join allocates into
  // literal_storage.
  std::string_view join(std::string_view a, std::string_view b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    std::string bytes;
    bytes.reserve(a.size() + b.size());
    bytes.append(a).append(b);
    return store(std::move(bytes));
  }

  static std::string_view head(std::string_view s) { return s.substr(0, kMaxFactLiteral); }
  static std::string_view tail(std::string_view s) {
    return s.size() > kMaxFactLiteral ? s.substr(s.size() - kMaxFactLiteral) : s;
  }

  static NodeFacts literalFacts(std::string_view exact) {
    NodeFacts f;
    f.exact = exact;
    f.prefix = f.suffix = f.inner = exact;
    return f;
  }

  NodeFacts factsOf(std::uint32_t id) {
    const RegexNode& record = table_.node_records[id];
    const std::uint64_t children = table_.child_ids[id];
    const std::vector<NodeFacts>& facts = tree_.facts;
    NodeFacts f;
    switch (record.kind()) {
      case RegexNodeKind::ByteSet:
        if (byteCount(record.set) == 1) {
          f = literalFacts(std::string_view(&kByteLiterals[lowestByte(record.set)], 1));
        }
        f.first_bytes = record.set;
        f.min_length = f.max_length = 1;
        f.atom_count = 1;
        return f;
      case RegexNodeKind::CodePointClass: return classFacts(record);
      case RegexNodeKind::StartAnchor:
      case RegexNodeKind::BufferStart:
        // A start anchor matches only the empty string, so its literals are empty views and it is
        // nullable. concatenationFacts passes start_anchored from a leading anchor up to the
        // pattern.
        f = literalFacts({});
        f.start_anchored = 1;
        f.nullable = 1;
        f.atom_count = 1;
        return f;
      case RegexNodeKind::Concatenation:
        return concatenationFacts(facts[firstChild(children)], facts[secondChild(children)]);
      case RegexNodeKind::Alternation: {
        const NodeFacts& l = facts[firstChild(children)];
        const NodeFacts& r = facts[secondChild(children)];
        // The two sides may match different strings, so an alternation claims no literal. Its
        // lengths span both sides, and it is start-anchored only when both sides are.
        f.first_bytes = unite(l.first_bytes, r.first_bytes);
        f.min_length = std::min(l.min_length, r.min_length);
        f.max_length = std::max(l.max_length, r.max_length);
        f.atom_count = saturatingAdd(l.atom_count, r.atom_count);
        f.nullable = l.nullable | r.nullable;
        f.start_anchored = l.start_anchored & r.start_anchored;
        f.repeat_depth = std::max(l.repeat_depth, r.repeat_depth);
        f.has_code_point_class = l.has_code_point_class | r.has_code_point_class;
        return f;
      }
      case RegexNodeKind::Star:
      case RegexNodeKind::Plus:
      case RegexNodeKind::Optional: {
        const NodeFacts& c = facts[firstChild(children)];
        const bool plus = record.kind() == RegexNodeKind::Plus;
        // Only a plus is sure to match its child at least once, so only a plus keeps the child's
        // prefix, suffix and inner. exact is dropped because the child may repeat.
        if (plus) {
          f.prefix = c.prefix;
          f.suffix = c.suffix;
          f.inner = c.inner;
        }
        f.first_bytes = c.first_bytes;
        f.min_length = plus ? c.min_length : 0;
        // An optional is bounded by its child's maximum; star and plus may repeat without end.
        f.max_length = record.kind() == RegexNodeKind::Optional ? c.max_length : kUnboundedLength;
        f.atom_count = c.atom_count;
        f.nullable = plus ? c.nullable : 1;
        f.start_anchored = plus ? c.start_anchored : 0;
        f.repeat_depth = record.kind() == RegexNodeKind::Optional ? c.repeat_depth : depthPlusOne(c.repeat_depth);
        f.has_code_point_class = c.has_code_point_class;
        return f;
      }
      case RegexNodeKind::CaptureGroup: return facts[firstChild(children)];
      default:
        // Empty, end anchors and looks match the empty string only.
        f = literalFacts({});
        f.nullable = 1;
        f.atom_count = 1;
        return f;
    }
  }

  NodeFacts classFacts(const RegexNode& record) {
    const auto ranges = record.classRanges();
    NodeFacts f;
    // A class of one non-surrogate code point is a literal whose UTF-8 bytes are stored: U+00E9
    // gives C3 A9.
    if (ranges.size() == 1 && ranges[0].lo == ranges[0].hi && !(ranges[0].lo >= 0xD800 && ranges[0].lo <= 0xDFFF)) {
      f = literalFacts(store(utf8Encode(ranges[0].lo)));
    }
    f.min_length = 4;  // a class without ranges keeps 4 and 1
    f.max_length = 1;
    for (const CodePointRange& r : ranges) {
      // The ASCII part of a range adds its own bytes; the rest adds the lead bytes from that of
      // max(lo, 0x80) to that of hi. For example, U+00E9 to U+0100 adds 0xC3 to 0xC4.
      if (r.lo < 0x80) addByteRange(f.first_bytes, static_cast<std::uint8_t>(r.lo), static_cast<std::uint8_t>(std::min<std::uint32_t>(r.hi, 0x7F)));
      if (r.hi >= 0x80) addByteRange(f.first_bytes, utf8Lead(std::max<std::uint32_t>(r.lo, 0x80)), utf8Lead(r.hi));
      // Encoded length grows with the code point, so lo bounds the shortest encoding and hi the
      // longest.
      f.min_length = std::min(f.min_length, utf8Length(r.lo));
      f.max_length = std::max(f.max_length, utf8Length(r.hi));
    }
    f.atom_count = 1;
    f.has_code_point_class = 1;
    return f;
  }

  NodeFacts concatenationFacts(const NodeFacts& l, const NodeFacts& r) {
    NodeFacts f;
    // A nullable left side can match nothing, so the right side's bytes can also begin a match.
    f.first_bytes = l.nullable ? unite(l.first_bytes, r.first_bytes) : l.first_bytes;
    f.min_length = saturatingAdd(l.min_length, r.min_length);
    f.max_length = (l.max_length == kUnboundedLength || r.max_length == kUnboundedLength)
                       ? kUnboundedLength
                       : saturatingAdd(l.max_length, r.max_length);
    f.atom_count = saturatingAdd(l.atom_count, r.atom_count);
    f.nullable = l.nullable & r.nullable;
    // The left side matches first, so it alone decides whether a match starts at an anchor.
    f.start_anchored = l.start_anchored;
    f.repeat_depth = std::max(l.repeat_depth, r.repeat_depth);
    f.has_code_point_class = l.has_code_point_class | r.has_code_point_class;
    // Two exact sides joined within the cap give an exact literal: ab then cd gives abcd.
    if (l.exact && r.exact && l.exact->size() + r.exact->size() <= kMaxFactLiteral) {
      const std::string_view exact = join(*l.exact, *r.exact);
      f.exact = exact;
      f.prefix = f.suffix = f.inner = exact;
      return f;
    }
    // Past the length cap an exact literal is given up, and the parts
    // below keep the head or the tail of what they would be, which every
    // match still begins with, ends with or contains.
    f.prefix = l.exact ? head(join(*l.exact, head(r.prefix))) : l.prefix;
    f.suffix = r.exact ? tail(join(tail(l.suffix), *r.exact)) : r.suffix;
    f.inner = l.inner;
    if (r.inner.size() > f.inner.size()) f.inner = r.inner;
    // Every match holds the left side's suffix directly followed by the right side's prefix. That
    // join becomes inner only when its capped length beats both sides' inner: suffix x and prefix
    // yz, against one-byte inners, give xyz.
    const std::size_t junction = std::min(l.suffix.size() + r.prefix.size(), kMaxFactLiteral);
    if (junction > l.inner.size() && junction > r.inner.size()) f.inner = head(join(l.suffix, r.prefix));
    return f;
  }

  LoweredTree& tree_;
  NodeTable& table_;
  std::vector<std::uint32_t> map_;
};

}  // namespace

Result<LoweredTree> lowerNodeTree(const RegexNode& root) {
  LoweredTree tree;
  try {
    InternMemo memo;
    Result<std::uint32_t> first_root = internTree(root, memo, tree.table);
    if (!first_root) return first_root.error();
    // The first pass's maps are no longer needed, and resetting the memo releases them before the
    // rewrite grows the table.
    memo = InternMemo{};
    Lowering lowering(tree);
    // Only the interned nodes are rewritten, and their count is taken before the rewrite appends
    // to the table.
    lowering.rewrite(tree.table.size());
    tree.root = lowering.mapped(*first_root);
    lowering.deriveFacts();
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return tree;
}

}  // namespace sorvik
