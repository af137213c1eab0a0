// What every artifact of the warm tier shares: where the three artifacts this
// program writes live, the atomic save that puts a finished one in place, the
// disk allowance that decides whether one may be written, and the splitters
// of the NUL-separated lists that every artifact reader uses.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"
#include "platform/threads.h"

namespace sorvik {

// A path of the state directory's file, filled once on first use.
struct StatePathCache {
  std::atomic<bool> ready{false};
  SpinLock lock;
  std::string path;
};

// "<state dir in effect>/<file name>", computed once on first use; the bytes
// stay valid and unchanged for as long as the cache lives.
std::string_view cachedStatePath(StatePathCache& cache, std::string_view file_name);
// Tests only: the path is worked out again on next use; views handed out
// before are left dangling.
void forgetStatePath(StatePathCache& cache);

// The artifact paths, each cached for the process.
std::string_view atlasPath();
std::string_view fragmentIndexPath();
std::string_view codexShelfPath();
// Forgets the three paths, so that a test can move the state directory; views
// handed out before are left dangling.
void resetArtifactPathsForTest();

// Writes the content to a fresh temporary file beside the target, makes it
// durable, and renames it over the target; a crash leaves either the old
// artifact or the complete new one under the final name.
Error atomicSave(std::string_view path, std::string_view content);

// The temporary files of saves that ended before their rename (a killed
// `index`, say) and the bytes of those that stay.
struct UnfinishedSaves {
  std::uint64_t removed = 0;
  std::uint64_t remaining_bytes = 0;
};

// Removes from `directory` every temporary file that atomicSave named, that
// holds the start of an artifact (one of `magics`, or a prefix of one), that
// no save holds locked (each save locks its temporary file before it writes
// it, and gives up one a sweep took first) and that nobody wrote for
// kUnfinishedSaveAgeNs. What is ours but stays (being written, or too fresh
// to judge) is counted in remaining_bytes. Nothing else is touched: links,
// other names and other contents stay.
//
// The age holds even when the lock is free: on a disk shared between
// machines the lock may be local to each (NFS with local locks, some FUSE
// file systems), and another machine's save would be taken mid-write. Ten
// minutes outlasts a save's longest pause between writes (the sync of a
// large artifact to a slow disk) and the few minutes by which the server's
// clock, which stamps the file, may differ from ours.
inline constexpr std::int64_t kUnfinishedSaveAgeNs = 10ll * 60 * 1'000'000'000;
UnfinishedSaves sweepUnfinishedSaves(std::string_view directory, std::span<const std::string_view> magics);

// VOKA_DISK_MB << 20, or 512 MiB when absent or unparsable; read afresh. A
// value too large to shift saturates at the largest byte count.
std::uint64_t diskAllowanceBytes();

// The largest artifact file a reader takes whole: `index` writes nothing
// larger than the allowance. The default allowance is the floor, so that
// lowering VOKA_DISK_MB later never refuses an artifact written before.
std::uint64_t artifactReadLimit();

struct DeclinedNotice {
  std::string_view artifact;
  std::uint64_t size_mib = 0;
  std::uint64_t allowance_mib = 0;
  std::uint64_t spent_mib = 0;
};

// Appends the two note lines of a declined artifact.
void noteAllowanceDeclined(std::string& out, const DeclinedNotice& notice);
// "sorvik: note: <artifact> skipped — not built after the declined <declined>
// (VOKA_DISK_MB raises the allowance)": a run that stops at a declined
// artifact names each one it did not reach.
void noteArtifactSkipped(std::string& out, std::string_view artifact, std::string_view declined);

// Whether an artifact of `size` bytes fits what `spent` leaves of the
// allowance; when it does not, the declined notes go to the diagnostic stream.
bool fitsDiskAllowance(std::string_view artifact, std::uint64_t size, std::uint64_t spent);

// Views into the caller's blob; the bytes stay the caller's.
using ByteList = std::vector<std::string_view>;

// Exactly `count` pieces (empty ones allowed), at most one trailing NUL.
Result<ByteList> splitExactNulList(std::string_view blob, std::uint64_t count);
// Exactly `count` non-empty pieces, at most one trailing NUL.
Result<ByteList> splitPathBlob(std::string_view blob, std::uint64_t count);
// Every non-empty piece, in order.
ByteList splitNulList(std::string_view blob);

}  // namespace sorvik
