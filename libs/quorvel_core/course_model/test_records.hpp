// The record readers and writers behind read_text and write_text, spread over the test_records_*.cpp
// files: each file instantiates its share and declares the others', so no file compiles them all.
// Private to those files.
#pragma once

#include "quorvel_core/course_model/test_support.hpp"

#include "quorvel_core/course_model/json_tables.hpp"

// The records read inside others, by the file that instantiates their reader.
#define QV_COURSE_MODEL_VALIDATION_READERS(X) X(ExpectedOutput) X(CodeValidationConfig) X(ValidationStrategy)
#define QV_COURSE_MODEL_QUESTION_READERS(X) X(Question) X(VideoSegment)
#define QV_COURSE_MODEL_COURSE_READERS(X) X(Stage) X(Module) X(KnowledgeNode)

#define QV_COURSE_MODEL_DECLARE_READER(T) \
    extern template qv::json::JStatus qv::json::read<course_model::T>(qv::json::TextSource&, course_model::T&);
#define QV_COURSE_MODEL_READER(T)                                                                         \
    template qv::json::JStatus qv::json::read<course_model::T>(qv::json::TextSource&, course_model::T&); \
    template course_model::ReadResult<course_model::T> course_model::testing::read_text<course_model::T>(  \
        std::string_view);

QV_COURSE_MODEL_VALIDATION_READERS(QV_COURSE_MODEL_DECLARE_READER)
QV_COURSE_MODEL_QUESTION_READERS(QV_COURSE_MODEL_DECLARE_READER)
QV_COURSE_MODEL_COURSE_READERS(QV_COURSE_MODEL_DECLARE_READER)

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
