// Standard streams of the test process replaced for a scope: standard input from a pipe, a
// pseudo-terminal or nothing, standard output into a file. Each restores the original descriptor
// and drops the runtime's read-ahead of standard input on the way in and out.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>
#include <thread>

namespace marvex_runtime::testing {

// Standard input reads `bytes` (written by a thread of its own), then end of input.
class PipedStdin {
public:
    explicit PipedStdin(std::string bytes);
    ~PipedStdin();
    PipedStdin(const PipedStdin&) = delete;
    PipedStdin& operator=(const PipedStdin&) = delete;

private:
    int saved_;
    std::thread writer_;
};

// Standard input closed.
class ClosedStdin {
public:
    ClosedStdin();
    ~ClosedStdin();
    ClosedStdin(const ClosedStdin&) = delete;
    ClosedStdin& operator=(const ClosedStdin&) = delete;

private:
    int saved_;
};

// Standard input is the terminal side of a pseudo-terminal in canonical mode with echo; type()
// writes to its controlling side as a user's keys would arrive.
class PtyStdin {
public:
    PtyStdin();
    ~PtyStdin();
    PtyStdin(const PtyStdin&) = delete;
    PtyStdin& operator=(const PtyStdin&) = delete;

    void type(std::string_view keys) const;
    struct termios settings() const;
    // Types `keys` once the terminal has left canonical mode (false, after typing a line end to
    // release a reader, when that does not happen within ten seconds).
    bool type_when_raw(std::string_view keys) const;

private:
    int master_ = -1;
    int terminal_ = -1;
    int saved_;
};

// Standard output goes to a temporary file; text() is what was written so far.
class CapturedStdout {
public:
    CapturedStdout();
    ~CapturedStdout();
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;

    std::string text() const;

private:
    int file_ = -1;
    int saved_;
};

}  // namespace marvex_runtime::testing
