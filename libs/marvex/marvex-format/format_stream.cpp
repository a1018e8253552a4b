/*
 * Applies one format again and again until its queued arguments run out. Arguments wait as
 * sources, are copied element by element into a window, and are read from there by
 * format_with_spec through a cursor. Each round in format_cycling must refill first, then build
 * the cursor, then store its index back, because a refill shifts the window's contents and
 * restarts the taken count at zero.
 */
#include "marvex/marvex-format/format_stream.hpp"

#include <algorithm>

namespace marvex_runtime::builtins::common::format {

namespace {
constexpr size_t kWindow = 4096;
}

size_t FormatArgumentStream::Source::size() const {
    if (auto* t = array.get_if<marvex_builtins::Tensor>()) return t->data.size();
    if (auto* l = array.get_if<marvex_builtins::LogicalArray>()) return l->data.size();
    return flat.size();
}

Value FormatArgumentStream::Source::at(size_t i) const {
    if (auto* t = array.get_if<marvex_builtins::Tensor>()) return Value(t->data[i]);
    if (auto* l = array.get_if<marvex_builtins::LogicalArray>()) return Value(l->data[i] != 0);
    return flat[i];
}

qv::Status<RuntimeError> FormatArgumentStream::add(std::string_view builtin, Value arg) {
    if (arg.is<marvex_builtins::Tensor>() || arg.is<marvex_builtins::LogicalArray>()) {
        sources_.push_back({std::move(arg), {}});
        return {};
    }
    std::vector<Value> one;
    one.push_back(std::move(arg));
    std::vector<Value> flat = QV_TRY(flatten_format_arguments(builtin, std::move(one)));
    sources_.push_back({Value(), std::move(flat)});
    return {};
}

void FormatArgumentStream::refill(size_t want) {
    if (window_.size() - taken_ >= want || done()) return;
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(taken_));
    taken_ = 0;
    // Filling to at least 4096 spreads the cost of the erase above over many passes; a larger
    // request still wins.
    const size_t target = std::max(want, kWindow);
    while (window_.size() < target && source_ < sources_.size()) {
        Source& src = sources_[source_];
        const size_t n = src.size();
        while (window_.size() < target && position_ < n) window_.push_back(src.at(position_++));
        // Stepping past a used-up or empty source is what lets done() turn true after the last
        // one.
        if (position_ == n) ++source_, position_ = 0;
    }
}

qv::Result<CycledText, RuntimeError> format_cycling(std::string_view format, FormatArgumentStream& stream) {
    // One pass takes at most three arguments per conversion: a width, a precision and a value.
    const size_t per_pass = 3 * static_cast<size_t>(std::count(format.begin(), format.end(), '%')) + 1;
    CycledText out;
    while (true) {
        // For "%d %s" the request is 3 * 2 + 1 = 7 arguments.
        stream.refill(per_pass);
        ArgCursor cursor{stream.window(), stream.taken()};
        FormatPass pass = QV_TRY(format_with_spec(format, cursor));
        stream.taken() = cursor.index;
        out.text += pass.text;
        if (stream.exhausted()) return out;
        // Another pass would take nothing again, so the loop would never end.
        if (pass.consumed == 0) {
            out.stalled = true;
            return out;
        }
    }
}

}  // namespace marvex_runtime::builtins::common::format
