// Console capture: the one sink for everything the builtins print.
//
// Each entry goes to a buffer of the calling thread and, when a host has installed a forwarder, to
// that callback at once. Builtins never write to the process's standard streams. The buffer is
// bounded: past kConsoleMaxEntries entries or kConsoleMaxBytes bytes of text the oldest entries
// are dropped and counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "marvex/marvex-runtime/bounded_log.hpp"

namespace marvex_runtime {

enum class ConsoleStream : uint8_t { Stdout = 0, Stderr = 1, ClearScreen = 2 };

struct ConsoleEntry {
    std::string text;    // UTF-8
    uint64_t timestamp;  // milliseconds since the Unix epoch (0 before it)
    ConsoleStream stream;
};

inline constexpr size_t kConsoleMaxEntries = 4096;
inline constexpr size_t kConsoleMaxBytes = size_t{8} << 20;

// Records the text as it is (no line break added; an empty text is an entry too).
void record_console_output(ConsoleStream stream, std::string text);
// Records the text ending in a line feed, appending one when it is empty or lacks it.
void console_write(ConsoleStream stream, std::string text);

// Host side. The forwarder may run on several threads at once and may itself record output.
using ConsoleForwarder = std::function<void(const ConsoleEntry&)>;
void set_console_forwarder(std::shared_ptr<const ConsoleForwarder> forwarder);  // nullptr removes it
// This thread's buffered entries, oldest first; the buffer is left empty.
Drained<ConsoleEntry> take_console_output();

}  // namespace marvex_runtime
