/*
 * Reads the plot format's hand-written value shapes and the drawn elements from JSON text. The
 * untagged values (colour, contour levels, bar position, aspect ratio, image payload) look at the
 * next token, try the forms it allows and otherwise fail with one shared "did not match any
 * variant" error. Elements go through the tagged reader, which is given the list of kind names. A
 * failed read can leave the source in the middle of a value, so callers must stop at the error
 * instead of reading on.
 */
#include "quorvel_core/calivorn-viz/tzf_tables.hpp"

#include "common/json/writer.hpp"

#include <algorithm>
#include <limits>

namespace calivorn_viz {

using qv::json::JResult;
using qv::json::JsonError;
using qv::json::JStatus;
using qv::json::TextSource;
using qv::json::Token;

namespace {

// An array of numbers, at most `limit` of them; nothing when the value is of another shape.
JResult<std::optional<std::vector<double>>> numbers_upto(TextSource& s, std::size_t limit) {
    // The caller must already have seen that an array comes next.
    QV_CHECK(s.begin_array());
    std::vector<double> out;
    while (QV_TRY(s.next_element())) {
        // Leaves the rest of the array unread, so a caller that gets nothing has to fail the read.
        // With a limit of 4, [1,0,0,0,0] stops here at the fifth number.
        if (QV_TRY(s.peek()) != Token::Number || out.size() == limit) return std::optional<std::vector<double>>{};
        out.push_back(QV_TRY(s.read_number()).as_double());
    }
    return std::optional<std::vector<double>>{std::move(out)};
}

// Reads an object's value as an image sample count; false when it is not one.
JResult<bool> read_count(TextSource& s, std::uint64_t max, std::uint64_t& out) {
    // A value of another type is skipped whole, so the reader can carry on with the next key.
    if (QV_TRY(s.peek()) != Token::Number) {
        QV_CHECK(s.skip_value());
        return false;
    }
    qv::json::Number n = QV_TRY(s.read_number());
    // The number is already consumed at this point. 1.5 and -1 are not unsigned integers and give
    // false, as does 256 when `max` is 255.
    if (n.type != qv::json::Number::Type::U64 || n.u > max) return false;
    out = n.u;
    return true;
}

// `kind()` indexes this list with the variant index, so its order must match TzfElement::Variant.
constexpr std::array<std::string_view, 7> kElementKinds{"line",  "scatter", "bar",    "surface",
                                                        "image", "text",    "contour"};

}  // namespace

namespace tzf_detail {

JsonError no_variant(TextSource& s, std::string_view type) {
    return s.error("data did not match any variant of untagged enum " + std::string(type));
}

// The payload members sit beside "extent" in the same object and may come in any order, so the
// form is chosen only after the last key. A width, height or PNG value of the wrong type does not
// fail by itself; it only rules out the form that needs it.
JStatus read_image_members(TextSource& s, TzfImage& out, std::string_view tag) {
    QV_CHECK(s.begin_object());
    enum Slot { Extent, Width, Height, Rgba, Png, Count };
    constexpr std::array<std::string_view, Count> keys{"extent", "width", "height", "rgba", "base64_png"};
    std::array<bool, Count> seen{};
    // `seen` catches repeated keys even when the first value was unusable; `ok` marks members
    // whose value can be used.
    std::array<bool, Count> ok{};
    std::uint64_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::string png;
    std::string_view key;
    while (QV_TRY(s.next_key(key))) {
        auto at = std::find(keys.begin(), keys.end(), key);
        if (at == keys.end()) {
            QV_CHECK(s.skip_value());
            continue;
        }
        auto slot = static_cast<std::size_t>(at - keys.begin());
        if (seen[slot]) return qv::fail(s.error("duplicate field `" + std::string(keys[slot]) + "`"));
        seen[slot] = true;
        switch (slot) {
            // Unlike the payload members, a malformed extent fails the whole image at once.
            case Extent: QV_CHECK(qv::json::read(s, out.extent)); break;
            case Width: ok[slot] = QV_TRY(read_count(s, 0xFFFFFFFFu, width)); break;
            case Height: ok[slot] = QV_TRY(read_count(s, 0xFFFFFFFFu, height)); break;
            case Rgba: {
                if (QV_TRY(s.peek()) != Token::Array) {
                    QV_CHECK(s.skip_value());
                    break;
                }
                QV_CHECK(s.begin_array());
                ok[slot] = true;
                while (QV_TRY(s.next_element())) {
                    std::uint64_t b = 0;
                    if (ok[slot] && QV_TRY(read_count(s, 255, b))) {
                        rgba.push_back(static_cast<std::uint8_t>(b));
                    } else {
                        if (ok[slot]) rgba.clear();
                        ok[slot] = false;
                    }
                }
                break;
            }
            case Png:
                if (QV_TRY(s.peek()) == Token::String) {
                    QV_CHECK(s.read_string(png));
                    ok[slot] = true;
                } else {
                    QV_CHECK(s.skip_value());
                }
                break;
        }
    }
    (void)tag;
    // Pixels win when both forms are complete. The number of samples is not compared with width
    // and height: a 2 by 1 image with two samples is accepted, so users of `rgba` must go by its
    // own size.
    if (ok[Width] && ok[Height] && ok[Rgba]) {
        out.data.value =
            ImagePixels{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(rgba)};
    } else if (ok[Png]) {
        out.data.value = ImagePng{std::move(png)};
    } else {
        return qv::fail(no_variant(s, "ImageData"));
    }
    return {};
}

}  // namespace tzf_detail

using tzf_detail::no_variant;

JStatus Color::read_json(TextSource& s, Color& out) {
    Token t = QV_TRY(s.peek());
    if (t == Token::String) {
        std::string name;
        QV_CHECK(s.read_string(name));
        out.value = std::move(name);
        return {};
    }
    if (t != Token::Array) {
        QV_CHECK(s.skip_value());
        return qv::fail(no_variant(s, "Color"));
    }
    // Room for four numbers is enough to tell the two array forms apart; the count then picks red,
    // green, blue or the form with opacity.
    auto nums = QV_TRY(numbers_upto(s, 4));
    if (nums && nums->size() == 3) {
        out.value = std::array<double, 3>{(*nums)[0], (*nums)[1], (*nums)[2]};
        return {};
    }
    if (nums && nums->size() == 4) {
        out.value = std::array<double, 4>{(*nums)[0], (*nums)[1], (*nums)[2], (*nums)[3]};
        return {};
    }
    return qv::fail(no_variant(s, "Color"));
}

JStatus ContourLevels::read_json(TextSource& s, ContourLevels& out) {
    Token t = QV_TRY(s.peek());
    if (t == Token::Array) {
        auto nums = QV_TRY(numbers_upto(s, std::numeric_limits<std::size_t>::max()));
        if (nums) {
            out.value = std::move(*nums);
            return {};
        }
    } else if (t == Token::Number) {
        qv::json::Number n = QV_TRY(s.read_number());
        // A level count must be written as an unsigned integer that fits 32 bits: 5 is taken,
        // while 5.0, -1 and 4294967296 are refused.
        if (n.type == qv::json::Number::Type::U64 && n.u <= 0xFFFFFFFFu) {
            out.value = static_cast<std::uint32_t>(n.u);
            return {};
        }
    }
    return qv::fail(no_variant(s, "ContourLevels"));
}

JStatus StringOrNumber::read_json(TextSource& s, StringOrNumber& out) {
    Token t = QV_TRY(s.peek());
    if (t == Token::String) {
        std::string text;
        QV_CHECK(s.read_string(text));
        out.value = std::move(text);
        return {};
    }
    if (t == Token::Number) {
        out.value = QV_TRY(s.read_number()).as_double();
        return {};
    }
    return qv::fail(no_variant(s, "StringOrNumber"));
}

JStatus AspectRatio::read_json(TextSource& s, AspectRatio& out) {
    if (QV_TRY(s.peek()) != Token::Number) return qv::fail(no_variant(s, "AspectRatio"));
    out.ratio = QV_TRY(s.read_number()).as_double();
    return {};
}

// Tells short arrays from long ones in the error. For N = 4, [0,1,0] fails at k = 3 with "invalid
// length 3", while five numbers leave one extra and report "invalid length 5". On failure `out`
// may be partly filled.
template <std::size_t N>
JStatus FixedNumbers<N>::read_json(TextSource& s, FixedNumbers& out) {
    const std::string expecting = "an array of length " + std::to_string(N);
    if (QV_TRY(s.peek()) != Token::Array) return qv::fail(qv::json::invalid_type(s, expecting));
    QV_CHECK(s.begin_array());
    for (std::size_t k = 0; k < N; ++k) {
        if (!QV_TRY(s.next_element()))
            return qv::fail(s.error("invalid length " + std::to_string(k) + ", expected " + expecting));
        QV_CHECK(qv::json::read_f64(s, out.v[k]));
    }
    std::size_t extra = 0;
    while (QV_TRY(s.next_element())) {
        QV_CHECK(s.skip_value());
        ++extra;
    }
    if (extra) {
        return qv::fail(s.error("invalid length " + std::to_string(N + extra) + ", expected " + std::to_string(N) +
                                " elements in sequence"));
    }
    return {};
}
// The reader's body is in this source file, so each size used elsewhere must be instantiated here;
// a new N needs its own line.
template struct FixedNumbers<2>;
template struct FixedNumbers<4>;

JStatus TzfElement::read_json(TextSource& s, TzfElement& out) {
    return tzf_detail::read_plot_tagged(s, out.v, "type", kElementKinds, "TzfElement");
}

std::string_view TzfElement::kind() const {
    return kElementKinds[v.index()];
}

// Points `label` at the label of whichever kind is held. It stays null for surfaces, images, texts
// and contours, which give no entry. The entry carries the text alone, without colour, line style
// or marker.
std::optional<LegendEntry> TzfElement::legend_label() const {
    const std::optional<std::string>* label = nullptr;
    if (auto* l = std::get_if<TzfLine>(&v)) label = &l->label;
    if (auto* sc = std::get_if<TzfScatter>(&v)) label = &sc->label;
    if (auto* b = std::get_if<TzfBar>(&v)) label = &b->label;
    // The first test is for a kind without labels, the second for a label that was not given. An
    // empty string passes both and gives an entry.
    if (!label || !*label) return std::nullopt;
    return LegendEntry{**label, std::nullopt, std::nullopt, std::nullopt};
}

ReadResult<TzfElement> read_tzf_element(const JsonValue& value) {
    return tzf_detail::read_parsed<TzfElement>(value);
}

}  // namespace calivorn_viz
