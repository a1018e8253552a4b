#include "testing/gate.hpp"

namespace calivorn_self_teaching_lib::testing {

std::function<void()> Gate::job() {
    return [this] {
        std::unique_lock lock(mutex_);
        ++started_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return open_; });
    };
}

void Gate::wait_started(unsigned n) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return started_ >= n; });
}

void Gate::release() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
}

}  // namespace calivorn_self_teaching_lib::testing
