#include "corpus/glob.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sorvik {
namespace {

constexpr std::size_t kInlineWords = 4;  // globs of up to 255 steps match without allocating
// Shorter globs run fast enough that counting bytes would cost more than it saves.
constexpr std::size_t kCountedSteps = 16;
constexpr std::size_t kMaxCountedBytes = 4;

inline bool testBit(const std::uint64_t* bits, std::size_t i) {
  return (bits[i >> 6] >> (i & 63)) & 1u;
}
inline void setBit(std::uint64_t* bits, std::size_t i) { bits[i >> 6] |= std::uint64_t{1} << (i & 63); }

}  // namespace

GlobPattern::GlobPattern(std::string_view g) {
  const std::size_t len = g.size();
  auto last_is = [&](Op op) { return !steps_.empty() && steps_.back().op == op; };
  std::size_t p = 0;
  while (p < len) {
    const char c = g[p];
    if (c == '*') {
      if (p + 1 < len && g[p + 1] == '*') {
        const bool at_component_start = p == 0 || g[p - 1] == '/';
        const bool slash_after = p + 2 < len && g[p + 2] == '/';
        if (at_component_start && slash_after) {
          // "**/": nothing, or any text that ends in '/'. Twice in a row says
          // no more than once and would only add live positions.
          if (!last_is(Op::DirsMid)) {
            steps_.push_back({Op::DirsStart, 0, 0});
            steps_.push_back({Op::DirsMid, 0, 0});
          }
          p += 3;
        } else {
          if (!last_is(Op::AnyRun)) steps_.push_back({Op::AnyRun, 0, 0});
          p += slash_after ? 3 : 2;
        }
      } else {
        steps_.push_back({Op::Star, 0, 0});
        ++p;
      }
      continue;
    }
    if (c == '?') {
      steps_.push_back({Op::AnyByte, 0, 0});
      ++p;
      continue;
    }
    if (c == '[') {
      std::size_t i = p + 1;
      bool negated = false;
      if (i < len && (g[i] == '!' || g[i] == '^')) {
        negated = true;
        ++i;
      }
      ByteSet members{};
      bool closed = false;
      for (bool first = true; i < len; first = false) {
        const auto lo = static_cast<std::uint8_t>(g[i]);
        if (!first && lo == ']') {
          closed = true;
          break;
        }
        if (i + 2 < len && g[i + 1] == '-' && g[i + 2] != ']') {
          const auto hi = static_cast<std::uint8_t>(g[i + 2]);
          for (unsigned b = lo; b <= hi; ++b) members[b >> 6] |= std::uint64_t{1} << (b & 63);
          i += 3;
        } else {
          members[lo >> 6] |= std::uint64_t{1} << (lo & 63);
          ++i;
        }
      }
      if (closed) {
        if (negated)
          for (auto& word : members) word = ~word;
        members['/' >> 6] &= ~(std::uint64_t{1} << ('/' & 63));  // a set never matches '/'
        steps_.push_back({Op::Set, 0, static_cast<std::uint32_t>(sets_.size())});
        sets_.push_back(members);
        p = i + 1;
        continue;
      }
      // No closing ']': the '[' is a plain byte.
    }
    steps_.push_back({Op::Byte, static_cast<std::uint8_t>(c), 0});
    ++p;
  }

  // One mask of positions per kind of step, and one per byte that Byte
  // steps take, for the word-wide run.
  words_ = steps_.size() / 64 + 1;
  std::size_t slots = 0;
  for (const Step& step : steps_) {
    if (step.op == Op::Byte && byte_slot_[step.byte] == 0)
      byte_slot_[step.byte] = static_cast<std::uint16_t>(++slots);
  }
  masks_.assign((kFixedMasks + slots) * words_, 0);
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    auto mark = [&](std::size_t kind) { setBit(masks_.data() + kind * words_, i); };
    switch (steps_[i].op) {
      case Op::Byte: mark(kFixedMasks + byte_slot_[steps_[i].byte] - 1); break;
      case Op::AnyByte: mark(kAnyByteMask); break;
      case Op::Set: set_steps_.push_back({static_cast<std::uint32_t>(i), steps_[i].set}); break;
      case Op::Star: mark(kStarMask); mark(kSkipMask); break;
      case Op::AnyRun: mark(kAnyRunMask); mark(kSkipMask); break;
      case Op::DirsStart: mark(kDirsStartMask); break;
      case Op::DirsMid: mark(kDirsMidMask); break;
    }
  }

  // What every matching text must show, for mayMatch.
  std::array<std::uint32_t, 256> counts{};
  for (const Step& step : steps_) {
    if (step.op == Op::Byte || step.op == Op::AnyByte || step.op == Op::Set) ++min_length_;
    if (step.op == Op::Byte) ++counts[step.byte];
  }
  std::size_t lead = 0;
  while (lead < steps_.size() && steps_[lead].op == Op::Byte)
    head_ += static_cast<char>(steps_[lead++].byte);
  std::size_t trail = steps_.size();
  while (trail > lead && steps_[trail - 1].op == Op::Byte) --trail;
  for (std::size_t i = trail; i < steps_.size(); ++i) tail_ += static_cast<char>(steps_[i].byte);
  while (tail_steps_ < steps_.size()) {
    const Op op = steps_[steps_.size() - 1 - tail_steps_].op;
    if (op != Op::Byte && op != Op::AnyByte && op != Op::Set) break;
    ++tail_steps_;
  }
  if (steps_.size() >= kCountedSteps) {
    for (unsigned b = 0; b < counts.size(); ++b)
      if (counts[b] >= 2) needs_.push_back({static_cast<std::uint8_t>(b), counts[b]});
    std::stable_sort(needs_.begin(), needs_.end(),
                     [](const ByteCount& a, const ByteCount& b) { return a.count > b.count; });
    if (needs_.size() > kMaxCountedBytes) needs_.resize(kMaxCountedBytes);
  }
}

bool GlobPattern::mayMatch(std::string_view text) const {
  if (text.size() < min_length_ || !text.starts_with(head_) || !text.ends_with(tail_))
    return false;
  // A glob such as "*.[ch]" has no literal tail, but its last steps still
  // pin the text's last bytes.
  const std::size_t tail_at = text.size() - tail_steps_;
  for (std::size_t i = 0; i < tail_steps_; ++i) {
    if (!stepTakes(steps_[steps_.size() - tail_steps_ + i], static_cast<std::uint8_t>(text[tail_at + i])))
      return false;
  }
  for (const ByteCount& need : needs_) {
    const auto have = std::count(text.begin(), text.end(), static_cast<char>(need.byte));
    if (static_cast<std::uint64_t>(have) < need.count) return false;
  }
  return true;
}

GlobPattern::ByteBits GlobPattern::firstBytes() const {
  ByteBits bits;
  bits.fill(~std::uint64_t{0});
  if (steps_.empty()) return bits;
  const Step& step = steps_.front();
  if (step.op == Op::Byte || step.op == Op::Set || step.op == Op::AnyByte) {
    for (unsigned b = 0; b < 256; ++b)
      if (!stepTakes(step, static_cast<std::uint8_t>(b))) bits[b >> 6] &= ~(std::uint64_t{1} << (b & 63));
  }
  return bits;
}

GlobPattern::ByteBits GlobPattern::lastBytes() const {
  ByteBits bits;
  bits.fill(~std::uint64_t{0});
  if (tail_steps_ == 0) return bits;
  const Step& step = steps_.back();
  for (unsigned b = 0; b < 256; ++b)
    if (!stepTakes(step, static_cast<std::uint8_t>(b))) bits[b >> 6] &= ~(std::uint64_t{1} << (b & 63));
  return bits;
}

bool GlobPattern::stepTakes(const Step& step, std::uint8_t byte) const {
  switch (step.op) {
    case Op::Byte: return step.byte == byte;
    case Op::AnyByte: return byte != '/';
    case Op::Set: return (sets_[step.set][byte >> 6] >> (byte & 63)) & 1u;  // '/' already left out
    default: return false;
  }
}

bool GlobPattern::matches(std::string_view text) const {
  return mayMatch(text) && runMatches(text);
}

bool GlobPattern::runMatches(std::string_view text) const {
  const std::size_t n = steps_.size();  // position n: the whole glob is matched
  const std::size_t words = words_;
  std::uint64_t inline_a[kInlineWords] = {};
  std::uint64_t inline_b[kInlineWords] = {};
  std::vector<std::uint64_t> heap_a, heap_b;
  std::uint64_t* live = inline_a;
  std::uint64_t* next = inline_b;
  if (words > kInlineWords) {
    heap_a.assign(words, 0);
    heap_b.assign(words, 0);
    live = heap_a.data();
    next = heap_b.data();
  }
  auto mask = [&](std::size_t kind) { return masks_.data() + kind * words; };
  const std::uint64_t* skip = mask(kSkipMask);
  const std::uint64_t* star = mask(kStarMask);
  const std::uint64_t* any_run = mask(kAnyRunMask);
  const std::uint64_t* any_byte = mask(kAnyByteMask);
  const std::uint64_t* dirs_start = mask(kDirsStartMask);
  const std::uint64_t* dirs_mid = mask(kDirsMidMask);

  // Adds the positions reachable without consuming a byte (past a star, a
  // run or a "**/"), until nothing more is added.
  auto close = [&](std::uint64_t* bits) {
    for (bool grew = true; grew;) {
      grew = false;
      std::uint64_t carry1 = 0, carry2 = 0;
      for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t one = bits[w] & skip[w];
        const std::uint64_t two = bits[w] & dirs_start[w];
        const std::uint64_t add = (one << 1) | carry1 | (two << 2) | carry2;
        carry1 = one >> 63;
        carry2 = two >> 62;
        if ((add & ~bits[w]) != 0) {
          bits[w] |= add;
          grew = true;
        }
      }
    }
  };

  // All live positions step at once, a word of positions per operation.
  setBit(live, 0);
  close(live);
  for (const char ch : text) {
    const auto c = static_cast<std::uint8_t>(ch);
    const bool slash = c == '/';
    const std::uint64_t* bytes =
        byte_slot_[c] == 0 ? nullptr : mask(kFixedMasks + byte_slot_[c] - 1);
    std::uint64_t carry = 0, any = 0;
    for (std::size_t w = 0; w < words; ++w) {
      const std::uint64_t l = live[w];
      // Positions that take the byte and move on by one.
      std::uint64_t up = bytes ? l & bytes[w] : 0;
      if (!slash) up |= l & (any_byte[w] | dirs_start[w]);
      // Positions that take the byte and stay.
      std::uint64_t stay = l & any_run[w];
      stay |= slash ? l & dirs_start[w] : l & (star[w] | dirs_mid[w]);
      std::uint64_t out = stay | (up << 1) | carry;
      carry = up >> 63;
      if (slash) {  // inside "**/", a '/' goes back to its start
        out |= (l & dirs_mid[w]) >> 1;
        if (w + 1 < words) out |= (live[w + 1] & dirs_mid[w + 1]) << 63;
      }
      next[w] = out;
      any |= out;
    }
    for (const auto& [at, set] : set_steps_) {
      if (testBit(live, at) && ((sets_[set][c >> 6] >> (c & 63)) & 1u)) {
        setBit(next, at + 1);
        any = 1;
      }
    }
    if (any == 0) return false;
    close(next);
    std::swap(live, next);
  }
  return testBit(live, n);
}

bool globMatch(std::string_view glob, std::string_view text) {
  return GlobPattern(glob).matches(text);
}

std::string_view pathBasename(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool globMatchFolded(bool fold, std::string_view glob, std::string_view text) {
  if (!fold) return globMatch(glob, text);
  return globMatch(foldAscii(glob), foldAscii(text));
}

PathGlob::PathGlob(std::string_view glob) {
  // A directory glob tests the ancestors with the glob less its '/', by this
  // same rule, so "x//" tests the ancestors of ancestors.
  while (glob.size() >= 2 && glob.back() == '/') {
    glob.remove_suffix(1);
    ++ancestor_levels_;
  }
  basename_ = glob.find('/') == std::string_view::npos;
  glob_ = GlobPattern(glob);
}

bool PathGlob::matches(std::string_view path) const {
  auto test = [&](std::string_view candidate) {
    return glob_.matches(basename_ ? pathBasename(candidate) : candidate);
  };
  if (ancestor_levels_ == 0) return test(path);
  // Ancestors of ancestors are again the text before some '/' of the path:
  // at k levels, the text before each of its first (slashes - k + 1) '/'.
  std::size_t slashes = 0;
  for (char c : path) slashes += c == '/';
  if (slashes < ancestor_levels_) return false;
  std::size_t allowed = slashes - ancestor_levels_ + 1;
  for (std::size_t i = 0; i < path.size() && allowed > 0; ++i) {
    if (path[i] != '/') continue;
    if (test(path.substr(0, i))) return true;
    --allowed;
  }
  return false;
}

bool pathMatchesGlob(std::string_view glob, std::string_view path) {
  return PathGlob(glob).matches(path);
}

bool pathMatchesGlobFolded(std::string_view glob, std::string_view path) {
  return pathMatchesGlob(foldAscii(glob), foldAscii(path));
}

}  // namespace sorvik
