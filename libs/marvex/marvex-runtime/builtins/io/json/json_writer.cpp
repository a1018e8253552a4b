/*
 * Turns a JsonNode tree into JSON text by appending to a string the caller owns. The local write
 * function picks the text form from the index of the node's variant and hands containers to
 * write_array or write_object, which call it again for their children, so the call stack grows
 * with the nesting of the tree. Strings and member names pass through escape_json_text, doubles
 * through append_json_double. The output string is the only shared state: text is added strictly
 * in order and nothing already in it is cleared.
 */
#include "marvex/marvex-runtime/builtins/io/json/json_writer.hpp"

#include <charconv>
#include <cmath>

#include "common/json/number_text.hpp"

namespace marvex_runtime::builtins::io::json {

namespace {

// The longest uint64_t has 20 digits, so to_chars cannot run out of the 24 bytes and its error
// code is not looked at.
void append_u64(std::string& out, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void append_i64(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// The exact decimal digits of m * 2^e (m < 2^53), in base-10^9 limbs.
void append_big_integer(std::string& out, uint64_t m, int e) {
    constexpr uint32_t kBase = 1000000000;
    // Lowest limb first. For m = 9007199254740991 this gives 254740991, 9007199 and 0; the leading
    // zero limb is dropped after the multiplication.
    std::vector<uint32_t> limbs{static_cast<uint32_t>(m % kBase), static_cast<uint32_t>(m / kBase % kBase),
                                static_cast<uint32_t>(m / kBase / kBase)};
    while (e > 0) {
        // A limb is below 10^9 < 2^30, so shifted by at most 28 bits and with the carry added it
        // still fits in 64 bits. A larger step would overflow.
        const int step = std::min(e, 28);
        e -= step;
        uint64_t carry = 0;
        for (uint32_t& limb : limbs) {
            const uint64_t v = (static_cast<uint64_t>(limb) << step) + carry;
            limb = static_cast<uint32_t>(v % kBase);
            carry = v / kBase;
        }
        while (carry) {
            limbs.push_back(static_cast<uint32_t>(carry % kBase));
            carry /= kBase;
        }
    }
    while (limbs.size() > 1 && limbs.back() == 0) limbs.pop_back();
    append_u64(out, limbs.back());
    // Only the top limb goes out without leading zeros. Each lower one stands for exactly nine
    // digits, so 42 becomes 000000042; without the padding the number would lose digits.
    for (size_t k = limbs.size() - 1; k-- > 0;) {
        char buf[16];
        auto r = std::to_chars(buf, buf + sizeof buf, limbs[k]);
        out.append(9 - static_cast<size_t>(r.ptr - buf), '0');
        out.append(buf, r.ptr);
    }
}

// Relies on the order of the variant's alternatives: JsonArray and JsonObject are the last two, at
// 6 and 7. Reordering them also breaks the switch in write.
bool is_scalar(const JsonNode& n) {
    return n.v.index() < 6;
}

void indent(std::string& out, size_t level, bool pretty) {
    if (pretty) out.append(4 * level, ' ');
}

void write(std::string& out, const JsonNode& node, bool pretty, size_t level);

void write_array(std::string& out, const JsonArray& items, bool pretty, size_t level) {
    if (items.empty()) {
        out += "[]";
        return;
    }
    // Compact output is flat throughout. Pretty output keeps an array on one line only if it holds
    // scalars alone, as in [1,2,3]; one nested array or object, even an empty one, puts each
    // element on its own line.
    bool flat = !pretty;
    if (pretty) {
        flat = true;
        for (const JsonNode& n : items) flat = flat && is_scalar(n);
    }
    if (flat) {
        out += '[';
        for (size_t k = 0; k < items.size(); ++k) {
            if (k) out += ',';
            write(out, items[k], pretty, level);
        }
        out += ']';
        return;
    }
    out += "[\n";
    for (size_t k = 0; k < items.size(); ++k) {
        indent(out, level + 1, pretty);
        write(out, items[k], pretty, level + 1);
        if (k + 1 < items.size()) out += ",\n";
    }
    out += '\n';
    indent(out, level, pretty);
    out += ']';
}

void write_object(std::string& out, const JsonObject& members, bool pretty, size_t level) {
    if (members.empty()) {
        out += "{}";
        return;
    }
    out += pretty ? "{\n" : "{";
    for (size_t k = 0; k < members.size(); ++k) {
        indent(out, level + 1, pretty);
        out += '"';
        escape_json_text(out, members[k].first);
        out += pretty ? "\": " : "\":";
        write(out, members[k].second, pretty, level + 1);
        if (k + 1 < members.size()) out += pretty ? ",\n" : ",";
    }
    if (pretty) {
        out += '\n';
        indent(out, level, pretty);
    }
    out += '}';
}

void write(std::string& out, const JsonNode& node, bool pretty, size_t level) {
    switch (node.v.index()) {
        case 0: out += "null"; break;
        case 1: out += std::get<bool>(node.v) ? "true" : "false"; break;
        case 2: append_json_double(out, std::get<double>(node.v)); break;
        case 3: append_i64(out, std::get<int64_t>(node.v)); break;
        case 4: append_u64(out, std::get<uint64_t>(node.v)); break;
        case 5:
            out += '"';
            escape_json_text(out, std::get<std::string>(node.v));
            out += '"';
            break;
        case 6: write_array(out, std::get<JsonArray>(node.v), pretty, level); break;
        case 7: write_object(out, std::get<JsonObject>(node.v), pretty, level); break;
    }
}

}  // namespace

void append_json_double(std::string& out, double x) {
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    if (x != std::trunc(x)) {
        qv::json::append_f64_plain(out, x);
        return;
    }
    // The bound lies just under 2^63 (about 9.223e18), so the cast to int64_t below is always in
    // range.
    if (std::fabs(x) < 9.2e18) {
        // The integer cast would turn negative zero into plain 0 and lose the sign.
        if (x == 0 && std::signbit(x)) {
            out += "-0";
            return;
        }
        append_i64(out, static_cast<int64_t>(x));
        return;
    }
    // For 1e19 frexp gives e = 64 and m becomes 4882812500000000, so the digits written are those
    // of m * 2^11. At this size e is at least 63, which keeps the exponent passed on positive.
    int e = 0;
    const double frac = std::frexp(std::fabs(x), &e);  // |x| = frac * 2^e, frac in [0.5, 1)
    const uint64_t m = static_cast<uint64_t>(std::ldexp(frac, 53));
    if (x < 0) out += '-';
    append_big_integer(out, m, e - 53);
}

void escape_json_text(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Start of the bytes not yet copied. Plain stretches are appended in one go when an escape or
    // the end is reached: for a, newline, b the "a" is copied at k = 1, run moves to 2, and "b"
    // follows after the loop.
    size_t run = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        // The unsigned cast matters: as negative chars, UTF-8 bytes from 0x80 up would compare
        // below 0x20 and be escaped one by one.
        const unsigned char c = static_cast<unsigned char>(text[k]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.data() + run, k - run);
        run = k + 1;
        switch (c) {
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    out.append(text.data() + run, text.size() - run);
}

void write_json_node(std::string& out, const JsonNode& node, bool pretty) {
    write(out, node, pretty, 0);
}

}  // namespace marvex_runtime::builtins::io::json
