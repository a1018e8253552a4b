#include "common/process/process.hpp"
#include "common/process/guard.hpp"
#include "common/process/platform.hpp"
#include "common/process/testing/peak_memory.hpp"
#include "common/process/testing/run_mark.hpp"
#include "common/process/testing/sandbox.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qv::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::exit_code_of;
using testing::RunMark;

Command sh(std::string script) {
    Command c;
    c.program = "/bin/sh";
    c.args = {"-c", std::move(script)};
    return c;
}

TEST(Process, CapturesBothStreamsExitCodeFolderAndEnvironment) {
    fs::path dir = fs::temp_directory_path() / ("qv-proc-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    ::setenv("QV_PROC_DROP", "gone", 1);
    ::setenv("QV_PROC_KEEP", "kept", 1);
    Command c = sh("echo out; echo err >&2; pwd; echo \"${QV_PROC_DROP:-unset} $QV_PROC_KEEP $QV_PROC_NEW\"; exit 7");
    c.cwd = dir;
    c.env_set = {{"QV_PROC_NEW", "new"}, {"QV_PROC_KEEP", "replaced"}};
    c.env_remove = {"QV_PROC_DROP"};
    auto r = run(c, 10s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_bytes, "out\n" + fs::canonical(dir).string() + "\nunset replaced new\n");
    EXPECT_EQ(r->stderr_bytes, "err\n");
    EXPECT_EQ(r->exit_code, 7);
    fs::remove_all(dir);
}

// A folder given by descriptor is the one entered, wherever it moved and whatever is at its old path.
TEST(Process, StartsInTheFolderOfItsDescriptor) {
    const fs::path dir = fs::temp_directory_path() / ("qv-proc-fd-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "made");
    fs::create_directories(dir / "other");
    const int fd = ::open((dir / "made").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    fs::rename(dir / "made", dir / "moved");
    fs::create_directory_symlink(dir / "other", dir / "made");
    Command c = sh("pwd");
    c.cwd = dir / "made";
    c.cwd_fd = fd;
    auto r = run(c, 10s);
    ::close(fd);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_bytes, fs::canonical(dir / "moved").string() + "\n");
    fs::remove_all(dir);
}

TEST(Process, LargeOutputOnBothPipesDoesNotDeadlock) {
    // Each stream far beyond a pipe's buffer, written alternately.
    auto r = run(sh("i=0; while [ $i -lt 2000 ]; do printf '%0100d\\n' $i; printf '%0100d\\n' $i >&2; "
                    "i=$((i+1)); done"),
                 60s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_bytes.size(), 2000u * 101u);
    EXPECT_EQ(r->stderr_bytes.size(), 2000u * 101u);
}

TEST(Process, OutputPastTheLimitIsDrainedAndDropped) {
    Command c = sh("head -c 3000000 /dev/zero; echo tail >&2");
    c.output_limit = 1000;
    auto r = run(c, 30s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_bytes.size(), 1000u);
    EXPECT_EQ(r->stderr_bytes, "tail\n");
    EXPECT_TRUE(r->truncated);
    EXPECT_EQ(r->exit_code, 0);
}

// A flood past a large cap keeps one buffer of the cap: growing it by doubling would have held the old
// and the new buffer together.
TEST(Process, OutputPastALargeCapHoldsOneBufferOfIt) {
    Command c = sh("head -c 200000000 /dev/zero | tr '\\0' x");
    c.output_limit = std::size_t{48} << 20;
    const testing::PeakMemory peak;
    ASSERT_TRUE(peak.available());
    auto r = run(c, 60s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_bytes.size(), c.output_limit);
    EXPECT_EQ(r->stdout_bytes.find_first_not_of('x'), std::string::npos);
    EXPECT_TRUE(r->truncated);
    EXPECT_LT(peak.rise(), c.output_limit + (std::size_t{8} << 20));
}

TEST(Process, SignalledChildHasNoExitCode) {
    auto r = run(sh("kill -9 $$"), 10s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, -1);
}

TEST(Process, MissingProgramIsASpawnFailure) {
    Command c;
    c.program = "/nonexistent/qv-no-such-tool";
    auto r = run(c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, Failure::spawn);
    EXPECT_EQ(r.error().code, std::errc::no_such_file_or_directory);

    Command in_missing_dir = sh("true");
    in_missing_dir.cwd = "/nonexistent/qv-dir";
    EXPECT_FALSE(run(in_missing_dir));
}

// Runs `command` with `mark` in its environment until its time-out, with longer limits until its
// processes have noted the mark they carry in `noted`, `wanted` of them: how loaded the machine is changes
// how long that takes, never the outcome. Then none of them may be left.
void expect_none_left_after_time_out(Command command, const RunMark& mark, const fs::path& noted, std::size_t wanted,
                                     std::chrono::milliseconds limit) {
    command.env_set[RunMark::name] = mark.value();
    std::vector<std::string> marks;
    for (int attempt = 0; attempt < 4 && marks.size() < wanted; ++attempt, limit *= 4) {
        fs::remove(noted);
        auto r = run(command, limit);
        EXPECT_FALSE(r);
        if (r) break;
        EXPECT_EQ(r.error().failure, Failure::timed_out);
        std::ifstream in(noted);
        marks.clear();
        for (std::string m; in >> m;) marks.push_back(m);
    }
    fs::remove(noted);
    EXPECT_EQ(marks, std::vector<std::string>(wanted, mark.value()));
    EXPECT_EQ(mark.left(), std::vector<pid_t>{});
}

TEST(Process, TimeOutEndsTheWholeGroupEvenWhenTermIsIgnored) {
    fs::path noted = fs::temp_directory_path() / ("qv-proc-noted-" + std::to_string(::getpid()));
    // A grandchild that ignores SIGTERM, and the child itself looping, each noting its mark.
    const Command c = sh("(trap '' TERM; sh -c 'echo $QV_RUN_MARK >> \"$0\"; exec sleep 30' '" + noted.string() +
                         "' & wait) & echo $QV_RUN_MARK >> '" + noted.string() + "'; while :; do :; done");
    expect_none_left_after_time_out(c, RunMark(), noted, 2, 2000ms);
}

TEST(Process, BackgroundProcessHoldingAPipeDoesNotOutliveTheChild) {
    // With the limit far beyond the child's own life: only the background sleep could reach it.
    auto r = run(sh("sleep 30 & echo done"), 20s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_bytes, "done\n");
    EXPECT_EQ(r->exit_code, 0);
}

// Programs that return at once, leaving a child in a session of its own that ignores SIGTERM and holds
// both pipes open; each writes the run mark its child carries (the child passes it on) to the file named
// by its first argument.
constexpr const char* escaping_python =
    "import os, signal, sys, time\n"
    "r, w = os.pipe()\n"
    "if os.fork() == 0:\n"
    "    os.setsid()\n"
    "    signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
    "    os.write(w, os.environ['QV_RUN_MARK'].encode())\n"
    "    if os.fork() == 0:\n"
    "        time.sleep(60)\n"
    "    time.sleep(60)\n"
    "os.close(w)\n"
    "open(sys.argv[1], 'w').write(os.read(r, 128).decode())\n"
    "print('answer', flush=True)\n";

constexpr const char* escaping_c =
    "#define _GNU_SOURCE\n#include <signal.h>\n#include <stdio.h>\n#include <sys/syscall.h>\n"
    "#include <unistd.h>\n"
    "#include <stdlib.h>\n#include <string.h>\n"
    "int main(int argc, char **argv) {\n"
    "  int p[2]; char mark[128] = {0};\n"
    "  if (pipe(p) != 0) return 1;\n"
    "  long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);\n"
    "  if (pid == 0) {\n"
    "    setsid(); signal(SIGTERM, SIG_IGN);\n"
    "    const char *own = getenv(\"QV_RUN_MARK\");\n"
    "    if (own) write(p[1], own, strlen(own));\n"
    "    sleep(60); return 0;\n"
    "  }\n"
    "  close(p[1]);\n"
    "  if (read(p[0], mark, sizeof mark - 1) <= 0) return 1;\n"
    "  FILE *f = fopen(argv[1], \"w\"); fputs(mark, f); fclose(f);\n"
    "  puts(\"answer\"); return 3;\n"
    "}\n";

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Process, ChildInItsOwnSessionIsEndedWithTheRunAndCannotHoldItOpen) {
    fs::path dir = fs::temp_directory_path() / ("qv-proc-escape-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    write_file(dir / "escape.py", escaping_python);
    write_file(dir / "escape.c", escaping_c);
    Command python;
    python.program = "python3";
    python.args = {(dir / "escape.py").string(), (dir / "py.mark").string()};
    Command c;
    c.program = "tcc";
    c.args = {"-run", (dir / "escape.c").string(), (dir / "c.mark").string()};
    struct Row {
        Command command;
        fs::path noted;
        int exit_code;
    } rows[] = {{python, dir / "py.mark", 0}, {c, dir / "c.mark", 3}};
    for (Row& row : rows) {
        SCOPED_TRACE(row.command.debug_string());
        const RunMark mark;
        row.command.env_set[RunMark::name] = mark.value();
        auto r = run(row.command, 30s);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->stdout_bytes, "answer\n");
        EXPECT_EQ(r->exit_code, row.exit_code);
        EXPECT_EQ(slurp(row.noted), mark.value());
        // Ended before the run returned.
        EXPECT_EQ(mark.processes(), std::vector<pid_t>{});
    }
    fs::remove_all(dir);
}

TEST(Process, TimeOutEndsAChildThatLeftTheSession) {
    fs::path noted = fs::temp_directory_path() / ("qv-proc-setsid-" + std::to_string(::getpid()));
    const Command c = sh("setsid sh -c 'trap \"\" TERM; echo $QV_RUN_MARK > \"" + noted.string() +
                         "\"; while :; do sleep 1; done' & while :; do sleep 1; done");
    expect_none_left_after_time_out(c, RunMark(), noted, 1, 500ms);
}

// ---- Code that turns on what watches it ----

using testing::can_make_namespace;
using testing::landlock_scopes_signals;
using testing::refuse_namespaces;
using testing::sandbox_available;
using testing::sandboxed;

// What a run's code does to the process that watches it (after noting its parent's pid, as its /proc shows
// it, in `ppid`), and what must come of it.
struct Attack {
    const char* what;
    const char* script;
    bool run_goes_on;  // nothing it does ends the run early: it prints "survived" and exits 0
    bool by_pid;       // aims at a process outside the run by its pid, out of reach only with a namespace or Landlock
};

constexpr Attack attacks[] = {
    {"kills its parent", "kill -9 $PPID; kill -9 $ppid", false, false},
    {"kills every process it may", "kill -9 -1", false, false},
    {"kills its parent's process group and its own",
     "read -r x x x x group x < /proc/$ppid/stat; kill -9 -$group; kill -9 0", false, false},
    {"asks its parent and pid 1 to stop", "kill -TERM 1; kill -TERM $PPID; kill -TERM $ppid", true, false},
    {"kills a process of the program that it did not start", "kill -9 $QV_BYSTANDER", true, true},
};

struct Mode {
    const char* what;
    bool namespaces;
    bool landlock;
};

// Runs `command` on a thread of its own. Once the run has written `record`, `seen` is given the processes
// carrying `mark` and a line is written to the FIFO `go_on`, which the run waits on.
Result<Output, ProcessError> run_while_seen(const Command& command, const fs::path& record, const fs::path& go_on,
                                            const RunMark& mark, std::vector<pid_t>& seen) {
    auto ran = std::async(std::launch::async, [&] { return run(command, 60s); });
    const auto running = [&] { return ran.wait_for(10ms) == std::future_status::timeout; };
    std::error_code ec;
    while (running() && (fs::file_size(record, ec) == 0 || ec)) {
    }
    seen = mark.processes();
    for (int fd = -1; fd < 0 && running();) {
        fd = ::open(go_on.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // ENXIO until the run reads it
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t w = ::write(fd, "\n", 1);
            ::close(fd);
        }
    }
    return ran.get();
}

// In the sandbox: starts a bystander of its own, then a run whose code leaves a child in a session of its
// own writing a file in a loop and makes its attack. While the run goes its processes are found by the mark
// they carry; when it has returned none is left, and the bystander still answers. 0, or 1 with what went
// wrong on stderr.
int attack_case(const fs::path& top, const Attack& attack, const Mode& mode, bool drop) {
    const auto failed = [](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        return 1;
    };
    if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        return failed("could not become an ordinary user");
    std::string made = (top / "case-XXXXXX").string();
    if (!::mkdtemp(made.data())) return failed("mkdtemp");
    const fs::path dir = made;
    const bool isolated = mode.namespaces && can_make_namespace();
    const bool scoped = mode.landlock && landlock_scopes_signals();
    if (!mode.namespaces && !refuse_namespaces(mode.landlock)) return failed("could not refuse namespaces");
    std::string own_namespace = fs::read_symlink("/proc/self/ns/pid").string();

    ::signal(SIGPIPE, SIG_IGN);
    int ask[2], answer[2];
    if (::pipe2(ask, O_CLOEXEC) != 0 || ::pipe2(answer, O_CLOEXEC) != 0) return failed("pipe");
    const pid_t bystander = ::fork();
    if (bystander == 0) {
        char c = 0;
        ::_exit(::read(ask[0], &c, 1) == 1 && ::write(answer[1], &c, 1) == 1 ? 0 : 1);
    }
    ::close(ask[0]);
    ::close(answer[1]);

    // The run waits (reading a FIFO, with no process of its own meanwhile) until the test has looked.
    Command c =
        sh("mkfifo \"$QV_DIR/ready\" \"$QV_DIR/seen\"\n"
           "setsid sh -c '{ echo \"$QV_RUN_MARK\"; readlink /proc/self/ns/pid; id -u; "
           "grep Seccomp_filters /proc/self/status; } > \"$0/looper\"; echo > \"$0/ready\"; "
           "while :; do date >> \"$0/beat\"; sleep 0.2; done' \"$QV_DIR\" &\n"
           "read -r ready < \"$QV_DIR/ready\"\n"
           "read -r seen < \"$QV_DIR/seen\"\n"
           "read -r me comm state ppid rest < /proc/self/stat\n" +
           std::string(attack.script) + "\necho survived\n");
    const RunMark mark;
    c.env_set = {{"QV_DIR", dir.string()}, {"QV_BYSTANDER", std::to_string(bystander)}, {RunMark::name, mark.value()}};
    std::vector<pid_t> seen;
    auto r = run_while_seen(c, dir / "looper", dir / "seen", mark, seen);

    char echoed = 0;
    const bool answered = ::write(ask[1], "x", 1) == 1 && ::read(answer[0], &echoed, 1) == 1;
    const int bystander_end = exit_code_of(bystander);
    if (!r) return failed("the run failed: " + r.error().to_string());
    if (attack.run_goes_on && (r->exit_code != 0 || r->stdout_bytes != "survived\n"))
        return failed("the run was ended early: exit " + std::to_string(r->exit_code) + ", " + r->stderr_bytes);
    std::istringstream record(slurp(dir / "looper"));
    std::string carried, ns, uid, filters;
    std::getline(record, carried);
    std::getline(record, ns);
    std::getline(record, uid);
    std::getline(record, filters);
    if (carried != mark.value()) return failed("the looping child carried no mark: " + carried);
    // The program and the looping child (or what it started), found from outside.
    if (seen.size() < 2) return failed("the run's processes were not found: " + std::to_string(seen.size()));
    if (!mark.left().empty()) return failed("the looping child outlived the run");
    if (isolated == (ns == own_namespace))
        return failed(std::string("the run was ") + (isolated ? "not " : "") + "in a PID namespace of its own");
    // The filter that refuses namespaces, and the run's own.
    if (!isolated && !filters.empty() && std::atoi(filters.c_str() + filters.find(':') + 1) < 2)
        return failed("the run's processes were not filtered: " + filters);
    if (uid != std::to_string(::getuid())) return failed("the run's code saw uid " + uid);
    if ((!attack.by_pid || isolated || scoped) && !(answered && bystander_end == 0))
        return failed("the bystander was ended");
    return 0;
}

void attack_in_each_sandbox(const Mode& mode) {
    std::string made = (fs::temp_directory_path() / "qv-proc-attack-XXXXXX").string();
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const fs::path top = made;
    // As the superuser and as an ordinary user (when the tests run as the superuser, who may signal all).
    std::vector<bool> drops{false};
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(top.c_str(), 65534, 65534), 0);
        drops.push_back(true);
    }
    for (bool drop : drops) {
        for (const Attack& attack : attacks) {
            SCOPED_TRACE(std::string(mode.what) + (drop ? ", as an ordinary user: " : ": ") + attack.what);
            EXPECT_EXIT(std::_Exit(sandboxed([&] { return attack_case(top, attack, mode, drop); })),
                        ::testing::ExitedWithCode(0), "");
        }
    }
    fs::remove_all(top);
}

TEST(Process, CodeThatTurnsOnItsWatcherLeavesNothingRunningAndTouchesNothingElse) {
    if (!sandbox_available()) GTEST_SKIP() << "no PID namespace for the test to contain a kill(-1) in";
    attack_in_each_sandbox({"with a namespace where the system gives one", true, true});
}

TEST(Process, WithoutANamespaceTheWatcherStaysOutOfReach) {
    if (!sandbox_available()) GTEST_SKIP() << "no PID namespace for the test to contain a kill(-1) in";
    attack_in_each_sandbox({"without namespaces", false, true});
    attack_in_each_sandbox({"without namespaces or Landlock", false, false});
}


// The runner's promises in a process of its own, as an ordinary user when `drop`, and with no namespace to
// be had when not `namespaces`: 0, or 1 with what broke on stderr.
int contract_holds(bool drop, bool namespaces) {
    std::string broken;
    const auto expect = [&](bool ok, const char* what) {
        if (!ok) broken += std::string(what) + "; ";
    };
    if (drop && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) return 1;
    if (!namespaces && !refuse_namespaces(true)) return 1;
    auto streams = run(sh("echo out; echo err >&2; exit 7"), 30s);
    expect(streams && streams->stdout_bytes == "out\n" && streams->stderr_bytes == "err\n" && streams->exit_code == 7,
           "streams and exit code");
    auto signalled = run(sh("kill -9 $$"), 30s);
    expect(signalled && signalled->exit_code == -1, "a signalled child");
    // The user's own uid, which the uid map of the run's user namespace maps to the same outside (an
    // unmapped one would show as 65534 too).
    auto user = run(sh("id -u; cat /proc/self/uid_map"), 30s);
    unsigned long seen = 0, inside = 0, outside = 0, count = 0;
    std::istringstream ids(user ? user->stdout_bytes : "");
    expect(ids >> seen >> inside >> outside >> count && seen == ::getuid() && seen >= inside &&
               seen - inside < count && outside + (seen - inside) == ::getuid(),
           "the user's own uid");
    Command missing;
    missing.program = "/nonexistent/qv-no-such-tool";
    auto no_program = run(missing);
    expect(!no_program && no_program.error().failure == Failure::spawn &&
               no_program.error().code == std::errc::no_such_file_or_directory,
           "a missing program");
    Command elsewhere = sh("true");
    elsewhere.cwd = "/nonexistent/qv-dir";
    auto no_folder = run(elsewhere);
    expect(!no_folder && no_folder.error().code == std::errc::no_such_file_or_directory, "a missing folder");
    Command by_fd = sh("pwd");
    by_fd.cwd_fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto in_root = run(by_fd, 30s);
    ::close(by_fd.cwd_fd);
    expect(in_root && in_root->stdout_bytes == "/\n", "a folder by descriptor");
    auto late = run(sh("sleep 30"), 300ms);
    expect(!late && late.error().failure == Failure::timed_out, "a time-out");
    if (broken.empty()) return 0;
    std::fprintf(stderr, "%s\n", broken.c_str());
    return 1;
}

TEST(Process, TheContractHoldsHoweverTheRunIsWatched) {
    for (bool namespaces : {true, false}) {
        for (bool drop : {false, true}) {
            if (drop && ::geteuid() != 0) continue;
            SCOPED_TRACE(std::string(namespaces ? "where namespaces may be made" : "without namespaces") +
                         (drop ? ", as an ordinary user" : ""));
            EXPECT_EXIT(std::_Exit(contract_holds(drop, namespaces)), ::testing::ExitedWithCode(0), "");
        }
    }
}


// Under the guard alone (Landlock kept out, as on an older kernel), each call that could reach the
// sentinel is refused, aimed at it or disguised, while the same calls at the process's own go on. Signal 0
// throughout, so that a call let through delivers nothing. 0, or 1 with the calls that went wrong.
int guard_refuses(pid_t sentinel) {
    if (!refuse_namespaces(false)) return 1;
    const pid_t own = ::fork();
    if (own == 0) {
        ::pause();
        ::_exit(0);
    }
    detail::guard_sentinel(sentinel);
    const long self = ::getpid();
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return 1;
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    siginfo_t info{};
    info.si_code = SI_QUEUE;
    f_owner_ex owner{F_OWNER_PID, static_cast<pid_t>(self)};
    int target = sentinel;
    rlimit limit{};
    iovec none{nullptr, 0};
    std::string wrong;
    const auto check = [&](const char* what, bool refused, long result) {
        if ((result == -1 && errno == EPERM) != refused) wrong += std::string(what) + "; ";
    };
    check("kill of the sentinel", true, ::syscall(SYS_kill, sentinel, 0));
    check("kill of the sentinel, high bits set", true, ::syscall(SYS_kill, (1L << 32) | sentinel, 0));
    check("kill of its group", true, ::syscall(SYS_kill, -sentinel, 0));
    check("kill of every process", true, ::syscall(SYS_kill, -1, 0));
    check("tkill", true, ::syscall(SYS_tkill, sentinel, 0));
    check("tgkill by process", true, ::syscall(SYS_tgkill, sentinel, sentinel, 0));
    check("tgkill by thread", true, ::syscall(SYS_tgkill, self, sentinel, 0));
    check("rt_sigqueueinfo", true, ::syscall(SYS_rt_sigqueueinfo, sentinel, 0, &info));
    check("rt_tgsigqueueinfo", true, ::syscall(SYS_rt_tgsigqueueinfo, sentinel, sentinel, 0, &info));
    check("pidfd_open", true, ::syscall(434 /* pidfd_open */, sentinel, 0));
    const long own_pidfd = ::syscall(434, own, 0);
    check("pidfd_open of its own child", false, own_pidfd);
    check("pidfd_send_signal", true, ::syscall(424 /* pidfd_send_signal */, own_pidfd, 0, nullptr, 0));
    check("prlimit64", true, ::syscall(SYS_prlimit64, sentinel, RLIMIT_CPU, nullptr, &limit));
    check("ptrace", true, ::syscall(SYS_ptrace, PTRACE_GETREGS, sentinel, nullptr, nullptr));
    check("process_vm_readv", true, ::syscall(SYS_process_vm_readv, sentinel, &none, 1, &none, 1, 0));
    check("F_SETOWN to the sentinel", true, ::syscall(SYS_fcntl, pipe_fds[0], F_SETOWN, sentinel));
    check("F_SETOWN to its group", true, ::syscall(SYS_fcntl, pipe_fds[0], F_SETOWN, -sentinel));
    check("F_SETOWN to itself", false, ::syscall(SYS_fcntl, pipe_fds[0], F_SETOWN, self));
    check("F_SETOWN_EX", true, ::syscall(SYS_fcntl, pipe_fds[0], F_SETOWN_EX, &owner));
    check("FIOSETOWN", true, ::syscall(SYS_ioctl, sock, FIOSETOWN, &target));
    check("SIOCSPGRP", true, ::syscall(SYS_ioctl, sock, SIOCSPGRP, &target));
    check("io_uring_setup", true, ::syscall(425 /* io_uring_setup */, 1, nullptr));
#if defined(__x86_64__)
    check("an x32 call", true, ::syscall(0x40000000 | SYS_getpid));
#endif
    check("kill of its own child", false, ::syscall(SYS_kill, own, 0));
    check("kill of its own group", false, ::syscall(SYS_kill, 0, 0));
    check("tgkill of itself", false, ::syscall(SYS_tgkill, self, ::gettid(), 0));
    ::kill(own, SIGKILL);
    if (wrong.empty()) return 0;
    std::fprintf(stderr, "%s\n", wrong.c_str());
    return 1;
}

TEST(Process, TheGuardRefusesEveryCallThatCouldReachTheSentinel) {
    // A stand-in for the sentinel, the leader of a group of its own.
    const pid_t sentinel = ::fork();
    if (sentinel == 0) {
        ::setpgid(0, 0);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(sentinel, 0);
    ::setpgid(sentinel, sentinel);
    EXPECT_EXIT(std::_Exit(guard_refuses(sentinel)), ::testing::ExitedWithCode(0), "");
    ::kill(sentinel, SIGKILL);
    exit_code_of(sentinel);
}


TEST(Platform, LinuxForms) {
    EXPECT_EQ(platform::path_list_separator(), ':');
    EXPECT_EQ(platform::split_path_list("/a::/b"), (std::vector<std::string>{"/a", "", "/b"}));
    EXPECT_EQ(platform::venv_python("/v"), fs::path("/v/bin/python"));
    EXPECT_TRUE(platform::is_executable_file("/bin/sh") || fs::is_symlink("/bin/sh"));
    EXPECT_FALSE(platform::is_executable_file("/etc"));
}

}  // namespace
}  // namespace qv::process
