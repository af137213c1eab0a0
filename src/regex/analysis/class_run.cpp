/*
 * Implements both class analyses by folding the regex node graph bottom-up. foldGraph visits each
 * distinct node once, using an explicit stack and an index keyed by node address, and passes each
 * node with its children's values to a per-kind combiner. classRunOf combines ClassRun values,
 * which track the run length and whether the run touches the match's ends; classRepetitionOf
 * combines ClassRepetition values, which track one class with minimum and maximum counts. describe
 * and sameClass turn a byte set or code-point class into a ClassDescription that can be compared.
 * A bad_alloc anywhere in the fold yields the invalid default value.
 */
#include "regex/analysis/class_run.h"

#include <new>
#include <vector>

#include "regex/analysis/node_address_map.h"

namespace sorvik {

namespace {

// The sum clamps at kUnboundedCount: 0xFFFFFFF0 + 0x20 gives kUnboundedCount.
std::uint32_t saturatingAdd(std::uint32_t a, std::uint32_t b) {
  return a > kUnboundedCount - b ? kUnboundedCount : a + b;
}

// Only the low 21 bits of each bound take part in the comparison, which is enough for U+10FFFF;
// any higher bits are ignored.
bool sameRanges(std::span<const CodePointRange> a, std::span<const CodePointRange> b) {
  if (a.data() == b.data() && a.size() == b.size()) return true;
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if ((a[i].lo & 0x1FFFFF) != (b[i].lo & 0x1FFFFF) || (a[i].hi & 0x1FFFFF) != (b[i].hi & 0x1FFFFF)) return false;
  }
  return true;
}

// For a code-point class, the loop stops at the first range starting at or above U+0080. A range
// that crosses that point adds members only up to 0x7F: ranges 0x30-0x39 and 0x41-0x10FFFF set
// 0x30-0x39 and 0x41-0x7F.
ClassDescription describe(const RegexNode& node) {
  ClassDescription d;
  if (node.kind() == RegexNodeKind::ByteSet) {
    d.class_set = node.set;
    return d;
  }
  d.byte_exact = 0;
  d.code_point_ranges = node.classRanges();
  for (const CodePointRange& r : d.code_point_ranges) {
    if (r.lo >= 0x80) break;
    addByteRange(d.class_set, static_cast<std::uint8_t>(r.lo), static_cast<std::uint8_t>(r.hi < 0x7F ? r.hi : 0x7F));
  }
  return d;
}

// Folds the graph below `root` bottom-up, each node once: `compute` gets a
// node and its children's values (null where a child is absent). An
// explicit stack stands in for recursion; running out of memory gives
// `fallback`.
template <class Value, class Compute>
Value foldGraph(const RegexNode& root, Value fallback, Compute compute) {
  try {
    NodeAddressMap index;  // node to its value's place in `values`
    std::vector<Value> values;
    // The flag records whether the node's children have already been pushed.
    std::vector<std::pair<const RegexNode*, bool>> stack{{&root, false}};
    auto children = [](const RegexNode& node) -> std::pair<const RegexNode*, const RegexNode*> {
      switch (node.kind()) {
        case RegexNodeKind::Concatenation:
        case RegexNodeKind::Alternation: return {node.pair.left, node.pair.right};
        case RegexNodeKind::Star:
        case RegexNodeKind::Plus:
        case RegexNodeKind::Optional: return {node.repeat.child, nullptr};
        case RegexNodeKind::CaptureGroup: return {node.capture.child, nullptr};
        default: return {nullptr, nullptr};
      }
    };
    while (!stack.empty()) {
      auto [node, expanded] = stack.back();
      // A node that already has a value (because it is shared, or was pushed twice before it
      // finished) is dropped, so compute runs once per node.
      if (index.contains(node)) {
        stack.pop_back();
        continue;
      }
      auto [first, second] = children(*node);
      if (!expanded) {
        stack.back().second = true;
        if (second != nullptr && !index.contains(second)) stack.push_back({second, false});
        // first goes on top, so it is computed before second.
        if (first != nullptr && !index.contains(first)) stack.push_back({first, false});
        continue;
      }
      // Both children have values by now, because they were pushed above this frame and finished
      // before it came back to the top.
      const Value* a = first != nullptr ? &values[*index.find(first)] : nullptr;
      const Value* b = second != nullptr ? &values[*index.find(second)] : nullptr;
      Value value = compute(*node, a, b);
      // The index stores positions rather than pointers because values reallocates as it grows.
      index.insert(node, static_cast<std::uint32_t>(values.size()));
      values.push_back(value);
      stack.pop_back();
    }
    return values[*index.find(&root)];
  } catch (const std::bad_alloc&) {
    return fallback;
  }
}

// Having no class, an empty-only node counts as open at both ends, so the runs on either side of
// it still touch each other.
ClassRun emptyRun() {
  ClassRun run;
  run.valid = 1;
  run.byte_exact = 1;
  run.open_start = 1;
  run.open_end = 1;
  run.empty_only = 1;
  return run;
}

// A transparent node may consume characters but adds no class run. It still counts as open, yet it
// is not empty_only, so concatenationRun will not let a neighbour's run pass through it.
ClassRun transparentRun() {
  ClassRun run = emptyRun();
  run.empty_only = 0;
  return run;
}

ClassDescription descriptionOf(const ClassRun& run) {
  return {run.class_set, run.code_point_ranges, run.byte_exact};
}

ClassRun withClass(ClassRun run, const ClassDescription& c) {
  run.class_set = c.class_set;
  run.code_point_ranges = c.code_point_ranges;
  run.byte_exact = c.byte_exact;
  run.has_class = 1;
  return run;
}

ClassRun alternationRun(const ClassRun& l, const ClassRun& r) {
  if (!l.valid || !r.valid) return {};
  if (!l.has_class || !r.has_class) return transparentRun();
  std::optional<ClassDescription> c = sameClass(descriptionOf(l), descriptionOf(r));
  if (!c) return {};
  ClassRun run = withClass(ClassRun{}, *c);
  run.valid = 1;
  // The shorter alternative bounds the guarantee: runs of 3 and 5 give 3.
  run.run_length = l.run_length < r.run_length ? l.run_length : r.run_length;
  run.open_start = l.open_start & r.open_start;
  run.open_end = l.open_end & r.open_end;
  return run;
}

ClassRun concatenationRun(const ClassRun& l, const ClassRun& r) {
  if (!l.valid || !r.valid) return {};
  if (!l.has_class && !r.has_class) return l.empty_only && r.empty_only ? emptyRun() : transparentRun();
  if (!l.has_class) {
    ClassRun run = r;
    // A classless left side keeps the right run at the match start only if the left side can match
    // nothing but the empty string; a star there could consume characters first.
    run.open_start = r.open_start & l.empty_only;
    return run;
  }
  if (!r.has_class) {
    ClassRun run = l;
    run.open_end = l.open_end & r.empty_only;
    return run;
  }
  // Two runs make one only where they touch.
  if (!l.open_end || !r.open_start) return {};
  std::optional<ClassDescription> c = sameClass(descriptionOf(l), descriptionOf(r));
  if (!c) return {};
  ClassRun run = withClass(ClassRun{}, *c);
  run.valid = 1;
  // Runs of 2 and 3 that touch give a run of 5.
  run.run_length = saturatingAdd(l.run_length, r.run_length);
  run.open_start = l.open_start;
  run.open_end = r.open_end;
  return run;
}

ClassRepetition single(const RegexNode& node) {
  const ClassDescription d = describe(node);
  ClassRepetition rep;
  rep.class_set = d.class_set;
  rep.code_point_ranges = d.code_point_ranges;
  rep.byte_exact = d.byte_exact;
  rep.min_count = 1;
  rep.max_count = 1;
  rep.valid = 1;
  return rep;
}

ClassRepetition repeatedRepetition(const RegexNode& node, const ClassRepetition& child) {
  // Only a single class occurrence can be repeated. (ab)* has a child of 2..2, and (a+)* has a
  // child with no maximum, so both give invalid.
  if (!child.valid || child.min_count != 1 || child.max_count != 1) return {};
  ClassRepetition rep = child;
  // A star gives 0..unbounded, a plus 1..unbounded and an optional 0..1.
  rep.min_count = node.kind() == RegexNodeKind::Plus ? 1 : 0;
  rep.max_count = node.kind() == RegexNodeKind::Optional ? 1 : kUnboundedCount;
  rep.lazy = node.repeat.lazy & 1;
  rep.repeated = 1;
  return rep;
}

ClassRepetition concatenationRepetition(const ClassRepetition& l, const ClassRepetition& r) {
  if (!l.valid || !r.valid) return {};
  ClassRepetition rep;
  if (l.repeated) {
    // A lazy and a greedy repetition side by side cannot be described as one repetition.
    if (r.repeated && l.lazy != r.lazy) return {};
    rep.lazy = l.lazy;
    rep.repeated = 1;
  } else {
    rep.lazy = r.lazy;
    rep.repeated = r.repeated;
  }
  if (l.byte_exact && r.byte_exact) {
    if (l.class_set != r.class_set) return {};
    rep.byte_exact = 1;
  } else if (l.byte_exact || r.byte_exact) {
    return {};
  } else if (l.code_point_ranges.empty() || r.code_point_ranges.empty() ||
             !sameRanges(l.code_point_ranges, r.code_point_ranges)) {
    return {};
  }
  rep.class_set = l.class_set;
  rep.code_point_ranges = l.code_point_ranges;
  // a followed by a* gives 1..unbounded, and a? a? gives 0..2.
  rep.min_count = saturatingAdd(l.min_count, r.min_count);
  rep.max_count = (l.max_count == kUnboundedCount || r.max_count == kUnboundedCount)
                      ? kUnboundedCount
                      : saturatingAdd(l.max_count, r.max_count);
  rep.valid = 1;
  return rep;
}

}  // namespace

std::optional<ClassDescription> sameClass(const ClassDescription& a, const ClassDescription& b) {
  if (a.byte_exact && b.byte_exact) {
    if (a.class_set != b.class_set) return std::nullopt;
    return ClassDescription{a.class_set, {}, 1};
  }
  // Outside the byte-exact case, only the first two of the set's four elements are compared and
  // kept. A byte set and a code-point class with the same members below U+0080 therefore match,
  // and give that part without ranges.
  if (a.class_set[0] != b.class_set[0] || a.class_set[1] != b.class_set[1]) return std::nullopt;
  ClassDescription c;
  c.class_set = {a.class_set[0], a.class_set[1], 0, 0};
  c.byte_exact = 0;
  if (!a.code_point_ranges.empty() && !b.code_point_ranges.empty() &&
      sameRanges(a.code_point_ranges, b.code_point_ranges)) {
    c.code_point_ranges = a.code_point_ranges;
  }
  return c;
}

ClassRun classRunOf(const RegexNode& node) {
  return foldGraph<ClassRun>(node, ClassRun{}, [](const RegexNode& n, const ClassRun* a, const ClassRun* b) {
    switch (n.kind()) {
      case RegexNodeKind::Empty: return emptyRun();
      case RegexNodeKind::ByteSet:
      case RegexNodeKind::CodePointClass: {
        ClassRun run = withClass(transparentRun(), describe(n));
        run.run_length = 1;
        return run;
      }
      case RegexNodeKind::Star:
      case RegexNodeKind::Optional: return transparentRun();
      case RegexNodeKind::Plus:
      // A plus occurs at least once, so its child's run holds for it. A capture group matches
      // exactly what its child matches.
      case RegexNodeKind::CaptureGroup: return *a;
      case RegexNodeKind::Alternation: return alternationRun(*a, *b);
      case RegexNodeKind::Concatenation: return concatenationRun(*a, *b);
      // Any other kind gives an invalid run, and an invalid run makes every alternation and
      // concatenation above it invalid.
      default: return ClassRun{};
    }
  });
}

ClassRepetition classRepetitionOf(const RegexNode& node) {
  return foldGraph<ClassRepetition>(
      node, ClassRepetition{}, [](const RegexNode& n, const ClassRepetition* a, const ClassRepetition* b) {
        switch (n.kind()) {
          case RegexNodeKind::ByteSet:
          case RegexNodeKind::CodePointClass: return single(n);
          case RegexNodeKind::Star:
          case RegexNodeKind::Plus:
          case RegexNodeKind::Optional: return repeatedRepetition(n, *a);
          case RegexNodeKind::CaptureGroup: return *a;
          case RegexNodeKind::Concatenation: return concatenationRepetition(*a, *b);
          // Empty, alternation and every unlisted kind are not described, so they give invalid.
          default: return ClassRepetition{};
        }
      });
}

}  // namespace sorvik
