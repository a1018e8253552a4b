/*
 * Swaps the process's standard input or output for a pipe, a pseudo-terminal or a temporary file
 * while an object lives. Constructors keep a duplicate of the old descriptor and destructors put
 * it back. The descriptors belong to the whole process, so objects that replace the same stream
 * must end in the reverse order of their making. A failed set-up call is recorded as a test
 * failure and the code runs on.
 */
#include "marvex/marvex-runtime/stdio_test_support.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "marvex/marvex-runtime/interaction.hpp"

namespace marvex_runtime::testing {

namespace {

void check(bool ok, const char* what) {
    if (!ok) ADD_FAILURE() << what << " failed";
}

// Puts `fd` in place of `target` and hands back a copy of what was there.
int replace_fd(int target, int fd) {
    // The copy must come first, because dup2 closes whatever target held. The function also takes
    // over fd and closes it, leaving target as the descriptor in use.
    const int saved = ::dup(target);
    check(saved >= 0, "dup");
    check(::dup2(fd, target) >= 0, "dup2");
    ::close(fd);
    return saved;
}

void restore_fd(int target, int saved) {
    ::dup2(saved, target);
    ::close(saved);
}

}  // namespace

// The writer stops at the first failure: once the reading side has gone, a write fails with
// EPIPE (SIGPIPE is blocked on its thread).
PipedStdin::PipedStdin(std::string bytes) {
    int fds[2];
    check(::pipe(fds) == 0, "pipe");
    // Drops input read ahead from the old stream, which would otherwise be served before the piped
    // bytes.
    discard_buffered_standard_input();
    saved_ = replace_fd(STDIN_FILENO, fds[0]);
    // A pipe holds a limited amount, so writing a long text here would block the constructor
    // before anyone could read. The thread owns the write end, and closing it gives the reader its
    // end of input.
    writer_ = std::thread([fd = fds[1], bytes = std::move(bytes)] {
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + at, std::min<size_t>(bytes.size() - at, 4096));
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::close(fd);
    });
}

PipedStdin::~PipedStdin() {
    // Must come before the join: it closes the read end, so a writer blocked on a full pipe fails
    // and finishes instead of waiting forever.
    restore_fd(STDIN_FILENO, saved_);
    writer_.join();
    discard_buffered_standard_input();
}

// Leaves descriptor 0 closed, so a read fails with EBADF, which differs from the end of input an
// empty pipe gives.
ClosedStdin::ClosedStdin() {
    saved_ = ::dup(STDIN_FILENO);
    check(saved_ >= 0, "dup");
    ::close(STDIN_FILENO);
    discard_buffered_standard_input();
}

ClosedStdin::~ClosedStdin() {
    restore_fd(STDIN_FILENO, saved_);
    discard_buffered_standard_input();
}

PtyStdin::PtyStdin() {
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    check(master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0, "posix_openpt");
    const char* name = ::ptsname(master_);
    check(name != nullptr, "ptsname");
    const int terminal = ::open(name, O_RDWR | O_NOCTTY);
    check(terminal >= 0, "open pty");
    // replace_fd closes the descriptor it is given, so a second one is kept for reading the
    // terminal's settings.
    terminal_ = ::dup(terminal);
    discard_buffered_standard_input();
    saved_ = replace_fd(STDIN_FILENO, terminal);
}

PtyStdin::~PtyStdin() {
    restore_fd(STDIN_FILENO, saved_);
    ::close(terminal_);
    ::close(master_);
    discard_buffered_standard_input();
}

void PtyStdin::type(std::string_view keys) const {
    check(::write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size()), "write pty");
}

// Sees mode changes made through standard input, because both descriptors refer to the same
// terminal.
struct termios PtyStdin::settings() const {
    struct termios t{};
    ::tcgetattr(terminal_, &t);
    return t;
}

bool PtyStdin::type_when_raw(std::string_view keys) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls each millisecond, since the reader switches the mode at a moment of its own; keys
    // typed earlier would go through canonical line editing.
    while (settings().c_lflag & ICANON) {
        if (std::chrono::steady_clock::now() > give_up) {
            type("\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    type(keys);
    return true;
}

CapturedStdout::CapturedStdout() {
    // Sends text still in the stdio buffer to the old output, so it does not land in the capture.
    std::fflush(stdout);
    FILE* f = std::tmpfile();
    check(f != nullptr, "tmpfile");
    // The duplicate keeps the temporary file open after fclose.
    file_ = ::dup(::fileno(f));
    std::fclose(f);
    // Passes another duplicate because replace_fd closes its argument, while file_ is still needed
    // by text().
    saved_ = replace_fd(STDOUT_FILENO, ::dup(file_));
}

CapturedStdout::~CapturedStdout() {
    // Buffered text must reach the file before the old output returns.
    std::fflush(stdout);
    restore_fd(STDOUT_FILENO, saved_);
    ::close(file_);
}

std::string CapturedStdout::text() const {
    std::fflush(stdout);
    std::string out;
    char buf[4096];
    off_t at = 0;
    // pread leaves the file offset alone. That offset is shared with standard output, so moving it
    // would misplace later writes; text() can therefore be called repeatedly, each time from the
    // start.
    for (ssize_t n; (n = ::pread(file_, buf, sizeof buf, at)) > 0; at += n) out.append(buf, static_cast<size_t>(n));
    return out;
}

}  // namespace marvex_runtime::testing
