// The search service: a warm corpus in memory that C hosts open, search and
// close through the entries of include/sorvik/service.h.
//
// The rooms of this layer, from a corpus on disk to a line in the host:
//   kiln/       the warm corpus: kiln and content shard, file crests,
//               trigram postings, request admission, reconcile walk,
//               change feed
//   plan/       requirement profiles, the query crest, cover literal sets,
//               the warm plan and crest sieve
//   api/        the C entries and result handles, the search pipeline,
//               per-file line search, the existence scan
//   walk/       search settings, the walk-and-search workers, per-file
//               loading, decompression and preprocessing
//   searcher/   the searcher core, literal pre-tests, the capture engine,
//               the line and multi-line printers, the statistics pass
//   printers/   line prefixes, colours and links, matched line bodies,
//               file output hand-over, JSON lines
//   transcode/  UTF-16 decoding and transcoding to UTF-8
//
// This header is the front door: the handle a host holds.
#pragma once

#include "service/api/search_request.h"
#include "service/api/service_allocator.h"
#include "service/kiln/warm_corpus.h"

// Opaque to the host (declared in the C header, hence outside the
// namespace). Allocated from the C heap and built in place.
struct ServiceHandle {
  // First, so that a handle pointer is also a pointer to its corpus.
  sorvik::WarmCorpus corpus;
  // The C heap: result sets and cursors come from it and outlive the handle.
  sorvik::ServiceAllocator results;
  // Threads a search may start (16 MiB stacks, as every platform thread):
  // the processor count less one, at least one.
  unsigned thread_limit = 1;
  // The most spans one result line keeps; tests lower it.
  std::uint64_t line_span_limit = sorvik::kLineSpanLimit;
};
