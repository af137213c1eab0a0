// The walk that lays a parsed tree out as a flat list of instructions,
// back to front: a node is emitted once the id it continues at is known,
// so no instruction is ever patched but a loop's own split. The walk keeps
// its own stack, so tree depth costs no call depth; a node shared by
// several parents is emitted once for each. Programs of different
// instruction formats share it through a sink:
//
//   Result<std::uint32_t> leaf(const RegexNode& node, std::uint32_t next);
//       empty, byte sets, code-point classes, anchors and looks
//   std::uint32_t split(std::uint32_t first, std::uint32_t second);
//       a fork, `first` explored first
//   void patchSplit(std::uint32_t id, std::uint32_t first, std::uint32_t second);
//       fills a loop's split, made with split(0, 0) before its body
//   std::optional<std::uint32_t> wholeAlternation(const RegexNode& node, std::uint32_t next);
//       an alternation the sink emits in one piece, or none
//   std::uint32_t groupEnd(const RegexNode& group, std::uint32_t next);
//   std::uint32_t groupStart(const RegexNode& group, std::uint32_t body);
//       what a capture group adds after and before its body (the ids
//       themselves when it adds nothing)
//   Error failure() const;
//       checked before every step: the walk stops with it unless None
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/result.h"
#include "regex/nfa/instruction_program.h"
#include "regex/syntax/regex_node.h"

namespace sorvik {

// The entry id of `root`, whose matches continue at `root_next`. Growth of
// the walk's stack may throw std::bad_alloc.
template <class Sink>
Result<std::uint32_t> emitTreeBackwards(Sink& sink, const RegexNode& root, std::uint32_t root_next) {
  // One pending node: `stage` says how far its children are done; the
  // entry id of the last finished node is in `last`.
  struct Frame {
    const RegexNode* node;
    std::uint32_t next;
    std::uint8_t stage;
    std::uint32_t held;  // a finished left branch, a loop's split, a group's end
  };
  std::vector<Frame> stack{{&root, root_next, 0, 0}};
  std::uint32_t last = root_next;
  while (!stack.empty()) {
    if (const Error error = sink.failure(); failed(error)) return error;
    Frame& frame = stack.back();
    const RegexNode& node = *frame.node;
    const std::uint32_t next = frame.next;
    switch (node.kind()) {
      case RegexNodeKind::Concatenation:
        // The right part first, so later parts of a pattern get lower ids.
        if (frame.stage == 0) {
          frame.stage = 1;
          stack.push_back({node.pair.right, next, 0, 0});
        } else {
          frame = {node.pair.left, last, 0, 0};
        }
        continue;
      case RegexNodeKind::Alternation:
        if (frame.stage == 0) {
          if (const std::optional<std::uint32_t> whole = sink.wholeAlternation(node, next)) {
            last = *whole;
            break;
          }
          frame.stage = 1;
          stack.push_back({node.pair.left, next, 0, 0});
          continue;
        }
        if (frame.stage == 1) {
          frame.stage = 2;
          frame.held = last;
          stack.push_back({node.pair.right, next, 0, 0});
          continue;
        }
        last = sink.split(frame.held, last);
        break;
      case RegexNodeKind::Star:
      case RegexNodeKind::Plus:
        // The loop's split comes before the body it points back to.
        if (frame.stage == 0) {
          frame.stage = 1;
          frame.held = sink.split(0, 0);
          stack.push_back({node.repeat.child, frame.held, 0, 0});
          continue;
        }
        if (node.repeat.lazy) {
          sink.patchSplit(frame.held, next, last);
        } else {
          sink.patchSplit(frame.held, last, next);
        }
        if (node.kind() == RegexNodeKind::Star) last = frame.held;
        break;
      case RegexNodeKind::Optional:
        if (frame.stage == 0) {
          frame.stage = 1;
          stack.push_back({node.repeat.child, next, 0, 0});
          continue;
        }
        last = node.repeat.lazy ? sink.split(next, last) : sink.split(last, next);
        break;
      case RegexNodeKind::CaptureGroup:
        if (frame.stage == 0) {
          frame.stage = 1;
          frame.held = sink.groupEnd(node, next);
          stack.push_back({node.capture.child, frame.held, 0, 0});
          continue;
        }
        last = sink.groupStart(node, last);
        break;
      default: {
        Result<std::uint32_t> leaf = sink.leaf(node, next);
        if (!leaf) return leaf.error();
        last = *leaf;
        break;
      }
    }
    stack.pop_back();
  }
  if (const Error error = sink.failure(); failed(error)) return error;
  return last;
}

// Copies a class template into the program through the sink's
// byteSet(set, next) and split(first, second); the entry id. `remap` is
// working space.
template <class Sink>
std::uint32_t instantiateClassTemplate(Sink& sink, const ClassTemplate& made, std::uint32_t next,
                                       std::vector<std::uint32_t>& remap) {
  remap.resize(made.records.size());
  auto target = [&](std::uint32_t record) { return record == kNoRecord ? next : remap[record]; };
  for (std::size_t j = 0; j < made.records.size(); ++j) {
    const TemplateRecord& record = made.records[j];
    if (record.isSplit()) {
      remap[j] = sink.split(target(record.target), target(record.second));
    } else {
      ByteSet set{};
      if (record.lo <= record.hi) addByteRange(set, record.lo, record.hi);
      remap[j] = sink.byteSet(set, target(record.target));
    }
  }
  const std::uint32_t entry = target(made.root);
  remap.clear();
  return entry;
}

}  // namespace sorvik
