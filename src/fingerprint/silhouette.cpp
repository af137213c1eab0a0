/*
 * Builds a text's silhouette, a bottom-k min-hash of its token shape. SilhouetteTokenizer drops
 * blanks and comments, reduces strings, numbers and identifiers to S, N and I, and keeps keywords
 * and lone punctuation bytes. pushSilhouetteToken hashes each token, joins each run of five into a
 * shingle, and offers the smallest shingle of each window of four. finishSilhouette reads the
 * selection after the last token, with a fallback for short texts.
 */
#include "fingerprint/silhouette.h"

#include <cstring>

#include "fingerprint/fingerprint_hash.h"

namespace sorvik {

namespace {

// These are bit flags, so one test can accept several classes; a byte of no class, including every
// byte from 128 up, becomes a one-byte token.
enum : std::uint8_t {
  kLetter = 1,      // A-Z a-z
  kDigit = 2,       // 0-9
  kUnderscore = 4,
  kFullStop = 8,
  kBlank = 16,      // space, tab, line feed, carriage return
};

constexpr std::array<std::uint8_t, 256> makeClasses() {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = kLetter;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = kLetter;
  for (int c = '0'; c <= '9'; ++c) classes[c] = kDigit;
  classes['_'] = kUnderscore;
  classes['.'] = kFullStop;
  classes[' '] = classes['\t'] = classes['\n'] = classes['\r'] = kBlank;
  return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = makeClasses();

inline std::uint8_t classOf(char c) { return kClasses[static_cast<unsigned char>(c)]; }

constexpr std::string_view kKeywords[] = {
    "as", "or", "is", "in", "do", "if", "go", "fn",
    "var", "pub", "not", "nil", "mut", "map", "and", "try", "def", "mod", "for", "let",
    "elif", "null", "test", "pass", "none", "case", "enum", "else", "self", "func", "true",
    "from", "impl", "type", "loop", "init", "void", "with",
    "class", "const", "while", "catch", "defer", "match", "where", "break", "union", "await",
    "guard", "async", "trait", "throw", "final", "false", "yield", "raise", "range",
    "return", "select", "static", "struct", "switch", "throws", "orelse", "inline", "import",
    "unsafe", "extern", "except", "assert",
    "package", "finally",
    "errdefer", "protocol", "continue", "comptime",
    "interface",
    "exhaustive",
    "usingnamespace",
};
static_assert(std::size(kKeywords) == 79);

constexpr std::size_t kMinKeyword = 2;
constexpr std::size_t kMaxKeyword = 14;

// Keywords of up to eight bytes are compared as one zero-padded integer.
inline std::uint64_t packShort(std::string_view word) {
  std::uint64_t packed = 0;
  // Only words of one length are ever compared, so the zero padding cannot make two different
  // words equal.
  std::memcpy(&packed, word.data(), word.size());
  return packed;
}

struct KeywordTable {
  // Per length: the keywords of that length, and their packed forms.
  std::array<std::array<std::string_view, 20>, kMaxKeyword + 1> words{};
  std::array<std::array<std::uint64_t, 20>, kMaxKeyword + 1> packed{};
  std::array<std::uint8_t, kMaxKeyword + 1> counts{};

  KeywordTable() {
    for (std::string_view word : kKeywords) {
      std::size_t len = word.size();
      words[len][counts[len]] = word;
      packed[len][counts[len]] = len <= 8 ? packShort(word) : 0;
      ++counts[len];
    }
  }

  // The keyword equal to `word`, or an empty view.
  std::string_view find(std::string_view word) const {
    std::size_t len = word.size();
    // An empty view means no keyword, which works because no keyword is empty; a length with no
    // keywords, such as 11, scans nothing.
    if (len < kMinKeyword || len > kMaxKeyword) return {};
    if (len <= 8) {
      std::uint64_t key = packShort(word);
      for (std::size_t i = 0; i < counts[len]; ++i)
        if (packed[len][i] == key) return words[len][i];
      return {};
    }
    for (std::size_t i = 0; i < counts[len]; ++i)
      if (words[len][i] == word) return words[len][i];
    return {};
  }
};
const KeywordTable kKeywordTable;

// Uppercase one-letter tokens cannot come from the source itself, because a letter there always
// starts an identifier token.
constexpr std::string_view kStringToken = "S";
constexpr std::string_view kNumberToken = "N";
constexpr std::string_view kIdentifierToken = "I";

}  // namespace

bool SilhouetteTokenizer::next(std::string_view& token) {
  const std::size_t n = text_.size();
  const char* text = text_.data();
  while (pos_ < n) {
    char c = text[pos_];
    if (c == '"' || c == '\'' || c == '`') {
      // A run of three equal quotes opens a long string that ends at the next same run, or at the
      // end of the text.
      if (pos_ + 2 < n && text[pos_ + 1] == c && text[pos_ + 2] == c) {
        const char run[3] = {c, c, c};
        std::size_t close = text_.find(std::string_view(run, 3), pos_ + 3);
        pos_ = close == std::string_view::npos ? n : close + 3;
      } else {
        std::size_t j = pos_ + 1;
        while (j < n) {
          char b = text[j];
          // A backslash skips the byte after it, so 'a\'b' is one string. A plain string also ends
          // after an unescaped newline, which it consumes.
          if (b == '\\') {
            j += 2;
            continue;
          }
          ++j;
          if (b == c || b == '\n') break;
        }
        pos_ = j < n ? j : n;
      }
      token = kStringToken;
      return true;
    }
    if (c == '#' || (c == '/' && pos_ + 1 < n && text[pos_ + 1] == '/')) {
      const void* eol = std::memchr(text + pos_, '\n', n - pos_);
      pos_ = eol == nullptr ? n : static_cast<std::size_t>(static_cast<const char*>(eol) - text);
      continue;
    }
    if (c == '/' && pos_ + 1 < n && text[pos_ + 1] == '*') {
      std::size_t close = text_.find("*/", pos_ + 2);
      pos_ = close == std::string_view::npos ? n : close + 2;
      continue;
    }
    std::uint8_t cls = classOf(c);
    if (cls & kDigit) {
      std::size_t j = pos_ + 1;
      while (j < n && (classOf(text[j]) & (kLetter | kDigit | kUnderscore | kFullStop))) ++j;
      pos_ = j;
      token = kNumberToken;
      return true;
    }
    if (cls & (kLetter | kUnderscore)) {
      std::size_t j = pos_ + 1;
      while (j < n && (classOf(text[j]) & (kLetter | kDigit | kUnderscore))) ++j;
      std::string_view keyword = kKeywordTable.find(text_.substr(pos_, j - pos_));
      pos_ = j;
      token = keyword.empty() ? kIdentifierToken : keyword;
      return true;
    }
    if (cls & kBlank) {
      ++pos_;
      continue;
    }
    // Any other byte is a token by itself: == gives two = tokens.
    token = text_.substr(pos_, 1);
    ++pos_;
    return true;
  }
  return false;
}

void pushSilhouetteToken(ShingleState& state, std::string_view token) {
  std::uint64_t hash = fnv1a64(token);
  std::uint64_t pushed = state.tokens++;
  // The ring holds the last five token hashes; from the fifth token on (pushed 4), every token
  // makes a shingle.
  state.ring[pushed % 5] = hash;
  if (pushed < 4) return;
  // The shingle: the five token hashes, oldest first, as little-endian bytes.
  std::uint64_t shingle = kFnvOffsetBasis;
  for (std::uint64_t k = 1; k <= 5; ++k) {
    // (pushed + 1) % 5 is the oldest slot, so k = 1..5 reads oldest to newest. Bytes are taken by
    // shifting, so the shingle does not depend on host byte order.
    std::uint64_t part = state.ring[(pushed + k) % 5];
    for (int b = 0; b < 8; ++b) shingle = fnv1a64Step(shingle, static_cast<unsigned char>(part >> (8 * b)));
  }
  std::uint64_t made = state.shingles++;
  state.recent[made % 4] = shingle;
  // From the fourth shingle on, each shingle closes a window of four whose minimum is taken.
  if (made < 3) return;
  std::uint64_t minimum = std::min(std::min(state.recent[0], state.recent[1]),
                                   std::min(state.recent[2], state.recent[3]));
  // A minimum that persists across windows is offered once.
  if (made == 3 || minimum != state.last_minimum) state.bottom.offerDistinct(splitmix64(minimum));
  // Kept so the next window can tell whether its minimum changed; offerDistinct also drops a
  // minimum that returns after another.
  state.last_minimum = minimum;
}

Silhouette finishSilhouette(const ShingleState& state) {
  Silhouette silhouette;
  if (state.shingles == 0) return silhouette;
  if (state.shingles < 4) {
    // Too few shingles for a full window: one minimum over all of them.
    BottomK<kSilhouetteValues> single;
    // With fewer than four shingles, each still sits at its own index in recent; six tokens make
    // two shingles and give a single value.
    std::uint64_t minimum = state.recent[0];
    for (std::uint64_t i = 1; i < state.shingles; ++i) minimum = std::min(minimum, state.recent[i]);
    single.offer(splitmix64(minimum));
    silhouette.count = single.finish(silhouette.values);
    return silhouette;
  }
  silhouette.count = state.bottom.finish(silhouette.values);
  return silhouette;
}

Silhouette computeSilhouette(std::string_view text) {
  ShingleState state;
  SilhouetteTokenizer tokens(text);
  std::string_view token;
  while (tokens.next(token)) pushSilhouetteToken(state, token);
  return finishSilhouette(state);
}

}  // namespace sorvik
