// The kiln's trigram postings: for every three-byte sequence of any file,
// the ascending ids of the files that hold it. They take the form of the
// warm trigram index, so the cover readers answer needle queries over the
// kiln exactly as over a persisted index. Small corpora are built in one
// pass; large ones on several threads whose sorted runs are merged. Both
// builds give byte-identical arrays.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/result.h"
#include "warm/warm_formats.h"

namespace sorvik {

enum class PostingsBuild : std::uint8_t { OnePass, Parallel };

struct KilnPostings {
  // Views the four arrays below (`borrowed` false); moves keep it valid.
  TrigramIndexView view;
  // False when the corpus outgrows the index's 32-bit offsets and counts.
  // The view is then empty and means nothing: it must never be read as "no
  // file holds this trigram", so lookups must not run at all.
  bool usable = false;
  PostingsBuild built_by = PostingsBuild::OnePass;
  HeapBytes keys, offsets, counts, blob;
};

// Where the 32-bit form ends: more pairs or a larger blob is refused. Tests
// lower them to reach the refusal on small corpora.
struct PostingsLimits {
  std::uint64_t max_pairs = 0xFFFFFFFFu;
  std::uint64_t max_blob_bytes = 0xFFFFFFFFu;
};

struct PostingsBuildOptions {
  unsigned processors = 0;        // 0: the processors this process may use
  std::size_t pair_capacity = 0;  // pairs a share buffers before it sorts a run; 0: by thread count
  PostingsLimits limits;
  bool one_pass = false;  // never the parallel build (a corpus's VOKA_NO_KILN)
};

// Corpora from this size up (in two files or more) are built in parallel.
inline constexpr std::uint64_t kParallelPostingsBytes = 0x400000;

// Whether the postings of `files` files of `total_bytes` are built in
// parallel: two files or more, 4 MiB or more.
bool parallelPostingsWanted(std::size_t files, std::uint64_t total_bytes);

// The postings of `contents` (file id = index), by the parallel build when
// it is wanted and not `one_pass`, and by the one-pass build otherwise or
// when the parallel one fails. OutOfMemory only when the one-pass build cannot allocate.
Result<KilnPostings> buildKilnPostings(std::span<const std::string_view> contents,
                                       const PostingsBuildOptions& options = {});

// The builds on their own, for tests and benchmarks. A failed parallel
// build answers OutOfMemory (its caller then runs the one-pass build).
Result<KilnPostings> buildPostingsOnePass(std::span<const std::string_view> contents,
                                          const PostingsLimits& limits = {});
Result<KilnPostings> buildPostingsParallel(std::span<const std::string_view> contents,
                                           const PostingsBuildOptions& options = {});

}  // namespace sorvik
