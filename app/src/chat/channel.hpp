// The two hand-offs between a command and the task it starts: a watched boolean cell that every
// subscribed observer reads, and an unbounded many-senders, one-receiver event queue.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace calivorn_self_teaching_lib::chat {

// One boolean and its observers. A value written while nobody observes is dropped.
class WatchCell {
    struct State {
        mutable std::shared_mutex mutex;
        bool value = false;
        int observers = 0;
    };

public:
    class Observer {
    public:
        explicit Observer(std::shared_ptr<State> state) : state_(std::move(state)) {
            std::unique_lock lock(state_->mutex);
            ++state_->observers;
        }
        Observer(const Observer& other) : Observer(other.state_) {}
        Observer& operator=(const Observer&) = delete;
        ~Observer() {
            std::unique_lock lock(state_->mutex);
            --state_->observers;
        }
        bool get() const {
            std::shared_lock lock(state_->mutex);
            return state_->value;
        }

    private:
        std::shared_ptr<State> state_;
    };

    Observer subscribe() const { return Observer(state_); }

    // Stores the value when at least one observer exists; false when the write was dropped.
    bool send(bool value) const {
        std::unique_lock lock(state_->mutex);
        if (state_->observers == 0) return false;
        state_->value = value;
        return true;
    }

    bool value() const {
        std::shared_lock lock(state_->mutex);
        return state_->value;
    }

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Unbounded queue: sending never waits; the queue closes for the receiver once every copy of the
// sender is gone, and a send after the receiver is gone is dropped.
template <class T>
class EventQueue {
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        std::deque<T> items;
        bool senders_gone = false;
        bool receiver_gone = false;
    };
    // Shared by all copies of one sender: the last copy closes the queue.
    struct SendSide {
        std::shared_ptr<State> state;
        ~SendSide() {
            std::lock_guard lock(state->mutex);
            state->senders_gone = true;
            state->cv.notify_all();
        }
    };

public:
    class Sender {
    public:
        // False when the receiver is gone (the item is dropped).
        bool send(T item) const {
            std::lock_guard lock(side_->state->mutex);
            if (side_->state->receiver_gone) return false;
            side_->state->items.push_back(std::move(item));
            side_->state->cv.notify_one();
            return true;
        }
        bool closed() const {
            std::lock_guard lock(side_->state->mutex);
            return side_->state->receiver_gone;
        }

    private:
        friend class EventQueue;
        explicit Sender(std::shared_ptr<SendSide> side) : side_(std::move(side)) {}
        std::shared_ptr<SendSide> side_;
    };

    class Receiver {
    public:
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&&) noexcept = default;
        ~Receiver() { close(); }
        // The next item in order; nothing once every sender is gone and the queue is empty.
        std::optional<T> next() {
            std::unique_lock lock(state_->mutex);
            state_->cv.wait(lock, [&] { return !state_->items.empty() || state_->senders_gone; });
            if (state_->items.empty()) return std::nullopt;
            T item = std::move(state_->items.front());
            state_->items.pop_front();
            return item;
        }
        // Later sends are dropped; what is queued is discarded.
        void close() {
            if (!state_) return;
            std::lock_guard lock(state_->mutex);
            state_->receiver_gone = true;
            state_->items.clear();
        }

    private:
        friend class EventQueue;
        explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    static std::pair<Sender, Receiver> make() {
        auto state = std::make_shared<State>();
        auto side = std::make_shared<SendSide>();
        side->state = state;
        return {Sender(std::move(side)), Receiver(std::move(state))};
    }
};

}  // namespace calivorn_self_teaching_lib::chat
