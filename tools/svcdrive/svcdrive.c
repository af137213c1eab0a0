/* svcdrive: a C99 host of the search service, for tests and by example.
 *
 * Usage: svcdrive [ROOT...]
 * Opens a handle over the roots, then runs one command per line of standard
 * input and ends each with "rc=<code>". Result lines print as
 *   path<TAB>line_number<TAB>is_context<TAB>spans<TAB>line
 * with spans "s-e,s-e" or "-", and every byte outside 0x20..0x7e of the path
 * and the line escaped (\t \n \r \\ \xHH).
 *
 * Commands (options before "--", the pattern or text after it, with the
 * escapes above and \0 decoded):
 *   search [OPTION...] [-- PATTERN]  serviceSearch, then every line read
 *   each [OPTION...] [-- PATTERN]    serviceSearchEach with a printing callback
 *   read [batch=N]                   reads the kept cursor
 *   free                             frees the kept cursor
 *   trigrams -- TEXT                 serviceTrigrams, keys in hex
 *   request KIND [size=N] [flags=N] [nullopts] [nullout]
 *   version                          serviceVersion
 *   open / close                     serviceOpen over the roots again (the new handle
 *                                    replaces the old) / deinitWarmCorpus
 *   limit BYTES | +BYTES             caps the address space (setrlimit), +: that
 *                                    much above what is in use now
 *   write PATH [-- TEXT]             the file holds TEXT afterwards (none: empty)
 *   remove PATH                      removes the file
 * Options: -LETTERS (F fixed, i ignore case, w word, e existence only,
 * s smart case, a ASCII, v invert); m=N (max_count), B=N, A=N, C=N
 * (context), t=N (timeout_ns), r=N (max_results), flags=N, size=N, len=N,
 * nullpat, nullopts, nullout, nullhandle, cancel (the byte set before the
 * search), keep (search: keep the cursor unread), batch=N (read N at a
 * time into an array of N lines; when that array cannot be had, "no room
 * for N lines" and -2, nothing read), nullgot, stop=N (each: stop after N
 * lines), reenter (each: the
 * callback searches its own handle and prints both codes). A number may be
 * "max" for 2^64-1.
 */
#define _POSIX_C_SOURCE 200809L

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include "sorvik/service.h"

static const char *const *g_roots;
static size_t g_root_count;
static ServiceHandle *g_handle;
static ResultCursor *g_kept;

struct Command {
  uint32_t flags;
  int flags_set;
  uint64_t max_count, before, after, timeout_ns, max_results;
  uint64_t struct_size;
  int size_set;
  uint64_t pattern_len;
  int len_set;
  int null_pattern, null_options, null_out, null_handle, null_got;
  int cancel, keep, reenter;
  uint64_t batch;
  int batch_set;
  uint64_t stop_after;
  char *pattern;
  size_t pattern_size;
};

static void putEscaped(const unsigned char *bytes, uint64_t length) {
  uint64_t i;
  for (i = 0; i < length; ++i) {
    unsigned char c = bytes[i];
    if (c == '\\') fputs("\\\\", stdout);
    else if (c == '\t') fputs("\\t", stdout);
    else if (c == '\n') fputs("\\n", stdout);
    else if (c == '\r') fputs("\\r", stdout);
    else if (c < 0x20 || c > 0x7e) printf("\\x%02x", c);
    else putchar(c);
  }
}

static void printLine(const ResultLine *line) {
  uint64_t i;
  putEscaped(line->path, line->path_len);
  printf("\t%llu\t%u\t", (unsigned long long)line->line_number, (unsigned)line->is_context);
  if (line->span_count == 0) putchar('-');
  for (i = 0; i < line->span_count; ++i) {
    const MatchSpan *span = &line->spans[i];
    printf("%s%llu-%llu", i == 0 ? "" : ",", (unsigned long long)span->start, (unsigned long long)span->end);
    if (span->match != line->line + span->start || span->match_len != span->end - span->start ||
        span->end > line->line_len || span->start > span->end)
      fputs("!badspan", stdout);
  }
  putchar('\t');
  putEscaped(line->line, line->line_len);
  putchar('\n');
}

static int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* Decodes the escapes of `text` in place; returns the decoded length. */
static size_t unescape(char *text) {
  size_t in = 0, out = 0;
  while (text[in] != '\0') {
    char c = text[in++];
    if (c == '\\' && text[in] != '\0') {
      char e = text[in++];
      if (e == 'n') c = '\n';
      else if (e == 'r') c = '\r';
      else if (e == 't') c = '\t';
      else if (e == '0') c = '\0';
      else if (e == 'x' && hexValue(text[in]) >= 0 && hexValue(text[in + 1]) >= 0) {
        c = (char)(hexValue(text[in]) * 16 + hexValue(text[in + 1]));
        in += 2;
      } else c = e;
    }
    text[out++] = c;
  }
  return out;
}

static uint64_t number(const char *text) {
  if (strcmp(text, "max") == 0) return UINT64_MAX;
  return (uint64_t)strtoull(text, NULL, 10);
}

/* Splits off the pattern after " -- " and reads the option words. */
static void parseCommand(char *rest, struct Command *command) {
  char *word;
  char *pattern = strstr(rest, "-- ");
  memset(command, 0, sizeof *command);
  if (pattern == rest || (pattern != NULL && pattern[-1] == ' ')) {
    pattern[0] = '\0';
    command->pattern = pattern + 3;
    command->pattern_size = unescape(command->pattern);
  } else {
    command->pattern = rest + strlen(rest);
  }
  for (word = strtok(rest, " "); word != NULL; word = strtok(NULL, " ")) {
    char *value = strchr(word, '=');
    if (value != NULL) *value++ = '\0';
    if (word[0] == '-') {
      const char *letter;
      for (letter = word + 1; *letter != '\0'; ++letter) {
        if (*letter == 'F') command->flags |= SORVIK_FIXED_STRING;
        if (*letter == 'i') command->flags |= SORVIK_IGNORE_CASE;
        if (*letter == 'w') command->flags |= SORVIK_WORD;
        if (*letter == 'e') command->flags |= SORVIK_EXISTENCE_ONLY;
        if (*letter == 's') command->flags |= SORVIK_SMART_CASE;
        if (*letter == 'a') command->flags |= SORVIK_ASCII;
        if (*letter == 'v') command->flags |= SORVIK_INVERT;
      }
    } else if (value != NULL) {
      uint64_t n = number(value);
      if (strcmp(word, "m") == 0) { command->max_count = n; command->flags |= SORVIK_MAX_COUNT; }
      else if (strcmp(word, "B") == 0) command->before = n;
      else if (strcmp(word, "A") == 0) command->after = n;
      else if (strcmp(word, "C") == 0) command->before = command->after = n;
      else if (strcmp(word, "t") == 0) command->timeout_ns = n;
      else if (strcmp(word, "r") == 0) command->max_results = n;
      else if (strcmp(word, "flags") == 0) { command->flags = (uint32_t)n; command->flags_set = 1; }
      else if (strcmp(word, "size") == 0) { command->struct_size = n; command->size_set = 1; }
      else if (strcmp(word, "len") == 0) { command->pattern_len = n; command->len_set = 1; }
      else if (strcmp(word, "batch") == 0) { command->batch = n; command->batch_set = 1; }
      else if (strcmp(word, "stop") == 0) command->stop_after = n;
    } else {
      if (strcmp(word, "nullpat") == 0) command->null_pattern = 1;
      if (strcmp(word, "nullopts") == 0) command->null_options = 1;
      if (strcmp(word, "nullout") == 0) command->null_out = 1;
      if (strcmp(word, "nullhandle") == 0) command->null_handle = 1;
      if (strcmp(word, "nullgot") == 0) command->null_got = 1;
      if (strcmp(word, "cancel") == 0) command->cancel = 1;
      if (strcmp(word, "keep") == 0) command->keep = 1;
      if (strcmp(word, "reenter") == 0) command->reenter = 1;
    }
  }
  if (!command->len_set) command->pattern_len = command->pattern_size;
}

/* Reads every line of a cursor; the code of the read that ended it. */
static int readAll(ResultCursor *cursor, const struct Command *command) {
  ResultLine one;
  if (!command->batch_set) {
    int rc;
    while ((rc = resultsNext(cursor, &one)) == 1) printLine(&one);
    return rc;
  } else {
    size_t want = (size_t)command->batch;
    /* The array must hold `want` lines; a count whose bytes do not fit a
     * size_t must not wrap to a small allocation. */
    ResultLine *lines = want == 0 || want > SIZE_MAX / sizeof *lines ? NULL : malloc(want * sizeof *lines);
    size_t got = 0, i;
    int rc;
    if (want != 0 && lines == NULL) {
      printf("no room for %llu lines\n", (unsigned long long)command->batch);
      return -2;
    }
    do {
      rc = resultsNextBatch(cursor, lines, want, command->null_got ? NULL : &got);
      if (rc == 1) {
        printf("batch %lu\n", (unsigned long)got);
        for (i = 0; i < got; ++i) printLine(&lines[i]);
      }
    } while (rc == 1);
    if (want == 0) printf("got=%lu\n", (unsigned long)got);
    free(lines);
    return rc;
  }
}

static const void *patternPointer(const struct Command *command) {
  return command->null_pattern ? NULL : command->pattern;
}

/* The fields both option records share: a record of the right size unless
 * the command sets another. */
#define FILL_SHARED(options, command)                                          \
  do {                                                                         \
    memset(&(options), 0, sizeof(options));                                    \
    (options).struct_size = (uint32_t)((command)->size_set ? (command)->struct_size \
                                                           : sizeof(options)); \
    (options).flags = (command)->flags;                                        \
    (options).max_count = (command)->max_count;                                \
    (options).before_context = (command)->before;                              \
    (options).after_context = (command)->after;                                \
  } while (0)

static int runSearch(const struct Command *command) {
  SearchOptions options;
  ResultCursor *sentinel = (ResultCursor *)&options;
  ResultCursor *cursor = sentinel;
  unsigned char cancel = command->cancel ? 1 : 0;
  int rc;
  FILL_SHARED(options, command);
  options.pattern = patternPointer(command);
  options.pattern_len = command->pattern_len;
  options.timeout_ns = command->timeout_ns;
  options.max_results = command->max_results;
  options.cancel = &cancel;
  rc = serviceSearch(command->null_handle ? NULL : g_handle, command->null_options ? NULL : &options,
                     command->null_out ? NULL : &cursor);
  if (rc != 0) {
    if (cursor != sentinel) puts("out=touched");
    return rc;
  }
  if (command->keep) {
    resultsFree(g_kept);
    g_kept = cursor;
    return rc;
  }
  rc = readAll(cursor, command);
  printf("any=%d\n", resultsAnyMatch(cursor));
  resultsFree(cursor);
  return rc;
}

struct EachState {
  const struct Command *command;
  uint64_t seen;
};

static int printEach(void *user, const ResultLine *line) {
  struct EachState *state = user;
  printLine(line);
  if (state->command->reenter) {
    SearchOptions options;
    SearchEachOptions each;
    ResultCursor *cursor = NULL;
    memset(&options, 0, sizeof options);
    options.struct_size = sizeof options;
    memset(&each, 0, sizeof each);
    each.struct_size = sizeof each;
    printf("reenter search=%d each=%d\n", serviceSearch(g_handle, &options, &cursor),
           serviceSearchEach(g_handle, "", 0, &each, printEach, user));
  }
  ++state->seen;
  return state->command->stop_after != 0 && state->seen >= state->command->stop_after;
}

static int runEach(const struct Command *command) {
  SearchEachOptions options;
  struct EachState state;
  FILL_SHARED(options, command);
  state.command = command;
  state.seen = 0;
  return serviceSearchEach(command->null_handle ? NULL : g_handle, patternPointer(command),
                           (size_t)command->pattern_len, command->null_options ? NULL : &options,
                           command->null_out ? NULL : printEach, &state);
}

static int runTrigrams(const struct Command *command) {
  size_t room = command->pattern_size > 2 ? command->pattern_size - 2 : 1;
  uint32_t *keys = malloc(room * sizeof *keys);
  size_t count, i;
  if (keys == NULL) return -2;
  count = serviceTrigrams(command->pattern, command->pattern_size, keys);
  fputs("trigrams", stdout);
  for (i = 0; i < count; ++i) printf(" 0x%06lx", (unsigned long)keys[i]);
  putchar('\n');
  free(keys);
  return (int)count;
}

static int runRequest(char *rest) {
  struct Command command;
  uint32_t record[8];
  unsigned char out[64];
  uint32_t kind = (uint32_t)strtoul(rest, &rest, 10);
  parseCommand(rest, &command);
  memset(record, 0, sizeof record);
  record[0] = command.size_set ? (uint32_t)command.struct_size : 32;
  record[1] = command.flags;
  return serviceRequest(command.null_handle ? NULL : g_handle, kind, command.null_options ? NULL : record, NULL,
                        command.null_out ? NULL : out);
}

static int openHandle(void) {
  ServiceHandle *handle = NULL;
  int rc = serviceOpen(g_roots, g_root_count, &handle);
  if (rc == 0) {
    deinitWarmCorpus(g_handle);
    g_handle = handle;
  }
  return rc;
}

/* The address space in use now, from /proc/self/statm; 0 when unknown. */
static uint64_t addressSpaceInUse(void) {
  unsigned long pages = 0;
  FILE *statm = fopen("/proc/self/statm", "r");
  if (statm == NULL) return 0;
  if (fscanf(statm, "%lu", &pages) != 1) pages = 0;
  fclose(statm);
  return (uint64_t)pages * (uint64_t)sysconf(_SC_PAGESIZE);
}

static int runLimit(const char *rest) {
  struct rlimit limit;
  uint64_t bytes = rest[0] == '+' ? addressSpaceInUse() + number(rest + 1) : number(rest);
  limit.rlim_cur = limit.rlim_max = (rlim_t)bytes;
  return setrlimit(RLIMIT_AS, &limit) == 0 ? 0 : -1;
}

static int runWrite(char *rest) {
  char *text = strstr(rest, " -- ");
  size_t length = 0;
  FILE *file;
  if (text != NULL) {
    *text = '\0';
    text += 4;
    length = unescape(text);
  }
  file = fopen(rest, "wb");
  if (file == NULL) return -1;
  if (length != 0 && fwrite(text, 1, length, file) != length) {
    fclose(file);
    return -1;
  }
  return fclose(file) == 0 ? 0 : -1;
}

static int runLine(char *line) {
  struct Command command;
  char *rest = strchr(line, ' ');
  if (rest != NULL) *rest++ = '\0';
  else rest = line + strlen(line);
  if (strcmp(line, "search") == 0) { parseCommand(rest, &command); return runSearch(&command); }
  if (strcmp(line, "each") == 0) { parseCommand(rest, &command); return runEach(&command); }
  if (strcmp(line, "read") == 0) {
    int rc;
    parseCommand(rest, &command);
    rc = readAll(g_kept, &command);
    printf("any=%d\n", resultsAnyMatch(g_kept));
    return rc;
  }
  if (strcmp(line, "free") == 0) { resultsFree(g_kept); g_kept = NULL; return 0; }
  if (strcmp(line, "trigrams") == 0) { parseCommand(rest, &command); return runTrigrams(&command); }
  if (strcmp(line, "request") == 0) return runRequest(rest);
  if (strcmp(line, "version") == 0) return serviceVersion();
  if (strcmp(line, "open") == 0) return openHandle();
  if (strcmp(line, "close") == 0) { deinitWarmCorpus(g_handle); g_handle = NULL; return 0; }
  if (strcmp(line, "limit") == 0) return runLimit(rest);
  if (strcmp(line, "write") == 0) return runWrite(rest);
  if (strcmp(line, "remove") == 0) return remove(rest) == 0 ? 0 : -1;
  puts("unknown command");
  return -100;
}

int main(int argc, char **argv) {
  char *line = NULL;
  size_t room = 0;
  ssize_t length;
  g_roots = (const char *const *)(argv + 1);
  g_root_count = (size_t)(argc - 1);
  printf("open rc=%d\n", openHandle());
  fflush(stdout);
  while ((length = getline(&line, &room, stdin)) != -1) {
    if (length > 0 && line[length - 1] == '\n') line[--length] = '\0';
    if (length == 0) continue;
    printf("rc=%d\n", runLine(line));
    fflush(stdout);
  }
  free(line);
  resultsFree(g_kept);
  deinitWarmCorpus(g_handle);
  return 0;
}
