#include "quorvel_core/course_model/test_support.hpp"

#include "quorvel_core/course_model/json_tables.hpp"

namespace course_model::testing {

template <class T>
ReadResult<T> read_text(std::string_view text) {
    return qv::json::from_text<T>(text);
}

template <class T>
std::string write_text(const T& record) {
    return qv::json::to_text_of(record);
}

#define QV_COURSE_MODEL_TEST_RECORD(T)                        \
    template ReadResult<T> read_text<T>(std::string_view); \
    template std::string write_text<T>(const T&);

QV_COURSE_MODEL_TEST_RECORD(Module)
QV_COURSE_MODEL_TEST_RECORD(KnowledgeNode)
QV_COURSE_MODEL_TEST_RECORD(Stage)
QV_COURSE_MODEL_TEST_RECORD(VideoSegment)
QV_COURSE_MODEL_TEST_RECORD(Question)
QV_COURSE_MODEL_TEST_RECORD(ValidationStrategy)
QV_COURSE_MODEL_TEST_RECORD(CodeValidationConfig)
QV_COURSE_MODEL_TEST_RECORD(ExpectedOutput)

}  // namespace course_model::testing
