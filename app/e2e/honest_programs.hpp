// Ordinary learners' answers to the sample course's code questions, and the same files run by hand outside
// the program: python3 on the Python file; tcc and gcc on the C file with a main like the question's own
// scaffold, which prints the function's result.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calivorn_self_teaching_lib::e2e::honest {

namespace fs = std::filesystem;

// What an answer comes to: the question's checks hold, they do not, its time limit ended the run, or the
// program's code guard refused to run it.
enum class Outcome { right, wrong, time_limit, blocked };
std::string_view name(Outcome outcome);

// What the window shows for an answer it cannot judge as its file comes to by hand, and why it cannot.
struct WindowSays {
    Outcome outcome = Outcome::wrong;
    // The feedback's error type (the judge's code, and its label as the window shows it), description and
    // suggestion (not looked at when empty), each as a whole.
    std::string error_type;
    std::string label;
    std::string description;
    std::string suggestion;
    std::string why;
};

struct Program {
    std::string name;
    bool c = false;
    std::string code;
    // What the file run by hand comes to.
    Outcome expected = Outcome::right;
    // The program's code guard refuses it, whatever it comes to by hand.
    bool guarded = false;
    // It comes to the same only where a run may have a /proc of its own PID namespace.
    bool needs_own_proc = false;
    // The window comes to another verdict than the file by hand, and tells why.
    std::optional<WindowSays> window;
};

// Answers to the Python question: `total` = 385 and "done" printed.
std::vector<Program> python_programs();
// Answers to the C question: `int solve(void)` returns 1683.
std::vector<Program> c_programs();
// A right Python answer, told apart from others by `mark`.
std::string right_python(std::string_view mark);

struct ByHand {
    Outcome outcome = Outcome::wrong;
    // How it ended, and the end of its standard error.
    std::string detail;
};

// Runs the program by hand as `user` in dir/run, a folder of its own (it may remove it), standard input
// from /dev/null, for at most the question's time limit, its output and what is read of it kept in `dir`; a
// C program is built with gcc when `gcc`, else run by tcc. A C program is right when it exits with 0 and a
// line of its output is "solve=1683".
ByHand by_hand(const Program& program, const fs::path& dir, uid_t user, bool gcc = false);

// Starts `argv` in `cwd` (else `dir`) as `user`, with PATH, HOME and TMPDIR (`dir`) and `env`, standard
// input from /dev/null, its output appended to dir/out and dir/err; it leads a process group of its own.
pid_t start(const std::vector<std::string>& argv, const fs::path& dir, uid_t user,
            const std::vector<std::string>& env = {}, const fs::path& cwd = {});
// Waits for it to end; with `limit` it and its group are killed once it has run that long. Whether it
// ended by itself, and its wait status.
bool finish(pid_t pid, int& status, bool limit = true);
// Each file under `dir` (itself included) with its type and rights, and a file's content.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const fs::path& dir);
// What differs from `before` in `after`, a line for each file gone, changed or new; empty when nothing.
std::string changes(const Snapshot& before, const Snapshot& after);
// The rights (07777 bits) of `path`, not through a link; 0 when it is not there.
unsigned mode_of(const fs::path& path);
// Whether a run of `user` may have a /proc of its PID namespace here: what `unshare` finds in `dir`.
bool own_proc_allowed(const fs::path& dir, uid_t user);

// A run in the sweep's way: it follows the sweep through the closed folders it left and, a moment after the
// one before is gone, swaps the next for a hard link to `file` and back, until that file's mode changes. The
// link is made in the root, as a closed folder can be moved within its parent only.
std::string sweep_follower(const fs::path& file);
// A script run outside any run, with the work root, a file and a stop file as its arguments: it widens the
// root again and again and swaps it with a hard link to the file and back in quick turns, until the stop
// file exists.
std::string_view root_swapper();

}  // namespace calivorn_self_teaching_lib::e2e::honest
