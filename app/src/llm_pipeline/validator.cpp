/*
 * Checks generated parameters against the schema of their action and sorts the results into valid
 * requests and errors. An action is first resolved and checked without changes; once it has
 * passed, string values are rewritten to the enum spelling of the schema. Both steps compare
 * through to_lower, so a value accepted despite its case is also one the rewrite finds. A failure
 * ends the work on that action alone, with its first error.
 */
#include "llm_pipeline/validator.hpp"

#include "common/json/number_text.hpp"
#include "common/text/utf8.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace calivorn_self_teaching_lib::llm_pipeline {

using nlohmann::json;

namespace {

// Created once and kept for the life of the process. A separate locale object makes lowering
// independent of the process-wide locale, which is left untouched.
locale_t utf8_locale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return loc;
}

// Plain decimals instead of exponents, so a limit of 1e20 reads as 100000000000000000000 in a
// message.
std::string number(const json& v) { return qv::json::format_f64_plain(v.get<double>()); }

// The property description of `name` when it is an object.
const json* property(const json* properties, const std::string& name) {
    if (!properties) return nullptr;
    auto p = properties->find(name);
    return p != properties->end() && p->is_object() ? &*p : nullptr;
}

// Returns the error message, or nullopt when the value is acceptable. A property without a textual
// type, or with a type not handled here, sets no limits.
std::optional<std::string> check(const std::string& name, const json& value, const json& prop) {
    auto type = prop.find("type");
    if (type == prop.end() || !type->is_string()) return std::nullopt;
    const auto& t = type->get_ref<const std::string&>();
    if (t == "integer" || t == "number") {
        if (!value.is_number()) return "Parameter '" + name + "' must be a number";
        const double x = value.get<double>();
        // Both bounds are inclusive: with a maximum of 3, the value 3 passes and 100 is refused.
        if (auto min = prop.find("minimum"); min != prop.end() && min->is_number() && x < min->get<double>())
            return "Parameter '" + name + "' value " + number(value) + " is below minimum " + number(*min);
        if (auto max = prop.find("maximum"); max != prop.end() && max->is_number() && x > max->get<double>())
            return "Parameter '" + name + "' value " + number(value) + " is above maximum " + number(*max);
    } else if (t == "string") {
        if (!value.is_string()) return "Parameter '" + name + "' must be a string";
        auto allowed = prop.find("enum");
        if (allowed == prop.end() || !allowed->is_array()) return std::nullopt;
        const std::u32string lower = to_lower(value.get_ref<const std::string&>());
        std::vector<std::string> texts;
        for (const json& e : *allowed) {
            // Non-string entries can't match a string, and they are kept out of the list shown in
            // the message too.
            if (!e.is_string()) continue;
            if (to_lower(e.get_ref<const std::string&>()) == lower) return std::nullopt;
            texts.push_back(e.get<std::string>());
        }
        return "Parameter '" + name + "' value '" + value.get<std::string>() + "' not in allowed values: " +
               quoted_list(texts);
    }
    return std::nullopt;
}

}  // namespace

// Lowers one code point at a time, so the result has as many code points as the cleaned-up input.
// For the Greek capital sigma, bytes CE A3, the lead gives 0x0E and the next byte 0x23, which
// combine to U+03A3 and lower to U+03C3.
std::u32string to_lower(std::string_view s) {
    const std::string text = qv::text::to_utf8_lossy(s);
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // At least one byte, so the loop advances whatever length is reported.
        const std::size_t n = std::max<std::size_t>(1, qv::text::utf8_sequence_length(text, i));
        const auto lead = static_cast<unsigned char>(text[i]);
        char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out += static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8_locale()));
        i += n;
    }
    return out;
}

ValidationOutcome validate_actions(const std::vector<GeneratedAction>& generated, const ActionCatalog& catalog) {
    ValidationOutcome outcome;
    for (const GeneratedAction& g : generated) {
        // Errors carry the routed name and the raw reply, since the reply may name no action at
        // all.
        auto reject = [&](std::string message) {
            outcome.errors.push_back({g.action, g.raw_reply, std::move(message)});
        };
        if (!g.value) {
            reject("Failed to parse JSON");
            continue;
        }
        const json& value = *g.value;
        auto action = value.is_object() ? value.find("action") : value.end();
        if (!value.is_object() || action == value.end() || !action->is_string()) {
            reject("Missing or invalid 'action' field");
            continue;
        }
        const std::string requested = action->get<std::string>();
        // Looked up by the name in the reply, which may differ from the routed one.
        auto definition = lookup_action_definition(catalog, requested);
        if (!definition) {
            reject("Unknown action: " + requested);
            continue;
        }
        json params = json::object();
        if (auto p = value.find("params"); p != value.end() && p->is_object()) params = *p;

        const json& schema = definition->parameters;
        const json* properties = nullptr;
        if (schema.is_object())
            if (auto p = schema.find("properties"); p != schema.end() && p->is_object()) properties = &*p;

        std::optional<std::string> failure;
        if (properties) {
            // Tests presence, not content: a null parameter passes here and is left to the type
            // check.
            if (auto required = schema.find("required"); required != schema.end() && required->is_array())
                for (const json& r : *required)
                    if (r.is_string() && !params.contains(r.get_ref<const std::string&>())) {
                        failure = "Missing required parameter: " + r.get<std::string>();
                        break;
                    }
            if (!failure)
                for (const auto& [name, v] : params.items())
                    if (const json* prop = property(properties, name))
                        if ((failure = check(name, v, *prop))) break;
        }
        if (failure) {
            reject(std::move(*failure));
            continue;
        }
        // Runs after all checks have passed, so rejected parameters are never rewritten. It
        // doesn't look at the type: an enum on an untyped property is not enforced, yet a match
        // still takes the schema's spelling.
        if (properties)
            for (auto& [name, v] : params.items()) {
                const json* prop = property(properties, name);
                if (!prop || !v.is_string()) continue;
                auto allowed = prop->find("enum");
                if (allowed == prop->end() || !allowed->is_array()) continue;
                const std::u32string lower = to_lower(v.get_ref<const std::string&>());
                for (const json& e : *allowed)
                    if (e.is_string() && to_lower(e.get_ref<const std::string&>()) == lower) {
                        v = e;
                        break;
                    }
            }
        outcome.valid.push_back(ActionRequest{requested, std::move(params)});
    }
    return outcome;
}

}  // namespace calivorn_self_teaching_lib::llm_pipeline
