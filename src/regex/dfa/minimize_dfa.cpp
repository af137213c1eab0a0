#include "regex/dfa/minimize_dfa.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

namespace sorvik {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Hopcroft's refinement: the coarsest partition that keeps the labels
// apart and in which states of one block go to one block on every symbol.
// Refining pass by pass reaches the same partition but needs as many passes
// as the longest chain of states, which for a DFA near the state cap costs
// seconds. A missing transition goes to a sink of its own label, so it
// matches only another missing one.
class Refinement {
 public:
  Refinement(std::uint32_t states, std::size_t width) : states_(states), width_(width) {}

  // `targetOf(s, a)` gives the target of state s on symbol a, or kNone.
  template <class TargetOf>
  std::vector<std::uint32_t> blocksOf(std::span<const std::uint8_t> labels, TargetOf targetOf) {
    const std::uint32_t total = states_ + 1;  // the sink last
    // In-edges by target: (symbol, source) pairs.
    std::vector<std::uint32_t> in_start(total + 1, 0);
    for (std::uint32_t s = 0; s < states_; ++s) {
      for (std::size_t a = 0; a < width_; ++a) ++in_start[sinkFor(targetOf(s, a)) + 1];
    }
    for (std::uint32_t t = 0; t < total; ++t) in_start[t + 1] += in_start[t];
    std::vector<std::pair<std::uint32_t, std::uint32_t>> in_edges(in_start[total]);
    {
      std::vector<std::uint32_t> fill(in_start.begin(), in_start.end() - 1);
      for (std::uint32_t s = 0; s < states_; ++s) {
        for (std::size_t a = 0; a < width_; ++a) {
          in_edges[fill[sinkFor(targetOf(s, a))]++] = {static_cast<std::uint32_t>(a), s};
        }
      }
    }

    // The initial blocks: one per label, the sink alone.
    std::uint32_t label_block[256];
    std::fill(std::begin(label_block), std::end(label_block), kNone);
    block_of_.assign(total, 0);
    for (std::uint32_t s = 0; s < states_; ++s) {
      std::uint32_t& b = label_block[labels[s]];
      if (b == kNone) b = newBlock();
      block_of_[s] = b;
    }
    block_of_[states_] = newBlock();
    // Elements grouped by block.
    std::vector<std::uint32_t> count(start_.size(), 0);
    for (std::uint32_t s = 0; s < total; ++s) ++count[block_of_[s]];
    std::uint32_t offset = 0;
    for (std::size_t b = 0; b < start_.size(); ++b) {
      start_[b] = end_[b] = offset;
      offset += count[b];
    }
    elements_.resize(total);
    where_.resize(total);
    for (std::uint32_t s = 0; s < total; ++s) {
      where_[s] = end_[block_of_[s]]++;
      elements_[where_[s]] = s;
    }
    for (std::uint32_t b = 0; b < start_.size(); ++b) pushWork(b);

    // The splitter's in-edges bucketed by symbol: a list per symbol met,
    // linked through `link`, so no sort is needed.
    std::vector<std::uint32_t> head(width_, kNone), link, source, symbols;
    while (!work_.empty()) {
      const std::uint32_t splitter = work_.back();
      work_.pop_back();
      in_work_[splitter] = 0;
      link.clear();
      source.clear();
      symbols.clear();
      for (std::uint32_t i = start_[splitter]; i < end_[splitter]; ++i) {
        const std::uint32_t t = elements_[i];
        for (std::uint32_t e = in_start[t]; e < in_start[t + 1]; ++e) {
          const auto [symbol, from] = in_edges[e];
          if (head[symbol] == kNone) symbols.push_back(symbol);
          link.push_back(head[symbol]);
          source.push_back(from);
          head[symbol] = static_cast<std::uint32_t>(source.size() - 1);
        }
      }
      for (std::uint32_t symbol : symbols) {
        for (std::uint32_t e = head[symbol]; e != kNone; e = link[e]) mark(source[e]);
        head[symbol] = kNone;
        splitMarked();
      }
    }
    return block_of_;
  }

 private:
  std::uint32_t sinkFor(std::uint32_t target) const { return target == kNone ? states_ : target; }

  std::uint32_t newBlock() {
    start_.push_back(0);
    end_.push_back(0);
    marked_.push_back(0);
    in_work_.push_back(0);
    return static_cast<std::uint32_t>(start_.size() - 1);
  }

  void pushWork(std::uint32_t block) {
    if (in_work_[block]) return;
    in_work_[block] = 1;
    work_.push_back(block);
  }

  // Moves s to the marked front of its block.
  void mark(std::uint32_t s) {
    const std::uint32_t b = block_of_[s];
    if (marked_[b] == 0) touched_.push_back(b);
    const std::uint32_t front = start_[b] + marked_[b]++;
    const std::uint32_t other = elements_[front];
    std::swap(elements_[front], elements_[where_[s]]);
    where_[other] = where_[s];
    where_[s] = front;
  }

  void splitMarked() {
    for (std::uint32_t b : touched_) {
      const std::uint32_t marked = marked_[b];
      marked_[b] = 0;
      if (marked == end_[b] - start_[b]) continue;
      const std::uint32_t part = newBlock();
      start_[part] = start_[b];
      end_[part] = start_[b] + marked;
      start_[b] += marked;
      for (std::uint32_t i = start_[part]; i < end_[part]; ++i) block_of_[elements_[i]] = part;
      if (in_work_[b]) {
        pushWork(part);
      } else {
        pushWork(end_[part] - start_[part] <= end_[b] - start_[b] ? part : b);
      }
    }
    touched_.clear();
  }

  std::uint32_t states_;
  std::size_t width_;
  std::vector<std::uint32_t> block_of_;
  std::vector<std::uint32_t> elements_;  // states grouped by block
  std::vector<std::uint32_t> where_;     // each state's index in elements_
  std::vector<std::uint32_t> start_, end_, marked_;
  std::vector<std::uint8_t> in_work_;
  std::vector<std::uint32_t> work_;
  std::vector<std::uint32_t> touched_;
};

}  // namespace

Result<std::uint32_t> minimizeDfa(std::uint32_t state_count, std::uint16_t class_count,
                                  std::span<const std::span<std::uint32_t>> tables, std::span<std::uint8_t> labels,
                                  std::span<std::uint32_t> state_map) {
  if (state_count == 0) return 0u;
  try {
    Refinement refinement(state_count, tables.size() * class_count);
    const std::vector<std::uint32_t> blocks =
        refinement.blocksOf(labels, [&](std::uint32_t s, std::size_t a) {
          return tables[a / class_count][std::size_t{s} * class_count + a % class_count];
        });
    // Classes numbered in order of their lowest state.
    std::vector<std::uint32_t> class_of_block(blocks.size(), kNone);
    std::uint32_t class_total = 0;
    for (std::uint32_t s = 0; s < state_count; ++s) {
      std::uint32_t& c = class_of_block[blocks[s]];
      if (c == kNone) c = class_total++;
      state_map[s] = c;
    }
    if (class_total == state_count) return state_count;
    // Ascending states meet each class first at its lowest state, which is
    // at or after the row it moves to, so rows move down without clobbering
    // a row still to be read.
    std::vector<std::uint8_t> placed(class_total, 0);
    for (std::uint32_t s = 0; s < state_count; ++s) {
      const std::uint32_t c = state_map[s];
      if (placed[c]) continue;
      placed[c] = 1;
      for (std::span<std::uint32_t> table : tables) {
        for (std::uint16_t k = 0; k < class_count; ++k) {
          const std::uint32_t t = table[std::size_t{s} * class_count + k];
          table[std::size_t{c} * class_count + k] = t == kNone ? kNone : state_map[t];
        }
      }
      labels[c] = labels[s];
    }
    return class_total;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

}  // namespace sorvik
