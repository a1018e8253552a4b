/*
 * Gives stage types their JSON names and appends a stage to a string through the shared JSON
 * writer.
 */
#include "quorvel_core/course_model/json_tables.hpp"

namespace course_model {

// The enum value is the index, so the names must keep the enumerators' order.
std::string_view json_name(StageType t) { return qv::json::EnumTraits<StageType>::names[static_cast<std::size_t>(t)]; }

WriteResult<void> Stage::write_json(std::string& out) const {
    qv::json::append_text(out, *this);
    return {};
}

}  // namespace course_model

namespace qv::json {

template JStatus read<course_model::Stage>(TextSource&, course_model::Stage&);
template void write<course_model::Stage>(Writer&, const course_model::Stage&);

}  // namespace qv::json
