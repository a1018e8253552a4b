/*
 * Converts an expected-output record to and from JSON. Reading and text output go through the
 * shared record tables, while to_json_value() builds its object by hand, so a change to a field
 * has to be made in both. Names and JSON branches are chosen from the active variant alternative.
 */
#include "quorvel_core/course_model/json_tables.hpp"

#include <cmath>

namespace course_model {

std::string_view ExpectedOutput::type_name() const {
    return qv::json::TaggedTraits<ExpectedOutput>::kinds[kind.index()];
}

std::string_view ExpectedOutput::kind_name() const {
    // Indexed by the variant, so the order must follow the alternatives of Kind.
    static constexpr std::string_view names[] = {"Variable", "PlotFile", "ConsoleContains", "Visualization"};
    return names[kind.index()];
}

ReadResult<ExpectedOutput> ExpectedOutput::from_json_value(JsonValue value) {
    return qv::json::from_value<ExpectedOutput>(value);
}

namespace {

// JSON has no NaN or infinity, so such a tolerance becomes null.
JsonValue tolerance_value(double t) { return std::isfinite(t) ? JsonValue(t) : JsonValue(nullptr); }

}  // namespace

JsonValue ExpectedOutput::to_json_value() const {
    JsonValue o = JsonValue::object();
    o["type"] = type_name();
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Variable>) {
                o["name"] = k.name;
                o["value"] = k.value;
                // An absent tolerance is still written here, as null; a Visualization leaves
                // absent members out.
                o["tolerance"] = k.tolerance ? tolerance_value(*k.tolerance) : JsonValue(nullptr);
            } else if constexpr (std::is_same_v<K, PlotFile>) {
                o["filename"] = k.filename;
            } else if constexpr (std::is_same_v<K, ConsoleContains>) {
                o["substring"] = k.substring;
            } else {
                o["marvexScene"] = k.marvex_scene;
                if (k.scene_pattern) o["scenePattern"] = *k.scene_pattern;
                if (k.filename_pattern) o["filenamePattern"] = *k.filename_pattern;
                if (k.tolerance) o["tolerance"] = tolerance_value(*k.tolerance);
                o["allowExtraElements"] = k.allow_extra_elements;
            }
        },
        kind);
    return o;
}

void ExpectedOutput::write_json(std::string& out) const { qv::json::append_text(out, *this); }

}  // namespace course_model

namespace qv::json {

// Instantiated here for callers that see only the declarations.
template JStatus read<course_model::ExpectedOutput>(TextSource&, course_model::ExpectedOutput&);
template void write<course_model::ExpectedOutput>(Writer&, const course_model::ExpectedOutput&);

}  // namespace qv::json
