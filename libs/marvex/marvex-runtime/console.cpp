/*
 * Stamps each piece of output with the time, stores it in a bounded log of the calling thread,
 * then hands an equal entry to the installed forwarder. The forwarder slot is shared by all
 * threads under a reader-writer lock, while a buffer needs no lock because it belongs to one
 * thread. A recording call holds its own shared_ptr, so replacing the forwarder meanwhile does not
 * destroy the one running.
 */
#include "marvex/marvex-runtime/console.hpp"

#include <chrono>
#include <mutex>
#include <shared_mutex>

namespace marvex_runtime {

namespace {

struct EntryBytes {
    size_t operator()(const ConsoleEntry& e) const { return e.text.size(); }
};

// Set when this thread's buffer has been destroyed; later output of the thread is only forwarded.
thread_local bool t_buffer_gone = false;

struct ConsoleBuffer {
    BoundedLog<ConsoleEntry, EntryBytes> log{kConsoleMaxEntries, kConsoleMaxBytes};
    ~ConsoleBuffer() { t_buffer_gone = true; }
};

// The flag is tested before b is touched, because output may still arrive during thread exit,
// after b's destructor has run.
ConsoleBuffer* buffer() {
    if (t_buffer_gone) return nullptr;
    thread_local ConsoleBuffer b;
    return &b;
}

struct ForwarderSlot {
    std::shared_mutex mutex;
    std::shared_ptr<const ConsoleForwarder> forwarder;
};

ForwarderSlot& slot() {
    static ForwarderSlot s;
    return s;
}

std::shared_ptr<const ConsoleForwarder> current_forwarder() {
    ForwarderSlot& s = slot();
    std::shared_lock lock(s.mutex);
    return s.forwarder;
}

uint64_t now_millis() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

}  // namespace

void record_console_output(ConsoleStream stream, std::string text) {
    const uint64_t timestamp = now_millis();
    std::shared_ptr<const ConsoleForwarder> forwarder = current_forwarder();
    // A non-null pointer may still hold an empty std::function, and calling that would throw
    // std::bad_function_call.
    const bool forward = forwarder && *forwarder;
    if (ConsoleBuffer* b = buffer()) b->log.push(ConsoleEntry{forward ? text : std::move(text), timestamp, stream});
    // Neither the slot's lock nor the buffer is held while the callback runs.
    if (forward) (*forwarder)(ConsoleEntry{std::move(text), timestamp, stream});
}

void console_write(ConsoleStream stream, std::string text) {
    if (text.empty() || text.back() != '\n') text += '\n';
    record_console_output(stream, std::move(text));
}

void set_console_forwarder(std::shared_ptr<const ConsoleForwarder> forwarder) {
    ForwarderSlot& s = slot();
    std::unique_lock lock(s.mutex);
    s.forwarder = std::move(forwarder);
}

Drained<ConsoleEntry> take_console_output() {
    if (ConsoleBuffer* b = buffer()) return b->log.take();
    return {};
}

}  // namespace marvex_runtime
