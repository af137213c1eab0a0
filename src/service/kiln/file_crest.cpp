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
// mask that keeps the run (all ones) or ends it (zero).
struct alignas(64) CrestRow {
  std::uint16_t inc[kByteLanes];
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
      tables.rows[b].inc[lane] = transparent ? 0 : 1;
      tables.rows[b].keep[lane] = member || transparent ? 0xFFFF : 0;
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

// The 48 lanes one at a time.
struct ScalarLanes {
  std::uint16_t v[kByteLanes];

  static ScalarLanes zero() { return ScalarLanes{}; }
  static ScalarLanes ones() {
    ScalarLanes out;
    std::fill(std::begin(out.v), std::end(out.v), std::uint16_t{0xFFFF});
    return out;
  }
  static ScalarLanes inc(const CrestRow& row) { return load(row.inc); }
  static ScalarLanes keep(const CrestRow& row) { return load(row.keep); }
  static ScalarLanes load(const std::uint16_t* lanes) {
    ScalarLanes out;
    std::copy(lanes, lanes + kByteLanes, out.v);
    return out;
  }
  friend ScalarLanes addSat(const ScalarLanes& a, const ScalarLanes& b) {
    ScalarLanes out;
    for (std::size_t i = 0; i < kByteLanes; ++i) out.v[i] = addSaturated(a.v[i], b.v[i]);
    return out;
  }
  friend ScalarLanes bitAnd(const ScalarLanes& a, const ScalarLanes& b) {
    ScalarLanes out;
    for (std::size_t i = 0; i < kByteLanes; ++i) out.v[i] = a.v[i] & b.v[i];
    return out;
  }
  friend ScalarLanes maxOf(const ScalarLanes& a, const ScalarLanes& b) {
    ScalarLanes out;
    for (std::size_t i = 0; i < kByteLanes; ++i) out.v[i] = std::max(a.v[i], b.v[i]);
    return out;
  }
  bool allZero() const {
    return std::all_of(std::begin(v), std::end(v), [](std::uint16_t x) { return x == 0; });
  }
  void store(FileCrest& crest) const { std::copy(std::begin(v), std::end(v), crest.lanes.begin()); }
};

#if defined(__SSE2__)
// The 48 lanes as six vectors of eight u16.
struct SseLanes {
  static constexpr std::size_t kVectors = kByteLanes / 8;
  __m128i v[kVectors];

  static SseLanes zero() { return splat(0); }
  static SseLanes ones() { return splat(-1); }
  static SseLanes splat(short value) {
    SseLanes out;
    for (__m128i& x : out.v) x = _mm_set1_epi16(value);
    return out;
  }
  static SseLanes inc(const CrestRow& row) { return load(row.inc); }
  static SseLanes keep(const CrestRow& row) { return load(row.keep); }
  static SseLanes load(const std::uint16_t* lanes) {
    SseLanes out;
    for (std::size_t i = 0; i < kVectors; ++i)
      out.v[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 8 * i));
    return out;
  }
  friend SseLanes addSat(const SseLanes& a, const SseLanes& b) {
    SseLanes out;
    for (std::size_t i = 0; i < kVectors; ++i) out.v[i] = _mm_adds_epu16(a.v[i], b.v[i]);
    return out;
  }
  friend SseLanes bitAnd(const SseLanes& a, const SseLanes& b) {
    SseLanes out;
    for (std::size_t i = 0; i < kVectors; ++i) out.v[i] = _mm_and_si128(a.v[i], b.v[i]);
    return out;
  }
  // SSE2 has no unsigned 16-bit maximum: a - b saturating at 0, plus b.
  friend SseLanes maxOf(const SseLanes& a, const SseLanes& b) {
    SseLanes out;
    for (std::size_t i = 0; i < kVectors; ++i)
      out.v[i] = _mm_add_epi16(_mm_subs_epu16(a.v[i], b.v[i]), b.v[i]);
    return out;
  }
  bool allZero() const {
    __m128i any = v[0];
    for (std::size_t i = 1; i < kVectors; ++i) any = _mm_or_si128(any, v[i]);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
  }
  void store(FileCrest& crest) const {
    for (std::size_t i = 0; i < kVectors; ++i)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(crest.lanes.data() + 8 * i), v[i]);
  }
};
#endif

// One stream of the byte pass: the current run and the longest so far.
template <class Lanes>
struct RunStream {
  Lanes run = Lanes::zero();
  Lanes best = Lanes::zero();

  void step(const CrestRow& row) {
    run = bitAnd(addSat(run, Lanes::inc(row)), Lanes::keep(row));
    best = maxOf(best, run);
  }
};

// Per lane, the run the second half starts with: the bytes up to the first
// one that ends the lane's run.
template <class Lanes>
Lanes leadingRun(const CrestTables& tables, std::span<const std::uint8_t> half) {
  Lanes mask = Lanes::ones();
  Lanes lead = Lanes::zero();
  for (std::size_t at = 0; at < half.size();) {
    const std::size_t end = std::min(half.size(), at + kSeamBlockBytes);
    for (; at < end; ++at) {
      const CrestRow& row = tables.rows[half[at]];
      mask = bitAnd(mask, Lanes::keep(row));
      lead = addSat(lead, bitAnd(Lanes::inc(row), mask));
    }
    if (mask.allZero()) break;
  }
  return lead;
}

// Lanes 0-44 (45-47 come out 0). Long buffers advance two halves together
// so the two dependency chains overlap, then add the run across the seam.
template <class Lanes>
void bytePass(std::span<const std::uint8_t> bytes, FileCrest& crest) {
  const CrestTables& tables = crestTables();
  const std::size_t n = bytes.size();
  if (n < kTwoHalfBytes) {
    RunStream<Lanes> stream;
    for (std::uint8_t b : bytes) stream.step(tables.rows[b]);
    stream.best.store(crest);
    return;
  }
  const std::size_t h = n / 2;
  RunStream<Lanes> first, second;
  for (std::size_t p = 0; p < h; ++p) {
    first.step(tables.rows[bytes[p]]);
    second.step(tables.rows[bytes[h + p]]);
  }
  if (n % 2 != 0) second.step(tables.rows[bytes[n - 1]]);
  const Lanes seam = addSat(first.run, leadingRun<Lanes>(tables, bytes.subspan(h)));
  maxOf(maxOf(first.best, second.best), seam).store(crest);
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

template <class Lanes>
FileCrest crestWith(std::span<const std::uint8_t> bytes) {
  FileCrest crest;
  if (bytes.empty()) return crest;
  bytePass<Lanes>(bytes, crest);
  codePointPass(bytes, crest);
  return crest;
}

}  // namespace

FileCrest computeFileCrest(std::span<const std::uint8_t> bytes) {
#if defined(__SSE2__)
  return crestWith<SseLanes>(bytes);
#else
  return crestWith<ScalarLanes>(bytes);
#endif
}

FileCrest computeFileCrestScalar(std::span<const std::uint8_t> bytes) {
  return crestWith<ScalarLanes>(bytes);
}

}  // namespace sorvik
