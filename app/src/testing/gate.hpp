// Jobs that hold their thread until the test releases them, each telling when it has started: a
// worker lane made busy on purpose.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace calivorn_self_teaching_lib::testing {

class Gate {
public:
    std::function<void()> job();
    // Waits until `n` jobs have started.
    void wait_started(unsigned n);
    void release();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    unsigned started_ = 0;
    bool open_ = false;
};

}  // namespace calivorn_self_teaching_lib::testing
