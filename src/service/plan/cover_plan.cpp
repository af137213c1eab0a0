/*
 * Turns a regex tree into a cover plan: a list of clauses, each a list of literals. A private
 * State holds the arena, the limits, a memo of per-node facts, the plan being built, a work
 * counter, a nesting depth and a sticky failure flag. factsOf first sizes each node's exact
 * literal set without building it. exactSet and edgeSet then build exact, prefix and suffix sets
 * into the arena. extract walks concatenations and alternations, turning runs of literal sets into
 * clauses. The public methods run inside guarded, which turns bad_alloc into failure, and
 * buildCoverPlan copies the finished clauses out.
 */
#include "service/plan/cover_plan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

namespace sorvik {
namespace {

// Saturation ceiling for every count and byte total, and the starting value of shortestLength.
constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
// Nesting the extraction follows before it gives up. Chains of
// concatenations and alternations are walked in loops and do not count.
constexpr std::size_t kMaxDepth = 256;
// Nodes visited and literal pieces joined in one extraction: a small tree
// can stand for a very large pattern, since nested repeats share their atoms.
constexpr std::uint64_t kWorkBudget = std::uint64_t{1} << 24;

// Sticks at kMost instead of wrapping, so a saturated total still fails every later comparison
// with a limit; e.g. a = kMost - 1, b = 5 gives kMost.
std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b) { return a > kMost - b ? kMost : a + b; }

// Uses the GCC/Clang overflow builtin; any overflowing product becomes kMost.
std::uint64_t mulSaturating(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? kMost : product;
}

// Length of the UTF-8 encoding: 0x7F gives 1, 0x7FF gives 2, 0x800 gives 3, 0x10000 gives 4.
// Surrogates are not checked here; factsFromChildren keeps classes holding them from ever being
// built.
unsigned utf8Length(std::uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Writes `c` at `out`, which must have room for utf8Length(c) bytes, and returns the end so that
// encodings can be chained. For c = 0xE9: n = 2, out[0] = 0xC0 | 0x03 = 0xC3, out[1] = 0x80 | 0x29
// = 0xA9.
char* encodeUtf8(std::uint32_t c, char* out) {
  const unsigned n = utf8Length(c);
  if (n == 1) {
    *out = static_cast<char>(c);
    return out + 1;
  }
  // Indexed by the encoded length; entries 0 and 1 are never read.
  static constexpr std::uint8_t kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  out[0] = static_cast<char>(kLead[n] | (c >> (6 * (n - 1))));
  for (unsigned i = 1; i < n; ++i) out[i] = static_cast<char>(0x80 | ((c >> (6 * (n - 1 - i))) & 0x3F));
  return out + n;
}

// Every byte value once, so single-byte literals need no memory of their own.
const char* allBytes() {
  // A function-local static, built once on first use; the language makes that first initialization
  // thread-safe.
  static const auto table = [] {
    std::array<char, 256> bytes{};
    for (unsigned b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
    return bytes;
  }();
  return table.data();
}

// A present set holding the empty string alone, in static storage, so it takes no arena memory;
// crossAll skips such sets.
LiteralSet emptyStringSet() {
  static const std::string_view kEmpty[1] = {std::string_view()};
  return {kEmpty, 1};
}

// Recognizes any one-literal set whose literal is empty, not only the static one.
bool isEmptyStringSet(const LiteralSet& set) { return set.count == 1 && set.items[0].empty(); }

// Gives kMost for a set without literals.
std::uint64_t shortestLength(const LiteralSet& set) {
  std::uint64_t shortest = kMost;
  for (std::string_view literal : set.literals()) shortest = std::min<std::uint64_t>(shortest, literal.size());
  return shortest;
}

// What the exact set of a node would be, known without building it.
struct NodeFacts {
  // A count of 1 with 0 bytes is the empty string alone; extractConcat drops such factors.
  std::uint64_t count = 0;  // literals of the exact set; 0 when it is absent
  std::uint64_t bytes = 0;  // their bytes together, saturating
  // Memos of built sets, meaningful only while the matching *_built flag is set.
  LiteralSet exact, prefix, suffix;
  bool exact_built = false;
  bool prefix_built = false;
  bool suffix_built = false;
};

}  // namespace

// Shared by all the recursive builders; once `failed` is set, each of them returns an absent set
// or adds nothing.
struct CoverExtraction::State {
  State(PlanArena& a, const CoverLimits& l) : arena(a), limits(l) {}

  PlanArena& arena;
  CoverLimits limits;
  // Keyed by node address, so a subtree that several parents share is sized and built once.
  std::unordered_map<const RegexNode*, NodeFacts> facts;
  std::vector<CoverClause> plan;
  // Nodes visited and literal pieces joined so far, checked against kWorkBudget by spend.
  std::uint64_t work = 0;
  std::size_t depth = 0;
  bool failed = false;

  // Scope guard around each recursive step; it marks failure past kMaxDepth but still decrements
  // on exit, so the depth stays balanced.
  struct Nested {
    explicit Nested(State& s) : state(s) {
      if (++state.depth > kMaxDepth) state.failed = true;
    }
    ~Nested() { --state.depth; }
    State& state;
  };

  // False once failed, whether this call or an earlier one ran out.
  bool spend(std::uint64_t steps) {
    work = addSaturating(work, steps);
    if (work > kWorkBudget) failed = true;
    return !failed;
  }

  std::string_view* newItems(std::uint64_t count) {
    auto* items = arena.allocateArray<std::string_view>(static_cast<std::size_t>(count));
    if (items == nullptr) failed = true;
    return items;
  }

  // A zero-byte request gets a static byte, because callers read a null pointer as allocation
  // failure; a set of empty literals then still builds.
  char* newBytes(std::uint64_t count) {
    static char none;
    if (count == 0) return &none;
    if (count > std::numeric_limits<std::size_t>::max()) {
      failed = true;
      return nullptr;
    }
    auto* bytes = static_cast<char*>(arena.allocate(static_cast<std::size_t>(count), 1));
    if (bytes == nullptr) failed = true;
    return bytes;
  }

  // --- Facts of the exact sets, bottom-up without recursion.

  NodeFacts factsFromChildren(const RegexNode& node) {
    // Precondition: the facts of every child listed by factChildren are already in `facts`.
    // factsOf ensures this; facts.at would otherwise throw.
    NodeFacts out;
    const std::uint64_t max_set = limits.max_set_size;
    switch (node.kind()) {
      default:  // empty, anchors and looks: the empty string alone
        out.count = 1;
        break;
      case RegexNodeKind::ByteSet: {
        std::uint64_t members = 0;
        // Counts the set bits of the set's words, i.e. its member bytes.
        for (std::uint64_t word : node.set) members += static_cast<std::uint64_t>(std::popcount(word));
        // An empty set, or one with more than max_class_members members, stays without an exact
        // set.
        if (members >= 1 && members <= limits.max_class_members) out.count = out.bytes = members;
        break;
      }
      case RegexNodeKind::CodePointClass: {
        std::uint64_t members = 0;
        std::uint64_t bytes = 0;
        for (const CodePointRange& range : node.classRanges()) {
          if (range.empty()) continue;
          // A surrogate or out-of-range code point has no encoding here, so the whole class stays
          // without an exact set.
          if (range.hi > kMaxCodePoint || (range.lo <= 0xDFFF && range.hi >= 0xD800)) return out;
          const std::uint64_t size = std::uint64_t{range.hi} - range.lo + 1;
          members = addSaturating(members, size);
          if (members > limits.max_class_members) return out;
          // Sums each member's encoded length; the loop is bounded because members has just been
          // checked against max_class_members.
          for (std::uint32_t c = range.lo; c <= range.hi; ++c) bytes += utf8Length(c);
        }
        if (members >= 1) {
          out.count = members;
          out.bytes = bytes;
        }
        break;
      }
      case RegexNodeKind::Concatenation:
      case RegexNodeKind::Alternation: {
        // Every literal of one joined to every literal of the other, or
        // the literals of both one after the other.
        const bool cross = node.kind() == RegexNodeKind::Concatenation;
        const NodeFacts& a = facts.at(node.pair.left);
        const NodeFacts& b = facts.at(node.pair.right);
        // With a.count = 3 and b.count = 4, a concatenation has 12 literals and an alternation 7;
        // either way, more than max_set_size means no exact set.
        const std::uint64_t size = cross ? mulSaturating(a.count, b.count) : addSaturating(a.count, b.count);
        if (a.count != 0 && b.count != 0 && size <= max_set) {
          out.count = size;
          // In a cross, each literal of `a` occurs b.count times and each of `b` occurs a.count
          // times. Example: a = {x, yz} (2 literals, 3 bytes) and b = {1, 2, 3} (3 literals, 3
          // bytes) give 3*3 + 2*3 = 15 bytes, the bytes of x1 x2 x3 yz1 yz2 yz3.
          out.bytes = cross ? addSaturating(mulSaturating(b.count, a.bytes), mulSaturating(a.count, b.bytes))
                            : addSaturating(a.bytes, b.bytes);
        }
        break;
      }
      case RegexNodeKind::Optional: {
        const NodeFacts& a = facts.at(node.repeat.child);
        // An optional adds the empty string: one more literal and no more bytes. Requiring count <
        // max_set keeps the sum within the limit.
        if (a.count != 0 && a.count < max_set) {
          out.count = a.count + 1;
          out.bytes = a.bytes;
        }
        break;
      }
      case RegexNodeKind::CaptureGroup: {
        const NodeFacts& a = facts.at(node.capture.child);
        out.count = a.count;
        out.bytes = a.bytes;
        break;
      }
      // Unbounded repeats never have an exact set.
      case RegexNodeKind::Star:
      case RegexNodeKind::Plus:
        break;
    }
    return out;
  }

  // Children whose facts the node's own facts are made of.
  static int factChildren(const RegexNode& node, const RegexNode* children[2]) {
    switch (node.kind()) {
      case RegexNodeKind::Concatenation:
      case RegexNodeKind::Alternation:
        children[0] = node.pair.left;
        children[1] = node.pair.right;
        return 2;
      case RegexNodeKind::Optional:
        children[0] = node.repeat.child;
        return 1;
      case RegexNodeKind::CaptureGroup:
        children[0] = node.capture.child;
        return 1;
      default:
        return 0;
    }
  }

  // Iterative post-order. A node is pushed unexpanded, then marked expanded with its missing
  // children pushed above it, then computed when it is on top again. Children are pushed right to
  // left, so the left one is computed first. The memo check catches a shared node pushed twice.
  // Returned references stay valid while the map grows, because unordered_map keeps element
  // references across rehashing.
  NodeFacts& factsOf(const RegexNode& root) {
    if (auto it = facts.find(&root); it != facts.end()) return it->second;
    std::vector<std::pair<const RegexNode*, bool>> stack{{&root, false}};
    while (!stack.empty() && spend(1)) {
      auto [node, expanded] = stack.back();
      if (facts.count(node) != 0) {
        stack.pop_back();
        continue;
      }
      if (!expanded) {
        stack.back().second = true;
        const RegexNode* children[2];
        const int n = factChildren(*node, children);
        for (int i = n - 1; i >= 0; --i) {
          if (facts.count(children[i]) == 0) stack.emplace_back(children[i], false);
        }
        continue;
      }
      stack.pop_back();
      NodeFacts computed = factsFromChildren(*node);
      facts.emplace(node, computed);
    }
    // Out of budget: the root stands without an exact set.
    return facts.try_emplace(&root).first->second;
  }

  // The nodes of a chain of `kind` (concatenations or alternations) that are
  // not themselves of that kind, left to right.
  std::vector<const RegexNode*> flatten(const RegexNode& node, RegexNodeKind kind) {
    // Right is pushed before left, so leaves pop out left to right: ((a b) c) gives a, b, c. If
    // the budget runs out the list is partial, and callers check `failed`.
    std::vector<const RegexNode*> out;
    std::vector<const RegexNode*> stack{&node};
    while (!stack.empty() && spend(1)) {
      const RegexNode* n = stack.back();
      stack.pop_back();
      if (n->kind() == kind) {
        stack.push_back(n->pair.right);
        stack.push_back(n->pair.left);
      } else {
        out.push_back(n);
      }
    }
    return out;
  }

  // --- Literal sets.

  // Every literal of the first set followed by every literal of the next,
  // and so on (the last set varies fastest); absent past max_set_size.
  LiteralSet crossAll(std::span<const LiteralSet> sets) {
    // Sets holding only the empty string are skipped. The others' counts multiply; e.g. {a, b},
    // {""}, {x, y, z} gives 6 literals: ax, ay, az, bx, by, bz.
    std::vector<LiteralSet> varying;
    std::uint64_t count = 1;
    for (const LiteralSet& set : sets) {
      if (!set.present()) return {};
      if (isEmptyStringSet(set)) continue;
      count = mulSaturating(count, set.count);
      if (count > limits.max_set_size) return {};
      varying.push_back(set);
    }
    if (!spend(sets.size())) return {};
    if (varying.empty()) return emptyStringSet();
    // The literal views and their bytes are reused without copying.
    if (varying.size() == 1) return varying[0];  // copied unchanged: the bytes are shared
    std::uint64_t total = 0;
    for (const LiteralSet& set : varying) {
      std::uint64_t bytes = 0;
      for (std::string_view literal : set.literals()) bytes += literal.size();
      // Each literal of a set occurs count / set.count times, an exact division because count is
      // the product of all the counts. In the example above, 2 bytes * 3 + 3 bytes * 2 = 12.
      total = addSaturating(total, mulSaturating(bytes, count / set.count));
    }
    if (!spend(mulSaturating(count, varying.size()))) return {};
    std::string_view* items = newItems(count);
    char* at = newBytes(total);
    if (items == nullptr || at == nullptr) return {};
    // A mixed-radix counter picks one literal from each set; the last digit turns fastest.
    std::vector<std::uint64_t> digits(varying.size(), 0);
    for (std::uint64_t i = 0; i < count; ++i) {
      char* start = at;
      for (std::size_t j = 0; j < varying.size(); ++j) {
        const std::string_view piece = varying[j].items[digits[j]];
        // Empty pieces skip memcpy, since their data pointer may be null.
        if (!piece.empty()) std::memcpy(at, piece.data(), piece.size());
        at += piece.size();
      }
      items[i] = std::string_view(start, static_cast<std::size_t>(at - start));
      // Increments the counter with carry; a digit that reaches its set's count resets to 0 and
      // carries left.
      for (std::size_t j = varying.size(); j-- > 0;) {
        if (++digits[j] < varying[j].count) break;
        digits[j] = 0;
      }
    }
    return {items, count};
  }

  LiteralSet crossPair(const LiteralSet& a, const LiteralSet& b) {
    const LiteralSet pair[] = {a, b};
    return crossAll(pair);
  }

  // The sets one after another, order and repeats kept.
  LiteralSet unite(std::span<const LiteralSet> sets) {
    // Literal views are copied and their bytes shared. The total is checked against max_set_size
    // before any work is spent.
    std::uint64_t count = 0;
    for (const LiteralSet& set : sets) {
      if (!set.present()) return {};
      count = addSaturating(count, set.count);
    }
    if (count > limits.max_set_size || !spend(count)) return {};
    std::string_view* items = newItems(count);
    if (items == nullptr) return {};
    std::uint64_t at = 0;
    for (const LiteralSet& set : sets) {
      std::copy(set.items, set.items + set.count, items + at);
      at += set.count;
    }
    return {items, count};
  }

  // Called only by exactSet after facts_of_node.count is known to be nonzero, so the arrays sized
  // from the facts fit exactly. Byte-set literals point into allBytes, in ascending byte order.
  LiteralSet buildExact(const RegexNode& node, const NodeFacts& facts_of_node) {
    switch (node.kind()) {
      case RegexNodeKind::ByteSet: {
        std::string_view* items = newItems(facts_of_node.count);
        if (items == nullptr) return {};
        std::uint64_t i = 0;
        for (unsigned b = 0; b < 256; ++b) {
          if (hasByte(node.set, static_cast<std::uint8_t>(b))) items[i++] = std::string_view(allBytes() + b, 1);
        }
        return {items, i};
      }
      case RegexNodeKind::CodePointClass: {
        std::string_view* items = newItems(facts_of_node.count);
        char* at = newBytes(facts_of_node.bytes);
        if (items == nullptr || at == nullptr) return {};
        std::uint64_t i = 0;
        for (const CodePointRange& range : node.classRanges()) {
          for (std::uint32_t c = range.lo; !range.empty() && c <= range.hi; ++c) {
            char* end = encodeUtf8(c, at);
            items[i++] = std::string_view(at, static_cast<std::size_t>(end - at));
            at = end;
          }
        }
        return {items, i};
      }
      case RegexNodeKind::Concatenation:
      case RegexNodeKind::Alternation: {
        std::vector<LiteralSet> parts;
        // The whole chain is walked by a loop; only its non-chain pieces recurse through exactSet.
        for (const RegexNode* part : flatten(node, node.kind())) parts.push_back(exactSet(*part));
        if (failed) return {};
        return node.kind() == RegexNodeKind::Concatenation ? crossAll(parts) : unite(parts);
      }
      case RegexNodeKind::Optional: {
        // The empty string comes first, then the child's literals.
        const LiteralSet parts[] = {emptyStringSet(), exactSet(*node.repeat.child)};
        return unite(parts);
      }
      case RegexNodeKind::CaptureGroup:
        return exactSet(*node.capture.child);
      case RegexNodeKind::Star:
      case RegexNodeKind::Plus:
        return {};
      default:
        return emptyStringSet();
    }
  }

  // `f` stays valid while building inserts further facts. Nested bounds the recursion that
  // buildExact and exactSet make through each other.
  LiteralSet exactSet(const RegexNode& node) {
    NodeFacts& f = factsOf(node);
    if (failed || f.count == 0) return {};
    if (f.exact_built) return f.exact;
    Nested nested(*this);
    if (failed) return {};
    const LiteralSet set = buildExact(node, f);
    if (failed) return {};
    f.exact = set;
    f.exact_built = true;
    return set;
  }

  // Prefix sets when `prefix`, suffix sets otherwise.
  LiteralSet edgeSet(const RegexNode& node, bool prefix) {
    NodeFacts& f = factsOf(node);
    if (failed) return {};
    if (f.count != 0) return exactSet(node);
    bool& built = prefix ? f.prefix_built : f.suffix_built;
    LiteralSet& memo = prefix ? f.prefix : f.suffix;
    if (built) return memo;
    Nested nested(*this);
    if (failed) return {};
    LiteralSet set;
    switch (node.kind()) {
      case RegexNodeKind::Concatenation:
        set = prefix ? concatPrefix(node) : concatSuffix(node);
        break;
      case RegexNodeKind::Alternation: {
        std::vector<LiteralSet> parts;
        for (const RegexNode* branch : flatten(node, RegexNodeKind::Alternation)) {
          parts.push_back(edgeSet(*branch, prefix));
          // One absent branch makes the union absent, so the remaining branches are not built.
          if (!parts.back().present()) break;
        }
        set = unite(parts);
        break;
      }
      // A plus matches its child at least once, so its edges are the child's edges; Star has no
      // case because it may match nothing.
      case RegexNodeKind::Plus:
        set = edgeSet(*node.repeat.child, prefix);
        break;
      case RegexNodeKind::CaptureGroup:
        set = edgeSet(*node.capture.child, prefix);
        break;
      default:
        break;
    }
    if (failed) return {};
    memo = set;
    built = true;
    return set;
  }

  // Down the left side while the first child has no exact set (the prefix
  // is then the first child's); the first child that has one is joined to
  // the prefix of the second.
  LiteralSet concatPrefix(const RegexNode& node) {
    // Example: "a" followed by ("b" followed by X+, where X is the byte x). The head {a} is joined
    // to the rest's prefix, which is {b} joined to {x}, giving {abx}. When the rest has no prefix
    // set, the head stands alone.
    const RegexNode* at = &node;
    while (!failed && spend(1)) {
      if (at->kind() != RegexNodeKind::Concatenation) return edgeSet(*at, true);
      if (factsOf(*at).count != 0) return exactSet(*at);
      const RegexNode& first = *at->pair.left;
      if (factsOf(first).count == 0) {
        at = &first;
        continue;
      }
      const LiteralSet head = exactSet(first);
      const LiteralSet rest = edgeSet(*at->pair.right, true);
      return rest.present() ? crossPair(head, rest) : head;
    }
    // Reached only on failure or an exhausted budget.
    return {};
  }

  // Down the left side while the second child has an exact set, which
  // waits to be joined after the suffix found below; down the right side
  // (the suffix is then the second child's) when it has none.
  LiteralSet concatSuffix(const RegexNode& node) {
    // Example: (X+ "b") "c" collects the tails {c} and {b}, finds the suffix {x} of X+, and then
    // joins in reverse: {xb}, then {xbc}. Had the innermost suffix been absent (X*), the result
    // would start from the tails alone: {bc}.
    std::vector<LiteralSet> tails;
    const RegexNode* at = &node;
    LiteralSet set;
    while (!failed && spend(1)) {
      if (at->kind() != RegexNodeKind::Concatenation) {
        set = edgeSet(*at, false);
        break;
      }
      if (factsOf(*at).count != 0) {
        set = exactSet(*at);
        break;
      }
      const RegexNode& second = *at->pair.right;
      if (factsOf(second).count == 0) {
        at = &second;
        continue;
      }
      tails.push_back(exactSet(second));
      at = at->pair.left;
    }
    for (auto tail = tails.rbegin(); tail != tails.rend() && !failed; ++tail)
      set = set.present() ? crossPair(set, *tail) : *tail;
    return failed ? LiteralSet{} : set;
  }

  // --- Clauses.

  bool full(const std::vector<CoverClause>& plan) const { return plan.size() >= limits.max_clauses; }

  // Drops a clause equal, literal by literal and in order, to one already held; the scan is
  // bounded by max_clauses.
  void dedupe(CoverClause clause, std::vector<CoverClause>& plan) {
    for (const CoverClause& held : plan) {
      if (std::equal(held.begin(), held.end(), clause.begin(), clause.end())) return;
    }
    plan.push_back(clause);
  }

  // Crosses the whole run into one clause. The run is rejected if the product is absent or any
  // literal is shorter than min_literal_len. Returns true even when dedupe dropped the clause as a
  // duplicate.
  bool crossRunIntoClause(std::span<const LiteralSet> run, std::vector<CoverClause>& plan) {
    if (run.empty() || full(plan)) return false;
    const LiteralSet product = crossAll(run);
    if (!product.present()) return false;
    for (std::string_view literal : product.literals()) {
      if (literal.size() < limits.min_literal_len) return false;
    }
    dedupe(product.literals(), plan);
    return true;
  }

  // If the whole run fails, tries windows. From each start, factors are added until their shortest
  // lengths reach min_literal_len. Example with min 3 and shortest lengths [1, 1, 1, 5]: the
  // windows are 0..2, 1..3, 2..3 and 3..3. A start whose remainder cannot reach the minimum ends
  // the scan, since later starts only see less.
  void flushLiteralRun(std::span<const LiteralSet> run, std::vector<CoverClause>& plan) {
    if (run.empty() || crossRunIntoClause(run, plan)) return;
    for (std::size_t start = 0; start < run.size() && !full(plan) && !failed; ++start) {
      std::uint64_t bytes = 0;
      std::size_t end = start;
      do {
        bytes = addSaturating(bytes, shortestLength(run[end]));
        ++end;
      } while (end < run.size() && bytes < limits.min_literal_len && spend(1));
      if (bytes < limits.min_literal_len) return;
      crossRunIntoClause(run.subspan(start, end - start), plan);
    }
  }

  // Factors with exact sets extend the current run. A factor without one ends it: its prefix set
  // is appended first, because it directly follows the run. The run is then flushed, a new run
  // starts from the factor's suffix set, and the factor itself is searched for clauses of its own.
  void extractConcat(const RegexNode& node, std::vector<CoverClause>& plan) {
    std::vector<LiteralSet> run;
    for (const RegexNode* factor : flatten(node, RegexNodeKind::Concatenation)) {
      if (failed) return;
      const NodeFacts& f = factsOf(*factor);
      if (f.count != 0) {
        if (f.count != 1 || f.bytes != 0) run.push_back(exactSet(*factor));
        continue;
      }
      if (const LiteralSet head = edgeSet(*factor, true); head.present()) run.push_back(head);
      flushLiteralRun(run, plan);
      run.clear();
      if (const LiteralSet tail = edgeSet(*factor, false); tail.present()) run.push_back(tail);
      extract(*factor, plan);
    }
    flushLiteralRun(run, plan);
  }

  // Every clause of one side joined with every clause of the other.
  void joinClauses(std::span<const CoverClause> left, std::span<const CoverClause> right,
                   std::vector<CoverClause>& plan) {
    for (const CoverClause& a : left) {
      for (const CoverClause& b : right) {
        if (full(plan) || failed) return;
        const std::uint64_t size = a.size() + b.size();
        if (size > limits.max_set_size) continue;
        std::string_view* items = newItems(size);
        if (items == nullptr) return;
        std::copy(a.begin(), a.end(), items);
        std::copy(b.begin(), b.end(), items + a.size());
        dedupe(CoverClause(items, static_cast<std::size_t>(size)), plan);
      }
    }
  }

  // A chain a|b|c is (a|b)|c: the clauses of a and b are joined first, and
  // the result with those of c, into the plan at the last step.
  void extractAlternation(const RegexNode& node, std::vector<CoverClause>& plan) {
    std::vector<const RegexNode*> branches;
    const RegexNode* at = &node;
    for (; at->kind() == RegexNodeKind::Alternation && spend(1); at = at->pair.left) branches.push_back(at->pair.right);
    branches.push_back(at);
    std::reverse(branches.begin(), branches.end());
    std::vector<CoverClause> joined;
    extract(*branches[0], joined);
    for (std::size_t i = 1; i < branches.size() && !failed; ++i) {
      if (joined.empty()) return;  // a branch without clauses leaves the whole alternation without
      std::vector<CoverClause> next;
      extract(*branches[i], next);
      if (next.empty()) return;
      if (i + 1 == branches.size()) {
        joinClauses(joined, next, plan);
        return;
      }
      std::vector<CoverClause> both;
      joinClauses(joined, next, both);
      joined = std::move(both);
    }
  }

  // Plus and capture wrappers are stripped. Only concatenations and alternations yield clauses;
  // every other kind adds nothing.
  void extract(const RegexNode& root, std::vector<CoverClause>& plan) {
    if (failed || full(plan)) return;
    Nested nested(*this);
    if (failed) return;
    const RegexNode* node = &root;
    while (node->kind() == RegexNodeKind::Plus || node->kind() == RegexNodeKind::CaptureGroup)
      node = node->kind() == RegexNodeKind::Plus ? node->repeat.child : node->capture.child;
    if (node->kind() == RegexNodeKind::Concatenation) extractConcat(*node, plan);
    else if (node->kind() == RegexNodeKind::Alternation) extractAlternation(*node, plan);
  }
};

// The state lives on the heap behind a unique_ptr.
CoverExtraction::CoverExtraction(PlanArena& arena, const CoverLimits& limits)
    : state_(std::make_unique<State>(arena, limits)) {}

CoverExtraction::~CoverExtraction() = default;

// On bad_alloc the extraction is marked failed, and a value-initialized result is returned: an
// absent set, or nothing for void work.
template <class F>
auto CoverExtraction::guarded(F&& work) -> decltype(work()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    state_->failed = true;
    return decltype(work())();
  }
}

// Clauses accumulate in the state's plan, so a second call adds to those of the first.
void CoverExtraction::extractLiteralSet(const RegexNode& root) {
  guarded([&] { state_->extract(root, state_->plan); });
}

LiteralSet CoverExtraction::literalSetOfNode(const RegexNode& node) {
  return guarded([&] { return state_->exactSet(node); });
}

LiteralSet CoverExtraction::prefixLiteralSet(const RegexNode& node) {
  return guarded([&] { return state_->edgeSet(node, true); });
}

LiteralSet CoverExtraction::suffixLiteralSet(const RegexNode& node) {
  return guarded([&] { return state_->edgeSet(node, false); });
}

// Views the state's vector, so they are invalidated by any later extraction that grows it.
std::span<const CoverClause> CoverExtraction::clauses() const { return state_->plan; }

bool CoverExtraction::failed() const { return state_->failed; }

// Returns nullopt when cover plans are disabled, the extraction failed, or memory ran out; an
// empty vector means no clause was found. Literals point into `arena` and static tables, so the
// arena must outlive the result. The try also covers allocating the state and copying the clauses.
std::optional<std::vector<CoverClause>> buildCoverPlan(const RegexNode& root, const CoverLimits& limits,
                                                       PlanArena& arena) {
  if (limits.enabled == 0) return std::nullopt;
  try {
    CoverExtraction extraction(arena, limits);
    extraction.extractLiteralSet(root);
    if (extraction.failed()) return std::nullopt;
    return std::vector<CoverClause>(extraction.clauses().begin(), extraction.clauses().end());
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace sorvik
