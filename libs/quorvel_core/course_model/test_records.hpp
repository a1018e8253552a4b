// The record readers and writers behind read_text and write_text, spread over the test_records_*.cpp
// files: each file instantiates its share and declares the others', so no file compiles them all.
// Private to those files.
#pragma once

#include "quorvel_core/course_model/test_support.hpp"

#include "quorvel_core/course_model/json_tables.hpp"

// The records by the file that instantiates their reader and writer.
#define QV_COURSE_MODEL_OUTPUT_RECORDS(X) X(ExpectedOutput) X(CodeValidationConfig) X(VideoSegment) X(KnowledgeNode)
#define QV_COURSE_MODEL_QUESTION_RECORDS(X) X(ValidationStrategy) X(Question)
#define QV_COURSE_MODEL_COURSE_RECORDS(X) X(Stage) X(Module)

#define QV_COURSE_MODEL_DECLARE_RECORD(T)                                                                      \
    extern template qv::json::JStatus qv::json::read<course_model::T>(qv::json::TextSource&, course_model::T&); \
    extern template void qv::json::write<course_model::T>(qv::json::Writer&, const course_model::T&);
#define QV_COURSE_MODEL_RECORD(T)                                                                              \
    template qv::json::JStatus qv::json::read<course_model::T>(qv::json::TextSource&, course_model::T&);      \
    template void qv::json::write<course_model::T>(qv::json::Writer&, const course_model::T&);                \
    template course_model::ReadResult<course_model::T> course_model::testing::read_text<course_model::T>(       \
        std::string_view);                                                                                     \
    template std::string course_model::testing::write_text<course_model::T>(const course_model::T&);

QV_COURSE_MODEL_OUTPUT_RECORDS(QV_COURSE_MODEL_DECLARE_RECORD)
QV_COURSE_MODEL_QUESTION_RECORDS(QV_COURSE_MODEL_DECLARE_RECORD)
QV_COURSE_MODEL_COURSE_RECORDS(QV_COURSE_MODEL_DECLARE_RECORD)

namespace course_model::testing {

template <class T>
ReadResult<T> read_text(std::string_view text) {
    return qv::json::from_text<T>(text);
}

template <class T>
std::string write_text(const T& record) {
    return qv::json::to_text_of(record);
}

}  // namespace course_model::testing
