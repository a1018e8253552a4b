// Argument readers of the TCP builtins.
#include "marvex/marvex-runtime/builtins/io/net/tcp_options.hpp"

#include <cmath>
#include <limits>

#include "marvex/marvex-runtime/builtins/common/host_value.hpp"

namespace marvex_runtime::builtins::io::net {

namespace options {
namespace {

// A number from an integer scalar (as signed 64-bit), a double scalar or a one-element double
// array; none otherwise. `scalar` tells a double array of another size apart.
std::optional<double> scalar_number(const Value& value, bool* other_size = nullptr) {
    if (auto* i = value.get_if<IntValue>()) return static_cast<double>(i->to_i64());
    if (auto* d = value.get_if<double>()) return *d;
    if (auto* t = value.get_if<Tensor>()) {
        if (t->data.size() == 1) return t->data[0];
        if (other_size) *other_size = true;
    }
    return std::nullopt;
}

std::int64_t saturating_i64(double x) {
    if (x >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(x);
}

}  // namespace
}  // namespace options

qv::Result<std::string, std::string> text_option_value(const Value& value, std::string_view label) {
    if (auto* s = value.get_if<std::string>()) return *s;
    if (auto* a = value.get_if<StringArray>(); a && a->data.size() == 1) return a->data[0];
    if (auto* c = value.get_if<CharArray>(); c && c->rows == 1) return c->row_text(0);
    return qv::fail(std::string(label) + " must be a string scalar or character vector (got " + value.fmt_debug() + ")");
}

qv::Result<std::uint16_t, std::string> parse_port_value(const Value& value) {
    std::int64_t port;
    if (auto* i = value.get_if<IntValue>()) {
        port = i->to_i64();
    } else {
        const auto x = options::scalar_number(value);
        if (!x) return qv::fail(std::string("port must be a numeric scalar"));
        if (!std::isfinite(*x)) return qv::fail(std::string("port must be finite"));
        if (std::trunc(*x) != *x) return qv::fail(std::string("port must be an integer value"));
        port = options::saturating_i64(*x);
    }
    if (port < 0 || port > 65535)
        return qv::fail("port " + std::to_string(port) + " is outside the valid range 0\u201365535");
    return static_cast<std::uint16_t>(port);
}

qv::Result<double, std::string> parse_timeout_seconds(const Value& value) {
    bool other_size = false;
    const auto x = options::scalar_number(value, &other_size);
    if (!x) return qv::fail(std::string(other_size ? "Timeout must be a scalar" : "Timeout must be numeric"));
    if (std::isnan(*x)) return qv::fail(std::string("Timeout must be finite or Inf"));
    if (std::signbit(*x)) return qv::fail(std::string("Timeout must be non-negative"));
    return *x;
}

std::optional<std::string_view> parse_byte_order(std::string_view text) {
    std::string word;
    for (char c : text) {
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) word.push_back(c);
        else if (c >= 'A' && c <= 'Z') word.push_back(static_cast<char>(c - 'A' + 'a'));
    }
    if (word == "big" || word == "bigendian") return "big-endian";
    if (word == "little" || word == "littleendian") return "little-endian";
    return std::nullopt;
}

RuntimeError net_row_error(const BuiltinErrors& errors, std::size_t row, std::string_view detail) {
    const std::string prefix = std::string(errors.builtin()) + ": ";
    if (detail.starts_with(prefix)) detail.remove_prefix(prefix.size());
    return errors.row(row, std::string(detail));
}

BuiltinResult host_argument(Value value) { return common::host_value(std::move(value)); }

Type text_or_numeric_type(std::span<const Type>, const marvex_builtins::ResolverContext&) {
    return Type::Union{{Type::String{}, Type::Tensor{}}};
}

RuntimeError at_least_args_error(std::size_t expected, std::size_t got) {
    return new_runtime_error("expected at least " + std::to_string(expected) + " args, got " + std::to_string(got));
}

}  // namespace marvex_runtime::builtins::io::net
