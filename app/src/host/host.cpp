/*
 * Carries command answers, shared state objects and channel messages between commands and the
 * host. A Reply owns a sink that takes one answer: the answering methods end in deliver, which
 * gives up the sink before calling it. A Reply destroyed or overwritten while it still has its
 * sink rejects first, so the caller is not left waiting. The JSON helpers build the texts that
 * these answers carry.
 */
#include "host/host.hpp"

#include "common/json/writer.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <mutex>

namespace calivorn_self_teaching_lib::host {

JsonText json_null() { return JsonText::raw("null"); }

JsonText json_bool(bool b) { return JsonText::raw(b ? "true" : "false"); }

// Escaping also adds the surrounding quotes, so the result is a complete JSON value.
JsonText json_string(std::string_view s) {
    std::string out;
    qv::json::append_escaped(out, s);
    return JsonText::raw(std::move(out));
}

JsonText json_value(const nlohmann::json& v) { return JsonText::raw(qv::json::to_text(v)); }

Reply::Reply(Reply&& other) noexcept : sink_(std::move(other.sink_)), command_(other.command_) {
    // Clearing the source keeps its destructor from answering a second time.
    other.sink_ = nullptr;
}

Reply& Reply::operator=(Reply&& other) noexcept {
    if (this != &other) {
        // The answer still owed by this object is rejected before its sink is overwritten.
        drop_unanswered();
        sink_ = std::move(other.sink_);
        other.sink_ = nullptr;
        command_ = other.command_;
    }
    return *this;
}

Reply::~Reply() { drop_unanswered(); }

void Reply::drop_unanswered() noexcept {
    if (!sink_) return;
    reject(command_.empty() ? std::string("a command ended without an answer")
                            : "command " + std::string(command_) + " ended without an answer");
}

void Reply::deliver(bool ok, std::string json) noexcept {
    // Taking the sink out first means that a second answer, even one made from inside the sink,
    // finds nothing to call.
    Sink sink = std::move(sink_);
    sink_ = nullptr;
    if (!sink) return;
    try {
        sink(ok, std::move(json));
    } catch (...) {
        // The host could not take the answer; nothing is left to answer it with.
    }
}

void Reply::resolve(JsonText value) noexcept { deliver(true, std::move(value).text()); }

void Reply::reject(std::string_view message) noexcept {
    std::string json;
    try {
        json = json_string(message).text();
    } catch (...) {
        // A fresh string holds these 15 characters without allocating in the usual standard
        // libraries.
        json = "\"out of memory\"";
    }
    deliver(false, std::move(json));
}

void Reply::reject_object(JsonText object) noexcept { deliver(false, std::move(object).text()); }

void Reply::answer(Outcome outcome) noexcept {
    if (outcome) {
        resolve(std::move(outcome).value());
    } else if (outcome.error().is_object()) {
        reject_object(JsonText::raw(std::move(outcome).error()));
    } else {
        reject(outcome.error());
    }
}

bool StateRegistry::put(std::type_index type, std::shared_ptr<void> object) {
    std::unique_lock lock(mutex_);
    // emplace doesn't overwrite: a second object of the same type is refused with false and the
    // first stays.
    return objects_.emplace(type, std::move(object)).second;
}

std::shared_ptr<void> StateRegistry::find(std::type_index type) const {
    std::shared_lock lock(mutex_);
    auto it = objects_.find(type);
    return it == objects_.end() ? nullptr : it->second;
}

std::string type_name(const std::type_info& type) {
    int status = 0;
    // The demangled name comes from malloc, so it is copied into a string and then freed; on
    // failure the mangled name is used.
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? name : type.name();
    std::free(name);
    return out;
}

qv::Status<std::string> Channel::send(std::string_view message_json) const {
    return host_->send_channel(id_, message_json);
}

std::optional<std::uint32_t> Channel::parse(std::string_view text) {
    if (!text.starts_with(prefix)) return std::nullopt;
    std::string_view digits = text.substr(prefix.size());
    // Ten digits are enough for 4294967295 and can't overflow the 64-bit sum; the range check
    // below then refuses 4294967296.
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

}  // namespace calivorn_self_teaching_lib::host
