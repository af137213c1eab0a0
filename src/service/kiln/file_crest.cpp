#include "service/kiln/file_crest.h"

#include <algorithm>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/utf8.h"
#include "regex/unicode/unicode_property.h"

namespace sorvik {
namespace {

// Lanes 0-47 are driven by the byte tables; 45-47 only ever come out 0
// there and are filled by the code-point pass.
constexpr std::size_t kByteLanes = kCrestLanes;
constexpr std::size_t kFirstCharLane = 30;  // lanes 30-47 count characters, not bytes
constexpr std::size_t kUnicodeDigitLane = 45;
constexpr std::size_t kUnicodeLetterLane = 46;
constexpr std::size_t kUnicodeSpaceLane = 47;
// Buffers this long run as two interleaved halves.
constexpr std::size_t kTwoHalfBytes = 4096;
// The seam walk checks for a finished leading run once per block.
constexpr std::size_t kSeamBlockBytes = 64;

// One row per byte value: what the byte adds to each lane's run, and the
// mask that keeps the run (all ones) or ends it (zero). `cap` is `keep` for
// runs held biased by 0x8000 (see SseLanes): 0x7FFF keeps, 0x8000 ends.
struct alignas(64) CrestRow {
  std::uint16_t inc[kByteLanes];
  std::uint16_t cap[kByteLanes];
  std::uint16_t keep[kByteLanes];
};

struct CrestTables {
  CrestRow rows[256];
};

bool isContinuationByte(unsigned b) { return b >= 0x80 && b <= 0xBF; }

// Derived from the crest file's membership table, which leaves the lanes
// counted in characters clear for continuation bytes: those neither extend
// nor end such a run, so they keep it and add nothing.
CrestTables buildTables() {
  const auto& membership = crestMembership();
  CrestTables tables{};
  for (unsigned b = 0; b < 256; ++b) {
    for (std::size_t lane = 0; lane < kByteLanes; ++lane) {
      const bool member = lane < 45 && ((membership[b] >> lane) & 1) != 0;
      const bool transparent = lane >= kFirstCharLane && isContinuationByte(b);
      const bool keeps = member || transparent;
      tables.rows[b].inc[lane] = transparent ? 0 : 1;
      tables.rows[b].keep[lane] = keeps ? 0xFFFF : 0;
      tables.rows[b].cap[lane] = keeps ? 0x7FFF : 0x8000;
    }
  }
  return tables;
}

const CrestTables& crestTables() {
  static const CrestTables tables = buildTables();
  return tables;
}

std::uint16_t addSaturated(std::uint16_t a, std::uint16_t b) {
  const unsigned sum = unsigned{a} + b;
  return static_cast<std::uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);
}

// The byte pass sweeps the lanes in three groups of 16: two streams of a
// group keep their runs and maxima in the registers SSE2 has, where two
// streams of all lanes, or even of half, would spill them to memory.
constexpr std::size_t kGroupLanes = 16;

// A group of lanes, one at a time; the seam walk's arithmetic.
struct ScalarLanes {
  std::uint16_t v[kGroupLanes];

  static ScalarLanes zero() { return ScalarLanes{}; }
  static ScalarLanes ones() {
    ScalarLanes out;
    std::fill(std::begin(out.v), std::end(out.v), std::uint16_t{0xFFFF});
    return out;
  }
  static ScalarLanes load(const std::uint16_t* lanes) {
    ScalarLanes out;
    std::copy(lanes, lanes + kGroupLanes, out.v);
    return out;
  }
  template <class F>
  static ScalarLanes zip(const ScalarLanes& a, const ScalarLanes& b, F&& f) {
    ScalarLanes out;
    for (std::size_t i = 0; i < kGroupLanes; ++i) out.v[i] = static_cast<std::uint16_t>(f(a.v[i], b.v[i]));
    return out;
  }
  friend ScalarLanes addSat(const ScalarLanes& a, const ScalarLanes& b) { return zip(a, b, addSaturated); }
  friend ScalarLanes bitAnd(const ScalarLanes& a, const ScalarLanes& b) {
    return zip(a, b, [](std::uint16_t x, std::uint16_t y) { return x & y; });
  }
  friend ScalarLanes maxOf(const ScalarLanes& a, const ScalarLanes& b) {
    return zip(a, b, [](std::uint16_t x, std::uint16_t y) { return std::max(x, y); });
  }
  bool allZero() const {
    return std::all_of(std::begin(v), std::end(v), [](std::uint16_t x) { return x == 0; });
  }
  void store(std::uint16_t* lanes) const { std::copy(std::begin(v), std::end(v), lanes); }
};

// One stream over one group, exactly as runs are defined: run = (run + inc,
// saturating) AND keep, best = max(best, run).
struct ScalarStream {
  using Lanes = ScalarLanes;
  ScalarLanes run_lanes = ScalarLanes::zero();
  ScalarLanes best_lanes = ScalarLanes::zero();

  void step(const CrestRow& row, std::size_t first) {
    for (std::size_t i = 0; i < kGroupLanes; ++i) {
      std::uint16_t& run = run_lanes.v[i];
      run = addSaturated(run, row.inc[first + i]) & row.keep[first + i];
      best_lanes.v[i] = std::max(best_lanes.v[i], run);
    }
  }
  ScalarLanes run() const { return run_lanes; }
  ScalarLanes best() const { return best_lanes; }
};

#if defined(__SSE2__)
__m128i loadLanes(const std::uint16_t* lanes) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes)); }

// A group of lanes as two vectors of eight u16.
struct SseLanes {
  __m128i v0, v1;

  template <class F>
  static SseLanes map(F&& f) { return SseLanes{f(0), f(1)}; }
  template <class F>
  static SseLanes zip(const SseLanes& a, const SseLanes& b, F&& f) {
    return SseLanes{f(a.v0, b.v0), f(a.v1, b.v1)};
  }

  static SseLanes splat(short value) { return map([&](int) { return _mm_set1_epi16(value); }); }
  static SseLanes zero() { return splat(0); }
  static SseLanes ones() { return splat(-1); }
  static SseLanes load(const std::uint16_t* lanes) { return map([&](int i) { return loadLanes(lanes + 8 * i); }); }
  friend SseLanes addSat(const SseLanes& a, const SseLanes& b) {
    return zip(a, b, [](__m128i x, __m128i y) { return _mm_adds_epu16(x, y); });
  }
  friend SseLanes bitAnd(const SseLanes& a, const SseLanes& b) {
    return zip(a, b, [](__m128i x, __m128i y) { return _mm_and_si128(x, y); });
  }
  // SSE2 has no unsigned 16-bit maximum: a - b saturating at 0, plus b.
  friend SseLanes maxOf(const SseLanes& a, const SseLanes& b) {
    return zip(a, b, [](__m128i x, __m128i y) { return _mm_add_epi16(_mm_subs_epu16(x, y), y); });
  }
  bool allZero() const {
    const __m128i any = _mm_or_si128(v0, v1);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
  }
  void store(std::uint16_t* lanes) const {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), v0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + 8), v1);
  }
};

// One stream over one group, with its runs biased by 0x8000 so that SSE2's
// signed operations order them (an unsigned maximum it lacks): a saturating
// signed add of the increment (0x7FFF is a run of 65535), a signed minimum
// with the row's cap (0x8000, a run of 0, ends it), and a signed maximum.
// Three operations a vector and byte, every value in a register.
struct SseStream {
  using Lanes = SseLanes;
  __m128i run0 = bias(), run1 = bias();
  __m128i best0 = bias(), best1 = bias();

  static __m128i bias() { return _mm_set1_epi16(static_cast<short>(0x8000)); }
  static void advance(__m128i& run, __m128i& best, const std::uint16_t* inc, const std::uint16_t* cap) {
    run = _mm_min_epi16(_mm_adds_epi16(run, loadLanes(inc)), loadLanes(cap));
    best = _mm_max_epi16(best, run);
  }
  void step(const CrestRow& row, std::size_t first) {
    advance(run0, best0, row.inc + first, row.cap + first);
    advance(run1, best1, row.inc + first + 8, row.cap + first + 8);
  }
  static SseLanes plain(__m128i a, __m128i b) { return SseLanes{_mm_xor_si128(a, bias()), _mm_xor_si128(b, bias())}; }
  SseLanes run() const { return plain(run0, run1); }
  SseLanes best() const { return plain(best0, best1); }
};
#endif

// Per lane of the group at `first`, the run the second half starts with:
// the bytes up to the first one that ends the lane's run.
template <class Lanes>
Lanes leadingRun(const CrestTables& tables, std::span<const std::uint8_t> half, std::size_t first) {
  Lanes mask = Lanes::ones();
  Lanes lead = Lanes::zero();
  for (std::size_t at = 0; at < half.size();) {
    const std::size_t end = std::min(half.size(), at + kSeamBlockBytes);
    for (; at < end; ++at) {
      const CrestRow& row = tables.rows[half[at]];
      mask = bitAnd(mask, Lanes::load(row.keep + first));
      lead = addSat(lead, bitAnd(Lanes::load(row.inc + first), mask));
    }
    if (mask.allZero()) break;
  }
  return lead;
}

// The hot loops, kept out of line: inlined among the seam code, the
// compiler lets the runs wander between registers on every byte.
template <class Stream>
[[gnu::noinline]] void advanceAlone(Stream& stream, const CrestTables& tables, std::span<const std::uint8_t> bytes,
                                    std::size_t first) {
  Stream s = stream;
  for (std::uint8_t b : bytes) s.step(tables.rows[b], first);
  stream = s;
}

// Two streams side by side: over two stretches of bytes, each with its own
// group of lanes.
struct StreamPlace {
  const std::uint8_t* bytes;
  std::size_t first;  // lane
};

template <class Stream>
[[gnu::noinline]] void advanceTogether(Stream& a, Stream& b, const CrestTables& tables, StreamPlace at_a,
                                       StreamPlace at_b, std::size_t count) {
  Stream x = a, y = b;
  for (std::size_t p = 0; p < count; ++p) {
    x.step(tables.rows[at_a.bytes[p]], at_a.first);
    y.step(tables.rows[at_b.bytes[p]], at_b.first);
  }
  a = x;
  b = y;
}

// Lanes 0-44 (45-47 come out 0) in one stream: two groups side by side, then
// the third.
template <class Stream>
void oneStream(std::span<const std::uint8_t> bytes, FileCrest& crest) {
  static_assert(kByteLanes == 3 * kGroupLanes);
  const CrestTables& tables = crestTables();
  Stream low, middle, high;
  advanceTogether(low, middle, tables, {bytes.data(), 0}, {bytes.data(), kGroupLanes}, bytes.size());
  advanceAlone(high, tables, bytes, 2 * kGroupLanes);
  low.best().store(crest.lanes.data());
  middle.best().store(crest.lanes.data() + kGroupLanes);
  high.best().store(crest.lanes.data() + 2 * kGroupLanes);
}

// The same for long buffers, a group at a time: the two halves advance
// together, so that their dependency chains overlap, then the run across
// the seam is added.
template <class Stream>
void twoHalves(std::span<const std::uint8_t> bytes, FileCrest& crest) {
  using Lanes = typename Stream::Lanes;
  const CrestTables& tables = crestTables();
  const std::size_t n = bytes.size();
  const std::size_t h = n / 2;
  for (std::size_t first = 0; first < kByteLanes; first += kGroupLanes) {
    Stream head, tail;
    advanceTogether(head, tail, tables, {bytes.data(), first}, {bytes.data() + h, first}, h);
    if (n % 2 != 0) tail.step(tables.rows[bytes[n - 1]], first);
    const Lanes seam = addSat(head.run(), leadingRun<Lanes>(tables, bytes.subspan(h), first));
    maxOf(maxOf(head.best(), tail.best()), seam).store(crest.lanes.data() + first);
  }
}

template <class Stream>
void bytePass(std::span<const std::uint8_t> bytes, FileCrest& crest) {
  if (bytes.size() < kTwoHalfBytes) oneStream<Stream>(bytes, crest);
  else twoHalves<Stream>(bytes, crest);
}

// ---- code-point pass ----

enum PropertyBit : std::uint8_t { kDigitBit = 1, kLetterBit = 2, kSpaceBit = 4 };

struct PropertyRanges {
  std::span<const CodePointRange> digit, letter, space;
};

const PropertyRanges& propertyRanges() {
  static const PropertyRanges ranges = [] {
    const auto get = [](std::string_view name) {
      auto found = lookupUnicodeProperty(name);
      return found ? *found : std::span<const CodePointRange>();
    };
    return PropertyRanges{get("Nd"), get("L"), get("White_Space")};
  }();
  return ranges;
}

bool inRanges(std::span<const CodePointRange> ranges, std::uint32_t cp) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                             [](std::uint32_t c, const CodePointRange& r) { return c < r.lo; });
  return it != ranges.begin() && std::prev(it)->contains(cp);
}

std::uint8_t lookupProperties(std::uint32_t cp) {
  const PropertyRanges& ranges = propertyRanges();
  return static_cast<std::uint8_t>((inRanges(ranges.digit, cp) ? kDigitBit : 0) |
                                   (inRanges(ranges.letter, cp) ? kLetterBit : 0) |
                                   (inRanges(ranges.space, cp) ? kSpaceBit : 0));
}

// The basic plane answers from a table; the rest by binary search.
constexpr std::uint32_t kTabledCodePoints = 0x10000;

struct PropertyTable {
  std::uint8_t bits[kTabledCodePoints];
  // Whether the three properties, on ASCII, are exactly the byte classes of
  // lanes 0 (digit), 4 (letter) and 6 (white space).
  bool ascii_matches_byte_lanes;
};

const PropertyTable& propertyTable() {
  static const PropertyTable table = [] {
    PropertyTable out{};
    const auto mark = [&](std::span<const CodePointRange> ranges, std::uint8_t bit) {
      for (const CodePointRange& r : ranges)
        for (std::uint32_t cp = r.lo; cp <= r.hi && cp < kTabledCodePoints; ++cp) out.bits[cp] |= bit;
    };
    const PropertyRanges& ranges = propertyRanges();
    mark(ranges.digit, kDigitBit);
    mark(ranges.letter, kLetterBit);
    mark(ranges.space, kSpaceBit);
    const auto& membership = crestMembership();
    out.ascii_matches_byte_lanes = true;
    for (unsigned b = 0; b < 0x80; ++b) {
      const std::uint8_t from_lanes = static_cast<std::uint8_t>(
          ((membership[b] >> 0) & 1 ? kDigitBit : 0) | ((membership[b] >> 4) & 1 ? kLetterBit : 0) |
          ((membership[b] >> 6) & 1 ? kSpaceBit : 0));
      if (from_lanes != out.bits[b]) out.ascii_matches_byte_lanes = false;
    }
    return out;
  }();
  return table;
}

bool isAscii(std::span<const std::uint8_t> bytes) {
  std::uint8_t any = 0;
  for (std::uint8_t b : bytes) any |= b;  // vectorised by the compiler
  return any < 0x80;
}

void codePointPass(std::span<const std::uint8_t> bytes, FileCrest& crest) {
  const PropertyTable& table = propertyTable();
  auto& lanes = crest.lanes;
  // On ASCII a code point is a byte, and the three properties are the byte
  // classes of lanes 0, 4 and 6, so their runs are already counted.
  if (table.ascii_matches_byte_lanes && isAscii(bytes)) {
    lanes[kUnicodeDigitLane] = lanes[0];
    lanes[kUnicodeLetterLane] = lanes[4];
    lanes[kUnicodeSpaceLane] = lanes[6];
    return;
  }
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::uint16_t run[3] = {0, 0, 0};
  std::uint16_t best[3] = {0, 0, 0};
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t cp = bytes[i];
    std::size_t length = 1;
    if (cp >= 0x80) {
      const auto decoded = decodeUtf8(text, i);
      if (!decoded) {
        run[0] = run[1] = run[2] = 0;
        ++i;
        continue;
      }
      cp = decoded->code_point;
      length = decoded->length;
    }
    const std::uint8_t bits = cp < kTabledCodePoints ? table.bits[cp] : lookupProperties(cp);
    for (int k = 0; k < 3; ++k) {
      if (bits & (1u << k)) {
        run[k] = addSaturated(run[k], 1);
        best[k] = std::max(best[k], run[k]);
      } else {
        run[k] = 0;
      }
    }
    i += length;
  }
  lanes[kUnicodeDigitLane] = best[0];
  lanes[kUnicodeLetterLane] = best[1];
  lanes[kUnicodeSpaceLane] = best[2];
}

template <class Stream>
FileCrest crestWith(std::span<const std::uint8_t> bytes) {
  FileCrest crest;
  if (bytes.empty()) return crest;
  bytePass<Stream>(bytes, crest);
  codePointPass(bytes, crest);
  return crest;
}

}  // namespace

FileCrest computeFileCrest(std::span<const std::uint8_t> bytes) {
#if defined(__SSE2__)
  return crestWith<SseStream>(bytes);
#else
  return computeFileCrestScalar(bytes);
#endif
}

FileCrest computeFileCrestScalar(std::span<const std::uint8_t> bytes) { return crestWith<ScalarStream>(bytes); }

}  // namespace sorvik
