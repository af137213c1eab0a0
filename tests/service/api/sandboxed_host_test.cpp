// A host under a sandbox that kills the process on a system call it forbids
// opens, searches and closes handles as any other: the service asks the
// kernel for no thread with a directory of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_sorvik.h"
#include "support/temp_dir.h"

namespace sorvik {
namespace {

using testing::TempDir;

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#endif

struct Ran {
  int status = -1;  // the raw wait status
  std::string out;
};

// Runs svcdrive over `roots` in `dir` with `commands` on its standard input,
// under a filter that kills the process on unshare, installed in the child
// before it executes the host (the filter stays across the exec). With
// `unshare_first` the child calls unshare itself instead, to show the filter
// at work.
Ran runSandboxed(const TempDir& tmp, const std::string& dir, const std::vector<std::string>& roots,
                 const std::string& commands, bool unshare_first = false) {
  tmp.write("stdin", commands);
  const std::string in_path = tmp.join("stdin");
  const std::string out_path = tmp.join("stdout");
  testing::RunOptions options;
  options.home = tmp.join("home");
  std::vector<std::string> env = testing::childEnvironment(options);
  std::vector<std::string> args = testing::childArguments(SVCDRIVE_BINARY, roots);
  std::vector<char*> envp = testing::pointerArray(env);
  std::vector<char*> argv = testing::pointerArray(args);
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unshare, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};

  // Only calls that are safe between fork and exec in a threaded process.
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(120);
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) ::_exit(121);
    if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0) ::_exit(122);
    if (unshare_first) ::syscall(SYS_unshare, 0);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(123);
  }
  Ran ran;
  if (pid < 0) return ran;
  ::waitpid(pid, &ran.status, 0);
  ran.out = tmp.read("stdout");
  return ran;
}

TEST(SandboxedHost, AHostThatMayNotUnshareOpensAndSearches) {
  TempDir tmp;
  tmp.mkdir("home");
  tmp.mkdir("proj/.git");
  tmp.write("proj/src/a.c", "int needle_a;\n");
  tmp.write("proj/top.c", "int needle_top;\n");
  const Ran probe = runSandboxed(tmp, tmp.join("proj"), {}, "", true);
  ASSERT_TRUE(WIFSIGNALED(probe.status) && WTERMSIG(probe.status) == SIGSYS) << "the sandbox kills on unshare";

  for (const std::vector<std::string>& roots : {std::vector<std::string>{}, std::vector<std::string>{"src", "."}}) {
    const Ran ran = runSandboxed(tmp, tmp.join("proj"), roots,
                                 "search -F -- needle\nwrite top.c -- int needle_new;\nsearch -F -- needle\n"
                                 "close\nopen\nsearch -F -- needle_new\n");
    ASSERT_TRUE(WIFEXITED(ran.status)) << "killed by signal " << WTERMSIG(ran.status);
    EXPECT_EQ(WEXITSTATUS(ran.status), 0);
    EXPECT_EQ(ran.out,
              "open rc=0\n"
              "src/a.c\t1\t0\t4-10\tint needle_a;\n"
              "top.c\t1\t0\t4-10\tint needle_top;\n"
              "any=1\nrc=0\n"
              "rc=0\n"
              "src/a.c\t1\t0\t4-10\tint needle_a;\n"
              "top.c\t1\t0\t4-10\tint needle_new;\n"
              "any=1\nrc=0\n"
              "rc=0\n"
              "rc=0\n"
              "top.c\t1\t0\t4-14\tint needle_new;\n"
              "any=1\nrc=0\n");
    tmp.write("proj/top.c", "int needle_top;\n");
  }
}

}  // namespace
}  // namespace sorvik
