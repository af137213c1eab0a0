// Byte classes of an instruction program: bytes that every byte_set
// instruction treats alike share a class, so DFA rows need one column per
// class instead of 256.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "regex/nfa/instruction_program.h"

namespace sorvik {

struct ByteClassMap {
  std::uint16_t count = 1;
  std::array<std::uint8_t, 256> class_of{};
  // The highest byte of each class.
  std::array<std::uint8_t, 256> representative{};
};

// An ASCII letter, digit or '_': the word bytes of the DFA contexts.
inline bool isWordByte(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Classes numbered in order of first appearance from byte 0. With
// `split_words` the word bytes are also kept apart from the others, so a
// class is all word bytes or none. Throws std::bad_alloc when the memo of
// sets seen does not fit.
ByteClassMap computeByteClasses(std::span<const NfaInstruction> program, bool split_words);

// The classes further split by word bytes; the same map as computing them
// with the split, since numbering follows first appearance either way.
ByteClassMap splitWordBytes(ByteClassMap map);

}  // namespace sorvik
