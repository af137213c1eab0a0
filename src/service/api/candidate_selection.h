// Candidate selection: the files of the warm corpus that a search reads, in
// the order their lines reach the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "corpus/admission.h"
#include "platform/result.h"
#include "regex/compiled_pattern.h"
#include "service/api/candidate_file.h"
#include "service/api/stop_signal.h"
#include "service/kiln/warm_corpus.h"

namespace sorvik {

struct SelectionLimits {
  // The host's cancel byte and deadline, looked at before the plan, for
  // every file, between the windows of a large file's pattern test and by
  // the test's engines within a window; may be null. Either ends selection
  // with the files admitted so far.
  const StopSignal* stop = nullptr;
  // The corpus's own time budget on the monotonic clock (0: none), looked at
  // every kStopCheckFiles kiln files; running out sets `budget_expired`,
  // counts a deadline hit and ends selection.
  std::uint64_t warm_deadline_ns = 0;
  bool* budget_expired = nullptr;
  // Selection ends once this many files are chosen.
  std::size_t wanted = SIZE_MAX;
};

// A last test a file must pass to be chosen, after the pattern's; none by
// default.
struct FileConfirmation {
  bool (*holds)(void* context, std::string_view path, std::span<const std::uint8_t> content) = nullptr;
  void* context = nullptr;
};

// How often the corpus's own budget is looked at, in kiln files.
inline constexpr std::uint64_t kStopCheckFiles = 1024;

// The current files of the corpus: the kiln's files the overlay does not
// stand for, then the overlay's live files, each kept when the filter
// admits its path, no NUL lies in its first 8 KiB, the pattern matches
// somewhere in it (not asked of an inverted search) and, unless the corpus
// is known fresh, it is still there on disk. Sorted by path as
// pathOrderLess orders them. Errors: OutOfMemory. Call under the corpus's
// shared lock; the candidates view its bytes.
Result<std::vector<CandidateFile>> selectCandidateFiles(WarmCorpus& corpus, const CompiledPattern& pattern,
                                                        const ScopeFilter& filter, bool invert,
                                                        const SelectionLimits& limits,
                                                        FileConfirmation confirmation = {});

// Bytes compared unsigned, except that '/' comes before every other byte;
// a path that is a prefix of another comes first.
bool pathOrderLess(std::string_view a, std::string_view b);

}  // namespace sorvik
