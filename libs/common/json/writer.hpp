// JSON text writer: compact by default, or pretty with two-space indentation.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::json {

// Appends `s` as a JSON string: only the quotation mark, the backslash and control characters are escaped.
void append_escaped(std::string& out, std::string_view s);

class Writer {
public:
    explicit Writer(std::string& out, bool pretty = false) : out_(out), pretty_(pretty) {}

    void begin_object();
    void key(std::string_view k);
    void end_object();
    void begin_array();
    void end_array();

    void null();
    void boolean(bool b);
    void u64(std::uint64_t v);
    void i64(std::int64_t v);
    void f64(double v);  // shortest round-trip form, "null" when not finite
    void string(std::string_view s);
    // A parsed JSON value of any depth: objects with their keys in ascending byte order.
    void value(const nlohmann::json& v);

    std::string& out() { return out_; }

private:
    void before_value();
    void newline_indent();

    std::string& out_;
    bool pretty_;
    // One entry per open container: whether anything was written in it yet.
    std::vector<bool> nonempty_;
    bool after_key_ = false;
};

// Compact text of a parsed JSON value by the writer's rules.
std::string to_text(const nlohmann::json& v);

}  // namespace qv::json
