#include "service/plan/query_crest.h"

#include <algorithm>
#include <limits>

#include "service/plan/arena_stack.h"
#include "service/plan/class_node_profile.h"
#include "service/plan/crest_cache.h"

namespace sorvik {
namespace {

constexpr std::uint32_t kManyReaders = std::numeric_limits<std::uint32_t>::max();

struct WalkEntry {
  const RegexNode* node;
  bool children_done;
};

// The node's children in order, stored unless `children` is null; -1 for
// a kind the walk does not know.
int childrenOf(const RegexNode& node, const RegexNode* children[2]) {
  switch (node.kind()) {
    case RegexNodeKind::Empty:
    case RegexNodeKind::ByteSet:
    case RegexNodeKind::CodePointClass:
    case RegexNodeKind::StartAnchor:
    case RegexNodeKind::EndAnchor:
    case RegexNodeKind::BufferStart:
    case RegexNodeKind::BufferEnd:
    case RegexNodeKind::Look:
      return 0;
    case RegexNodeKind::Concatenation:
    case RegexNodeKind::Alternation:
      if (children != nullptr) {
        children[0] = node.pair.left;
        children[1] = node.pair.right;
      }
      return 2;
    case RegexNodeKind::Star:
    case RegexNodeKind::Plus:
    case RegexNodeKind::Optional:
      if (children != nullptr) children[0] = node.repeat.child;
      return 1;
    case RegexNodeKind::CaptureGroup:
      if (children != nullptr) children[0] = node.capture.child;
      return 1;
  }
  return -1;
}

// The node's set from its children's; false for a kind the walk does not
// know (no claim can be made for it). A set of one profile is written in
// place: adding to an empty set stores the profile as it is.
bool computeSet(const RegexNode& node, const RequirementSet* const children[2], const UnicodeLaneTables& tables,
                RequirementSet& out) {
  RequirementProfile& first = out.alternatives[0];
  RequirementProfile profile;
  out.count = 0;
  switch (node.kind()) {
    case RegexNodeKind::Empty:
    case RegexNodeKind::StartAnchor:
    case RegexNodeKind::EndAnchor:
    case RegexNodeKind::BufferStart:
    case RegexNodeKind::BufferEnd:
    case RegexNodeKind::Look:
      emptyWidthProfile(first);
      out.count = 1;
      return true;
    case RegexNodeKind::ByteSet:
      byteSetProfile(first, node.set, tables);
      out.count = 1;
      return true;
    case RegexNodeKind::CodePointClass:
      codePointClassProfile(first, node.classRanges(), tables);
      out.count = 1;
      return true;
    case RegexNodeKind::Concatenation:
      if (children[0]->count == 1 && children[1]->count == 1) {
        concatProfiles(first, children[0]->alternatives[0], children[1]->alternatives[0]);
        out.count = 1;
        return true;
      }
      for (std::size_t i = 0; i < children[0]->count; ++i) {
        for (std::size_t j = 0; j < children[1]->count; ++j) {
          concatProfiles(profile, children[0]->alternatives[i], children[1]->alternatives[j]);
          addProfileAlternative(out, profile);
        }
      }
      return true;
    case RegexNodeKind::Alternation:
      for (const RequirementSet* child : {children[0], children[1]}) {
        for (std::size_t i = 0; i < child->count; ++i) addProfileAlternative(out, child->alternatives[i]);
      }
      return true;
    case RegexNodeKind::Star:
    case RegexNodeKind::Optional:
      // No run is sure, but an item made of one class keeps the whole
      // match inside it.
      for (std::size_t i = 0; i < children[0]->count; ++i) {
        profile = RequirementProfile{};
        profile.all_in_class = children[0]->alternatives[i].all_in_class;
        addProfileAlternative(out, profile);
      }
      return true;
    case RegexNodeKind::Plus:
    case RegexNodeKind::CaptureGroup:
      std::copy_n(children[0]->alternatives.begin(), children[0]->count, out.alternatives.begin());
      out.count = children[0]->count;
      return true;
    default:
      return false;
  }
}

// Counts every node's parents, so that a set can go as soon as the last of
// them has read it. False when the arena runs out or a kind is unknown.
bool countReaders(const RegexNode& root, CrestCache& cache, PlanArena& arena) {
  ArenaStack<const RegexNode*> stack(arena);
  bool fresh;
  if (cache.insert(&root, fresh) == nullptr || !stack.push(&root)) return false;
  while (!stack.empty()) {
    const RegexNode* children[2];
    const int count = childrenOf(*stack.pop(), children);
    if (count < 0) return false;
    for (int i = 0; i < count; ++i) {
      CrestCache::Entry* entry = cache.insert(children[i], fresh);
      if (entry == nullptr) return false;
      if (entry->readers != kManyReaders) ++entry->readers;
      if (fresh && !stack.push(children[i])) return false;
    }
  }
  return true;
}

// The root's set, every node's computed once, children before parents;
// null when the arena runs out.
const RequirementSet* rootSet(const RegexNode& root, PlanArena& arena) {
  CrestCache cache(arena);
  if (!countReaders(root, cache, arena)) return nullptr;
  const UnicodeLaneTables tables = unicodeLaneTables();
  ArenaStack<WalkEntry> stack(arena);
  if (!stack.push({&root, false})) return nullptr;
  while (!stack.empty()) {
    const WalkEntry walk = stack.pop();
    // Every node has its entry since the count; none is added from here
    // on, so entries stay where they are.
    CrestCache::Entry* entry = cache.find(walk.node);
    if (entry->computed) continue;
    const RegexNode* children[2];
    const int count = childrenOf(*walk.node, children);
    if (!walk.children_done) {
      // The child to finish first goes on top, so that a chain is finished
      // link by link, each link's set released before the next is made: a
      // leaf beside an inner node last (made early, it would hold its set
      // all through the other side), else the first child (the parser's
      // chains lean left).
      if (!stack.push({walk.node, true})) return nullptr;
      const bool second_first = count == 2 && childrenOf(*children[0], nullptr) == 0 &&
                                childrenOf(*children[1], nullptr) > 0;
      for (int i = 0; i < count; ++i) {
        const RegexNode* child = children[second_first ? i : count - 1 - i];
        if (!stack.push({child, false})) return nullptr;
      }
      continue;
    }
    const RequirementSet* child_sets[2] = {nullptr, nullptr};
    CrestCache::Entry* child_entries[2] = {nullptr, nullptr};
    for (int i = 0; i < count; ++i) {
      child_entries[i] = cache.find(children[i]);
      child_sets[i] = child_entries[i]->set;
    }
    RequirementSet* set = cache.newSet();
    if (set == nullptr || !computeSet(*walk.node, child_sets, tables, *set)) return nullptr;
    entry->set = set;
    entry->computed = 1;
    for (int i = 0; i < count; ++i) {
      CrestCache::Entry* child = child_entries[i];
      if (child->readers == kManyReaders || --child->readers != 0) continue;
      cache.releaseSet(child->set);
      child->set = nullptr;
    }
  }
  return cache.find(&root)->set;
}

bool atMost(const LaneRuns& a, const LaneRuns& b) {
  for (std::size_t lane = 0; lane < kCrestLanes; ++lane) {
    if (a[lane] > b[lane]) return false;
  }
  return true;
}

}  // namespace

QueryCrest buildQueryCrest(const RegexNode& root, PlanArena& arena) {
  QueryCrest crest;
  const RequirementSet* set = rootSet(root, arena);
  if (set == nullptr) return crest;
  // Only the longest runs reach the sieve: keep those no other one is at
  // most, the first of equal ones.
  for (std::size_t p = 0; p < set->count; ++p) {
    const LaneRuns& v = set->alternatives[p].longest_run;
    bool dropped = false;
    for (std::size_t k = 0; k < crest.count;) {
      if (atMost(crest.alternatives[k], v)) {
        dropped = true;
        break;
      }
      if (atMost(v, crest.alternatives[k])) {
        --crest.count;
        crest.alternatives[k] = crest.alternatives[crest.count];
        crest.alternatives[crest.count] = LaneRuns{};
        continue;
      }
      ++k;
    }
    if (!dropped) crest.alternatives[crest.count++] = v;
  }
  return crest;
}

bool queryCrestActive(const QueryCrest& crest) {
  if (crest.count == 0) return false;
  for (std::size_t i = 0; i < crest.count; ++i) {
    const LaneRuns& lanes = crest.alternatives[i];
    if (std::all_of(lanes.begin(), lanes.end(), [](std::uint16_t lane) { return lane == 0; })) return false;
  }
  return true;
}

bool crestReachesAlternative(const LaneRuns& alternative, const FileCrest& crest) {
  return atMost(alternative, crest.lanes);
}

}  // namespace sorvik
