// An in-memory host for running the commands headless: commands are called by name with JSON
// arguments, and the answers, events and channel messages are recorded.
#pragma once

#include "host/host.hpp"
#include "platform/opener.hpp"

#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace calivorn_self_teaching_lib {

class TestHost : public host::Host {
public:
    struct Answer {
        bool ok = false;
        std::string json;              // the JSON text sent to the front end
        std::thread::id thread;        // where the answer was given
        nlohmann::json value() const;  // the value (or the error string) parsed
        // The message of a rejected call ("" when it resolved).
        std::string error() const;
    };

    // One call's answer, to be waited for.
    class Pending {
    public:
        Answer wait();
        bool answered() const;

    private:
        friend class TestHost;
        void set(Answer answer);
        mutable std::mutex mutex_;
        std::condition_variable cv_;
        std::optional<Answer> answer_;
        int answers_ = 0;
    };

    struct Event {
        std::string name;
        std::string payload;
        bool operator==(const Event&) const = default;
    };
    struct ChannelMessage {
        std::uint32_t channel;
        std::string message;
        bool operator==(const ChannelMessage&) const = default;
    };

    // Records the folders it is asked to open instead of opening them; fails with `error` when set.
    class RecordingOpener : public platform::Opener {
    public:
        std::string_view program() const override { return "xdg-open"; }
        qv::Status<std::string> open_folder(const std::filesystem::path& folder) override;
        std::vector<std::filesystem::path> opened() const;
        void fail_with(std::optional<std::string> error);

    private:
        mutable std::mutex mutex_;
        std::vector<std::filesystem::path> opened_;
        std::optional<std::string> error_;
    };

    // Creates a host with what start-up registers (the repositories and the service aside) and a
    // recording opener in place of the system's.
    static std::shared_ptr<TestHost> make();
    // Opens the course, progress, attempt and mistake-book repositories on the database file and manages them,
    // as start-up will; the error text of the first that cannot be opened.
    qv::Status<std::string> manage_repositories(const std::filesystem::path& db_path);
    // The opener make() registered (null for a host made otherwise).
    std::shared_ptr<RecordingOpener> opener() const { return opener_; }

    // Calls a command as the front end does (unknown names are rejected with
    // "Command <name> not found") and waits for its answer.
    Answer call(std::string name, nlohmann::json args = nlohmann::json::object());
    Answer call_payload(std::string name, host::Payload payload);
    // Starts a call without waiting.
    std::shared_ptr<Pending> start(std::string name, host::Payload payload);

    // How many answers a call got (more than one would be a fault).
    static int answer_count(const Pending& p);

    std::vector<Event> events() const;
    std::vector<ChannelMessage> channel_messages() const;

    // How emits behave: recorded, failing (a window that is gone), or throwing (a faulty host).
    enum class Emits { record, fail, throw_error };
    void set_emits(Emits mode) { emits_ = mode; }

    qv::Status<std::string> emit(std::string_view event, std::string_view payload_json) override;
    qv::Status<std::string> send_channel(std::uint32_t channel, std::string_view message_json) override;

private:
    mutable std::mutex mutex_;
    std::vector<Event> events_;
    std::vector<ChannelMessage> messages_;
    std::atomic<Emits> emits_ = Emits::record;
    std::shared_ptr<RecordingOpener> opener_;
};

}  // namespace calivorn_self_teaching_lib
