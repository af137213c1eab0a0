// Which patterns of a pattern set match a text, and whether any does: the
// per-line step of the `patterns` verb and of the matching filter, and the
// whole-buffer test that admits a file before its lines are looked at.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "match/muster/muster.h"
#include "match/muster/muster_scratch.h"
#include "platform/error.h"

namespace sorvik {

// Appends to `ids`, ascending, every pattern that matches the text: one
// line (an empty text is a blank line, and a blank line is a line), or a
// whole file judged line by line. OutOfMemory
// when `ids` cannot grow; it then holds the ids appended so far.
Error attributePatterns(const Muster& muster, std::span<const std::uint8_t> text, MusterScratch& scratch,
                        std::vector<std::uint32_t>& ids);

// Whether some pattern matches somewhere in the buffer: the literal tier or
// the union pattern rejects first, and conclusive literal hits are taken as
// they are.
bool musterAdmits(const Muster& muster, std::span<const std::uint8_t> buffer, MusterScratch& scratch);

}  // namespace sorvik
