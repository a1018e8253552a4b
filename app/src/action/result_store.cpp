#include "action/result_store.hpp"

#include "common/json/number_text.hpp"
#include "common/json/writer.hpp"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace calivorn_self_teaching_lib::action::result_store {

SharedText share_text(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

namespace {

std::string_view text_of(const SharedText& text) { return text ? std::string_view(*text) : std::string_view(); }

}  // namespace

std::string ActionResult::to_json() const {
    using qv::json::append_escaped;
    std::string out;
    out.reserve(256 + text_of(before_snapshot).size() + text_of(after_snapshot).size() + params.size());
    out += "{\"requestId\":";
    append_escaped(out, request_id);
    out += ",\"actionType\":";
    append_escaped(out, action_type);
    out += ",\"params\":";
    out += params;
    out += ",\"status\":";
    append_escaped(out, status);
    out += ",\"durationMs\":";
    out += std::to_string(duration_ms);
    out += ",\"beforeSnapshot\":";
    append_escaped(out, text_of(before_snapshot));
    out += ",\"afterSnapshot\":";
    append_escaped(out, text_of(after_snapshot));
    out += ",\"diffs\":[";
    for (std::size_t i = 0; i < diffs.size(); ++i) {
        if (i) out += ',';
        out += "{\"path\":";
        append_escaped(out, diffs[i].path);
        out += ",\"before\":";
        out += diffs[i].before;
        out += ",\"after\":";
        out += diffs[i].after;
        out += '}';
    }
    out += "],\"utilityScore\":";
    qv::json::append_f64(out, utility_score);
    out += ",\"diagnostics\":[";
    for (std::size_t i = 0; i < diagnostics.size(); ++i) {
        if (i) out += ',';
        out += "{\"severity\":";
        append_escaped(out, diagnostics[i].severity);
        out += ",\"message\":";
        append_escaped(out, diagnostics[i].message);
        out += ",\"count\":";
        out += std::to_string(diagnostics[i].count);
        out += '}';
    }
    out += "]}";
    return out;
}

std::string new_request_id() {
    unsigned char b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof b) {
        std::random_device rd;
        for (auto& byte : b) byte = static_cast<unsigned char>(rd());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    id.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
        id += hex[b[i] >> 4];
        id += hex[b[i] & 0x0f];
    }
    return id;
}

void ActionResultStore::insert(ActionResult result) {
    std::lock_guard results_lock(results_mutex_);
    std::lock_guard order_lock(order_mutex_);
    while (results_.size() >= maximum_ && !order_.empty()) {
        results_.erase(order_.front());
        order_.pop_front();
    }
    order_.push_back(result.request_id);
    std::string key = result.request_id;
    results_.insert_or_assign(std::move(key), std::move(result));
}

std::optional<ActionResult> ActionResultStore::get(std::string_view request_id) const {
    std::lock_guard lock(results_mutex_);
    auto it = results_.find(std::string(request_id));
    if (it == results_.end()) return std::nullopt;
    return it->second;
}

}  // namespace calivorn_self_teaching_lib::action::result_store
