#include "service/transcode/iso2022jp_decode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "service/transcode/encoding_index_data.h"
#include "service/transcode/utf8_output.h"

namespace sorvik {
namespace {

enum class Iso2022JpState : std::uint8_t { kAscii, kRoman, kKatakana, kLeadByte, kTrailByte, kEscapeStart, kEscape };

constexpr int kEnd = -1;
constexpr int kEscapeByte = 0x1B;

// The bytes of the ASCII state that stand for themselves: all below 0x80
// but the escape and the shift bytes SO and SI.
bool plainAscii(int byte) { return byte >= 0 && byte < 0x80 && byte != 0x0E && byte != 0x0F && byte != kEscapeByte; }

// The state an escape sequence's lead ('$' or '(') and final byte select.
bool escapeTarget(std::uint8_t lead, int byte, Iso2022JpState& state) {
  if (lead == '(' && byte == 'B') {
    state = Iso2022JpState::kAscii;
  } else if (lead == '(' && byte == 'J') {
    state = Iso2022JpState::kRoman;
  } else if (lead == '(' && byte == 'I') {
    state = Iso2022JpState::kKatakana;
  } else if (lead == '$' && (byte == '@' || byte == 'B')) {
    state = Iso2022JpState::kLeadByte;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string decodeIso2022Jp(std::string_view bytes) {
  using State = Iso2022JpState;
  Utf8Output out(bytes.size());
  const std::size_t n = bytes.size();
  State state = State::kAscii;
  // The state an escape sequence last selected, which a broken escape falls
  // back to.
  State output_state = State::kAscii;
  std::uint8_t lead = 0;
  // Set by an escape sequence, cleared by anything else: an escape sequence
  // straight after another is an error.
  bool after_escape = false;
  std::size_t at = 0;
  while (true) {
    if (state == State::kAscii && at < n) {
      std::string_view run = bytes.substr(at, nextNonAscii<true>(bytes, at) - at);
      run = run.substr(0, std::min({run.find('\x0E'), run.find('\x0F'), run.size()}));
      if (!run.empty()) {
        out.copy(run);
        after_escape = false;
        at += run.size();
      }
    }
    const int byte = at < n ? static_cast<std::uint8_t>(bytes[at++]) : kEnd;
    switch (state) {
      case State::kAscii:
      case State::kRoman:
      case State::kKatakana:
      case State::kLeadByte:
        if (byte == kEscapeByte) {
          state = State::kEscapeStart;
          break;
        }
        if (byte == kEnd) return std::move(out).take();
        after_escape = false;
        if (state == State::kLeadByte) {
          if (byte >= 0x21 && byte <= 0x7E) {
            lead = static_cast<std::uint8_t>(byte);
            state = State::kTrailByte;
          } else {
            out.replacement();
          }
        } else if (state == State::kKatakana) {
          if (byte >= 0x21 && byte <= 0x5F) {
            out.codePoint(0xFF61 - 0x21 + static_cast<std::uint32_t>(byte));
          } else {
            out.replacement();
          }
        } else if (state == State::kRoman && byte == 0x5C) {
          out.codePoint(0x00A5);
        } else if (state == State::kRoman && byte == 0x7E) {
          out.codePoint(0x203E);
        } else if (plainAscii(byte)) {
          out.codePoint(static_cast<std::uint32_t>(byte));
        } else {
          out.replacement();
        }
        break;
      case State::kTrailByte:
        if (byte == kEscapeByte) {
          state = State::kEscapeStart;
          out.replacement();
          break;
        }
        state = State::kLeadByte;
        if (byte >= 0x21 && byte <= 0x7E) {
          const std::uint32_t pointer = (lead - 0x21u) * 94 + static_cast<std::uint32_t>(byte - 0x21);
          const std::uint32_t code_point = pointer < kIndexJis0208Size ? kIndexJis0208[pointer] : 0;
          if (code_point != 0) {
            out.codePoint(code_point);
          } else {
            out.replacement();
          }
        } else {
          out.replacement();
        }
        break;
      case State::kEscapeStart:
        if (byte == '$' || byte == '(') {
          lead = static_cast<std::uint8_t>(byte);
          state = State::kEscape;
          break;
        }
        // The byte is read again in the state before the escape.
        if (byte != kEnd) --at;
        after_escape = false;
        state = output_state;
        out.replacement();
        break;
      case State::kEscape: {
        State target;
        if (escapeTarget(lead, byte, target)) {
          state = output_state = target;
          if (after_escape) out.replacement();
          after_escape = true;
          break;
        }
        // The escape's lead and this byte are read again.
        at -= byte == kEnd ? 1 : 2;
        after_escape = false;
        state = output_state;
        out.replacement();
        break;
      }
    }
  }
}

}  // namespace sorvik
