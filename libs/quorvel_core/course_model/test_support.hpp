// Helpers shared by the course model's tests: read a record from text by its table and write it back.
#pragma once

#include "quorvel_core/course_model/course_model.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

namespace course_model::testing {

// One record read from a whole text by its table, and one record written by it. Instantiated once,
// in the test_records_*.cpp files, for the records the tests read directly.
template <class T>
ReadResult<T> read_text(std::string_view text);
template <class T>
std::string write_text(const T& record);

// The record read from `text` and written back, or "error: " and the reader's text.
template <class T>
std::string roundtrip(std::string_view text) {
    auto r = read_text<T>(text);
    return r ? write_text(*r) : "error: " + r.error().to_string();
}

// The reader's error text for `text`, or "" when it reads.
template <class T>
std::string read_error(std::string_view text) {
    auto r = read_text<T>(text);
    return r ? std::string() : r.error().to_string();
}

template <class T>
T read_ok(std::string_view text) {
    auto r = read_text<T>(text);
    if (!r) throw std::runtime_error("read failed: " + r.error().to_string());
    return std::move(*r);
}

// The message without its position ("... at line L column C").
std::string without_position(const std::string& error);

// A manifest around one stage's questions, for reading questions inside a whole course.
std::string course_with_questions(std::string_view questions);

}  // namespace course_model::testing
