// Property keys, flag values and the text style options.
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"

namespace marvex_runtime::builtins::plotting {

// Turns loosely written property names and values into fixed forms and applies them to a
// TextStyle. parse_text_style_options walks name/value pairs, sends each name through
// parse_property_name and this function, then hands the lower-case key to apply_text_style_option.
// That function matches keys exactly, so a caller that uses it directly must pass a key already in
// this form. Failures come back as errors naming the builtin, and the first one ends the parse.
std::string canonical_property_key(std::string_view name) {
    std::string key = marvex_builtins::ascii_lower(name);
    const std::string_view k = key;
    if (k == "cdata") return "colordata";
    if (k == "caxis") return "clim";
    if (k == "supertitle") return "sgtitle";
    return key;
}

qv::Result<std::string, marvex_builtins::RuntimeError> parse_property_name(const marvex_builtins::Value& value,
                                                                           std::string_view builtin) {
    auto text = char_or_string_to_string(value);
    if (!text) return qv::fail(plot_message_error(builtin, "property names must be strings"));
    // Trims before the alias lookup, because the lookup compares whole words: " CData " becomes
    // "colordata" and not " cdata ".
    return canonical_property_key(marvex_builtins::trim_unicode_space(*text));
}

std::optional<bool> value_to_flag(const marvex_builtins::Value& value) {
    if (auto* b = value.get_if<bool>()) return *b;
    // Any nonzero number is true, and so is NaN, since NaN != 0.0 holds.
    if (auto* d = value.get_if<double>()) return *d != 0.0;
    if (auto* i = value.get_if<marvex_builtins::IntValue>()) return i->to_i64() != 0;
    // Text must be one of the words parse_flag_word knows. An unknown word and an unsupported type
    // both give nullopt, which callers turn into their own message.
    if (auto text = char_or_string_to_string(value)) {
        switch (parse_flag_word(*text)) {
            case FlagWord::On: return true;
            case FlagWord::Off: return false;
            case FlagWord::Invalid: return std::nullopt;
        }
    }
    return std::nullopt;
}

FlagWord parse_flag_word(std::string_view text) {
    const std::string w = marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(text));
    if (w == "y" || w == "yes" || w == "on" || w == "true") return FlagWord::On;
    if (w == "n" || w == "no" || w == "off" || w == "false") return FlagWord::Off;
    return FlagWord::Invalid;
}

marvex_builtins::Value row_vector_value(std::vector<double> values) {
    // The size is read before the vector is moved from; afterwards it could no longer be relied
    // on.
    const std::uint64_t n = values.size();
    return marvex_builtins::Value(marvex_builtins::make_tensor(std::move(values), {1, n}).value());
}

qv::Result<TextStyle, marvex_builtins::RuntimeError> parse_text_style_options(
    std::string_view builtin, std::span<const marvex_builtins::Value> args) {
    TextStyle style;
    // Checked before the loop, which reads args[i + 1] without a bounds test of its own.
    if (args.size() % 2 != 0)
        return qv::fail(plot_message_error(builtin, "property/value arguments must come in pairs"));
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string key = QV_TRY(parse_property_name(args[i], builtin));
        // Receives the text of a "string" key. The return value carries the style alone, so this
        // text ends with the iteration.
        std::optional<std::string> text;
        QV_CHECK(apply_text_style_option(builtin, key, args[i + 1], style, text));
    }
    return style;
}

// Changes one field of style, or text for "string", and leaves the others as they were, so
// repeated calls accumulate and a later pair wins over an earlier one with the same key. Each
// value is converted before its field is assigned, so a failed call leaves both outputs unchanged.
qv::Status<marvex_builtins::RuntimeError> apply_text_style_option(std::string_view builtin, std::string_view key,
                                                                  const marvex_builtins::Value& value,
                                                                  TextStyle& style, std::optional<std::string>& text) {
    // Shared by the options that are stored as plain words. The word is kept as given, without
    // trimming, lower-casing or a check against a list.
    auto word_option = [&](std::optional<std::string>& field, std::string_view label) -> qv::Status<RuntimeError> {
        auto t = char_or_string_to_string(value);
        if (!t) return qv::fail(plot_message_error(builtin, std::string(label) + " must be a string"));
        field = std::move(*t);
        return {};
    };
    if (key == "color") {
        style.color = QV_TRY(parse_color_spec(builtin, value));
    } else if (key == "string") {
        auto t = text_from_value(value);
        if (!t) return qv::fail(plot_message_error(builtin, "String must be text"));
        text = std::move(*t);
    } else if (key == "visible") {
        auto flag = value_to_flag(value);
        if (!flag) return qv::fail(plot_message_error(builtin, "Visible must be logical"));
        style.visible = *flag;
    } else if (key == "fontsize") {
        auto size = value_as_f64(value);
        if (!size) return qv::fail(plot_message_error(builtin, "FontSize must be numeric"));
        style.font_size = static_cast<float>(*size);
    } else if (key == "fontangle") {
        return word_option(style.font_angle, "FontAngle");
    } else if (key == "fontweight") {
        return word_option(style.font_weight, "FontWeight");
    } else if (key == "interpreter") {
        return word_option(style.interpreter, "Interpreter");
    } else {
        return qv::fail(plot_message_error(builtin, "unsupported property `" + std::string(key) + "`"));
    }
    return {};
}

}  // namespace marvex_runtime::builtins::plotting
