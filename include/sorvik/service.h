/* The C interface of the sorvik search service.
 *
 * A host opens a warm corpus over a list of root directories, searches it
 * with a pattern, reads the result lines back through a cursor (or receives
 * them through a callback), asks whether anything matched, frees the
 * results and finally closes the corpus. The library never ends its host,
 * never writes to the host's standard streams and installs no process-wide
 * handler; every failure is a return code.
 *
 * Codes: 1 a line was produced or a match found; 0 success, end of results
 * or nothing matched; -1 the warm corpus cannot serve this request (search
 * another way); -2 out of memory or a failure inside the search; -3 any
 * other failure while opening; -4 a bad argument. A call answering -4 has
 * stored nothing through its out pointers.
 *
 * Order of calls: serviceOpen once; any number of searches; for each cursor
 * any number of reads and one resultsFree; finally deinitWarmCorpus, which
 * must not overlap a search on the handle. Cursors outlive their handle.
 *
 * Threads: searches on one handle may run at once from several threads, but
 * each first brings the corpus up to date with the disk, and that reconcile
 * walk takes the corpus exclusively: it waits until no other search of the
 * handle runs, and the searches arriving meanwhile wait for it, so searches
 * that meet run one after another. A search holds the handle until it
 * returns; under serviceSearchEach that includes every callback, so a slow
 * callback delays every other search of the handle. A cursor belongs to one
 * thread at a time.
 *
 * A search cut short by its deadline (timeout_ns), the cancel byte or
 * max_results is no failure: serviceSearch answers 0 with the lines found
 * until then (the line that reaches max_results is kept). The clock and the
 * cancel byte are read between files, every 16 lines or 16 KiB of a file,
 * every 4,096 matches of one line, and within the scan of a line longer
 * than 4 KiB: the matching engines read them every 64 KiB or so of the line
 * (the literal searches after each window of up to 256 KiB, the NFA every
 * 65,536 steps of its threads), so a search ends within about 0.1 s of its
 * deadline even on a line of megabytes; a line cut this way is not
 * reported. Not cut by them: compiling the pattern, the walk that brings
 * the corpus up to date, and the vector scans, which pass a gigabyte a
 * second or more. One line holding more than 16,777,216 matches answers
 * -2.
 *
 * Diagnostics: serviceOpen switches off the diagnostic output of this
 * library for the whole process, for good (closing the handle does not
 * switch it on again); the library writes no warning or trace anywhere.
 *
 * Clean under C99 and C++; built for 64-bit targets only.
 */
#ifndef SORVIK_SERVICE_H
#define SORVIK_SERVICE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SORVIK_SERVICE_VERSION 2

/* Return codes. */
#define SORVIK_PRODUCED 1       /* a line was read, or a search found a match */
#define SORVIK_OK 0             /* success; end of results; nothing matched */
#define SORVIK_CANNOT_SERVE (-1) /* the warm corpus cannot answer: search another way */
#define SORVIK_FAILED (-2)      /* out of memory, or a failure inside the search */
#define SORVIK_OPEN_FAILED (-3) /* serviceOpen: any other failure while loading */
#define SORVIK_BAD_ARGUMENT (-4)

/* Option bits of SearchOptions.flags and SearchEachOptions.flags. */
#define SORVIK_FIXED_STRING 0x01u   /* the pattern is a literal string */
#define SORVIK_IGNORE_CASE 0x02u    /* case-insensitive */
#define SORVIK_WORD 0x04u           /* matches must be word-bounded */
#define SORVIK_EXISTENCE_ONLY 0x08u /* serviceSearchEach: only whether any file matches */
#define SORVIK_MAX_COUNT 0x10u      /* max_count is in force */
#define SORVIK_SMART_CASE 0x20u     /* case-insensitive unless the pattern has an upper-case letter */
#define SORVIK_ASCII 0x40u          /* ASCII semantics instead of Unicode */
#define SORVIK_INVERT 0x80u         /* report the lines that do not match */

typedef struct ServiceHandle ServiceHandle;
typedef struct ResultCursor ResultCursor;

typedef struct SearchOptions {
  uint32_t struct_size;      /* sizeof(SearchOptions), 72 */
  uint32_t flags;            /* option bits, at most 255 */
  uint64_t max_count;        /* per-file limit of reported lines, with SORVIK_MAX_COUNT */
  uint64_t before_context;   /* context lines before each reported line */
  uint64_t after_context;    /* context lines after each reported line */
  const void *pattern;       /* pattern bytes, not NUL-terminated; may be null when pattern_len is 0 */
  uint64_t pattern_len;
  uint64_t timeout_ns;       /* time allowed for the search; 0: no limit */
  uint64_t max_results;      /* limit of result lines of the whole search; 0: no limit */
  /* Optional caller-owned byte; once its bit 0 is set (ideally with an atomic
   * store) the search winds down and returns the lines found so far. */
  const unsigned char *cancel;
} SearchOptions;

typedef struct SearchEachOptions {
  uint32_t struct_size;      /* sizeof(SearchEachOptions), 32 */
  uint32_t flags;            /* option bits, at most 255 */
  uint64_t max_count;
  uint64_t before_context;
  uint64_t after_context;
} SearchEachOptions;

typedef struct MatchSpan {
  const unsigned char *match; /* the first matched byte, inside the line */
  uint64_t match_len;         /* end - start */
  uint64_t start;             /* half-open byte offsets within the line */
  uint64_t end;
} MatchSpan;

typedef struct ResultLine {
  const unsigned char *path; /* as the corpus stores it, not NUL-terminated */
  uint64_t path_len;
  uint64_t line_number;      /* 1-based */
  const unsigned char *line; /* without its line feed; a carriage return before it stays */
  uint64_t line_len;
  /* The matches in the line, left to right, whatever its role: none on a
   * reported line of an inverted search or a context line of a plain one;
   * a context line of an inverted search has the matches that kept it from
   * being reported. */
  const MatchSpan *spans;
  uint64_t span_count;
  uint32_t is_context;       /* 1 for a context line, 0 for a reported one */
  /* 4 bytes of padding, not written */
} ResultLine;

/* Answers non-zero to stop the search. The line is valid during the call. */
typedef int (*ResultCallback)(void *user, const ResultLine *line);

/* 2, the version of this interface. */
int serviceVersion(void);

/* Opens a warm corpus over `root_count` NUL-terminated root paths (none: the
 * current directory), each a directory or a regular file. Relative roots
 * mean what they mean in the current directory at this call, for the
 * handle's life: a later chdir of the host changes nothing the handle
 * searches, and result paths keep the roots' spelling. A root that does not
 * exist or cannot be opened answers -3; a root naming what an earlier one
 * names is dropped, and a file reached through roots inside one another is
 * searched once. The handle's project is the one this directory lies in:
 * its state directory (found by climbing from here), charter and skip list,
 * and the VOKA_* settings of the environment, are read at this call and kept
 * for the handle's life, so handles opened over several projects in one
 * process each answer from their own. A current directory that was removed
 * lies in no project: absolute roots are served from there without one,
 * relative roots (or none) answer -3. 0 with the handle in *out; -2, -3 or
 * -4. */
int serviceOpen(const char *const *roots, size_t root_count, ServiceHandle **out);

/* Searches; 0 with a new cursor in *out; -1, -2 or -4. */
int serviceSearch(ServiceHandle *handle, const SearchOptions *options, ResultCursor **out);

/* Searches and hands each line to `callback` on the calling thread; 1 when a
 * line was reported (with SORVIK_EXISTENCE_ONLY: a file matched), 0 when
 * none, -1, -2 or -4. A callback calling back into its own handle gets -4.
 * A callback that waits for another thread's search of its own handle waits
 * forever: that search first waits for this one, which holds the handle
 * until its last callback returns. */
int serviceSearchEach(ServiceHandle *handle, const void *pattern, size_t pattern_len,
                      const SearchEachOptions *options, ResultCallback callback, void *user);

/* 1 with the next line in *out, 0 at the end, -2 (the line stays unread), -4.
 * The spans of a line are valid until the next read on the cursor; paths and
 * lines until resultsFree. */
int resultsNext(ResultCursor *cursor, ResultLine *out);

/* Up to `want` lines into out[0..]; their number in *got. 1 when any were
 * delivered, 0 at the end or for want 0, -2 (the lines stay unread), -4. */
int resultsNextBatch(ResultCursor *cursor, ResultLine *out, size_t want, size_t *got);

/* 1 when the search found at least one line to report, else 0; -4 for a
 * null cursor. After a search cut short (see above) 0 says only that none
 * was found before the cut, and 1 may come with no line to read: the line
 * met by a deadline or a cancel is found but not kept. */
int resultsAnyMatch(const ResultCursor *cursor);

/* Frees the cursor and its results; a null cursor is ignored. */
void resultsFree(ResultCursor *cursor);

/* The distinct 24-bit trigram keys of the bytes, ascending, into out, which
 * must have room for length - 2 keys; returns their number (0 below 3 bytes). */
size_t serviceTrigrams(const void *bytes, size_t length, uint32_t *out);

/* Reserved request kinds; none is served: -4 or -1. */
int serviceRequest(ServiceHandle *handle, uint32_t kind, const void *options, const void *reserved,
                   void *out);

/* Closes the handle: releases its corpus and the handle itself. Null is ignored. */
void deinitWarmCorpus(ServiceHandle *handle);

/* The layouts the interface fixes, checked where the header is compiled. */
#define SORVIK_LAYOUT_CHECK(name, holds) typedef char sorvik_layout_##name[(holds) ? 1 : -1]
SORVIK_LAYOUT_CHECK(search_options_size, sizeof(SearchOptions) == 72);
SORVIK_LAYOUT_CHECK(search_options_timeout, offsetof(SearchOptions, timeout_ns) == 48);
SORVIK_LAYOUT_CHECK(search_options_cancel, offsetof(SearchOptions, cancel) == 64);
SORVIK_LAYOUT_CHECK(search_each_options_size, sizeof(SearchEachOptions) == 32);
SORVIK_LAYOUT_CHECK(result_line_size, sizeof(ResultLine) == 64);
SORVIK_LAYOUT_CHECK(result_line_spans, offsetof(ResultLine, spans) == 40);
SORVIK_LAYOUT_CHECK(result_line_is_context, offsetof(ResultLine, is_context) == 56);
SORVIK_LAYOUT_CHECK(match_span_size, sizeof(MatchSpan) == 32);
SORVIK_LAYOUT_CHECK(match_span_end, offsetof(MatchSpan, end) == 24);
#undef SORVIK_LAYOUT_CHECK

#ifdef __cplusplus
}
#endif

#endif /* SORVIK_SERVICE_H */
