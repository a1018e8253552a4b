// The variables dump a runner wrote: its members read as the bytes arrive, within the limits.
#include "quorvel_core/calivorn-course-execution/engine.hpp"

#include "common/json/value_io.hpp"

namespace calivorn_course_execution::engine {

namespace fs = std::filesystem;

namespace {

bool is_json_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Splits a dump's top-level object into its members as the bytes arrive. A member's key and value are
// held while they stay within the limits and parsed when the value ends; a larger or deeper value is
// scanned over (strings and nesting followed, nothing kept) and marked.
class DumpSplitter {
public:
    explicit DumpSplitter(const DumpLimits& limits) : limits_(limits) {}

    // False once the bytes are no dump: the structure, or a kept key or value, is not valid JSON.
    bool feed(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const char c = bytes[i];
            switch (state_) {
                case State::before_object:
                    if (c == '{') state_ = State::first_key;
                    else if (!is_json_space(c)) return false;
                    ++i;
                    break;
                case State::first_key:
                case State::next_key:
                    if (c == '}' && state_ == State::first_key) {
                        state_ = State::after_object;
                    } else if (c == '"') {
                        key_.assign(1, '"');
                        escaped_ = false;
                        state_ = State::key;
                    } else if (!is_json_space(c)) {
                        return false;
                    }
                    ++i;
                    break;
                case State::key: {
                    const std::size_t start = i;
                    const bool closed = scan_string(bytes, i);
                    // No variable has a name that long.
                    if (key_.size() + (i - start) > limits_.per_variable) return false;
                    key_.append(bytes.substr(start, i - start));
                    if (closed) state_ = State::colon;
                    break;
                }
                case State::colon:
                    if (c == ':') state_ = State::value_start;
                    else if (!is_json_space(c)) return false;
                    ++i;
                    break;
                case State::value_start:
                    if (is_json_space(c)) {
                        ++i;
                        break;
                    }
                    value_.clear();
                    too_large_ = in_string_ = escaped_ = scalar_ = false;
                    depth_ = 0;
                    state_ = State::value;
                    break;
                case State::value: {
                    const std::size_t start = i;
                    const bool done = scan_value(bytes, i);
                    hold(bytes.substr(start, i - start));
                    if (done && !end_member()) return false;
                    break;
                }
                case State::after_value:
                    if (c == ',') state_ = State::next_key;
                    else if (c == '}') state_ = State::after_object;
                    else if (!is_json_space(c)) return false;
                    ++i;
                    break;
                case State::after_object:
                    if (!is_json_space(c)) return false;
                    ++i;
                    break;
            }
        }
        return true;
    }

    // At the end of the bytes: the dump read, none when the object was not closed. When the file was cut
    // at its limit, a member whose name was read is marked as too large.
    VariableDump finish(bool cut) {
        if (cut) {
            if (state_ == State::colon || state_ == State::value_start || state_ == State::value) mark(key_name());
            return {std::move(vars_), true};
        }
        if (state_ != State::after_object) return {};
        return {std::move(vars_), false};
    }

private:
    enum class State { before_object, first_key, next_key, key, colon, value_start, value, after_value, after_object };

    // Past the string's closing quote (true), or to the end of the bytes.
    bool scan_string(std::string_view bytes, std::size_t& i) {
        for (; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                ++i;
                return true;
            }
        }
        return false;
    }

    // To the value's end (true: past a closing quote or bracket, or at the byte after a scalar), or to
    // the end of the bytes.
    bool scan_value(std::string_view bytes, std::size_t& i) {
        while (i < bytes.size()) {
            if (in_string_) {
                if (!scan_string(bytes, i)) return false;
                in_string_ = false;
                if (depth_ == 0) return true;
                continue;
            }
            const char c = bytes[i];
            if (scalar_) {
                if (is_json_space(c) || c == ',' || c == '}' || c == ']') return true;
                ++i;
                continue;
            }
            if (c == '"') {
                in_string_ = true;
            } else if (c == '[' || c == '{') {
                if (++depth_ > limits_.depth) drop_value();
            } else if (c == ']' || c == '}') {
                if (depth_ == 0) return true;  // no value at all: the parse refuses it
                if (--depth_ == 0) {
                    ++i;
                    return true;
                }
            } else if (depth_ == 0) {
                scalar_ = true;  // a number, true, false or null
                continue;
            }
            ++i;
        }
        return false;
    }

    void hold(std::string_view piece) {
        if (too_large_) return;
        if (value_.size() + piece.size() > limits_.per_variable ||
            kept_ + key_.size() + value_.size() + piece.size() > limits_.kept) {
            drop_value();
            return;
        }
        value_.append(piece);
    }

    // The value being read is past a limit: it is scanned to its end and marked.
    void drop_value() {
        too_large_ = true;
        std::string().swap(value_);
    }

    std::optional<std::string> key_name() const {
        nlohmann::json key = qv::json::parse_or_discarded(key_);
        if (key.is_discarded() || !key.is_string()) return std::nullopt;
        return key.get<std::string>();
    }

    void mark(const std::optional<std::string>& name) {
        if (name) vars_[*name] = types::VariableValue{types::VariableValue::Json{types::too_large_mark()}};
    }

    bool end_member() {
        state_ = State::after_value;
        const auto name = key_name();
        if (!name) return false;
        if (too_large_) {
            mark(name);
            return true;
        }
        nlohmann::json value = qv::json::parse_or_discarded(value_);
        if (value.is_discarded()) return false;
        kept_ += key_.size() + value_.size();
        vars_[*name] = types::json_to_variable_value(std::move(value));
        return true;
    }

    const DumpLimits& limits_;
    State state_ = State::before_object;
    std::string key_;
    std::string value_;
    std::size_t kept_ = 0;
    std::size_t depth_ = 0;
    bool in_string_ = false;
    bool escaped_ = false;
    bool scalar_ = false;
    bool too_large_ = false;
    types::Variables vars_;
};

}  // namespace

VariableDump read_variables_json(const fs::path& file, const DumpLimits& limits) {
    DumpSplitter split(limits);
    return read_dump_file(split, file, limits);
}

VariableDump parse_variables_json(std::string_view text, const DumpLimits& limits, std::size_t piece) {
    DumpSplitter split(limits);
    return read_dump_text(split, text, limits, piece);
}

}  // namespace calivorn_course_execution::engine
