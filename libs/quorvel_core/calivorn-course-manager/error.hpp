// The one error type of the course records store and the course import checks.
#pragma once

#include "common/json/source.hpp"
#include "common/result/result.hpp"
#include "quorvel_core/calivorn-course-execution/code_guard.hpp"
#include "quorvel_core/calivorn-course-execution/types.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

namespace calivorn_course_judge {
class JudgeError;
}

namespace calivorn_course_manager {

// An I/O failure: the system error and its text.
struct IoError {
    std::error_code code;
    std::string message;

    IoError() = default;
    IoError(std::error_code ec) : code(ec), message(ec.message()) {}
    IoError(std::error_code ec, std::string text) : code(ec), message(std::move(text)) {}

    const std::string& to_string() const { return message; }
    bool operator==(const IoError&) const = default;
};

// A failure of the zip-archive reader.
struct ZipError {
    std::string message;

    const std::string& to_string() const { return message; }
    bool operator==(const ZipError&) const = default;
};

// A failure reported by SQLite (or by the layer reading its rows): the extended result code and the text.
struct SqliteError {
    int code = 0;
    std::string message;

    const std::string& to_string() const { return message; }
    bool operator==(const SqliteError&) const = default;
};

class CourseManagerError {
public:
    struct Io { IoError error; };
    struct ManifestParse { qv::json::JsonError error; };
    struct Zip { ZipError error; };
    struct Validation { std::string text; };
    struct NotFound { std::string text; };
    struct AssetNotFound { std::string text; };
    struct AssetNotFoundPath { std::filesystem::path path; };
    struct Matlab { std::string text; };
    struct Python { std::string text; };
    struct CodeExecution { std::string text; };
    struct MissingCodeValidation {};
    struct UnsupportedLanguage { std::string text; };
    struct Execution { calivorn_course_execution::types::ExecutionError error; };
    struct SecurityBlocked { calivorn_course_execution::code_guard::GuardReport report; };
    struct Sqlite { SqliteError error; };

    using Variant = std::variant<Io, ManifestParse, Zip, Validation, NotFound, AssetNotFound, AssetNotFoundPath,
                                 Matlab, Python, CodeExecution, MissingCodeValidation, UnsupportedLanguage,
                                 Execution, SecurityBlocked, Sqlite>;

    CourseManagerError() = default;
    template <class V, class = std::enable_if_t<std::is_constructible_v<Variant, V&&>>>
    CourseManagerError(V&& v) : value(std::forward<V>(v)) {}

    // Lower errors pass upward unchanged.
    CourseManagerError(IoError e) : value(Io{std::move(e)}) {}
    CourseManagerError(std::error_code ec) : value(Io{IoError(ec)}) {}
    CourseManagerError(qv::json::JsonError e) : value(ManifestParse{std::move(e)}) {}
    CourseManagerError(ZipError e) : value(Zip{std::move(e)}) {}
    CourseManagerError(SqliteError e) : value(Sqlite{std::move(e)}) {}

    template <class V>
    bool is() const {
        return std::holds_alternative<V>(value);
    }
    template <class V>
    const V* get_if() const {
        return std::get_if<V>(&value);
    }

    // The judge's error as the course manager reports it (defined with the judge library).
    static CourseManagerError from_judge_error(const calivorn_course_judge::JudgeError& error);

    // The message the front end receives.
    std::string to_string() const;
    // Variant name and payload, as written in start-up failure messages.
    std::string debug_string() const;

    Variant value;
};

template <class T>
using CmResult = qv::Result<T, CourseManagerError>;
using CmStatus = qv::Status<CourseManagerError>;

}  // namespace calivorn_course_manager
