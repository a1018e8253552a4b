#include "common/process/process.hpp"
#include "common/process/platform.hpp"
#include "common/process/testing/peak_memory.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace qv::process {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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

// Exists and is not a zombie waiting for its parent (an orphan's may be reaped late).
bool alive(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(Process, TimeOutEndsTheWholeGroupEvenWhenTermIsIgnored) {
    fs::path pidfile = fs::temp_directory_path() / ("qv-proc-pids-" + std::to_string(::getpid()));
    // A grandchild that ignores SIGTERM, and the child itself looping, each writing its pid as /proc shows
    // it. The limit leaves a loaded machine time to start both and write their numbers before the group
    // is ended.
    auto r = run(sh("(trap '' TERM; sh -c 'read -r p rest < /proc/self/stat; echo $p >> \"$0\"; exec sleep 30' '" +
                    pidfile.string() + "' & wait) & read -r p rest < /proc/self/stat; echo $p >> '" +
                    pidfile.string() + "'; while :; do :; done"),
                 2000ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, Failure::timed_out);
    std::ifstream in(pidfile);
    pid_t pid;
    int seen = 0;
    while (in >> pid) {
        ++seen;
        for (int k = 0; k < 100 && alive(pid); ++k) std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(alive(pid)) << pid;
    }
    EXPECT_EQ(seen, 2);
    fs::remove(pidfile);
}

TEST(Process, BackgroundProcessHoldingAPipeDoesNotOutliveTheChild) {
    // With the limit far beyond the child's own life: only the background sleep could reach it.
    auto r = run(sh("sleep 30 & echo done"), 20s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->stdout_bytes, "done\n");
    EXPECT_EQ(r->exit_code, 0);
}

// Programs that return at once, leaving a child in a session of its own that ignores SIGTERM and holds
// both pipes open; each writes its child's pid, as /proc shows it (the child passes on what /proc/self
// names), to the file named by its first argument.
constexpr const char* escaping_python =
    "import os, signal, sys, time\n"
    "r, w = os.pipe()\n"
    "if os.fork() == 0:\n"
    "    os.setsid()\n"
    "    signal.signal(signal.SIGTERM, signal.SIG_IGN)\n"
    "    os.write(w, os.readlink('/proc/self').encode())\n"
    "    if os.fork() == 0:\n"
    "        time.sleep(60)\n"
    "    time.sleep(60)\n"
    "os.close(w)\n"
    "open(sys.argv[1], 'w').write(os.read(r, 32).decode())\n"
    "print('answer', flush=True)\n";

constexpr const char* escaping_c =
    "#define _GNU_SOURCE\n#include <signal.h>\n#include <stdio.h>\n#include <sys/syscall.h>\n"
    "#include <unistd.h>\n"
    "int main(int argc, char **argv) {\n"
    "  int p[2]; char self[32] = {0};\n"
    "  if (pipe(p) != 0) return 1;\n"
    "  long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);\n"
    "  if (pid == 0) {\n"
    "    setsid(); signal(SIGTERM, SIG_IGN);\n"
    "    ssize_t n = readlink(\"/proc/self\", self, sizeof self - 1);\n"
    "    if (n > 0) write(p[1], self, (size_t)n);\n"
    "    sleep(60); return 0;\n"
    "  }\n"
    "  close(p[1]);\n"
    "  if (read(p[0], self, sizeof self - 1) <= 0) return 1;\n"
    "  FILE *f = fopen(argv[1], \"w\"); fputs(self, f); fclose(f);\n"
    "  puts(\"answer\"); return 3;\n"
    "}\n";

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

TEST(Process, ChildInItsOwnSessionIsEndedWithTheRunAndCannotHoldItOpen) {
    fs::path dir = fs::temp_directory_path() / ("qv-proc-escape-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    write_file(dir / "escape.py", escaping_python);
    write_file(dir / "escape.c", escaping_c);
    Command python;
    python.program = "python3";
    python.args = {(dir / "escape.py").string(), (dir / "py.pid").string()};
    Command c;
    c.program = "tcc";
    c.args = {"-run", (dir / "escape.c").string(), (dir / "c.pid").string()};
    struct Row {
        Command command;
        fs::path pidfile;
        int exit_code;
    } rows[] = {{python, dir / "py.pid", 0}, {c, dir / "c.pid", 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command.debug_string());
        auto r = run(row.command, 30s);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->stdout_bytes, "answer\n");
        EXPECT_EQ(r->exit_code, row.exit_code);
        std::ifstream in(row.pidfile);
        pid_t pid = 0;
        ASSERT_TRUE(in >> pid);
        // Reaped before the run returned: not even a zombie is left.
        EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << pid;
    }
    fs::remove_all(dir);
}

TEST(Process, TimeOutEndsAChildThatLeftTheSession) {
    fs::path pidfile = fs::temp_directory_path() / ("qv-proc-setsid-" + std::to_string(::getpid()));
    auto r = run(sh("setsid sh -c 'trap \"\" TERM; read -r p rest < /proc/self/stat; echo $p > \"" + pidfile.string() +
                    "\"; while :; do sleep 1; done' & while :; do sleep 1; done"),
                 500ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().failure, Failure::timed_out);
    std::ifstream in(pidfile);
    pid_t pid = 0;
    ASSERT_TRUE(in >> pid);
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(pid))) << pid;
    fs::remove(pidfile);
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
