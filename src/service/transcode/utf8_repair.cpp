#include "service/transcode/utf8_repair.h"

#include <cstddef>
#include <cstdint>

#include "service/transcode/utf8_output.h"

namespace sorvik {
namespace {

// The sequence at `at`: how many bytes it takes and whether they form a
// character. An ill-formed one spans the lead and the continuation bytes
// accepted before the break, at least one byte.
struct Utf8Sequence {
  std::size_t length;
  bool well_formed;
};

Utf8Sequence sequenceAt(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(at);
  if (lead < 0x80) return {1, true};
  std::size_t continuations;
  // The second byte's range, narrowed for the leads that could spell an
  // overlong form, a surrogate or a value past U+10FFFF.
  std::uint8_t low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuations = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuations = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i <= continuations; ++i) {
    if (at + i >= bytes.size()) return {i, false};
    const std::uint8_t next = byte(at + i);
    if (next < low || next > high) return {i, false};
    low = 0x80;
    high = 0xBF;
  }
  return {continuations + 1, true};
}

// The length of the longest well-formed prefix of the bytes from `at` on.
std::size_t wellFormedRun(std::string_view bytes, std::size_t at) {
  const std::size_t start = at;
  while (true) {
    at = nextNonAscii(bytes, at);
    if (at == bytes.size()) return at - start;
    const Utf8Sequence sequence = sequenceAt(bytes, at);
    if (!sequence.well_formed) return at - start;
    at += sequence.length;
  }
}

}  // namespace

TranscodedText repairUtf8(std::string_view bytes) {
  std::size_t run = wellFormedRun(bytes, 0);
  if (run == bytes.size()) return TranscodedText::unchanged(bytes);
  Utf8Output out(bytes.size());
  std::size_t at = 0;
  while (true) {
    out.copy(bytes.substr(at, run));
    at += run;
    if (at == bytes.size()) break;
    out.replacement();
    at += sequenceAt(bytes, at).length;
    run = wellFormedRun(bytes, at);
  }
  return TranscodedText::decoded(std::move(out).take());
}

}  // namespace sorvik
