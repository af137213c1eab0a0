#include "regex/minimize_dfa.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <vector>

namespace sorvik {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Signatures are rows of a flat table, looked up by hash of the whole row.
class SignatureNumbering {
 public:
  explicit SignatureNumbering(std::size_t width) : width_(width) {}

  // The class of the signature at row `s` of `signatures`: an earlier
  // equal row's class, else the next class number.
  std::uint32_t classOf(const std::vector<std::uint32_t>& signatures, std::uint32_t s) {
    const std::uint32_t* row = signatures.data() + std::size_t{s} * width_;
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < width_; ++i) h = (h ^ row[i]) * 0x9E3779B97F4A7C15;
    auto [first, last] = by_hash_.equal_range(h);
    for (auto it = first; it != last; ++it) {
      const std::uint32_t* other = signatures.data() + std::size_t{it->second.first} * width_;
      if (std::equal(row, row + width_, other)) return it->second.second;
    }
    const auto id = count_++;
    by_hash_.emplace(h, std::pair{s, id});
    return id;
  }

  std::uint32_t count() const { return count_; }

 private:
  std::size_t width_;
  std::uint32_t count_ = 0;
  std::unordered_multimap<std::uint64_t, std::pair<std::uint32_t, std::uint32_t>> by_hash_;
};

}  // namespace

Result<std::uint32_t> minimizeDfa(std::uint32_t state_count, std::uint16_t class_count,
                                  std::span<const std::span<std::uint32_t>> tables, std::span<std::uint8_t> labels,
                                  std::span<std::uint32_t> state_map) {
  if (state_count == 0) return 0u;
  try {
    const std::size_t row_width = tables.size() * class_count;
    std::vector<std::uint32_t> gathered(std::size_t{state_count} * row_width);
    for (std::uint32_t s = 0; s < state_count; ++s) {
      std::uint32_t* out = gathered.data() + std::size_t{s} * row_width;
      for (std::span<std::uint32_t> table : tables) {
        out = std::copy_n(table.data() + std::size_t{s} * class_count, class_count, out);
      }
    }

    std::vector<std::uint32_t> classes(state_count);
    std::uint32_t class_total = 0;
    {
      std::uint32_t label_class[256];
      std::fill(std::begin(label_class), std::end(label_class), kNone);
      for (std::uint32_t s = 0; s < state_count; ++s) {
        std::uint32_t& c = label_class[labels[s]];
        if (c == kNone) c = class_total++;
        classes[s] = c;
      }
    }

    // Classes are numbered by their lowest state in every pass, so a pass
    // that adds none has changed nothing and the partition is stable.
    std::vector<std::uint32_t> signatures(std::size_t{state_count} * (row_width + 1));
    while (true) {
      for (std::uint32_t s = 0; s < state_count; ++s) {
        std::uint32_t* sig = signatures.data() + std::size_t{s} * (row_width + 1);
        const std::uint32_t* row = gathered.data() + std::size_t{s} * row_width;
        sig[0] = classes[s];
        for (std::size_t i = 0; i < row_width; ++i) sig[i + 1] = row[i] == kNone ? kNone : classes[row[i]];
      }
      SignatureNumbering numbering(row_width + 1);
      std::vector<std::uint32_t> refined(state_count);
      for (std::uint32_t s = 0; s < state_count; ++s) refined[s] = numbering.classOf(signatures, s);
      classes.swap(refined);
      if (numbering.count() == class_total) break;
      class_total = numbering.count();
    }

    std::copy(classes.begin(), classes.end(), state_map.begin());
    if (class_total == state_count) return state_count;
    // Ascending states meet each class first at its lowest state, which is
    // at or after the row it moves to, so rows move down without clobbering
    // a row still to be read.
    std::vector<std::uint8_t> placed(class_total, 0);
    for (std::uint32_t s = 0; s < state_count; ++s) {
      const std::uint32_t c = classes[s];
      if (placed[c]) continue;
      placed[c] = 1;
      for (std::span<std::uint32_t> table : tables) {
        for (std::uint16_t k = 0; k < class_count; ++k) {
          const std::uint32_t t = table[std::size_t{s} * class_count + k];
          table[std::size_t{c} * class_count + k] = t == kNone ? kNone : classes[t];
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
