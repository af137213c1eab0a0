/*
 * Turns ignore-file text into IgnoreRule records, reads ignore files under a size bound, and
 * matches paths against the rules one at a time or through a compiled IgnoreRuleSet.
 * appendIgnoreRules splits the text into lines and hands each to parseIgnoreLine (negation,
 * dir-only, anchoring, optional re-rooting). It then rewrites star runs with compileIgnorePattern
 * before storing the pattern. compileIgnoreRuleSet files each rule's index under an exact
 * basename, exact path or extension slot, or in a glob list. matchIgnoreRuleSet returns the
 * highest matching index, so the later rule wins; a set keeps a span of the rules, so they must
 * outlive it.
 */
#include "corpus/ignore_rules.h"

#include <algorithm>

#include "platform/paths.h"
#include "platform/fs.h"

namespace sorvik {
namespace {

// Stripping every trailing CR lets CRLF files parse like LF ones.
std::string_view trimTrailingCarriageReturns(std::string_view line) {
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A backslash counts too, so escaped text never lands in a literal slot.
bool hasGlobByte(std::string_view pattern) {
  return pattern.find_first_of("*?[\\") != std::string_view::npos;
}

// Indices follow file order, so the larger index is the later rule and wins.
void keepLatest(std::optional<std::uint32_t>& best, const std::optional<std::uint32_t>& candidate) {
  if (candidate && (!best || *candidate > *best)) best = candidate;
}

}  // namespace

// Uses only the key's length byte and its first and last bytes; the 32-bit product shifted by 20
// leaves 12 bits, one bit in the 64-word classes_ bitmap.
std::size_t RuleKeys::classOf(std::string_view key) {
  std::uint32_t mix = static_cast<std::uint32_t>(key.size() & 0xFF);
  if (!key.empty()) {
    mix |= static_cast<std::uint32_t>(static_cast<unsigned char>(key.front())) << 8;
    mix |= static_cast<std::uint32_t>(static_cast<unsigned char>(key.back())) << 16;
  }
  return (mix * 0x9E3779B1u) >> 20;  // 12 bits: one of 4,096 classes
}

// Marking the class bit lets lookUp reject most unused keys without hashing the string; keys
// sharing a class still fall through to the map lookup.
RuleSlot& RuleKeys::slot(std::string_view key) {
  const std::size_t c = classOf(key);
  classes_[c >> 6] |= std::uint64_t{1} << (c & 63);
  return slots_[std::string(key)];
}

// last_any applies to files and directories, last_dir only when is_dir.
void RuleKeys::lookUp(std::string_view key, bool is_dir, std::optional<std::uint32_t>& best) const {
  const std::size_t c = classOf(key);
  if (((classes_[c >> 6] >> (c & 63)) & 1u) == 0) return;
  auto it = slots_.find(key);
  if (it == slots_.end()) return;
  keepLatest(best, it->second.last_any);
  if (is_dir) keepLatest(best, it->second.last_dir);
}

// glob is built only for patterns with a glob byte; plain patterns are matched as exact text
// through the set's slots.
void IgnoreRule::setPattern(std::string pattern_text) {
  pattern = std::move(pattern_text);
  glob.reset();
  if (hasGlobByte(pattern)) glob.emplace(pattern);
}

std::optional<IgnoreRule> parseIgnoreLine(std::string_view line, std::string_view base_dir,
                                          std::string_view rebase_prefix) {
  line = trimTrailingCarriageReturns(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  IgnoreRule rule;
  // A lone "!" yields no rule.
  if (line.front() == '!') {
    rule.negated = true;
    line.remove_prefix(1);
    if (line.empty()) return std::nullopt;
  } else if (line.starts_with("\\#") || line.starts_with("\\!")) {
    line.remove_prefix(1);
  }
  // "build/" becomes dir-only "build"; a backslash just before that slash is dropped as well.
  if (line.ends_with('/')) {
    rule.dir_only = true;
    line.remove_suffix(1);
    if (line.ends_with('\\')) line.remove_suffix(1);
  }
  if (line.empty()) return std::nullopt;
  // Tested after the trailing slash is removed: "/build" and "src/gen" are anchored, "build/" is
  // not.
  rule.anchored = line.find('/') != std::string_view::npos;
  if (line.front() == '/') {
    line.remove_prefix(1);
    if (line.empty()) return std::nullopt;
  }
  if (!rebase_prefix.empty() && rule.anchored && !line.starts_with("**/")) {
    // Only rules that reach into the current directory survive, re-rooted there.
    if (line.size() <= rebase_prefix.size() + 1 || !line.starts_with(rebase_prefix) ||
        line[rebase_prefix.size()] != '/')
      return std::nullopt;
    line.remove_prefix(rebase_prefix.size() + 1);
  }
  rule.setPattern(std::string(line));
  rule.base_dir = std::string(base_dir);
  return rule;
}

std::string compileIgnorePattern(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  std::size_t i = 0;
  while (i < pattern.size()) {
    if (pattern[i] != '*') {
      out.push_back(pattern[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < pattern.size() && pattern[end] == '*') ++end;
    const bool whole_component = (i == 0 || pattern[i - 1] == '/') &&
                                 (end == pattern.size() || pattern[end] == '/');
    if (end - i >= 2 && !whole_component)
      out.push_back('*');
    else
      out.append(pattern.substr(i, end - i));
    i = end;
  }
  return out;
}

void appendIgnoreRules(std::vector<IgnoreRule>& rules, std::string_view text,
                       std::string_view base_dir, std::string_view rebase_prefix, bool git_only) {
  // A final line without a newline is still parsed; empty text gives one empty line and no rule.
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    const std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (auto rule = parseIgnoreLine(line, base_dir, rebase_prefix)) {
      rule->setPattern(compileIgnorePattern(rule->pattern));
      rule->git_only = git_only;
      rules.push_back(std::move(*rule));
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

// The limit is exclusive: a file of exactly `limit` bytes is refused, and readWholeFile's
// FileTooBig is reported as StreamTooLong like the stat check.
Result<std::string> readBoundedFile(std::string_view path, std::uint64_t limit) {
  // Only regular files: opening a pipe named like an ignore file would block the walk.
  auto st = statPath(path);
  if (!st) return st.error();
  if (st->kind == FileKind::Directory) return Error::IsDir;
  if (st->kind != FileKind::File) return Error::Unsupported;
  if (st->size >= limit) return Error::StreamTooLong;
  auto text = readWholeFile(path, limit - 1);
  if (!text && text.error() == Error::FileTooBig) return Error::StreamTooLong;
  return text;
}

// Reads until end of file rather than trusting the stat size, since the file can change after
// stat; the buffer grows by 4,096 bytes, capped at `limit`.
Result<std::string> readBoundedFile(const Directory& dir, std::string_view name,
                                    std::uint64_t limit) {
  // The open never blocks; the kind is checked on what was opened.
  auto file = dir.openFile(name, true);
  if (!file) return file.error();
  auto st = file->stat();
  if (!st) return st.error();
  if (st->kind == FileKind::Directory) return Error::IsDir;
  if (st->kind != FileKind::File) return Error::Unsupported;
  if (st->size >= limit) return Error::StreamTooLong;
  std::string text(st->size, '\0');
  std::size_t done = 0;
  for (;;) {
    // With a stat size of 0 and a limit of 100, the first pass sizes the buffer to 100.
    if (done == text.size()) text.resize(std::min<std::uint64_t>(text.size() + 4096, limit));
    auto n = file->read(std::span<char>(text.data() + done, text.size() - done));
    if (!n) return n.error();
    if (*n == 0) break;
    done += *n;
    if (done >= limit) return Error::StreamTooLong;  // grew while read
  }
  text.resize(done);
  return text;
}

// An absent file, a path through a non-directory or a directory means there is nothing to read, so
// these give Error::None; any other error is returned for the caller to report.
Error unreadIgnoreFile(Error read_error) {
  switch (read_error) {
    case Error::FileNotFound:
    case Error::NotDir:
    case Error::IsDir:
      return Error::None;
    default:
      return read_error;
  }
}

Error readIgnoreFileRules(std::vector<IgnoreRule>& rules, const Directory& dir,
                          std::string_view name, std::string_view base_dir, bool git_only) {
  auto text = readBoundedFile(dir, name, kIgnoreFileLimit);
  if (!text) return unreadIgnoreFile(text.error());
  appendIgnoreRules(rules, *text, base_dir, "", git_only);
  return Error::None;
}

// A rule with a base_dir matches only paths strictly below it, tested on the path relative to that
// base with min_depth dropped to 0.
bool matchIgnoreRule(bool fold, std::uint64_t min_depth, const IgnoreRule& rule,
                     std::string_view path, bool is_dir) {
  path = stripDotSlash(path);
  const std::string_view base = stripDotSlash(rule.base_dir);
  if (!base.empty()) {
    if (path.size() <= base.size() || !path.starts_with(base) || path[base.size()] != '/')
      return false;
    path.remove_prefix(base.size() + 1);
    min_depth = 0;
  }
  if (path.empty()) return false;
  // min_depth counts slashes: with 1, "a" never matches but "a/b" can.
  if (static_cast<std::uint64_t>(std::count(path.begin(), path.end(), '/')) < min_depth)
    return false;
  const std::string_view target = rule.anchored ? path : pathBasename(path);
  // Folding matches the pattern text case-insensitively instead of using the compiled glob.
  const bool hit = fold ? globMatchFolded(true, rule.pattern, target) : rule.patternMatches(target);
  return hit && (!rule.dir_only || is_dir);
}

IgnoreRuleSet compileIgnoreRuleSet(std::span<const IgnoreRule> rules, bool skip_git) {
  IgnoreRuleSet set;
  set.rules = rules;
  for (std::uint32_t i = 0; i < rules.size(); ++i) {
    const IgnoreRule& rule = rules[i];
    if (skip_git && rule.git_only) continue;
    const std::string_view pattern = rule.pattern;
    RuleSlot* slot = nullptr;
    if (!hasGlobByte(pattern)) {
      // Without a glob byte a rule matches its own text only: one probe
      // stands for it, however many such rules a level holds.
      slot = rule.anchored ? &set.by_path.slot(rule.pattern) : &set.by_basename.slot(rule.pattern);
    } else if (!rule.anchored && pattern.size() > 2 && pattern.starts_with("*.") &&
               !hasGlobByte(pattern.substr(2)) &&
               pattern.substr(2).find('.') == std::string_view::npos) {
      slot = &set.by_extension.slot(pattern.substr(2));
    }
    // Only rules with a glob byte reach here, so glob is set; a slot keeps the latest index for
    // each of any and dir-only.
    if (slot == nullptr)
      set.glob_rules.push_back(IgnoreRuleSet::GlobRule{i, rule.glob->firstBytes(), rule.glob->lastBytes()});
    else if (rule.dir_only)
      slot->last_dir = i;
    else
      slot->last_any = i;
  }
  set.valid = true;
  return set;
}

std::optional<std::uint32_t> matchIgnoreRuleSet(const IgnoreRuleSet& set, std::string_view path,
                                                 bool is_dir) {
  std::optional<std::uint32_t> best;
  const std::string_view name = pathBasename(path);
  set.by_basename.lookUp(name, is_dir, best);
  set.by_path.lookUp(path, is_dir, best);
  const std::size_t dot = name.rfind('.');
  // "Makefile." has nothing after its dot, so no extension probe.
  if (dot != std::string_view::npos && dot + 1 < name.size()) set.by_extension.lookUp(name.substr(dot + 1), is_dir, best);
  const auto has = [](const GlobPattern::ByteBits& bits, char c) {
    const auto b = static_cast<unsigned char>(c);
    return ((bits[b >> 6] >> (b & 63)) & 1u) != 0;
  };
  // Scans from the latest glob rule and stops at an index not above best, since no earlier rule
  // can outrank it; the first hit is therefore the latest.
  for (auto it = set.glob_rules.rbegin(); it != set.glob_rules.rend(); ++it) {
    if (best && it->index <= *best) break;
    const IgnoreRule& rule = set.rules[it->index];
    if (rule.dir_only && !is_dir) continue;
    const std::string_view target = rule.anchored ? path : name;
    // The first- and last-byte bitsets reject most names before the full match; an empty target
    // skips this test.
    if (!target.empty() && !(has(it->first, target.front()) && has(it->last, target.back()))) continue;
    if (rule.patternMatches(target)) return it->index;
  }
  return best;
}

}  // namespace sorvik
