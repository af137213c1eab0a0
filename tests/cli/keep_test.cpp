/*
 * Tests the keep, which asks a resident daemon over its socket for a stored answer before a query
 * verb runs and offers the computed answer back after a miss. Pure tests fix the key layout, the
 * tree file path beside the socket and the decoding of lookup replies. The KeepRoad fixture drives
 * consultKeep and offerToKeep in-process against a TestDaemon, with diagnostics and output routed
 * into g_diag and g_out. The calls must come in order: a Miss from consultKeep arms the capture,
 * output written after it is captured, and offerToKeep sends it with the run's status, or drops it
 * when the copy is torn, cut by the budget or too large for a frame. KeepEndToEnd runs the built
 * binary in a temporary project to check hits, misses, notes and the terminal rule.
 */
#include "cli/keep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/fs.h"
#include "platform/stdio.h"
#include "config/diagnostics.h"
#include "cli/keep_protocol.h"
#include "output/output.h"
#include "cli/verdict.h"
#include "support/pty.h"
#include "support/run_sorvik.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_daemon.h"

namespace sorvik {
namespace {

using testing::DaemonOffer;
using testing::DaemonScript;
using testing::ReplyMode;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;
using testing::TestDaemon;

using namespace std::string_literals;

// ---- key, tree file and reply layout -------------------------------------

// The key's variables in key order: the daemon's nine, then the charter
// switches and the token budget.
constexpr const char* kKeyVariableNames[] = {
    "VOKA_DIR",       "VOKA_ROOTS",     "VOKA_SKIP",     "VOKA_MAX_OUTPUT_BYTES",
    "VOKA_UNCAP",     "VOKA_SESSION_SOCK", "NO_COLOR",   "VOKA_HYPERLINK",
    "VOKA_HYPERLINK_SCOPE", "VOKA_CHARTER", "VOKA_NO_CONFIG", "VOKA_MAX_OUTPUT_TOKENS",
};

// Builds the variables part of a key for an environment that sets none of them: each name is
// followed by two NUL bytes, so every key carries all twelve names in this order even when nothing
// is set.
std::string keyVariablesEmpty() {
  std::string out;
  for (const char* name : kKeyVariableNames) {
    out += name;
    // The s suffix is needed here, because a plain literal would end at its first NUL and append
    // nothing.
    out += "\0\0"s;
  }
  return out;
}

// Worked layout: program, verb, directory and each argument end in NUL, an extra NUL closes the
// argument list, the env block follows, then the --no-config entry even when no_config is false,
// and the build section with size 123 and mtime -5 in decimal, sign kept. PATH is set but left out
// because it is not a key variable.
TEST(KeepKey, LaysOutProgramVerbDirectoryArgumentsEnvironmentAndBuild) {
  EnvironmentMap env = EnvironmentMap::fromEntries(std::vector<const char*>{"PATH=/bin", nullptr}.data());
  std::vector<std::string_view> args{"a.c"};
  // The fields are, in order: verb, cwd, args, env, no_config, exe_size and exe_mtime_ns.
  std::string key = buildKeepKey({"similar", "/w/p", args, &env, false, 123, -5});
  EXPECT_EQ(key, "sorvik\0similar\0/w/p\0a.c\0\0env\0"s + keyVariablesEmpty() + "--no-config\0\0"s +
                     "\0build\0"s + "123\0-5"s);
}

// Collects 19 keys: the base, one for each of the twelve variables set alone, and six more that
// each change one field. Every pair must differ.
TEST(KeepKey, EveryInputThatShapesTheAnswerChangesTheKey) {
  std::vector<std::string_view> args{"a.c", "--json"};
  std::vector<std::string_view> other_args{"a.c"};
  EnvironmentMap bare = EnvironmentMap::fromEntries(std::vector<const char*>{nullptr}.data());
  KeepKeyInput base{"similar", "/w/p", args, &bare, false, 10, 20};
  std::vector<std::string> keys{buildKeepKey(base)};

  std::vector<std::string> entries;
  for (const char* name : kKeyVariableNames)
    entries.push_back(std::string(name) + "=1");
  std::vector<EnvironmentMap> maps;
  for (const std::string& entry : entries)
    maps.push_back(EnvironmentMap::fromEntries(std::vector<const char*>{entry.c_str(), nullptr}.data()));
  for (const EnvironmentMap& map : maps) {
    KeepKeyInput input = base;
    input.env = &map;
    keys.push_back(buildKeepKey(input));
  }
  auto vary = [&](auto change) {
    KeepKeyInput input = base;
    change(input);
    keys.push_back(buildKeepKey(input));
  };
  vary([](KeepKeyInput& in) { in.verb = "echoes"; });
  vary([](KeepKeyInput& in) { in.cwd = "/w/q"; });
  // Drops the trailing "--json", so arguments that share a prefix still give different keys.
  vary([&](KeepKeyInput& in) { in.args = other_args; });
  vary([](KeepKeyInput& in) { in.no_config = true; });
  vary([](KeepKeyInput& in) { in.exe_size = 11; });
  vary([](KeepKeyInput& in) { in.exe_mtime_ns = 21; });
  for (std::size_t i = 0; i < keys.size(); ++i)
    for (std::size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]) << i << " vs " << j;
}

// The tree file keeps the socket's directory, puts a dot before its file name and adds ".tree"
// after it. An empty socket path still yields "..tree".
TEST(KeepTreeFile, SitsBesideTheSocketWithADotAndTree) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/w/p/.voka/vokad.sock", "/w/p/.voka/.vokad.sock.tree"},
      {".voka/vokad.sock", ".voka/.vokad.sock.tree"},
      {"vokad.sock", ".vokad.sock.tree"},
      {"", "..tree"},
  };
  for (auto [socket, tree] : cases) EXPECT_EQ(keepTreeFilePath(socket), tree) << socket;
}

// Wraps a hand-made payload in a frame header, so tests can send lookup replies the daemon script
// would never build.
std::string reframe(std::uint8_t kind, std::string_view payload) {
  std::string out;
  appendFrameHeader(out, static_cast<std::uint32_t>(payload.size()), kind);
  out += payload;
  return out;
}

// The header is five bytes, four of length and one of kind, as the raw "\0\0\0\0\x12" reply shows,
// so this returns only the payload.
std::string payloadOf(const std::string& frame) { return frame.substr(5); }

// A hit must decode only at its exact length. One byte more or less, or a cut to 12 bytes, is
// rejected, as are an unavailable reply and a miss cut to 9 bytes. A miss with trailing bytes
// still decodes and keeps the default script's epoch 7.
TEST(LookupReply, HitMustBeExactlyItsLengthAndMissMayCarryMore) {
  DaemonScript hit;
  hit.hit = true;
  hit.status = 3;
  hit.epoch = 0x0102030405060708;
  hit.answer = "ab\n";
  std::string hit_payload = payloadOf(testing::lookupReplyFrame(hit));
  auto decoded = decodeLookupReply(hit_payload);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->hit);
  EXPECT_EQ(decoded->epoch, 0x0102030405060708u);
  EXPECT_EQ(decoded->status, 3);
  EXPECT_EQ(decoded->answer, "ab\n");

  DaemonScript miss;
  std::string miss_payload = payloadOf(testing::lookupReplyFrame(miss));
  DaemonScript unavailable;
  unavailable.available = false;

  EXPECT_FALSE(decodeLookupReply(hit_payload + "x"));
  EXPECT_FALSE(decodeLookupReply(hit_payload.substr(0, hit_payload.size() - 1)));
  EXPECT_FALSE(decodeLookupReply(hit_payload.substr(0, 12)));
  EXPECT_FALSE(decodeLookupReply(payloadOf(testing::lookupReplyFrame(unavailable))));
  EXPECT_FALSE(decodeLookupReply(miss_payload.substr(0, 9)));
  auto long_miss = decodeLookupReply(miss_payload + "extra");
  ASSERT_TRUE(long_miss);
  EXPECT_FALSE(long_miss->hit);
  EXPECT_EQ(long_miss->epoch, 7u);
}

// ---- the lookup and the offer over a real socket --------------------------

std::string g_diag;
std::string g_out;
void captureDiagnostic(std::string_view bytes) { g_diag += bytes; }
bool captureOutput(std::string_view bytes) {
  g_out += bytes;
  return true;
}
// Reports every write as failed, which leaves the keep's captured copy torn.
bool failOutput(std::string_view) { return false; }

// Keeps the terminal test out of the way when the suite runs on a terminal.
class StdoutNotTerminal {
 public:
  // Stdout is only moved to /dev/null when it is a terminal, because a terminal on stdout stops
  // the keep from being asked at all, as KeepEndToEnd checks.
  StdoutNotTerminal() {
    if (!isTerminal(kStdoutFd)) return;
    saved_ = ::dup(kStdoutFd);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, kStdoutFd);
    ::close(null);
  }
  ~StdoutNotTerminal() {
    // saved_ stays -1 when stdout was never redirected, so nothing needs restoring.
    if (saved_ < 0) return;
    ::dup2(saved_, kStdoutFd);
    ::close(saved_);
  }

 private:
  int saved_ = -1;
};

class KeepRoad : public ::testing::Test {
 protected:
  // Turns on the warm and fault lenses so the keep's notes reach captureDiagnostic. It also writes
  // a tree file beside the test socket that names the real working directory, which is what
  // consultKeep needs before it connects.
  void SetUp() override {
    DiagnosticPreset preset;
    preset.use_preset_lenses = true;
    preset.preset_lenses = lens::kWarm | lens::kFault;
    configureDiagnostics(preset);
    setDiagnosticTargetForTest(captureDiagnostic);
    setOutputTargetForTest(captureOutput);
    resetOutputForTest();
    g_diag.clear();
    g_out.clear();
    // The resolved path is used, so the tree file matches the directory the key and the check see.
    cwd_ = *realPath(".");
    socket_ = dir_.join("vokad.sock");
    dir_.write(".vokad.sock.tree", cwd_ + "\n\n");
  }
  void TearDown() override {
    // With no pending offer this does nothing, as NoPendingOfferMeansNoConnection shows.
    offerToKeep(0);  // drops an offer a failed test left pending
    setDiagnosticTargetForTest(nullptr);
    setOutputTargetForTest(nullptr);
    resetOutputForTest();
    configureDiagnostics(DiagnosticPreset{});
  }

  // Points VOKA_SESSION_SOCK at the test socket and adds any extra entries. entries_ and env_ are
  // members, so expectedKey can rebuild the same key later. The guard keeps stdout off a terminal
  // for the lookup.
  KeepOutcome consult(std::string_view verb = "echoes", std::vector<std::string> extra = {}) {
    entries_ = {"VOKA_SESSION_SOCK=" + socket_};
    for (std::string& entry : extra) entries_.push_back(std::move(entry));
    std::vector<const char*> block;
    for (const std::string& entry : entries_) block.push_back(entry.c_str());
    block.push_back(nullptr);
    env_ = EnvironmentMap::fromEntries(block.data());
    StdoutNotTerminal guard;
    return consultKeep(env_, verb, args_);
  }

  // Rebuilds the key the lookup should send, from this process's directory, arguments, environment
  // and executable size and mtime, with no_config false.
  std::string expectedKey(std::string_view verb = "echoes") const {
    ExeIdentity exe = selfExeIdentity();
    return buildKeepKey({verb, cwd_, args_, &env_, false, exe.size, exe.mtime_ns});
  }

  std::string noKeepNote(std::string_view verb = "echoes") const {
    return "sorvik " + std::string(verb) + ": no keep (no resident daemon on " + socket_ + ")\n";
  }

  // Runs a miss with a known answer; the daemon handles connections in
  // order, so once it has this offer, any earlier offer would be there too.
  void expectOnlySentinelOffered(TestDaemon& daemon) {
    daemon.setScript(DaemonScript{});
    ASSERT_EQ(consult(), KeepOutcome::Miss);
    // A test may have left failOutput in place, so a working target is set before the sentinel is
    // written.
    setOutputTargetForTest(captureOutput);
    writeOutput("sentinel\n");
    offerToKeep(0);
    // Waiting for just one offer and finding exactly one proves no earlier offer was ever sent.
    std::vector<DaemonOffer> offers = daemon.waitForOffers(1);
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].answer, "sentinel\n");
  }

  TempDir dir_;
  std::string cwd_;
  std::string socket_;
  std::vector<std::string_view> args_{"--top", "3"};
  std::vector<std::string> entries_;
  EnvironmentMap env_ = EnvironmentMap::fromEntries(std::vector<const char*>{nullptr}.data());
};

TEST_F(KeepRoad, MissArmsTheCaptureAndTheOfferCarriesAnswerStatusAndKey) {
  TestDaemon daemon(socket_, DaemonScript{});
  ASSERT_EQ(consult(), KeepOutcome::Miss);
  // Default scripts answer a miss at epoch 7.
  EXPECT_EQ(g_diag, "sorvik echoes: keep miss at epoch 7 \xE2\x80\x94 computing\n");
  ASSERT_EQ(daemon.lookupKeys().size(), 1u);
  EXPECT_EQ(daemon.lookupKeys()[0], expectedKey());

  writeWithinBudget("row 1\n");
  writeWithinBudget("row 2\n");
  g_diag.clear();
  offerToKeep(1);
  // "row 1\n" and "row 2\n" are 6 bytes each, so the offer is 12 B and carries exit 1.
  EXPECT_EQ(g_diag, "keep: offering 12 B at epoch 7 (exit 1)\n");
  std::vector<DaemonOffer> offers = daemon.waitForOffers(1);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].epoch, 7u);
  EXPECT_EQ(offers[0].status, 1);
  EXPECT_EQ(offers[0].key, expectedKey());
  EXPECT_EQ(offers[0].answer, "row 1\nrow 2\n");
  // The capture copies the output and does not swallow it: the rows still reach the output target.
  EXPECT_EQ(g_out, "row 1\nrow 2\n");
}

TEST_F(KeepRoad, ExitWithStatusOffersTheRunsStatusThenExitsWithIt) {
  // The child is forked while this process has one thread: a child forked
  // beside the daemon thread can inherit a lock that thread held and hang.
  // It waits on the pipe until the daemon listens.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(go[1]);
    char byte = 0;
    // Distinct _Exit codes show which step failed in the child. _Exit also skips the exit handlers
    // that the child inherited.
    if (::read(go[0], &byte, 1) != 1) std::_Exit(8);
    if (consult() != KeepOutcome::Miss) std::_Exit(9);
    writeWithinBudget("only row\n");
    // The offer has to happen inside exitWithStatus, because the child ends here without ever
    // calling offerToKeep.
    exitWithStatus(1);
  }
  ::close(go[0]);
  TestDaemon daemon(socket_, DaemonScript{});
  // This byte releases the child only after TestDaemon is listening.
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  ::close(go[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::vector<DaemonOffer> offers = daemon.waitForOffers(1);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].status, 1);
  EXPECT_EQ(offers[0].answer, "only row\n");
}

TEST_F(KeepRoad, EveryFaultyDaemonMeansNoKeepAndNoStall) {
  DaemonScript hit;
  hit.hit = true;
  hit.answer = "ab";
  std::string hit_payload = payloadOf(testing::lookupReplyFrame(hit));
  // Read in either byte order, these four bytes give 0x01000001, one past 16 MiB, with kind 0x12.
  std::string length_above_max = "\x01\x00\x00\x01\x12"s;

  struct Case {
    std::string name;
    DaemonScript script;
    bool held;  // the daemon holds the connection; the client must hang up
  };
  std::vector<Case> cases;
  auto add = [&](std::string name, auto change, bool held = false) {
    DaemonScript script;
    change(script);
    cases.push_back({std::move(name), std::move(script), held});
  };
  add("other version", [](DaemonScript& s) { s.version = 8; });
  add("silent hello", [](DaemonScript& s) { s.hello = ReplyMode::Silent; }, true);
  add("hello cut", [](DaemonScript& s) { s.hello = ReplyMode::CloseMidFrame; });
  add("hello stalls mid-frame", [](DaemonScript& s) { s.hello = ReplyMode::Stall; }, true);
  add("silent lookup", [](DaemonScript& s) { s.lookup = ReplyMode::Silent; }, true);
  add("reply cut", [](DaemonScript& s) { s.lookup = ReplyMode::CloseMidFrame; });
  add("reply stalls mid-frame", [](DaemonScript& s) { s.lookup = ReplyMode::Stall; }, true);
  add("unavailable", [](DaemonScript& s) { s.available = false; });
  // Both the hit cases keep kind 18 but break the exact length rule from LookupReply.
  add("hit one byte long", [&](DaemonScript& s) { s.raw_lookup_reply = reframe(18, hit_payload + "x"); });
  add("hit too short", [&](DaemonScript& s) { s.raw_lookup_reply = reframe(18, hit_payload.substr(0, 12)); });
  add("length zero", [](DaemonScript& s) { s.raw_lookup_reply = "\0\0\0\0\x12"s; });
  add("length above 16 MiB", [&](DaemonScript& s) { s.raw_lookup_reply = length_above_max; });
  add("kind 20", [](DaemonScript& s) { s.raw_lookup_reply = reframe(20, std::string(20, '\1')); });
  // Every other case here times out, breaks framing or sends an unexpected reply, and each must
  // end in Off.
  add("hello reply to a lookup", [](DaemonScript& s) { s.raw_lookup_reply = reframe(2, std::string(40, '\0')); });

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_diag.clear();
    TestDaemon daemon(socket_, c.script);
    // Every fault gives the same note, so the specific fault is never surfaced to the user.
    EXPECT_EQ(consult(), KeepOutcome::Off);
    EXPECT_EQ(g_diag, noKeepNote());
    if (c.held) {
      // For a daemon that holds the line, the client must time out and close the connection, not
      // wait forever.
      EXPECT_EQ(daemon.waitForHangUps(1), 1u);
    }
  }
}

TEST_F(KeepRoad, SkipsWithoutAWordWhenTheKeepDoesNotApply) {
  TestDaemon daemon(socket_, DaemonScript{});
  // An empty VOKA_NO_KEEP still turns the keep off, "index" and an unknown verb are skipped, and
  // none of these writes a note or connects.
  EXPECT_EQ(consult("echoes", {"VOKA_NO_KEEP="}), KeepOutcome::Off);
  EXPECT_EQ(consult("index"), KeepOutcome::Off);
  EXPECT_EQ(consult("nonesuch"), KeepOutcome::Off);
  EXPECT_EQ(g_diag, "");
  EXPECT_EQ(daemon.connections(), 0u);
}

TEST_F(KeepRoad, TreeFileMustNameThisDirectory) {
  TestDaemon daemon(socket_, DaemonScript{});
  // A tree file that names a subdirectory is refused just as a missing one is. Both are decided
  // before any connection, as the final count shows.
  dir_.write(".vokad.sock.tree", cwd_ + "/elsewhere\n");
  EXPECT_EQ(consult(), KeepOutcome::Off);
  EXPECT_EQ(g_diag, noKeepNote());
  ASSERT_EQ(removeFile(dir_.join(".vokad.sock.tree")), Error::None);
  g_diag.clear();
  EXPECT_EQ(consult(), KeepOutcome::Off);
  EXPECT_EQ(g_diag, noKeepNote());
  EXPECT_EQ(daemon.connections(), 0u);
}

TEST_F(KeepRoad, SocketPathsPastThePlatformLimitAreNoKeep) {
  // The two 120-character levels push the socket path past the size of a Unix socket address, so
  // it cannot be connected even though the tree file matches.
  std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e');
  dir_.write(deep + "/.vokad.sock.tree", cwd_);
  socket_ = dir_.join(deep + "/vokad.sock");
  EXPECT_EQ(consult(), KeepOutcome::Off);
  EXPECT_EQ(g_diag, noKeepNote());

  g_diag.clear();
  // A 40,000-byte path must also give the plain note rather than fail in some other way.
  socket_ = "/" + std::string(40'000, 'x');
  EXPECT_EQ(consult(), KeepOutcome::Off);
  EXPECT_EQ(g_diag, noKeepNote());
}

TEST_F(KeepRoad, ATornCaptureIsNotOffered) {
  TestDaemon daemon(socket_, DaemonScript{});
  ASSERT_EQ(consult(), KeepOutcome::Miss);
  // From here on writes fail, so the captured copy no longer matches what the reader got.
  setOutputTargetForTest(failOutput);
  writeWithinBudget("lost row\n");
  g_diag.clear();
  offerToKeep(0);
  EXPECT_EQ(g_diag, "keep: copy torn \xE2\x80\x94 nothing offered\n");
  expectOnlySentinelOffered(daemon);
}

TEST_F(KeepRoad, AnAnswerCutByTheBudgetIsNotOffered) {
  TestDaemon daemon(socket_, DaemonScript{});
  ASSERT_EQ(consult(), KeepOutcome::Miss);
  {
    testing::ScopedEnv env;
    // Inside this scope a budget of one token, with no byte cap or uncap, is configured. The scope
    // then restores the environment while the budget stays configured.
    env.set("VOKA_MAX_OUTPUT_TOKENS", "1").unset("VOKA_MAX_OUTPUT_BYTES").unset("VOKA_UNCAP");
    configureOutputBudget();
  }
  writeWithinBudget("first row\n");
  writeWithinBudget("dropped row\n");
  g_diag.clear();
  offerToKeep(0);
  // find is used because the budget may add its own notes around the keep's note.
  EXPECT_NE(g_diag.find("keep: answer cut by the output budget \xE2\x80\x94 nothing offered\n"), std::string::npos)
      << g_diag;
  EXPECT_EQ(g_diag.find("keep: offering"), std::string::npos);
  // Clears the budget so the sentinel's answer is neither cut nor refused.
  resetOutputForTest();
  expectOnlySentinelOffered(daemon);
}

TEST_F(KeepRoad, AnOfferPastTheFrameLimitIsNotSent) {
  TestDaemon daemon(socket_, DaemonScript{});
  ASSERT_EQ(consult(), KeepOutcome::Miss);
  // After the key and 14 more bytes, this is the largest answer that fits in one frame: fits+1
  // bytes is refused and fits bytes is sent.
  std::size_t fits = kKeepFrameMax - 14 - expectedKey().size();
  writeOutput(std::string(fits + 1, 'a'));
  g_diag.clear();
  offerToKeep(0);
  EXPECT_EQ(g_diag, "keep: answer too large for one frame \xE2\x80\x94 nothing offered\n");

  ASSERT_EQ(consult(), KeepOutcome::Miss);
  writeOutput(std::string(fits, 'b'));
  offerToKeep(0);
  std::vector<DaemonOffer> offers = daemon.waitForOffers(1);
  ASSERT_EQ(offers.size(), 1u);
  EXPECT_EQ(offers[0].answer.size(), fits);
}

TEST_F(KeepRoad, AnOfferRefusedAtHelloOnlyCostsTheReuse) {
  TestDaemon daemon(socket_, DaemonScript{});
  ASSERT_EQ(consult(), KeepOutcome::Miss);
  DaemonScript silent;
  silent.hello = ReplyMode::Silent;
  daemon.setScript(silent);
  writeOutput("row\n");
  g_diag.clear();
  offerToKeep(0);
  // A daemon that stays silent at hello makes the offer time out. The note says only the next
  // run's reuse is lost.
  EXPECT_EQ(g_diag,
            "keep: offering 4 B at epoch 7 (exit 0)\n"
            "spared keep offer (costs only this answer's reuse next run): TimedOut\n");

  daemon.setScript(DaemonScript{});
  ASSERT_EQ(consult(), KeepOutcome::Miss);
  DaemonScript foreign;
  foreign.version = 10;
  daemon.setScript(foreign);
  g_diag.clear();
  offerToKeep(0);
  // Nothing was written after the second consult, so this offer is 0 B. The foreign version drops
  // it without any further note and no offer is recorded.
  EXPECT_EQ(g_diag, "keep: offering 0 B at epoch 7 (exit 0)\n");
  EXPECT_TRUE(daemon.offers().empty());
  expectOnlySentinelOffered(daemon);
}

TEST_F(KeepRoad, NoPendingOfferMeansNoConnection) {
  TestDaemon daemon(socket_, DaemonScript{});
  writeOutput("row\n");
  offerToKeep(0);
  EXPECT_EQ(g_diag, "");
  expectOnlySentinelOffered(daemon);
  EXPECT_EQ(daemon.connections(), 2u);  // the sentinel's lookup and offer
}

// ---- end to end ----------------------------------------------------------

class KeepEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    project_.mkdir(".voka");
    socket_ = project_.join(".voka/vokad.sock");
  }
  // Without this tree file the run reports no resident daemon, as the first test below relies on.
  void serveThisProject() { project_.write(".voka/.vokad.sock.tree", project_.path() + "\n"); }
  RunResult run(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    return testing::runSorvik(args, RunOptions{project_.path(), home_.path(), env, ""});
  }

  TempDir project_;
  TempDir home_;
  std::string socket_;
};

TEST_F(KeepEndToEnd, NoDaemonIsNotedUnderTheWarmLensForEveryQueryVerb) {
  for (std::string verb : {"similar", "echoes", "pack", "quote", "patterns"}) {
    RunResult r = run({verb}, {{"VOKA_TRACE", "warm"}});
    // The note names the socket relative to the project, and the quiet run shows it appears only
    // under the warm lens.
    std::string note = "sorvik " + verb + ": no keep (no resident daemon on .voka/vokad.sock)\n";
    EXPECT_EQ(r.err.substr(0, note.size()), note) << r.err;
    RunResult quiet = run({verb});
    EXPECT_EQ(quiet.err.find("no keep"), std::string::npos) << quiet.err;
  }
}

TEST_F(KeepEndToEnd, ATerminalOnStandardOutputNeverAsksTheKeep) {
  serveThisProject();
  DaemonScript hit;
  hit.hit = true;
  hit.answer = "x\n";
  TestDaemon daemon(socket_, hit);
  // Even with a hit waiting, a pty on stdout gives no keep notes and no connection.
  RunResult r = testing::runSorvikUnderPty({"echoes"}, RunOptions{project_.path(), home_.path(), {{"VOKA_TRACE", "warm"}}, ""});
  EXPECT_EQ(r.err.find("keep"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("recalled"), std::string::npos) << r.err;
  EXPECT_EQ(daemon.connections(), 0u);
}

TEST_F(KeepEndToEnd, AHitReplaysTheAnswerAndExitsWithItsStatusWithoutTheHandler) {
  serveThisProject();
  DaemonScript hit;
  hit.hit = true;
  hit.status = 1;
  hit.answer = "x\n";
  TestDaemon daemon(socket_, hit);

  RunResult text = run({"echoes"});
  EXPECT_EQ(text.out, "x\n");
  EXPECT_EQ(text.err, "echoes: recalled \xC2\xB7 epoch 7 \xC2\xB7 2 B\n");
  EXPECT_EQ(text.status, 1);

  RunResult json = run({"echoes", "--json"});
  EXPECT_EQ(json.out, "x\n");
  // With --json the recall note becomes a JSON object on stderr, while the answer bytes stay the
  // same.
  EXPECT_EQ(json.err, "{\"verb\":\"echoes\",\"tier\":\"keep\",\"epoch\":7,\"bytes\":2}\n");
  EXPECT_EQ(json.status, 1);

  // VOKA_TRACE_FORMAT=text brings back the text note even under --json.
  RunResult forced_text = run({"echoes", "--json"}, {{"VOKA_TRACE_FORMAT", "text"}});
  EXPECT_EQ(forced_text.err, "echoes: recalled \xC2\xB7 epoch 7 \xC2\xB7 2 B\n");

  // The key names this binary: its size and modification time close it.
  std::vector<std::string> keys = daemon.lookupKeys();
  ASSERT_EQ(keys.size(), 3u);
  auto binary = statPath(SORVIK_BINARY);
  ASSERT_TRUE(binary);
  // keys[1] is the --json run. Its key starts with the project path and the argument and ends with
  // the built binary's size and mtime.
  std::string head = "sorvik\0echoes\0"s + project_.path() + "\0--json\0\0env\0"s;
  std::string tail = "\0build\0"s + std::to_string(binary->size) + '\0' + std::to_string(binary->mtime_ns);
  EXPECT_EQ(keys[1].substr(0, head.size()), head);
  ASSERT_GE(keys[1].size(), tail.size());
  EXPECT_EQ(keys[1].substr(keys[1].size() - tail.size()), tail);
  // A hit is replayed, not computed, so nothing is offered back.
  EXPECT_TRUE(daemon.offers().empty());
}

TEST_F(KeepEndToEnd, AnEmptyHitStillReportsAndALongOneReplaysUnderTheBudget) {
  serveThisProject();
  DaemonScript hit;
  hit.hit = true;
  TestDaemon daemon(socket_, hit);
  RunResult empty = run({"similar", "a.c"});
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "similar: recalled \xC2\xB7 epoch 7 \xC2\xB7 0 B\n");
  EXPECT_EQ(empty.status, 0);

  // Ten 20-byte lines make the 200 B answer.
  for (int i = 0; i < 10; ++i) hit.answer += "0123456789abcdefghi\n";
  daemon.setScript(hit);
  RunResult cut = run({"similar", "a.c"}, {{"VOKA_MAX_OUTPUT_BYTES", "50"}, {"VOKA_HINTS", "0"}});
  // The 50-byte budget ends inside the third line, and the replay stops at that line's end, 60
  // bytes.
  EXPECT_EQ(cut.out, hit.answer.substr(0, 60));
  EXPECT_EQ(cut.err,
            "sorvik: output truncated at ~12 tokens (50 bytes)\n"
            "similar: recalled \xC2\xB7 epoch 7 \xC2\xB7 200 B\n");
}

TEST_F(KeepEndToEnd, AMissRunsTheHandlerAndAUsageStyleExitOffersNothing) {
  serveThisProject();
  TestDaemon daemon(socket_, DaemonScript{});
  RunResult r = run({"echoes", "--no-such-flag"}, {{"VOKA_TRACE", "warm"}});
  std::string note = "sorvik echoes: keep miss at epoch 7 \xE2\x80\x94 computing\n";
  EXPECT_EQ(r.err.substr(0, note.size()), note);
  // The unknown flag makes the handler exit with status 2. The keep looked the answer up once but
  // offers nothing for such an exit.
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(daemon.lookupKeys().size(), 1u);
  EXPECT_EQ(daemon.connections(), 1u);
  EXPECT_TRUE(daemon.offers().empty());
}

}  // namespace
}  // namespace sorvik
