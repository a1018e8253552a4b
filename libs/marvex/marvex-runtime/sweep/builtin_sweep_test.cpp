// Every registered builtin called with awkward arguments, each in a child process under a time
// limit and an address-space limit: a signal, a time-out or an exception escaping the builtin fails
// the test, naming the builtin and the argument list. Builtins that wait, exit or change the
// process are listed in skipped.txt beside this file, each with its reason.
//
// The children are this binary run again with MARVEX_SWEEP_CHILD set: each takes builtin numbers
// from a pipe, calls that builtin with every argument list of the grid, and reports each list before
// it runs it. A child that dies is replaced, and the sweep goes on with the next builtin.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "marvex/marvex-builtins/registry.hpp"
#include "marvex/marvex-runtime/sweep/sweep_grid.hpp"

namespace marvex_runtime::sweep {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A sanitizer reserves terabytes of address space for its shadow memory, so under one a child gets no
// address-space limit; the sanitizer's allocator refuses a block over the same size instead (new throws).
// An instrumented child also takes seconds to start and runs several times slower, so its limits grow.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr int kSlowdown = kSanitized ? 10 : 1;
// The status a sanitizer ends a process with after its report: ThreadSanitizer's 66, AddressSanitizer's 1.
#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerExit = 66;
#else
constexpr int kSanitizerExit = 1;
#endif
constexpr auto kTimeLimit = std::chrono::seconds(10 * kSlowdown);
// Builtins of this binary with planted faults, swept only by the test that expects their failures.
constexpr std::string_view kPlantedPrefix = "sweep_fault_";
constexpr rlim_t kAddressSpace = rlim_t{4} << 30;
constexpr rlim_t kStack = rlim_t{8} << 20;
constexpr int kCommandFd = 3;  // in a child: builtin numbers to run, one a line
constexpr int kReportFd = 4;   // in a child: "L <list>", "X <list> <text>" and "E" lines
constexpr const char* kChildVariable = "MARVEX_SWEEP_CHILD";
constexpr size_t kBuiltinsPerChild = 60;

// The records in registry order, the same in the parent and its children (one binary).
std::vector<const marvex_builtins::BuiltinFunction*> records() {
    return marvex_builtins::builtin_functions();
}

// ---------------------------------------------------------------------------------------------
// The child

void report(const std::string& line) {
    std::string text = line + "\n";
    const char* at = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(kReportFd, at, left);
        if (n <= 0) _exit(2);
        at += n;
        left -= static_cast<size_t>(n);
    }
}

std::string one_line(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text.size() > 300 ? text.substr(0, 300) + "..." : text;
}

void run_builtin(const marvex_builtins::BuiltinFunction& f) {
    renew_handle_values();
    const std::vector<marvex_builtins::Value>& grid = grid_values();
    const std::vector<ArgumentList> lists = argument_lists(f.name);
    for (size_t j = 0; j < lists.size(); ++j) {
        report("L " + std::to_string(j));
        std::vector<marvex_builtins::Value> args;
        for (uint8_t v : lists[j]) args.push_back(grid[v]);
        try {
            (void)f.invoke(args);
        } catch (const std::exception& e) {
            report("X " + std::to_string(j) + " " + one_line(e.what()));
        } catch (...) {
            report("X " + std::to_string(j) + " (not a std::exception)");
        }
    }
    report("E");
}

// In a child the sweep's test never runs: the environment's set-up, which comes first, takes the
// builtins to run from the command pipe and ends the process.
class ChildProcess : public ::testing::Environment {
public:
    void SetUp() override {
        if (!std::getenv(kChildVariable)) return;
        const auto all = records();
        (void)grid_values();
        // Processes that builtins start must not hold the pipes.
        fcntl(kCommandFd, F_SETFD, FD_CLOEXEC);
        fcntl(kReportFd, F_SETFD, FD_CLOEXEC);
        FILE* commands = fdopen(kCommandFd, "r");
        if (!commands) _exit(2);
        char line[64];
        while (std::fgets(line, sizeof line, commands)) {
            const size_t k = std::strtoul(line, nullptr, 10);
            if (k >= all.size()) _exit(2);
            run_builtin(*all[k]);
        }
        // Ends without tearing down the process's values and registries: only the reports count.
        _exit(0);
    }
};

[[maybe_unused]] ::testing::Environment* const kChildProcess = ::testing::AddGlobalTestEnvironment(new ChildProcess);

// ---------------------------------------------------------------------------------------------
// The parent

// Names skipped by the sweep: "name: reason" lines of skipped.txt; blank lines and # comments apart.
std::map<std::string, std::string> skipped_names() {
    std::map<std::string, std::string> out;
    const char* root = std::getenv("QV_SOURCE_DIR");
    if (!root) {
        ADD_FAILURE() << "QV_SOURCE_DIR is not set";
        return out;
    }
    std::ifstream in(fs::path(root) / "libs/marvex/marvex-runtime/sweep/skipped.txt");
    EXPECT_TRUE(in) << "skipped.txt is missing";
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(": ");
        EXPECT_NE(colon, std::string::npos) << "a skipped name without its reason: " << line;
        if (colon != std::string::npos) out.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
    return out;
}

struct Child {
    std::deque<size_t> queue;  // the records this slot has still to sweep
    pid_t pid = -1;
    int commands = -1;
    int reports = -1;
    std::string pending;  // report text not yet ended by a newline
    long builtin = -1;    // the record being swept, or -1 when idle
    long list = -1;       // the argument list it reported last
    Clock::time_point started;
    Clock::time_point list_started;
    bool timed_out = false;
    size_t swept = 0;  // builtins handed to this process
};

class Sweep {
public:
    Sweep(std::vector<size_t> records, fs::path folder, std::chrono::seconds limit)
        : records_(std::move(records)), folder_(std::move(folder)), limit_(limit) {}

    // Child slot k sweeps records k, k + jobs, ... in that order, so each process meets the same
    // builtins before a given one from run to run.
    void run(size_t jobs) {
        // A command written to a child that has just died must not end this process.
        struct sigaction ignore {}, previous{};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous);
        children_.resize(jobs);
        for (size_t k = 0; k < records_.size(); ++k) children_[k % jobs].queue.push_back(records_[k]);
        for (Child& c : children_) start(c);
        while (std::any_of(children_.begin(), children_.end(), [](const Child& c) { return c.pid > 0; })) step();
        sigaction(SIGPIPE, &previous, nullptr);
    }

    const std::vector<std::string>& failures() const { return failures_; }
    size_t lists_run() const { return lists_run_; }
    const std::multimap<double, std::string>& slowest() const { return slowest_; }
    const std::multimap<double, std::string>& slowest_lists() const { return slowest_lists_; }

private:
    void start(Child& c) {
        c = Child{.queue = std::move(c.queue)};
        if (c.queue.empty()) return;
        int to_child[2], from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
            failures_.push_back("cannot make pipes for a child");
            c.queue.clear();
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls until exec.
            // Out of the way of 3 and 4 first: the pipes may have been given those numbers.
            const int commands = fcntl(to_child[0], F_DUPFD_CLOEXEC, 10);
            const int reports = fcntl(from_child[1], F_DUPFD_CLOEXEC, 10);
            dup2(commands, kCommandFd);
            dup2(reports, kReportFd);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            const rlimit space{kAddressSpace, kAddressSpace}, stack{kStack, kStack}, core{0, 0};
            if (!kSanitized) setrlimit(RLIMIT_AS, &space);
            setrlimit(RLIMIT_STACK, &stack);
            setrlimit(RLIMIT_CORE, &core);
            signal(SIGPIPE, SIG_DFL);
            if (chdir(folder_.c_str()) != 0) _exit(3);
            char exe[] = "/proc/self/exe";
            char filter[] = "--gtest_filter=BuiltinSweep.EveryBuiltinWithAwkwardArguments";
            char* argv[] = {exe, filter, nullptr};
            execve(exe, argv, environment_.data());
            _exit(4);
        }
        close(to_child[0]);
        close(from_child[1]);
        if (pid < 0) {
            close(to_child[1]);
            close(from_child[0]);
            failures_.push_back("cannot start a child");
            c.queue.clear();
            return;
        }
        c.pid = pid;
        c.commands = to_child[1];
        c.reports = from_child[0];
        fcntl(c.reports, F_SETFL, O_NONBLOCK);
        assign(c);
    }

    // The next builtin of the queue to an idle child; its command pipe is closed when none is left,
    // or when the child has swept its share (a fresh process then takes over, so that what builtins
    // leave behind in a process does not pile up).
    void assign(Child& c) {
        c.builtin = c.list = -1;
        if (c.queue.empty() || c.swept == kBuiltinsPerChild) {
            if (c.commands >= 0) close(c.commands);
            c.commands = -1;
            return;
        }
        c.builtin = static_cast<long>(c.queue.front());
        c.queue.pop_front();
        ++c.swept;
        c.started = c.list_started = Clock::now();
        const std::string line = std::to_string(c.builtin) + "\n";
        if (write(c.commands, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            kill(c.pid, SIGKILL);  // reported when its end is read
        }
    }

    std::string where(const Child& c) const {
        const auto* f = all_[static_cast<size_t>(c.builtin)];
        std::string text = std::string(f->name);
        if (c.list >= 0) text += describe(argument_lists(f->name)[static_cast<size_t>(c.list)]);
        else text += " before its first argument list";
        return text;
    }

    // The time of the argument list that has just ended.
    void list_ended(Child& c) {
        const auto now = Clock::now();
        if (c.list >= 0) {
            slowest_lists_.emplace(std::chrono::duration<double>(now - c.list_started).count(), where(c));
            if (slowest_lists_.size() > 10) slowest_lists_.erase(slowest_lists_.begin());
        }
        c.list_started = now;
    }

    void handle_line(Child& c, const std::string& line) {
        if (line.starts_with("L ") || line == "E") list_ended(c);
        if (line.starts_with("L ")) {
            c.list = std::stol(line.substr(2));
            ++lists_run_;
        } else if (line.starts_with("X ")) {
            const size_t space = line.find(' ', 2);
            c.list = std::stol(line.substr(2, space - 2));
            failures_.push_back(where(c) + ": an exception escaped: " + line.substr(space + 1));
        } else if (line == "E") {
            const double seconds = std::chrono::duration<double>(Clock::now() - c.started).count();
            slowest_.emplace(seconds, std::string(all_[static_cast<size_t>(c.builtin)]->name));
            if (slowest_.size() > 5) slowest_.erase(slowest_.begin());
            assign(c);
        }
    }

    void ended(Child& c, int status) {
        if (c.commands >= 0) close(c.commands);
        close(c.reports);
        if (c.builtin >= 0) {
            if (c.timed_out) {
                failures_.push_back(where(c) + ": no answer within " + std::to_string(limit_.count()) + " s");
            } else if (WIFSIGNALED(status)) {
                failures_.push_back(where(c) + ": killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                                    strsignal(WTERMSIG(status)) + ")");
            } else {
                failures_.push_back(where(c) + ": the process ended with status " +
                                    std::to_string(WEXITSTATUS(status)));
            }
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            failures_.push_back("a child ended between builtins with status " + std::to_string(status));
        }
        start(c);
    }

    // Reads what the child has reported; false once its end of the pipe is closed.
    bool read_reports(Child& c) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(c.reports, buffer, sizeof buffer);
            if (n == 0) return false;
            if (n < 0) return errno == EAGAIN || errno == EINTR;
            c.pending.append(buffer, static_cast<size_t>(n));
            for (size_t nl; (nl = c.pending.find('\n')) != std::string::npos;) {
                const std::string line = c.pending.substr(0, nl);
                c.pending.erase(0, nl + 1);
                handle_line(c, line);
            }
        }
    }

    // A child's end is seen from its exit, not only from its pipe: a process it started may still
    // hold the pipe open.
    void step() {
        std::vector<pollfd> fds;
        for (const Child& c : children_) fds.push_back({c.pid > 0 ? c.reports : -1, POLLIN, 0});
        poll(fds.data(), fds.size(), 100);
        for (Child& c : children_) {
            if (c.pid <= 0) continue;
            const bool open = read_reports(c);
            int status = 0;
            const pid_t done = waitpid(c.pid, &status, open ? WNOHANG : 0);
            if (done == c.pid) {
                (void)read_reports(c);
                ended(c, status);
                continue;
            }
            // A child is hung when one argument list runs past the limit; a builtin with many slow
            // lists on a busy machine may take longer than that in all.
            if (c.builtin >= 0 && !c.timed_out && Clock::now() - c.list_started > limit_) {
                c.timed_out = true;
                kill(c.pid, SIGKILL);
            }
        }
    }

    std::vector<const marvex_builtins::BuiltinFunction*> all_ = records();
    std::vector<size_t> records_;
    fs::path folder_;
    std::chrono::seconds limit_;
    // The parent's environment, with the home and temporary folders moved into the sweep's folder
    // (what builtins write there goes with it) and one thread for the linear-algebra library.
    std::vector<std::string> environment_strings_ = [this] {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            if (entry.starts_with("HOME=") || entry.starts_with("TMPDIR=")) continue;
            if (kSanitized && (entry.starts_with("ASAN_OPTIONS=") || entry.starts_with("TSAN_OPTIONS="))) continue;
            env.emplace_back(entry);
        }
        for (const char* name : {"ASAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (!kSanitized) break;
            const char* given = std::getenv(name);
            env.emplace_back(std::string(name) + "=" + (given && *given ? std::string(given) + ":" : "") +
                             "allocator_may_return_null=1:max_allocation_size_mb=" +
                             std::to_string(kAddressSpace >> 20));
        }
        env.emplace_back(std::string(kChildVariable) + "=1");
        env.emplace_back("HOME=" + folder_.string());
        env.emplace_back("TMPDIR=" + folder_.string());
        env.emplace_back("OPENBLAS_NUM_THREADS=1");
        env.emplace_back("OMP_NUM_THREADS=1");
        return env;
    }();
    std::vector<char*> environment_ = [this] {
        std::vector<char*> env;
        for (std::string& s : environment_strings_) env.push_back(s.data());
        env.push_back(nullptr);
        return env;
    }();
    std::vector<Child> children_;
    std::vector<std::string> failures_;
    size_t lists_run_ = 0;
    std::multimap<double, std::string> slowest_;  // the five longest sweeps of one builtin, in seconds
    std::multimap<double, std::string> slowest_lists_;  // the ten longest argument lists
};

struct Outcome {
    std::vector<std::string> failures;
    size_t lists_run = 0;
    double seconds = 0;
    size_t jobs = 0;
    std::multimap<double, std::string> slowest, slowest_lists;
};

// Sweeps the records in child processes (MARVEX_SWEEP_JOBS of them, 2 unless set) that work in a
// temporary folder, removed afterwards.
Outcome sweep_records(std::vector<size_t> records, std::chrono::seconds limit) {
    Outcome out;
    char folder_template[] = "/tmp/marvex-sweep-XXXXXX";
    if (!mkdtemp(folder_template)) {
        out.failures.push_back("cannot make a temporary folder");
        return out;
    }
    const fs::path folder = folder_template;
    const char* jobs_text = std::getenv("MARVEX_SWEEP_JOBS");
    out.jobs = jobs_text ? std::max(1ul, std::strtoul(jobs_text, nullptr, 10)) : 2;
    const auto began = Clock::now();
    Sweep sweep(std::move(records), folder, limit);
    sweep.run(out.jobs);
    out.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    std::error_code ignored;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(folder, ignored);
    out.failures = sweep.failures();
    out.lists_run = sweep.lists_run();
    out.slowest = sweep.slowest();
    out.slowest_lists = sweep.slowest_lists();
    return out;
}

TEST(BuiltinSweep, EveryBuiltinWithAwkwardArguments) {
    const auto all = records();
    const std::map<std::string, std::string> skipped = skipped_names();
    std::vector<size_t> queue;
    std::set<std::string> names;
    // MARVEX_SWEEP_ONLY=name,name... sweeps those alone (when looking into one builtin).
    const char* only = std::getenv("MARVEX_SWEEP_ONLY");
    const std::string picked = only ? "," + std::string(only) + "," : "";
    for (size_t k = 0; k < all.size(); ++k) {
        const std::string name(all[k]->name);
        names.insert(name);
        if (name.starts_with(kPlantedPrefix) || skipped.contains(name)) continue;
        if (only && picked.find("," + name + ",") == std::string::npos) continue;
        queue.push_back(k);
    }
    ASSERT_GT(queue.size(), 0u);

    const Outcome out = sweep_records(queue, kTimeLimit);
    std::cout << "swept " << queue.size() << " builtin records (" << skipped.size() << " names skipped), "
              << out.lists_run << " argument lists, in " << out.seconds << " s with " << out.jobs << " children\n"
              << "slowest:";
    for (auto it = out.slowest.rbegin(); it != out.slowest.rend(); ++it)
        std::cout << " " << it->second << " " << it->first << " s";
    std::cout << "\n";
    if (std::getenv("MARVEX_SWEEP_TIMES"))
        for (auto it = out.slowest_lists.rbegin(); it != out.slowest_lists.rend(); ++it)
            std::cout << "  " << it->first << " s " << it->second << "\n";
    for (const std::string& f : out.failures) ADD_FAILURE() << f;
    for (const auto& [name, reason] : skipped)
        if (!names.contains(name)) std::cout << "skipped.txt names " << name << ", which is not registered\n";
}

// The values that builtins make for the grid are made (an empty matrix stands in for a refusal).
TEST(BuiltinSweep, GridValuesAreMade) {
    const auto& labels = grid_labels();
    const auto& values = grid_values();
    ASSERT_EQ(labels.size(), values.size());
    ASSERT_EQ(labels[0], "[]");
    const std::string empty = marvex_builtins::empty_matrix_value().fmt_debug();
    for (size_t k = 1; k < values.size(); ++k) EXPECT_NE(values[k].fmt_debug(), empty) << labels[k];
}

// ---------------------------------------------------------------------------------------------
// Planted faults: each is caught with the builtin's name and the argument list, and the sweep goes
// on past it.

bool is_alone(std::span<const marvex_builtins::Value> args, const marvex_builtins::Value& v) {
    return args.size() == 1 && args[0].fmt_debug() == v.fmt_debug();
}

// The depth of a chain of cells, read by native recursion with a frame of some size, as a careless
// walker would.
[[gnu::noinline]] size_t cell_depth(const marvex_builtins::Value& v) {
    volatile char frame[256] = {};
    const auto* c = v.get_if<marvex_builtins::CellArray>();
    if (!c || c->data.empty() || !c->data[0]) return frame[0];
    const size_t inner = cell_depth(*c->data[0]);
    asm volatile("" ::: "memory");
    return inner + 1 + frame[1];
}

marvex_builtins::BuiltinResult recurses(marvex_builtins::BuiltinArgs args) {
    size_t total = 0;
    for (const auto& a : args) total += cell_depth(a);
    return marvex_builtins::Value(static_cast<double>(total));
}

marvex_builtins::BuiltinResult throws(marvex_builtins::BuiltinArgs args) {
    if (is_alone(args, marvex_builtins::Value(-0.0))) throw std::runtime_error("planted");
    return marvex_builtins::Value(0.0);
}

marvex_builtins::BuiltinResult hangs(marvex_builtins::BuiltinArgs args) {
    if (args.empty()) pause();
    return marvex_builtins::Value(0.0);
}

marvex_builtins::BuiltinResult exits(marvex_builtins::BuiltinArgs args) {
    if (is_alone(args, marvex_builtins::Value(1e18))) _exit(7);
    return marvex_builtins::Value(0.0);
}

marvex_builtins::BuiltinResult sound(marvex_builtins::BuiltinArgs) { return marvex_builtins::Value(0.0); }

const marvex_builtins::StaticRegistration kPlanted([] {
    using marvex_builtins::submit_builtin_function;
    submit_builtin_function({.name = "sweep_fault_recursion", .category = "test", .implementation = recurses});
    submit_builtin_function({.name = "sweep_fault_throws", .category = "test", .implementation = throws});
    submit_builtin_function({.name = "sweep_fault_hangs", .category = "test", .implementation = hangs});
    submit_builtin_function({.name = "sweep_fault_exits", .category = "test", .implementation = exits});
    submit_builtin_function({.name = "sweep_fault_zsound", .category = "test", .implementation = sound});
});

TEST(BuiltinSweep, PlantedFaultsAreCaughtAndTheSweepGoesOn) {
    const auto all = records();
    std::vector<size_t> planted;
    for (size_t k = 0; k < all.size(); ++k)
        if (std::string_view(all[k]->name).starts_with(kPlantedPrefix)) planted.push_back(k);
    ASSERT_EQ(planted.size(), 5u);
    const Outcome out = sweep_records(planted, std::chrono::seconds(3 * kSlowdown));
    const std::multiset<std::string> failures(out.failures.begin(), out.failures.end());
    EXPECT_EQ(failures, (std::multiset<std::string>{
                            "sweep_fault_exits(1e18): the process ended with status 7",
                            "sweep_fault_hangs(): no answer within " + std::to_string(3 * kSlowdown) + " s",
                            // A sanitizer reports the overflowed stack itself and ends the child.
                            kSanitized ? "sweep_fault_recursion(cell nested 100000 deep): the process ended with status " +
                                             std::to_string(kSanitizerExit)
                                       : "sweep_fault_recursion(cell nested 100000 deep): killed by signal 11 "
                                         "(Segmentation fault)",
                            "sweep_fault_throws(-0): an exception escaped: planted",
                        }));
    // Every list of the sound builtin and of the one that throws ran; the others stopped at their fault.
    const size_t lists = argument_lists("sweep_fault_zsound").size();
    EXPECT_GE(out.lists_run, 2 * lists);
}

}  // namespace
}  // namespace marvex_runtime::sweep
