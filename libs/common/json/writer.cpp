/*
 * Appends JSON text to a caller's string, piece by piece or from a whole parsed value. Commas and
 * indentation come from a stack with one flag per open container, which before_value() and key()
 * consult and update, so callers just issue begin, key, value and end calls in document order.
 * Whole values go through walk(), whose visitor forwards each part to the same calls.
 */
#include "common/json/writer.hpp"

#include "common/json/number_text.hpp"
#include "common/json/walk.hpp"

#include <nlohmann/json.hpp>

#include <charconv>

namespace qv::json {

// Copies unescaped stretches in one append; `run` marks where the current stretch starts. For a,
// newline, b it appends a, then the escape, and the final append adds b.
void append_escaped(std::string& out, std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        // As a signed char, a byte from 0x80 up would be negative and pass for a control
        // character; unsigned, the bytes of UTF-8 sequences are copied unchanged.
        unsigned char c = static_cast<unsigned char>(s[k]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, k - run);
        run = k + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

// Two spaces per container open at the time of the call, so closing calls pop their entry first.
void Writer::newline_indent() {
    out_ += '\n';
    out_.append(nonempty_.size() * 2, ' ');
}

// Runs before every value, containers included. After a key it adds nothing, because key() already
// wrote the comma and line break; at top level there is nothing to separate.
void Writer::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (nonempty_.empty()) return;
    if (nonempty_.back()) out_ += ',';
    nonempty_.back() = true;
    if (pretty_) newline_indent();
}

void Writer::begin_object() {
    before_value();
    out_ += '{';
    nonempty_.push_back(false);
}

// Needs an open object, since it reads the last flag. Marks the object non-empty and makes the
// next before_value() skip its separator.
void Writer::key(std::string_view k) {
    if (nonempty_.back()) out_ += ',';
    nonempty_.back() = true;
    if (pretty_) newline_indent();
    append_escaped(out_, k);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
}

void Writer::end_object() {
    // Kept before the pop: an empty object closes as {} on one line even in pretty mode, while a
    // filled one puts its brace at the parent's indentation.
    bool had = nonempty_.back();
    nonempty_.pop_back();
    if (pretty_ && had) newline_indent();
    out_ += '}';
}

void Writer::begin_array() {
    before_value();
    out_ += '[';
    nonempty_.push_back(false);
}

void Writer::end_array() {
    bool had = nonempty_.back();
    nonempty_.pop_back();
    if (pretty_ && had) newline_indent();
    out_ += ']';
}

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void Writer::u64(std::uint64_t v) {
    before_value();
    // Enough for the 20 digits of the largest value; to_chars writes no terminator, so the end
    // comes from r.ptr.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::i64(std::int64_t v) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
}

void Writer::f64(double v) {
    before_value();
    append_f64(out_, v);
}

void Writer::string(std::string_view s) {
    before_value();
    append_escaped(out_, s);
}

namespace {

// Writes the parts of a walked value through a writer.
class WritingVisitor final : public ValueVisitor {
public:
    explicit WritingVisitor(Writer& w) : w_(w) {}
    void scalar(const nlohmann::json& v) override {
        switch (v.type()) {
            case nlohmann::json::value_t::boolean: w_.boolean(v.get<bool>()); break;
            case nlohmann::json::value_t::number_unsigned: w_.u64(v.get<std::uint64_t>()); break;
            case nlohmann::json::value_t::number_integer: w_.i64(v.get<std::int64_t>()); break;
            case nlohmann::json::value_t::number_float: w_.f64(v.get<double>()); break;
            // Borrows the stored string by reference instead of copying it.
            case nlohmann::json::value_t::string: w_.string(v.get_ref<const std::string&>()); break;
            default: w_.null(); break;  // null, and binary or discarded values
        }
    }
    void begin_array() override { w_.begin_array(); }
    void end_array() override { w_.end_array(); }
    void begin_object() override { w_.begin_object(); }
    void key(std::string_view k) override { w_.key(k); }
    void end_object() override { w_.end_object(); }

private:
    Writer& w_;
};

}  // namespace

// Shares this writer's state, so it also works after key() or inside an open array, with the right
// comma and indentation.
void Writer::value(const nlohmann::json& v) {
    WritingVisitor visitor(*this);
    walk(v, visitor);
}

std::string to_text(const nlohmann::json& v) {
    std::string out;
    Writer w(out);
    w.value(v);
    return out;
}

}  // namespace qv::json
