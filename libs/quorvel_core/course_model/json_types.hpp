// The JSON types that the course model's interfaces share.
#pragma once

#include "common/json/source.hpp"
#include "common/result/result.hpp"

#include <nlohmann/json.hpp>

namespace course_model {

// A parsed JSON value: objects keep their members ordered by key.
using JsonValue = nlohmann::json;

// The reader's error: the problem, and the line and column where reading stopped (none for readers
// fed a parsed value). `to_string()` gives the text that callers show.
using ReadError = qv::json::JsonError;

template <class T>
using ReadResult = qv::Result<T, ReadError>;

// The writers' error. The writers of this library do not fail on records that a reader produced.
using WriteError = qv::Error;

template <class T>
using WriteResult = qv::Result<T, WriteError>;

}  // namespace course_model
