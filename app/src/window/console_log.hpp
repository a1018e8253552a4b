// The log's third output: every line, from the moment the main view exists, copied to the page's
// console on the event loop. Private to the window host.
//
// Bounded so that a burst cannot stall the window: lines wait in a queue of at most
// `console_pending_lines` (a later line finds it full and is only counted), one batch at a time is
// evaluated in the page, the next only once the page has run the previous one, and the batches run
// at idle priority, after input and drawing. A count line ("[log] N lines were not copied to this
// console") stands where lines were dropped. Lines longer than `console_line_bytes` are cut. Only the
// application's page receives them: while the view shows another page, lines are dropped (not counted).
#pragma once

#include "window/window_host.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace calivorn_self_teaching_lib::window {

class ConsoleLog {
public:
    // Runs a script in the page and calls `done` when the page has run it (on the event loop).
    using Evaluate = std::function<void(const std::string& script, std::function<void()> done)>;

    // Starts copying the lines of the log; paused until `resume`. Main thread.
    static std::shared_ptr<ConsoleLog> start(Evaluate evaluate);
    ~ConsoleLog();

    // While a page loads, lines wait (within the bound) rather than reach a page that goes.
    void pause();
    // The page has loaded: the lines go to it if it is the application's page, else they are dropped until
    // the next load.
    void resume(bool app_page);
    // The view is going: nothing more reaches it.
    void stop();

    struct State;

private:
    explicit ConsoleLog(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
    int listener_ = 0;
};

}  // namespace calivorn_self_teaching_lib::window
