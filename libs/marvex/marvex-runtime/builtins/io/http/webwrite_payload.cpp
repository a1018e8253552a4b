/*
 * Turns one runtime value into the bytes of an HTTP request body. payload_kind_of derives a body
 * kind from the class and shape of the data, default_content_type gives the matching header value,
 * and the encoder for that kind builds the body. The form encoder uses the text encoder for bare
 * scalars, and the JSON encoder hands its value to the jsonencode builtin. The functions share no
 * state, and a value that does not fit the chosen kind comes back as an error instead of being
 * converted loosely.
 */
#include "marvex/marvex-runtime/builtins/io/http/webwrite_payload.hpp"

#include <cmath>

#include "marvex/marvex-runtime/dispatcher.hpp"

namespace marvex_runtime::builtins::io::http {

namespace {

RuntimeError invalid(std::string_view message) { return webwrite_error(message, "Marvex:webwrite:InvalidArgument"); }

}  // namespace

// Only class and shape count, never the contents: {1, 2} has two columns and is a form, {1, 2, 3}
// is JSON. Numbers and logicals fall through to JSON, as do multi-row char arrays and string
// arrays without exactly one element.
MediaKind payload_kind_of(const Value& data) {
    if (data.is<std::string>()) return MediaKind::Text;
    if (auto* a = data.get_if<StringArray>()) return a->data.size() == 1 ? MediaKind::Text : MediaKind::Json;
    if (auto* c = data.get_if<CharArray>()) return c->rows == 1 ? MediaKind::Text : MediaKind::Json;
    if (auto* c = data.get_if<CellArray>()) return c->cols == 2 ? MediaKind::Form : MediaKind::Json;
    if (data.is<StructValue>()) return MediaKind::Form;
    return MediaKind::Json;
}

std::string_view default_content_type(MediaKind kind) {
    switch (kind) {
        case MediaKind::Form: return "application/x-www-form-urlencoded";
        case MediaKind::Text: return "text/plain; charset=utf-8";
        default: return "application/json";
    }
}

TextResult encode_text_payload(const Value& data) {
    if (auto* i = data.get_if<IntValue>()) return std::to_string(i->to_i64());
    if (auto* d = data.get_if<double>()) return number_text(*d);
    if (auto* b = data.get_if<bool>()) return std::string(*b ? "true" : "false");
    if (auto* t = data.get_if<Tensor>()) {
        // Exactly one element is required, so an empty tensor fails just like [1 2].
        if (t->data.size() == 1) return number_text(t->data[0]);
        return qv::fail(invalid("webwrite: expected scalar value for text payload"));
    }
    if (auto* l = data.get_if<LogicalArray>()) {
        if (l->data.size() == 1) return std::string(l->data[0] ? "true" : "false");
        return qv::fail(invalid("webwrite: expected scalar value for text payload"));
    }
    if (auto t = value_text(data)) return std::move(*t);
    return qv::fail(invalid("webwrite: unsupported value type for text payload"));
}

TextResult encode_form_payload(const Value& data) {
    TextPairs pairs;
    // A bare scalar has no field name and is sent under "data", so 5 becomes data=5. Logicals and
    // string arrays are not in this list and end in the error below, although the text encoder can
    // handle them. A tensor with several elements gets in here but is refused by the text encoder.
    if (data.is<IntValue>() || data.is<double>() || data.is<Tensor>() || data.is<std::string>() || data.is<CharArray>()) {
        pairs.emplace_back("data", QV_TRY(encode_text_payload(data)));
    } else if (auto* c = data.get_if<CellArray>()) {
        QV_CHECK(query_pairs_from_cell("webwrite", *c, pairs));
    } else if (auto* s = data.get_if<StructValue>()) {
        // The field name is passed along so that an error can say which field was not scalar.
        for (const auto& [name, v] : s->fields) pairs.emplace_back(name, QV_TRY(query_value_text("webwrite", v, name)));
    } else {
        return qv::fail(invalid("webwrite: form payloads must be structs, two-column cell arrays, or scalars"));
    }
    return form_pairs_text(pairs);
}

qv::Result<uint8_t, RuntimeError> binary_byte_from_double(double x) {
    // This must come first: every comparison with NaN is false, so NaN would pass both tests below
    // and reach the cast, which is undefined for it.
    if (!std::isfinite(x)) return qv::fail(invalid("webwrite: binary payload values must be finite"));
    const double r = std::round(x);
    // The tolerance absorbs rounding noise: 254.9999999995 is 5e-10 away from 255 and is accepted,
    // while 1.5 is 0.5 away from 2 and is refused. As this precedes the range test, 300.5 is
    // reported as a non-integer.
    if (std::fabs(x - r) > 1e-9) return qv::fail(invalid("webwrite: binary payload values must be integers in 0..255"));
    if (r < 0 || r > 255) return qv::fail(invalid("webwrite: binary payload values must be in the range 0..255"));
    return static_cast<uint8_t>(r);
}

TextResult encode_binary_payload(const Value& data) {
    std::string out;
    if (auto* i = data.get_if<IntValue>()) {
        const int64_t v = i->to_i64();
        if (v < 0 || v > 255) return qv::fail(invalid("webwrite: binary payload values must be in the range 0..255"));
        out.push_back(static_cast<char>(v));
    } else if (auto* d = data.get_if<double>()) {
        out.push_back(static_cast<char>(QV_TRY(binary_byte_from_double(*d))));
    } else if (auto* b = data.get_if<bool>()) {
        // Logicals become the byte values 1 and 0, not the digits or the words used in text
        // bodies.
        out.push_back(*b ? 1 : 0);
    } else if (auto* l = data.get_if<LogicalArray>()) {
        out.reserve(l->data.size());
        for (uint8_t v : l->data) out.push_back(v ? 1 : 0);
    } else if (auto* s = data.get_if<std::string>()) {
        // A string's stored bytes are sent unchanged, so "é" gives the two UTF-8 bytes C3 A9. The
        // char array 'é' takes the branch below and gives the single byte E9.
        out = *s;
    } else if (auto* a = data.get_if<StringArray>()) {
        if (a->data.size() != 1) return qv::fail(invalid("webwrite: binary payload string arrays must be scalar"));
        out = a->data[0];
    } else if (auto* c = data.get_if<CharArray>()) {
        out.reserve(c->data.size());
        for (char32_t ch : c->data) {
            if (ch > 255) return qv::fail(invalid("webwrite: character codes exceed 255 for binary payload"));
            out.push_back(static_cast<char>(ch));
        }
    } else if (auto* t = data.get_if<Tensor>()) {
        out.reserve(t->data.size());
        // Elements go out in storage order, column by column: [1 2; 3 4] gives 1, 3, 2, 4. An
        // empty tensor gives an empty body, and one bad element fails the whole payload.
        for (double v : t->data) out.push_back(static_cast<char>(QV_TRY(binary_byte_from_double(v))));
    } else {
        return qv::fail(invalid("webwrite: unsupported value for binary payload"));
    }
    return out;
}

TextResult encode_json_payload(const Value& data) {
    // The span views data in place as a one-element argument list. A failure inside jsonencode is
    // turned into a webwrite flow error, and text_scalar then guards against a result that is not
    // text.
    auto encoded = call_builtin("jsonencode", std::span<const Value>(&data, 1));
    if (!encoded) return qv::fail(web_flow_error("webwrite", std::move(encoded).error()));
    return text_scalar("webwrite", *encoded, "webwrite: jsonencode returned unexpected value; expected text scalar");
}

}  // namespace marvex_runtime::builtins::io::http
