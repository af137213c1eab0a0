/*
 * Compiles a regex tree into the class-stepping NFA held by an NfaBuilder, walking the tree with
 * an explicit stack of frames instead of recursion. The top frame is stepped again and again: a
 * composite node pushes a child with descend and moves to its next stage, and a node that is done
 * pops itself through finish, leaving its entry state in result_ for the parent's next stage to
 * read. States are built back to front, since every node is handed the id its match continues at.
 * Class range lists are interned into the builder's table so equal lists share one id.
 */
#include "regex/nfa/class_nfa.h"

#include <new>

namespace sorvik {
namespace {

// Each range bound is masked before it goes into an intern key, so bounds that agree under the
// mask give the same key.
constexpr std::uint64_t kCodePointMask = 0x1FFFFF;

// One pending node of the walk; `stage` says how far it has got and `held`
// keeps the one id a later stage needs. Explicit, since a long literal is
// a concatenation chain as deep as the literal is long.
struct Frame {
  const RegexNode* node;
  std::uint32_t next;
  // Zero when pushed; descend raises it before the child runs, so once the child finishes the
  // parent resumes at the next stage.
  std::uint8_t stage;
  std::uint32_t held;
};

class NfaCompiler {
 public:
  explicit NfaCompiler(NfaBuilder& builder) : builder_(builder) {}

  // The last finish to empty the stack is the root's, so result_ then holds the root's entry
  // state; on an error the remaining frames are simply dropped.
  Result<std::uint32_t> run(const RegexNode& root, std::uint32_t next) {
    frames_.push_back({&root, next, 0, 0});
    while (!frames_.empty()) {
      // Taken afresh on every pass, because a push in the previous step may have reallocated
      // frames_.
      Frame& frame = frames_.back();
      if (Error error = step(frame); failed(error)) return error;
    }
    return result_;
  }

 private:
  // The id of a new state is its index; the cap is checked first, so a refused state leaves the
  // list unchanged.
  Result<std::uint32_t> append(NfaStateKind kind, std::uint32_t next, std::uint32_t second) {
    if (builder_.states.size() >= kMaxClassNfaStates) return Error::TooLarge;
    builder_.states.push_back({next, second, static_cast<std::uint8_t>(kind)});
    return static_cast<std::uint32_t>(builder_.states.size() - 1);
  }

  // On an error the frame stays on the stack and run returns the error at once.
  Error finish(Result<std::uint32_t> id) {
    if (!id) return id.error();
    result_ = *id;
    frames_.pop_back();
    return Error::None;
  }

  // The stage is raised before the push, because the push can reallocate and leave `frame`
  // dangling.
  void descend(Frame& frame, const RegexNode* child, std::uint32_t next) {
    ++frame.stage;
    frames_.push_back({child, next, 0, 0});  // may move `frame`
  }

  Error classStep(std::span<const CodePointRange> ranges, std::uint32_t next) {
    Result<std::uint16_t> id = internClass(builder_.class_table, ranges);
    if (!id) return id.error();
    return finish(append(NfaStateKind::ClassStep, next, *id));
  }

  // Only bytes below 128 are accepted; set bits are merged into runs, so {a,b,c,x} becomes the
  // ranges 97..99 and 120..120.
  Error byteSetStep(const ByteSet& set, std::uint32_t next) {
    if (set[2] != 0 || set[3] != 0) return Error::HighByteClass;
    std::vector<CodePointRange> ranges;
    for (std::uint32_t b = 0; b < 128; ++b) {
      if (!hasByte(set, static_cast<std::uint8_t>(b))) continue;
      if (!ranges.empty() && ranges.back().hi + 1 == b) {
        ranges.back().hi = b;
      } else {
        ranges.push_back({b, b});
      }
    }
    return classStep(ranges, next);
  }

  Error step(Frame& frame) {
    const RegexNode& node = *frame.node;
    switch (node.kind()) {
      // No state: the node is entered at its own continuation.
      case RegexNodeKind::Empty:
        return finish(frame.next);
      case RegexNodeKind::ByteSet:
        return byteSetStep(node.set, frame.next);
      case RegexNodeKind::CodePointClass:
        return classStep(node.classRanges(), frame.next);
      case RegexNodeKind::StartAnchor:
        return finish(append(NfaStateKind::LineStart, frame.next, 0));
      case RegexNodeKind::EndAnchor:
        return finish(append(NfaStateKind::LineEnd, frame.next, 0));
      case RegexNodeKind::BufferStart:
      case RegexNodeKind::BufferEnd:
        return Error::BufferAnchor;
      case RegexNodeKind::Look:
        return Error::WordContext;
      case RegexNodeKind::Concatenation:
        // The right side first: the left one continues into it.
        if (frame.stage == 0) {
          descend(frame, node.pair.right, frame.next);
        } else if (frame.stage == 1) {
          descend(frame, node.pair.left, result_);
        } else {
          return finish(result_);
        }
        return Error::None;
      // The left branch is compiled first and held, then the right one; the Split prefers the
      // left, keeping the pattern's order of preference.
      case RegexNodeKind::Alternation:
        if (frame.stage == 0) {
          descend(frame, node.pair.left, frame.next);
        } else if (frame.stage == 1) {
          frame.held = result_;
          descend(frame, node.pair.right, frame.next);
        } else {
          return finish(append(NfaStateKind::Split, frame.held, result_));
        }
        return Error::None;
      case RegexNodeKind::Star:
      case RegexNodeKind::Plus:
        if (frame.stage == 0) {
          // The loop Split is made before its body, with placeholder targets, so the body can
          // continue back into it.
          Result<std::uint32_t> loop = append(NfaStateKind::Split, 0, 0);
          if (!loop) return loop.error();
          frame.held = *loop;
          descend(frame, node.repeat.child, *loop);
        } else {
          // Looked up by index after the body is built, since appends may have moved the states.
          // Greedy prefers the body, lazy the exit; Star is entered at the Split and may skip the
          // body, Plus at the body so it runs at least once.
          NfaState& loop = builder_.states[frame.held];
          const std::uint32_t body = result_;
          loop.next = node.repeat.lazy ? frame.next : body;
          loop.second = node.repeat.lazy ? body : frame.next;
          return finish(node.kind() == RegexNodeKind::Star ? frame.held : body);
        }
        return Error::None;
      case RegexNodeKind::Optional:
        if (frame.stage == 0) {
          descend(frame, node.repeat.child, frame.next);
        } else {
          const std::uint32_t body = result_;
          // The Split comes after the body exists; greedy prefers the body, lazy the skip.
          return finish(node.repeat.lazy ? append(NfaStateKind::Split, frame.next, body)
                                         : append(NfaStateKind::Split, body, frame.next));
        }
        return Error::None;
      case RegexNodeKind::CaptureGroup:
        if (frame.stage == 0) {
          descend(frame, node.capture.child, frame.next);
        } else {
          return finish(result_);
        }
        return Error::None;
    }
    return Error::Malformed;  // a kind the parser never makes
  }

  NfaBuilder& builder_;
  std::vector<Frame> frames_;
  std::uint32_t result_ = 0;
};

}  // namespace

// The key is the list's masked bounds in order, built in reused scratch. A known list returns its
// old id; a new one gets the next index, so ids follow first appearance. If the map insert throws,
// the class just added is removed again, so classes and ids stay in step.
Result<std::uint16_t> internClass(NfaClassTable& table, std::span<const CodePointRange> ranges) {
  try {
    table.key_scratch.clear();
    for (const CodePointRange& range : ranges) {
      table.key_scratch.push_back(range.lo & kCodePointMask);
      table.key_scratch.push_back(range.hi & kCodePointMask);
    }
    if (auto found = table.ids.find(table.key_scratch); found != table.ids.end()) return found->second;
    // Lists already interned are still found past the cap; only a new one is refused.
    if (table.classes.size() >= kMaxNfaClasses) return Error::Oversized;
    const auto id = static_cast<std::uint16_t>(table.classes.size());
    table.classes.emplace_back(ranges.begin(), ranges.end());
    try {
      table.ids.emplace(table.key_scratch, id);
    } catch (const std::bad_alloc&) {
      table.classes.pop_back();
      throw;
    }
    return id;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

// A bad_alloc from either the frame stack or the state list becomes OutOfMemory.
Result<std::uint32_t> compileNodeToNfa(NfaBuilder& builder, const RegexNode& node, std::uint32_t next) {
  try {
    return NfaCompiler(builder).run(node, next);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
