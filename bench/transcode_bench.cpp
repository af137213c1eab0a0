// Transcoding to UTF-8, one encoding family at a time, beside the C
// library's iconv on the very same bytes. The text is generated: lines of
// ASCII words and runs of the family's own characters (Cyrillic,
// ideographs, kana, Hangul), 16 MiB per family, with a fixed seed. The
// iconv side writes U+FFFD and steps one byte on input it refuses, so that
// both do a whole pass. Figures are MB/s of input.
// bench/transcode_bench.sh runs it with alternating repetitions and prints
// the medians side by side.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "platform/utf8.h"
#include "service/transcode/encoding_index_data.h"
#include "service/transcode/transcode.h"

namespace sorvik {
namespace {

constexpr std::size_t kTextBytes = 16u << 20;

struct Family {
  const char* name;
  std::uint8_t encoding_id;
  const char* iconv_name;
};

const Family kFamilies[] = {
    {"ascii", 25, "WINDOWS-1252"},     {"utf-8", 2, "UTF-8"},       {"utf-8-repair", 2, "UTF-8"},
    {"utf-16le", 4, "UTF-16LE"},       {"windows-1251", 24, "WINDOWS-1251"},
    {"gb18030", 33, "GB18030"},        {"big5", 34, "BIG5-HKSCS"},  {"euc-jp", 35, "EUC-JP"},
    {"iso-2022-jp", 36, "ISO-2022-JP"}, {"shift_jis", 37, "SHIFT_JIS"}, {"euc-kr", 38, "EUC-KR"},
};

using Random = std::mt19937_64;

std::uint32_t pick(Random& random, std::uint32_t low, std::uint32_t high) {
  return low + static_cast<std::uint32_t>(random() % (high - low + 1));
}

std::string asciiWord(Random& random) {
  std::string word;
  for (std::uint32_t i = pick(random, 2, 9); i > 0; --i) word.push_back(static_cast<char>(pick(random, 'a', 'z')));
  return word;
}

// A JIS X 0208 pointer of a level-1 kanji or a hiragana that the index maps.
std::uint32_t jisPointer(Random& random) {
  while (true) {
    const std::uint32_t pointer = random() % 4 == 0 ? 3 * 94 + pick(random, 0, 82) : pick(random, 15 * 94, 46 * 94);
    if (kIndexJis0208[pointer] != 0) return pointer;
  }
}

std::string twoBytes(std::uint32_t lead, std::uint32_t trail) {
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

std::string codePointText(std::uint32_t code_point) {
  std::string out;
  appendUtf8(out, code_point);
  return out;
}

// One character of the family's own script, in its bytes.
std::string nativeCharacter(std::string_view family, Random& random) {
  if (family == "windows-1251") return std::string(1, static_cast<char>(pick(random, 0xC0, 0xFF)));
  if (family == "gb18030") {
    if (random() % 16 == 0) return {'\x81', '\x30', static_cast<char>(pick(random, 0x81, 0xFE)),
                                    static_cast<char>(pick(random, 0x30, 0x39))};
    return twoBytes(pick(random, 0xB0, 0xD6), pick(random, 0xA1, 0xFE));
  }
  if (family == "big5") {
    while (true) {
      const std::uint32_t lead = pick(random, 0xA4, 0xC5), trail = pick(random, 0x40, 0xFE);
      if (trail > 0x7E && trail < 0xA1) continue;
      if (kIndexBig5[(lead - 0x81) * 157 + trail - (trail < 0x7F ? 0x40 : 0x62)] != 0) return twoBytes(lead, trail);
    }
  }
  if (family == "euc-kr") return twoBytes(pick(random, 0xB0, 0xC8), pick(random, 0xA1, 0xFE));
  const std::uint32_t pointer = jisPointer(random);
  const std::uint32_t row = pointer / 94, column = pointer % 94;
  if (family == "euc-jp" || family == "iso-2022-jp") {
    const std::uint32_t high = family == "euc-jp" ? 0x80 : 0;
    return twoBytes(row + 0x21 + high, column + 0x21 + high);
  }
  if (family == "shift_jis") {
    const std::uint32_t trail = (row % 2) * 94 + column;
    return twoBytes(row / 2 + (row < 62 ? 0x81 : 0xC1), trail + (trail < 63 ? 0x40 : 0x41));
  }
  // Unicode families: Cyrillic, ideographs and now and then an emoji.
  const std::uint64_t r = random() % 16;
  return codePointText(r < 8 ? pick(random, 0x0410, 0x044F) : r < 15 ? pick(random, 0x4E00, 0x9FA5)
                                                                      : pick(random, 0x1F600, 0x1F64F));
}

void appendUtf16Le(std::string& out, std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Char c = *decodeUtf8(utf8, at);
    at += c.length;
    const auto unit = [&](std::uint32_t u) {
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
    };
    if (c.code_point < 0x10000) {
      unit(c.code_point);
    } else {
      unit(0xD800 + ((c.code_point - 0x10000) >> 10));
      unit(0xDC00 + ((c.code_point - 0x10000) & 0x3FF));
    }
  }
}

std::string generateText(std::string_view family) {
  Random random(2024);
  const bool ascii_only = family == "ascii";
  const bool jis = family == "iso-2022-jp";
  const std::string_view script = family == "utf-16le" || family == "utf-8-repair" ? "utf-8" : family;
  std::string text;
  std::size_t line = 0;
  while (text.size() < kTextBytes) {
    if (ascii_only || random() % 2 == 0) {
      text += asciiWord(random);
      text.push_back(' ');
    } else {
      if (jis) text += "\x1B$B";
      for (std::uint32_t i = pick(random, 1, 6); i > 0; --i) text += nativeCharacter(script, random);
      text += jis ? "\x1B(B " : " ";
    }
    if (text.size() - line > 70) {
      text.push_back('\n');
      line = text.size();
    }
  }
  if (family == "utf-8-repair") {
    // A stray byte about once a kilobyte.
    for (std::size_t at = 0; at < text.size(); at += pick(random, 512, 1536)) text[at] = '\xFF';
  }
  if (family == "utf-16le") {
    std::string utf16;
    appendUtf16Le(utf16, text);
    return utf16;
  }
  return text;
}

const std::string& familyText(std::string_view family) {
  static std::map<std::string, std::string, std::less<>> texts;
  auto it = texts.find(family);
  if (it == texts.end()) it = texts.emplace(std::string(family), generateText(family)).first;
  return it->second;
}

void BM_Transcode(benchmark::State& state, const Family& family) {
  const std::string& text = familyText(family.name);
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    const TranscodedText utf8 = transcodeToUtf8(family.encoding_id, text);
    out_bytes = utf8.bytes().size();
    benchmark::DoNotOptimize(utf8.bytes().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["out_MB"] = static_cast<double>(out_bytes) / 1e6;
}

// A whole pass of iconv into a new buffer, as the transcoder makes one.
std::size_t iconvPass(iconv_t cd, std::string_view in) {
  std::size_t capacity = in.size() * 2 + 128;
  std::unique_ptr<char[]> out(new char[capacity]);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in_at = const_cast<char*>(in.data());
  std::size_t in_left = in.size();
  char* out_at = out.get();
  std::size_t out_left = capacity;
  while (in_left > 0) {
    if (iconv(cd, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1)) break;
    const int error = errno;
    if (error == E2BIG || out_left < 3) {
      const std::size_t used = static_cast<std::size_t>(out_at - out.get());
      capacity *= 2;
      std::unique_ptr<char[]> bigger(new char[capacity]);
      std::copy(out.get(), out.get() + used, bigger.get());
      out = std::move(bigger);
      out_at = out.get() + used;
      out_left = capacity - used;
      if (error == E2BIG) continue;
    }
    // Refused or cut input: U+FFFD, and on from the next byte.
    out_at = std::copy_n("\xEF\xBF\xBD", 3, out_at);
    out_left -= 3;
    ++in_at;
    --in_left;
  }
  return static_cast<std::size_t>(out_at - out.get());
}

void BM_Iconv(benchmark::State& state, const Family& family) {
  const std::string& text = familyText(family.name);
  const iconv_t cd = iconv_open("UTF-8", family.iconv_name);
  if (cd == reinterpret_cast<iconv_t>(-1)) return state.SkipWithError("iconv has no such encoding");
  std::size_t out_bytes = 0;
  for (auto _ : state) {
    out_bytes = iconvPass(cd, text);
    benchmark::DoNotOptimize(out_bytes);
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["out_MB"] = static_cast<double>(out_bytes) / 1e6;
}

const bool kRegistered = [] {
  for (const Family& family : kFamilies) {
    benchmark::RegisterBenchmark((std::string("BM_Transcode/") + family.name).c_str(), BM_Transcode, family)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("BM_Iconv/") + family.name).c_str(), BM_Iconv, family)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace sorvik
