/*
 * Runs a command by name and keeps what it sends back. start() wraps a Pending in the call's reply
 * and gives the call to invoke_handler; whichever thread answers fills the Pending and wakes those
 * in wait(). call() and call_payload() are start() followed by that wait. Events and channel
 * messages go into lists under the host's mutex, and readers get copies, so commands may still be
 * running while a test looks.
 */
#include "lib/test_host.hpp"

#include "lib/invoke.hpp"

#include <stdexcept>

namespace calivorn_self_teaching_lib {

nlohmann::json TestHost::Answer::value() const { return nlohmann::json::parse(json); }

// A rejection is a JSON string, so it is parsed to drop the quotes and escapes.
std::string TestHost::Answer::error() const { return ok ? std::string() : value().get<std::string>(); }

TestHost::Answer TestHost::Pending::wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return answer_.has_value(); });
    // A copy, so wait() can be called again for the same answer.
    return *answer_;
}

bool TestHost::Pending::answered() const {
    std::lock_guard lock(mutex_);
    return answer_.has_value();
}

// The first answer stays; later ones only raise the count that answer_count() reports.
void TestHost::Pending::set(Answer answer) {
    {
        std::lock_guard lock(mutex_);
        ++answers_;
        if (!answer_) answer_ = std::move(answer);
    }
    cv_.notify_all();
}

int TestHost::answer_count(const Pending& p) {
    std::lock_guard lock(p.mutex_);
    return p.answers_;
}

// A folder is recorded only when no error is set, so a failed open leaves no trace in opened().
qv::Status<std::string> TestHost::RecordingOpener::open_folder(const std::filesystem::path& folder) {
    std::lock_guard lock(mutex_);
    if (error_) return qv::fail(*error_);
    opened_.push_back(folder);
    return {};
}

std::vector<std::filesystem::path> TestHost::RecordingOpener::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

void TestHost::RecordingOpener::fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

std::shared_ptr<TestHost::Pending> TestHost::start(std::string name, host::Payload payload) {
    auto pending = std::make_shared<Pending>();
    // The reply shares ownership of the Pending, so a late answer has somewhere to go even if the
    // caller dropped its pointer.
    host::Call call{std::move(name), std::move(payload), host::Reply([pending](bool ok, std::string json) {
                        pending->set({ok, std::move(json), std::this_thread::get_id()});
                    })};
    if (!invoke_handler(*this, call)) call.reply.reject("Command " + call.name + " not found");
    return pending;
}

TestHost::Answer TestHost::call(std::string name, nlohmann::json args) {
    return start(std::move(name), std::move(args))->wait();
}

TestHost::Answer TestHost::call_payload(std::string name, host::Payload payload) {
    return start(std::move(name), std::move(payload))->wait();
}

std::vector<TestHost::Event> TestHost::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<TestHost::ChannelMessage> TestHost::channel_messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

// A failing or throwing emit records no event.
qv::Status<std::string> TestHost::emit(std::string_view event, std::string_view payload_json) {
    if (emits_ == Emits::fail) return qv::fail(std::string("the window is gone"));
    if (emits_ == Emits::throw_error) throw std::runtime_error("emit failed inside the host");
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::string(payload_json)});
    return {};
}

qv::Status<std::string> TestHost::send_channel(std::uint32_t channel, std::string_view message_json) {
    std::lock_guard lock(mutex_);
    messages_.push_back({channel, std::string(message_json)});
    return {};
}

}  // namespace calivorn_self_teaching_lib
