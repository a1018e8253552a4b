#include "quorvel_core/calivorn-course-execution/test_support.hpp"

#include "common/process/testing/sandbox.hpp"
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace calivorn_course_execution::testing {

fs::path standin(const char* name) {
    const char* root = std::getenv("QV_SOURCE_DIR");
    return fs::path(root ? root : ".") / "libs/quorvel_core/calivorn-course-execution/testing" / name;
}

// A file that is missing or empty reads as an empty string, so calls() gives an empty list before
// a first call is logged.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// The scaffold receives the folder's device and inode beside its absolute path, so take it after
// the folder is made and don't recreate the folder afterwards.
std::string c_scaffold_for(const fs::path& work, std::string_view signature) {
    struct stat st {};
    EXPECT_EQ(::stat(work.c_str(), &st), 0) << work;
    return jit::c::wrap_c_scaffold(signature, {fs::absolute(work), st.st_dev, st.st_ino});
}

void StandinTest::SetUp() {
    for (const char* name : {"PATH", "HOME", "USERPROFILE"}) {
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    // mkdtemp overwrites the six X characters in place, hence the mutable string.
    std::string tmpl = (fs::temp_directory_path() / "qv-exec-XXXXXX").string();
    dir = fs::path(::mkdtemp(tmpl.data()));
    log = dir / "calls.log";
    ::setenv("QV_STANDIN_LOG", log.c_str(), 1);
    ::setenv("UV_BIN", standin("uv").c_str(), 1);
    ::setenv("CJIT_BIN", standin("cjit").c_str(), 1);
    ::setenv("MARVEX_BIN", standin("marvex").c_str(), 1);
    ::setenv("MATLAB_EXE", standin("matlab").c_str(), 1);
}

void StandinTest::TearDown() {
    // An absent value means the variable was unset, which differs from set but empty, so it is
    // unset again.
    for (const auto& [name, value] : saved_) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

std::vector<nlohmann::json> StandinTest::calls() const {
    std::vector<nlohmann::json> out;
    std::istringstream in(read_text(log));
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
}

void hand_to_ordinary_user(const fs::path& dir) {
    if (::geteuid() != 0) return;
    // A source tree the ordinary user may not enter (a checkout in a private folder): the stand-ins are
    // used from a copy in `dir` instead.
    if (!qv::process::testing::reachable_by_all(standin("uv").parent_path())) {
        // The copy is made before the ownership walk below, so that the walk covers it too.
        const fs::path copy = dir / "standins";
        fs::copy(standin("uv").parent_path(), copy, fs::copy_options::recursive);
        ::setenv("UV_BIN", (copy / "uv").c_str(), 1);
        ::setenv("CJIT_BIN", (copy / "cjit").c_str(), 1);
        ::setenv("MARVEX_BIN", (copy / "marvex").c_str(), 1);
        ::setenv("MATLAB_EXE", (copy / "matlab").c_str(), 1);
    }
    // lchown changes a symbolic link itself, leaving a target outside the folder untouched.
    ASSERT_EQ(::lchown(dir.c_str(), 65534, 65534), 0);
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0) << entry.path();
}

bool become_ordinary_user() {
    // The order matters: after setuid the process no longer has the right to change its groups or
    // gid.
    return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
}

int ordinary_user_child(const std::function<std::string()>& body) {
    if (!become_ordinary_user()) return std::fputs("could not become an ordinary user", stderr), 1;
    std::string failed;
    try {
        failed = body();
    } catch (const std::exception& e) {
        failed = std::string("threw: ") + e.what();
    }
    std::fputs(failed.c_str(), stderr);
    return failed.empty() ? 0 : 1;
}

void expect_all_gone(const ScopedRunMark& mark, const fs::path& noted) {
    std::istringstream in(read_text(noted));
    int count = 0;
    for (std::string line; std::getline(in, line); ++count) EXPECT_EQ(line, mark.value()) << "line " << count;
    // Without this check an empty or missing note file would pass, as the loop would compare
    // nothing.
    EXPECT_GT(count, 0) << "no process of the run noted its mark";
    EXPECT_EQ(mark.left(), std::vector<pid_t>{}) << "processes of the run still there";
}

std::string own_proc_refused(bool ordinary) {
    int p[2];
    if (::pipe(p) != 0) return std::strerror(errno);
    const pid_t pid = ::fork();
    if (pid < 0) return std::strerror(errno);
    if (pid == 0) {
        ::close(p[0]);
        // Sends the failed step and its errno text to the parent, then leaves by _exit, which
        // skips the exit handlers and stdio buffers inherited through fork.
        const auto refused = [&](const char* step) {
            const std::string why = std::string(step) + ": " + std::strerror(errno);
            (void)!::write(p[1], why.data(), why.size());
            ::_exit(1);
        };
        const auto put = [&](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY);
            if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) refused(file);
            ::close(fd);
        };
        if (ordinary && !become_ordinary_user()) refused("becoming an ordinary user");
        // A process that changed its user is not dumpable, its /proc files then not its own: the run's
        // processes, started afresh by exec, are.
        if (::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0) refused("PR_SET_DUMPABLE");
        // Read before unshare: in a new user namespace without a mapping, both calls return the
        // overflow id.
        const std::string uid = std::to_string(::getuid()), gid = std::to_string(::getgid());
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) refused("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
        // The kernel accepts an unprivileged gid_map only after setgroups is denied. Each map
        // holds one line, such as "1000 1000 1", which maps id 1000 to itself.
        put("/proc/self/setgroups", "deny");
        put("/proc/self/uid_map", uid + " " + uid + " 1");
        put("/proc/self/gid_map", gid + " " + gid + " 1");
        // Made private first, so the tmpfs mounted next does not propagate out of this namespace.
        if (::mount("none", "/", nullptr, MS_PRIVATE | MS_REC, nullptr) != 0) refused("mount MS_PRIVATE on /");
        if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) refused("mount tmpfs on /proc");
        ::_exit(0);
    }
    ::close(p[1]);
    std::string why;
    char buffer[256];
    // Reads until end of file, which arrives only because the parent has closed its own write end.
    for (ssize_t got; (got = ::read(p[0], buffer, sizeof buffer)) > 0;) why.append(buffer, static_cast<std::size_t>(got));
    ::close(p[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
    return why.empty() ? "the probe ended with status " + std::to_string(status) : why;
}

}  // namespace calivorn_course_execution::testing
