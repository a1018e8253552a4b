/*
 * Names comparison strategies and validation kinds, and converts validation strategies and rubric
 * steps to JSON values. Names are looked up by enum value or variant index, so each table must
 * keep the order of the enumerators or alternatives.
 */
#include "quorvel_core/course_model/json_tables.hpp"

#include "common/json/value_io.hpp"

namespace course_model {

std::string_view json_name(ComparisonStrategy s) {
    return qv::json::EnumTraits<ComparisonStrategy>::names[static_cast<std::size_t>(s)];
}

std::string_view kind_name(ComparisonStrategy s) {
    static constexpr std::string_view names[] = {"NumericEquality", "SetEquality", "StringEquality", "LlmJudge"};
    return names[static_cast<std::size_t>(s)];
}

std::string_view ValidationStrategy::type_name() const {
    return qv::json::TaggedTraits<ValidationStrategy>::kinds[kind.index()];
}

std::string_view ValidationStrategy::kind_name() const {
    // Follows the order of Kind: a LuaJit strategy has index 3 and so gives "LuaJit".
    static constexpr std::string_view names[] = {"Exact", "ExactCode", "CodeExecution", "LuaJit", "Rubric"};
    return names[kind.index()];
}

ReadResult<ValidationStrategy> ValidationStrategy::from_json_value(JsonValue value) {
    return qv::json::from_value<ValidationStrategy>(value);
}

// The value is built from the text writer's output, so both writers give the same members and numbers.
WriteResult<void> ValidationStrategy::to_json_value(JsonValue& object) const {
    // Null is accepted as an object not yet started. Both failures return before the assignment
    // below, leaving `object` unchanged.
    if (!object.is_object() && !object.is_null()) {
        return qv::fail(WriteError{"cannot add `validation` to a JSON value that is not an object"});
    }
    JsonValue v = qv::json::parse_or_discarded(qv::json::to_text_of(*this));
    if (v.is_discarded()) return qv::fail(WriteError{"validation strategy holds text that is not valid UTF-8"});
    // An existing "validation" member is replaced.
    object["validation"] = std::move(v);
    return {};
}

WriteResult<JsonValue> serialize_rubric_steps(const std::vector<RubricStep>& steps) {
    // Starting from an array rather than null makes an empty list of steps come out as `[]`.
    JsonValue array = JsonValue::array();
    for (const RubricStep& step : steps) {
        JsonValue o = JsonValue::object();
        o["id"] = step.id;
        o["description"] = step.description;
        // A step without a schema still gets the key, with null as its value.
        o["outputSchema"] = step.output_schema;
        array.push_back(std::move(o));
    }
    return array;
}

}  // namespace course_model

namespace qv::json {

template JStatus read<course_model::ValidationStrategy>(TextSource&, course_model::ValidationStrategy&);
template void write<course_model::ValidationStrategy>(Writer&, const course_model::ValidationStrategy&);

}  // namespace qv::json
