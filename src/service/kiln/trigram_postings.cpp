#include "service/kiln/trigram_postings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "platform/page_memory.h"
#include "platform/threads.h"

namespace sorvik {
namespace {

constexpr std::uint32_t kKeySpace = 1u << 24;
constexpr std::size_t kBitmapBytes = kKeySpace / 8;
constexpr std::uint32_t kExhausted = 0xFFFFFFFF;  // above every 24-bit key
// The one-pass build reserves pairs for this many content bytes at once.
constexpr std::uint64_t kReservedPairs = std::uint64_t{1} << 22;

// A pair is (key, file id) packed as key << 32 | id, so that ordering the
// packed values orders by key, then id.
using Pair = std::uint64_t;
Pair packPair(std::uint32_t key, std::uint32_t id) { return std::uint64_t{key} << 32 | id; }
std::uint32_t pairKey(Pair pair) { return static_cast<std::uint32_t>(pair >> 32); }
std::uint32_t pairId(Pair pair) { return static_cast<std::uint32_t>(pair); }

std::size_t putVarint(std::uint8_t* out, std::uint32_t value) {
  std::size_t n = 0;
  while (value >= 0x80) {
    out[n++] = static_cast<std::uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[n++] = static_cast<std::uint8_t>(value);
  return n;
}

std::size_t varintSize(std::uint32_t value) {
  std::size_t n = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++n;
  }
  return n;
}

// Runs are this build's own bytes, so decoding trusts them.
std::uint32_t readVarint(const std::uint8_t*& at) {
  std::uint32_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const std::uint8_t byte = *at++;
    value |= std::uint32_t{byte & 0x7Fu} << shift;
    if (byte < 0x80) return value;
  }
}

// Zero-filled pages from the system, given back on destruction. Large
// buffers get huge pages where the system allows, which spares most of the
// page faults of filling them.
class Pages {
 public:
  Pages() = default;
  explicit Pages(std::size_t bytes) : bytes_(std::max<std::size_t>(bytes, 1)), data_(allocatePages(bytes_)) {}
  ~Pages() { release(); }
  Pages(Pages&& other) noexcept : bytes_(other.bytes_), data_(std::exchange(other.data_, nullptr)) {}
  Pages& operator=(Pages&& other) noexcept {
    if (this != &other) {
      release();
      bytes_ = other.bytes_;
      data_ = std::exchange(other.data_, nullptr);
    }
    return *this;
  }

  template <class T>
  T* as() const { return static_cast<T*>(data_); }
  bool ok() const { return data_ != nullptr; }

 private:
  void release() {
    if (data_) freePages(data_, bytes_);
    data_ = nullptr;
  }

  std::size_t bytes_ = 0;
  void* data_ = nullptr;
};

// The distinct keys of one file at a time, in order of first occurrence. The
// bitmap is cleared by the listed keys only, never wholesale.
class DistinctKeys {
 public:
  explicit DistinctKeys(std::size_t longest)
      : room_(std::min<std::size_t>(longest, kKeySpace)), bitmap_(kBitmapBytes),
        list_(room_ * sizeof(std::uint32_t)) {}
  bool ok() const { return bitmap_.ok() && list_.ok(); }

  std::span<const std::uint32_t> of(std::string_view content) {
    if (content.size() < 3) return {};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    auto* bits = bitmap_.as<std::uint64_t>();
    auto* list = list_.as<std::uint32_t>();
    std::size_t n = 0;
    std::uint32_t key = std::uint32_t{bytes[0]} << 8 | bytes[1];
    for (std::size_t i = 2; i < content.size(); ++i) {
      key = (key << 8 | bytes[i]) & (kKeySpace - 1);
      std::uint64_t& word = bits[key >> 6];
      const std::uint64_t bit = std::uint64_t{1} << (key & 63);
      if ((word & bit) == 0) {
        word |= bit;
        list[n++] = key;
      }
    }
    for (std::size_t i = 0; i < n; ++i) bits[list[i] >> 6] &= ~(std::uint64_t{1} << (list[i] & 63));
    return {list, n};
  }

 private:
  std::size_t room_;
  Pages bitmap_;
  Pages list_;
};

std::size_t longestContent(std::span<const std::string_view> contents) {
  std::size_t longest = 0;
  for (std::string_view content : contents) longest = std::max(longest, content.size());
  return longest;
}

// Orders pairs by key with a stable least-significant-digit radix sort over
// the key's three bytes, so pairs appended in file order end up ordered by
// key, then file. A pass whose byte every key shares is skipped. Returns the
// buffer that holds the result.
Pair* sortPairsByKey(Pair* pairs, Pair* scratch, std::size_t n) {
  std::size_t counts[3][256] = {};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t key = pairKey(pairs[i]);
    ++counts[0][key & 0xFF];
    ++counts[1][(key >> 8) & 0xFF];
    ++counts[2][(key >> 16) & 0xFF];
  }
  Pair* from = pairs;
  Pair* to = scratch;
  for (unsigned pass = 0; pass < 3; ++pass) {
    std::size_t* count = counts[pass];
    const unsigned shift = 8 * pass;
    if (n == 0 || count[(pairKey(from[0]) >> shift) & 0xFF] == n) continue;
    std::size_t start = 0;
    for (std::size_t& c : std::span(count, 256)) {
      const std::size_t here = c;
      c = start;
      start += here;
    }
    for (std::size_t i = 0; i < n; ++i) to[count[(pairKey(from[i]) >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  return from;
}

// The four arrays of the result, written key by key.
class PostingsWriter {
 public:
  // Room for `key_room` keys and `pairs` postings (five bytes each at most).
  Error init(std::uint64_t key_room, std::uint64_t pairs) {
    auto keys = HeapBytes::allocate(key_room * 4);
    auto offsets = HeapBytes::allocate(key_room * 4);
    auto counts = HeapBytes::allocate(key_room * 4);
    auto blob = HeapBytes::allocate(pairs * 5);
    if (!keys || !offsets || !counts || !blob) return Error::OutOfMemory;
    out_.keys = std::move(*keys);
    out_.offsets = std::move(*offsets);
    out_.counts = std::move(*counts);
    out_.blob = std::move(*blob);
    return Error::None;
  }

  void beginKey(std::uint32_t key) {
    store(out_.keys, key);
    store(out_.offsets, static_cast<std::uint32_t>(blob_bytes_));
    count_ = 0;
  }
  void add(std::uint32_t id) {
    blob_bytes_ += putVarint(out_.blob.bytes().data() + blob_bytes_, count_ == 0 ? id : id - previous_);
    previous_ = id;
    ++count_;
  }
  void endKey() {
    store(out_.counts, count_);
    ++key_count_;
  }

  // The finished postings, unusable when the blob outgrew the limit.
  KilnPostings finish(std::uint32_t doc_count, std::uint64_t pairs, const PostingsLimits& limits) {
    if (blob_bytes_ > limits.max_blob_bytes) return KilnPostings{};
    out_.keys.shrink(key_count_ * 4);
    out_.offsets.shrink(key_count_ * 4);
    out_.counts.shrink(key_count_ * 4);
    out_.blob.shrink(blob_bytes_);
    const auto words = [&](const HeapBytes& bytes) {
      return std::span<const std::uint32_t>(reinterpret_cast<const std::uint32_t*>(bytes.bytes().data()),
                                            key_count_);
    };
    out_.view.keys = words(out_.keys);
    out_.view.offsets = words(out_.offsets);
    out_.view.counts = words(out_.counts);
    out_.view.blob = out_.blob.bytes().first(blob_bytes_);
    out_.view.doc_count = doc_count;
    out_.view.total_postings = static_cast<std::uint32_t>(pairs);
    out_.view.borrowed = false;
    out_.usable = true;
    return std::move(out_);
  }

 private:
  void store(HeapBytes& array, std::uint32_t value) {
    std::memcpy(array.bytes().data() + key_count_ * 4, &value, 4);
  }

  KilnPostings out_;
  std::size_t key_count_ = 0;
  std::uint64_t blob_bytes_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t previous_ = 0;
};

// Pairs of the one-pass build, grown by half again; a failed growth is an
// answer.
class PairArray {
 public:
  bool reserve(std::size_t pairs) {
    if (pairs <= capacity_) return true;
    if (pairs > SIZE_MAX / sizeof(Pair)) return false;
    Pages bigger(pairs * sizeof(Pair));
    if (!bigger.ok()) return false;
    if (size_ > 0) std::memcpy(bigger.as<Pair>(), data(), size_ * sizeof(Pair));
    pages_ = std::move(bigger);
    capacity_ = pairs;
    return true;
  }
  bool append(std::span<const std::uint32_t> keys, std::uint32_t id) {
    if (keys.size() > capacity_ - size_ &&
        !reserve(std::max(size_ + keys.size(), capacity_ + capacity_ / 2 + 1024)))
      return false;
    Pair* out = data() + size_;
    for (std::uint32_t key : keys) *out++ = packPair(key, id);
    size_ += keys.size();
    return true;
  }
  Pair* data() const { return pages_.as<Pair>(); }
  std::size_t size() const { return size_; }

 private:
  Pages pages_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

KilnPostings unusable(PostingsBuild build) {
  KilnPostings postings;
  postings.built_by = build;
  return postings;
}

// ---- the parallel build ----

// A share's sorted pairs, encoded as key deltas, pair counts and file deltas
// from `base`.
struct Run {
  HeapBytes bytes;
  std::uint32_t base = 0;
};

struct Share {
  std::uint32_t first = 0;
  std::uint32_t end = 0;  // exclusive
  std::vector<Run> runs;
  std::uint64_t pairs = 0;
  bool failed = false;
};

// Hands `emit` the values of a run's encoding, in order: per key its
// difference to the previous key and its pair count, then its file ids as
// differences (the first to `base`).
template <class Emit>
void walkRunValues(const Pair* sorted, std::size_t n, std::uint32_t base, Emit&& emit) {
  std::uint32_t previous_key = 0;
  for (std::size_t i = 0; i < n;) {
    const std::uint32_t key = pairKey(sorted[i]);
    std::size_t j = i;
    while (j < n && pairKey(sorted[j]) == key) ++j;
    emit(key - previous_key);
    emit(static_cast<std::uint32_t>(j - i));
    std::uint32_t previous = base;
    for (; i < j; ++i) {
      emit(pairId(sorted[i]) - previous);
      previous = pairId(sorted[i]);
    }
    previous_key = key;
  }
}

// Encodes `n` sorted pairs whose ids are at least `base`.
Result<Run> encodeRun(const Pair* sorted, std::size_t n, std::uint32_t base) {
  std::size_t size = 0;
  walkRunValues(sorted, n, base, [&](std::uint32_t value) { size += varintSize(value); });
  auto bytes = HeapBytes::allocate(size);
  if (!bytes) return bytes.error();
  std::uint8_t* out = bytes->bytes().data();
  walkRunValues(sorted, n, base, [&](std::uint32_t value) { out += putVarint(out, value); });
  return Run{std::move(*bytes), base};
}

// Fills one share's runs. Runs on its own thread: it reports failure in the
// share and lets nothing escape.
void buildShare(std::span<const std::string_view> contents, std::size_t capacity, Share& share) noexcept {
  if (capacity > SIZE_MAX / sizeof(Pair)) {
    share.failed = true;
    return;
  }
  try {
    DistinctKeys keys(longestContent(contents.subspan(share.first, share.end - share.first)));
    Pages buffer(capacity * sizeof(Pair));
    Pages scratch(capacity * sizeof(Pair));
    if (!keys.ok() || !buffer.ok() || !scratch.ok()) {
      share.failed = true;
      return;
    }
    Pair* pairs = buffer.as<Pair>();
    std::size_t filled = 0;
    std::uint32_t base = share.first;
    const auto flush = [&]() -> bool {
      auto run = encodeRun(sortPairsByKey(pairs, scratch.as<Pair>(), filled), filled, base);
      if (!run) return false;
      share.runs.push_back(std::move(*run));
      share.pairs += filled;
      filled = 0;
      return true;
    };
    for (std::uint32_t id = share.first; id < share.end; ++id) {
      std::span<const std::uint32_t> file_keys = keys.of(contents[id]);
      while (!file_keys.empty()) {
        // A full buffer becomes a run, also in the middle of a file.
        if (filled == capacity) {
          if (!flush()) {
            share.failed = true;
            return;
          }
          base = id;
        }
        const std::size_t take = std::min(file_keys.size(), capacity - filled);
        for (std::uint32_t key : file_keys.first(take)) pairs[filled++] = packPair(key, id);
        file_keys = file_keys.subspan(take);
      }
    }
    if (filled > 0 && !flush()) share.failed = true;
  } catch (...) {
    share.failed = true;
  }
}

// Share boundaries by equal bytes, at most one per file; shares may be empty.
std::vector<std::uint32_t> shareBoundaries(std::span<const std::string_view> contents, std::size_t shares) {
  std::uint64_t total = 0;
  for (std::string_view content : contents) total += content.size();
  const std::uint64_t quota = total / shares;
  const auto n = static_cast<std::uint32_t>(contents.size());
  std::vector<std::uint32_t> bounds(shares + 1, n);
  bounds[0] = 0;
  std::size_t k = 1;
  std::uint64_t sum = 0;
  for (std::uint32_t i = 1; i <= n; ++i) {
    sum += contents[i - 1].size();
    if (k < shares && sum >= k * quota) bounds[k++] = i;
  }
  return bounds;
}

std::size_t defaultPairCapacity(std::size_t threads) {
  const std::size_t pairs = (0x6000000 / threads) / 16;
  return std::clamp<std::size_t>(pairs, 0x8000, 0x200000);
}

// Reads one run during the merge.
struct Cursor {
  const std::uint8_t* at = nullptr;
  const std::uint8_t* end = nullptr;
  std::uint32_t base = 0;
  std::uint32_t key = kExhausted;
  std::uint32_t left = 0;  // pairs under `key`

  void advance(std::uint32_t previous_key) {
    if (at == end) {
      key = kExhausted;
      return;
    }
    key = previous_key + readVarint(at);
    left = readVarint(at);
  }
};

// Every run's pairs in key order; runs of one key are taken in share and run
// order, which is ascending file order.
Result<KilnPostings> mergeRuns(std::vector<Share>& shares, std::uint32_t doc_count, std::uint64_t pairs,
                               const PostingsLimits& limits) {
  std::vector<Cursor> cursors;
  for (Share& share : shares) {
    for (Run& run : share.runs) {
      Cursor cursor;
      cursor.at = run.bytes.bytes().data();
      cursor.end = cursor.at + run.bytes.size();
      cursor.base = run.base;
      cursor.advance(0);
      if (cursor.key != kExhausted) cursors.push_back(cursor);
    }
  }
  // A min-heap of cursor positions by (key, position).
  const auto later = [&](std::uint32_t a, std::uint32_t b) {
    return cursors[a].key != cursors[b].key ? cursors[a].key > cursors[b].key : a > b;
  };
  std::vector<std::uint32_t> heap(cursors.size());
  for (std::uint32_t i = 0; i < heap.size(); ++i) heap[i] = i;
  std::make_heap(heap.begin(), heap.end(), later);

  PostingsWriter writer;
  SORVIK_TRY(writer.init(std::min<std::uint64_t>(pairs, kKeySpace), pairs));
  while (!heap.empty()) {
    const std::uint32_t key = cursors[heap.front()].key;
    writer.beginKey(key);
    while (!heap.empty() && cursors[heap.front()].key == key) {
      std::pop_heap(heap.begin(), heap.end(), later);
      Cursor& cursor = cursors[heap.back()];
      std::uint32_t id = cursor.base;
      for (std::uint32_t i = 0; i < cursor.left; ++i) {
        id += readVarint(cursor.at);
        writer.add(id);
      }
      cursor.advance(key);
      if (cursor.key == kExhausted) heap.pop_back();
      else std::push_heap(heap.begin(), heap.end(), later);
    }
    writer.endKey();
  }
  KilnPostings out = writer.finish(doc_count, pairs, limits);
  out.built_by = PostingsBuild::Parallel;
  return out;
}

}  // namespace

bool parallelPostingsWanted(std::size_t files, std::uint64_t total_bytes) {
  return files >= 2 && total_bytes >= kParallelPostingsBytes;
}

Result<KilnPostings> buildPostingsOnePass(std::span<const std::string_view> contents,
                                          const PostingsLimits& limits) {
  if (contents.size() > 0xFFFFFFFFu) return unusable(PostingsBuild::OnePass);
  try {
    DistinctKeys keys(longestContent(contents));
    if (!keys.ok()) return Error::OutOfMemory;
    // Room for a pair per content byte, up to a bound past which the array
    // grows as it fills: one large file of few keys must not cost eight
    // bytes per byte.
    std::uint64_t bytes = 0;
    for (std::string_view content : contents) bytes += content.size();
    PairArray pairs;
    if (!pairs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, kReservedPairs))))
      return Error::OutOfMemory;
    for (std::size_t id = 0; id < contents.size(); ++id) {
      std::span<const std::uint32_t> file_keys = keys.of(contents[id]);
      if (file_keys.size() > limits.max_pairs - pairs.size()) return unusable(PostingsBuild::OnePass);
      if (!pairs.append(file_keys, static_cast<std::uint32_t>(id))) return Error::OutOfMemory;
    }
    const std::size_t n = pairs.size();
    Pair* sorted = pairs.data();
    // Sorted out of place when there is room for it, else in place.
    Pages scratch;
    if (n > 0) scratch = Pages(n * sizeof(Pair));
    if (scratch.ok()) {
      sorted = sortPairsByKey(pairs.data(), scratch.as<Pair>(), n);
    } else {
      std::sort(pairs.data(), pairs.data() + n);
    }
    std::uint64_t key_count = 0;
    for (std::size_t i = 0; i < n; ++i) key_count += i == 0 || pairKey(sorted[i]) != pairKey(sorted[i - 1]);
    PostingsWriter writer;
    SORVIK_TRY(writer.init(key_count, n));
    for (std::size_t i = 0; i < n;) {
      const std::uint32_t key = pairKey(sorted[i]);
      writer.beginKey(key);
      for (; i < n && pairKey(sorted[i]) == key; ++i) writer.add(pairId(sorted[i]));
      writer.endKey();
    }
    KilnPostings out = writer.finish(static_cast<std::uint32_t>(contents.size()), n, limits);
    out.built_by = PostingsBuild::OnePass;
    return out;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<KilnPostings> buildPostingsParallel(std::span<const std::string_view> contents,
                                           const PostingsBuildOptions& options) {
  if (contents.empty() || contents.size() > 0xFFFFFFFFu) return Error::OutOfMemory;
  try {
    const unsigned processors = options.processors != 0 ? options.processors : processorCount();
    const std::size_t threads = std::min<std::size_t>(std::max(processors, 1u), contents.size());
    const std::size_t capacity =
        options.pair_capacity != 0 ? options.pair_capacity : defaultPairCapacity(threads);
    const std::vector<std::uint32_t> bounds = shareBoundaries(contents, threads);
    std::vector<Share> shares(threads);
    for (std::size_t t = 0; t < threads; ++t) {
      shares[t].first = bounds[t];
      shares[t].end = bounds[t + 1];
    }
    runShares(threads, [&](std::size_t t) {
      if (shares[t].first < shares[t].end) buildShare(contents, capacity, shares[t]);
    });
    std::uint64_t pairs = 0;
    for (const Share& share : shares) {
      if (share.failed) return Error::OutOfMemory;
      pairs += share.pairs;
    }
    if (pairs > options.limits.max_pairs) return unusable(PostingsBuild::Parallel);
    return mergeRuns(shares, static_cast<std::uint32_t>(contents.size()), pairs, options.limits);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

Result<KilnPostings> buildKilnPostings(std::span<const std::string_view> contents,
                                       const PostingsBuildOptions& options) {
  std::uint64_t total = 0;
  for (std::string_view content : contents) total += content.size();
  if (!options.one_pass && parallelPostingsWanted(contents.size(), total)) {
    auto parallel = buildPostingsParallel(contents, options);
    if (parallel) return parallel;
  }
  return buildPostingsOnePass(contents, options.limits);
}

}  // namespace sorvik
