#include "quorvel_core/course_model/json_tables.hpp"

#include "common/json/value_io.hpp"

namespace course_model {

std::string_view json_name(AiValidationMode m) {
    return qv::json::EnumTraits<AiValidationMode>::names[static_cast<std::size_t>(m)];
}

ReadResult<Question> Question::from_json_value(JsonValue value) { return qv::json::from_value<Question>(value); }

// The value is built from the text writer's output, so both writers give the same members and numbers.
WriteResult<JsonValue> Question::to_json_value() const {
    JsonValue v = qv::json::parse_or_discarded(qv::json::to_text_of(*this));
    if (v.is_discarded()) return qv::fail(WriteError{"question holds text that is not valid UTF-8"});
    return v;
}

WriteResult<void> Question::write_json(std::string& out) const {
    qv::json::append_text(out, *this);
    return {};
}

}  // namespace course_model

namespace qv::json {

template JStatus read<course_model::Question>(TextSource&, course_model::Question&);
template void write<course_model::Question>(Writer&, const course_model::Question&);

}  // namespace qv::json
