// What /proc a run sees: its PID namespace's own where the system allows the mount, the system's /proc
// untouched, and a run that goes on as before where the mount is refused.
#include "common/process/process.hpp"
#include "common/process/testing/sandbox.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string_view>
#include <vector>

#include <grp.h>
#include <sys/mount.h>
#include <unistd.h>

namespace qv::process::proc_view {
namespace {

using namespace std::chrono_literals;

// What a run sees of itself through /proc, as a learner's program would look: its pid, what /proc/self
// names, the Name and Pid of /proc/<its pid>/status and of /proc/self/status; then every pid /proc lists.
constexpr const char* look_at_itself = R"(
import os
def field(path, key):
    for line in open(path):
        if line.startswith(key + ':'):
            return line.split(':', 1)[1].strip()
me = '/proc/%d/status' % os.getpid()
print(os.getpid(), os.readlink('/proc/self'), field(me, 'Name'), field(me, 'Pid'), field('/proc/self/status', 'Name'),
      field('/proc/self/status', 'Pid'))
print(*sorted((e for e in os.listdir('/proc') if e.isdigit()), key=int))
)";

struct View {
    std::string pid, self, mine_name, mine_pid, own_name, own_pid;
    std::string listed;
    std::string text;  // the whole output, or why there is none
    bool seen = false;
};

View run_view() {
    Command c;
    c.program = "python3";
    c.args = {"-c", look_at_itself};
    c.cwd = "/";  // a folder every user may enter
    auto r = run(c, 60s);
    View v;
    if (!r) return v.text = "the run failed: " + r.error().to_string(), v;
    v.text = (r->stdout_bytes + r->stderr_bytes).substr(0, 600) + "exit " + std::to_string(r->exit_code);
    std::istringstream out(r->stdout_bytes);
    v.seen = r->exit_code == 0 && out >> v.pid >> v.self >> v.mine_name >> v.mine_pid >> v.own_name >> v.own_pid &&
             out.ignore() && std::getline(out, v.listed);
    return v;
}

// What is wrong with a view that should be of the namespace's own /proc (its pid 1 the watcher), or empty.
std::string own_view_broken(const View& v) {
    if (!v.seen) return v.text;
    if (v.self != v.pid || v.mine_pid != v.pid || v.own_pid != v.pid || v.mine_name != v.own_name)
        return "its pid, /proc/self and /proc/<pid> disagree: " + v.text;
    if (v.listed != "1 " + v.pid) return "/proc lists more than the watcher and the run: " + v.text;
    return "";
}

// What is wrong with a view that should be of the system's /proc, where the run still has its own pids.
std::string system_view_broken(const View& v) {
    if (!v.seen) return v.text;
    if (v.self == v.pid) return "the run had a /proc of its own: " + v.text;
    if (v.own_pid != v.self) return "/proc/self is not the run's process: " + v.text;
    return "";
}

// The proc mounts of this process's mount table and what its /proc/self names: a proc mount gone astray
// from a run changes them.
std::string proc_mounts_and_self() {
    std::ifstream in("/proc/self/mountinfo");
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find(" - proc ") != std::string::npos) out += line + "\n";
    std::error_code ec;
    return out + "self " + std::filesystem::read_symlink("/proc/self", ec).string();
}

bool become_ordinary_user() {
    return ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

// Runs `body` in a child with a single thread, as an ordinary user when `drop`, in a sandbox of its own
// when `sandbox` (namespaces that contain what the test changes; the user is dropped inside it): what the
// body returned, or why it could not run.
std::string in_child(bool drop, bool sandbox, const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0) return "pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        const auto say = [&] {
            const std::string said = drop && !become_ordinary_user() ? "could not become an ordinary user" : body();
            return ::write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 1;
        };
        ::_exit(sandbox ? testing::sandboxed(say) : say());
    }
    ::close(out[1]);
    std::string said;
    char buf[4096];
    for (ssize_t got; (got = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(got));
    ::close(out[0]);
    const int code = child < 0 ? 99 : testing::exit_code_of(child);
    return code == 0 ? said : said + " (exit " + std::to_string(code) + ")";
}

// Said by a case that cannot be had on this system, followed by why.
constexpr std::string_view not_had = "not had: ";

std::vector<bool> users() {
    if (::geteuid() == 0) return {false, true};
    return {false};
}

const char* who(bool drop) {
    return drop ? "as an ordinary user" : "as the test's user";
}

// Checks each row, noting those this system cannot have; skips when it can have none.
template <class Row, class Check>
void check_rows(const std::vector<Row>& rows, Check check) {
    std::string skipped;
    std::size_t tried = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string said = check(row);
        if (said.starts_with(not_had)) {
            skipped += row.what + (": " + said.substr(not_had.size())) + "; ";
            continue;
        }
        ++tried;
        EXPECT_EQ(said, "");
    }
    if (tried == 0) GTEST_SKIP() << skipped;
    if (!skipped.empty()) std::printf("not tried here: %s\n", skipped.c_str());
}

struct User {
    std::string what;
    bool drop;
};

std::vector<User> user_rows() {
    std::vector<User> rows;
    for (bool drop : users()) rows.push_back({who(drop), drop});
    return rows;
}

// In each mode where the system gives a run a /proc of its own, the run finds its own process there and
// nothing outside its namespace; the test's own /proc and mount table stay as they were.
TEST(ProcView, ARunSeesAProcOfItsOwnNamespace) {
    const std::string before = proc_mounts_and_self();
    check_rows(user_rows(), [](const User& row) {
        return in_child(row.drop, false, [] {
            const std::string why = testing::own_proc_refusal();
            return why.empty() ? own_view_broken(run_view()) : std::string(not_had) + why;
        });
    });
    EXPECT_EQ(proc_mounts_and_self(), before);
}

// Without any namespace the run shares the system's /proc, where its pids agree as well.
TEST(ProcView, WithoutANamespaceTheRunSeesTheSystemsProc) {
    check_rows(user_rows(), [](const User& row) {
        return in_child(row.drop, false, [] {
            if (!testing::refuse_namespaces(true)) return std::string("could not refuse namespaces");
            const View view = run_view();
            if (!view.seen) return view.text;
            if (view.self != view.pid || view.own_pid != view.pid)
                return "its pid and /proc/self disagree: " + view.text;
            return std::string();
        });
    });
}

// What the test's sandbox is made to be before the run (as the user the tests run as, then the row's).
enum class Setting {
    shared,      // every mount shared, as on many systems: a proc mount made before the run's mounts were
                 // private would show in the sandbox's table
    covered,     // a file of its /proc covered by a mount, as some containers do: a user namespace may then
                 // not mount proc
    no_private,  // mounts may not be made private, so the run must not mount proc at all
};

struct SandboxRow {
    std::string what;
    Setting setting;
    bool drop;
    bool own_proc;  // the run is to see a /proc of its own
};

bool set_up(Setting setting) {
    switch (setting) {
        case Setting::shared: return ::mount(nullptr, "/", nullptr, MS_REC | MS_SHARED, nullptr) == 0;
        case Setting::covered: return ::mount("/dev/null", "/proc/uptime", nullptr, MS_BIND, nullptr) == 0;
        case Setting::no_private: return testing::refuse_private_mounts();
    }
    return false;
}

// In the sandbox: the run sees the /proc it is to see and still has its own pids, and the sandbox's
// mount table and /proc/self are as they were.
std::string sandbox_case(const SandboxRow& row) {
    const bool set = set_up(row.setting);
    if (!set) return "the sandbox could not be set";
    if (row.drop && !become_ordinary_user()) return "could not become an ordinary user";
    if (!testing::can_make_namespace()) return std::string(not_had) + "no PID namespace for a run";
    const std::string why = testing::own_proc_refusal();
    if (row.own_proc && !why.empty()) return std::string(not_had) + why;
    if (!row.own_proc && why.empty()) return "a run could still have a /proc of its own";
    const std::string before = proc_mounts_and_self();
    const View view = run_view();
    const std::string broken = row.own_proc ? own_view_broken(view) : system_view_broken(view);
    if (!broken.empty()) return broken;
    const std::string after = proc_mounts_and_self();
    return after == before ? "" : "the sandbox's mounts or /proc/self changed: " + before + " | " + after;
}

TEST(ProcView, TheSystemsProcIsNeverChangedAndARefusedMountLeavesTheRunAsItWas) {
    if (!testing::sandbox_available()) GTEST_SKIP() << "no namespaces for the test to set a system up in";
    std::vector<SandboxRow> rows;
    for (bool drop : users()) {
        const std::string as = who(drop);
        rows.push_back({"shared mounts, " + as, Setting::shared, drop, true});
        rows.push_back({"no private mounts, " + as, Setting::no_private, drop, false});
    }
    // A run as the superuser may mount proc over a covered /proc.
    rows.push_back(
        {"a covered /proc, " + std::string(who(::geteuid() == 0)), Setting::covered, ::geteuid() == 0, false});
    check_rows(rows, [](const SandboxRow& row) { return in_child(false, true, [&] { return sandbox_case(row); }); });
}

}  // namespace
}  // namespace qv::process::proc_view
