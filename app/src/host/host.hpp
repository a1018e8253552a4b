// What the application needs from the program that hosts its front end: calls answered once,
// per-call channels, events, and managed state looked up by type. The desktop window implements
// it; tests use an in-memory host.
#pragma once

#include "common/result/result.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace calivorn_self_teaching_lib::host {

// The JSON text of one value, as it goes to the front end.
class JsonText {
public:
    static JsonText raw(std::string text) { return JsonText(std::move(text)); }
    const std::string& text() const& { return text_; }
    std::string&& text() && { return std::move(text_); }

private:
    explicit JsonText(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

JsonText json_null();
JsonText json_bool(bool b);
JsonText json_string(std::string_view s);
// A parsed value by the JSON writer's rules (object keys in ascending byte order).
JsonText json_value(const nlohmann::json& v);

// Why a command failed: a message text for the front end, or (for the one command whose failures are
// records) a JSON object sent in place of the message. It is the message text otherwise.
class Rejection : public std::string {
public:
    using std::string::string;
    Rejection(std::string message) : std::string(std::move(message)) {}
    // A rejection carrying the object; the message text is the object's JSON text.
    static Rejection object(JsonText object) {
        Rejection r(object.text());
        r.is_object_ = true;
        return r;
    }
    bool is_object() const { return is_object_; }

private:
    bool is_object_ = false;
};

// What a command body gives: a value, or a rejection for the front end.
using Outcome = qv::Result<JsonText, Rejection>;

// Answers one call exactly once. Move-only; a reply dropped without an answer rejects its call,
// so no call is ever left waiting.
class Reply {
public:
    // Receives the answer: `ok` resolves the front end's promise with `json`, else rejects it.
    using Sink = std::function<void(bool ok, std::string json)>;

    Reply() = default;
    explicit Reply(Sink sink) : sink_(std::move(sink)) {}
    Reply(Reply&& other) noexcept;
    Reply& operator=(Reply&& other) noexcept;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply();

    // The command that owns the reply (static text), named if it is dropped unanswered.
    void set_command(std::string_view command) { command_ = command; }

    void resolve(JsonText value) noexcept;
    // Rejects with the message as a JSON string.
    void reject(std::string_view message) noexcept;
    // Rejects with a JSON object (its text is what the front end receives as the message).
    void reject_object(JsonText object) noexcept;
    void answer(Outcome outcome) noexcept;
    bool pending() const { return static_cast<bool>(sink_); }

private:
    void deliver(bool ok, std::string json) noexcept;
    void drop_unanswered() noexcept;

    Sink sink_;
    std::string_view command_;
};

using Bytes = std::vector<std::uint8_t>;
// A call's arguments: normally a JSON object, or raw bytes.
using Payload = std::variant<nlohmann::json, Bytes>;

// One front-end call as the host delivers it.
struct Call {
    std::string name;
    Payload payload;
    Reply reply;
};

// Managed state: one shared object per type, registered at start-up and looked up by type.
class StateRegistry {
public:
    // False when an object of type T is already managed (the first one stays).
    template <class T>
    bool manage(std::shared_ptr<T> object) {
        return put(typeid(T), std::static_pointer_cast<void>(std::move(object)));
    }
    // The managed object of type T, or null.
    template <class T>
    std::shared_ptr<T> get() const {
        return std::static_pointer_cast<T>(find(typeid(T)));
    }

private:
    bool put(std::type_index type, std::shared_ptr<void> object);
    std::shared_ptr<void> find(std::type_index type) const;

    mutable std::shared_mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

// The full name of a type ("calivorn_self_teaching_lib::debug::DebugLogStore").
std::string type_name(const std::type_info& type);

// The program hosting the front end. Owned by a shared pointer: asynchronous commands keep it
// alive until they have answered.
class Host : public std::enable_shared_from_this<Host> {
public:
    virtual ~Host() = default;

    // Emits an event by name to the front end; the payload is JSON text.
    virtual qv::Status<std::string> emit(std::string_view event, std::string_view payload_json) = 0;
    // Sends one message (JSON text) over a per-call channel.
    virtual qv::Status<std::string> send_channel(std::uint32_t channel, std::string_view message_json) = 0;

    StateRegistry& state() { return state_; }
    const StateRegistry& state() const { return state_; }

private:
    StateRegistry state_;
};

// A per-call channel: the front end passes it as the text "__CHANNEL__:" and a number.
class Channel {
public:
    static constexpr std::string_view prefix = "__CHANNEL__:";

    Channel(std::uint32_t id, std::shared_ptr<Host> host) : id_(id), host_(std::move(host)) {}
    std::uint32_t id() const { return id_; }
    qv::Status<std::string> send(std::string_view message_json) const;

    // The number of a channel reference, or nothing when the text is not of that form.
    static std::optional<std::uint32_t> parse(std::string_view text);

private:
    std::uint32_t id_;
    std::shared_ptr<Host> host_;
};

}  // namespace calivorn_self_teaching_lib::host
