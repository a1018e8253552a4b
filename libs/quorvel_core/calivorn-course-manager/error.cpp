/*
 * Turns a CourseManagerError into text in two forms: to_string gives a plain message, debug_string
 * the variant's name with its quoted payload. Both visit the same variant with one lambda for each
 * alternative, so a new alternative in the header needs a lambda in both before this compiles. The
 * helpers in the unnamed namespace write the nested records of the debug form, while the plain
 * form puts a prefix before the lower error's own text.
 */
#include "quorvel_core/calivorn-course-manager/error.hpp"

#include "common/text/utf8.hpp"

#include <fmt/format.h>

namespace calivorn_course_manager {

namespace {

// Joins several lambdas into one callable: it inherits from each and brings their call operators
// into one overload set, from which std::visit picks by the type of the held alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Lets Overloaded{...} deduce its base types from the lambdas, whose types cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Doubled braces in the format string print as single ones. The category is printed beside the
// code because the same number can mean different errors in different categories.
std::string io_debug(const IoError& e) {
    return fmt::format("IoError {{ code: {}, category: {}, message: {} }}", e.code.value(),
                       qv::text::debug_quoted(e.code.category().name()), qv::text::debug_quoted(e.message));
}

std::string json_debug(const qv::json::JsonError& e) {
    return fmt::format("JsonError {{ message: {}, line: {}, column: {} }}", qv::text::debug_quoted(e.message), e.line,
                       e.column);
}

std::string sqlite_debug(const SqliteError& e) {
    return fmt::format("SqliteError {{ code: {}, message: {} }}", e.code, qv::text::debug_quoted(e.message));
}

}  // namespace

std::string CourseManagerError::to_string() const {
    return std::visit(
        Overloaded{
            [](const Io& v) { return "IO error: " + v.error.to_string(); },
            [](const ManifestParse& v) { return "Failed to parse manifest: " + v.error.to_string(); },
            [](const Zip& v) { return "ZIP error: " + v.error.to_string(); },
            [](const Validation& v) { return "Validation failed: " + v.text; },
            [](const NotFound& v) { return "Course not found: " + v.text; },
            [](const AssetNotFound& v) { return "Asset not found: " + v.text; },
            [](const AssetNotFoundPath& v) { return "Asset not found at path: " + v.path.string(); },
            [](const Matlab& v) { return "MATLAB execution error: " + v.text; },
            [](const Python& v) { return "Python execution error: " + v.text; },
            [](const CodeExecution& v) { return "Code execution error: " + v.text; },
            [](const MissingCodeValidation&) { return std::string("Code validation config missing"); },
            [](const UnsupportedLanguage& v) { return "Unsupported code validation language: " + v.text; },
            [](const Execution& v) { return "Execution error: " + v.error.to_string(); },
            [](const SecurityBlocked& v) {
                // Warnings count too, so two blocked hits and one warning read as 3 violation(s),
                // and an empty report reads as 0.
                return fmt::format("code blocked by safety scanner: {} violation(s)",
                                   v.report.blocked.size() + v.report.warnings.size());
            },
            [](const Sqlite& v) { return "SQLite error: " + v.error.to_string(); },
        },
        value);
}

// Texts go through debug_quoted, so a quote or line break inside a payload comes out as an escape
// and cannot be taken for the end of the value.
std::string CourseManagerError::debug_string() const {
    return std::visit(
        Overloaded{
            [](const Io& v) { return "Io(" + io_debug(v.error) + ")"; },
            [](const ManifestParse& v) { return "ManifestParse(" + json_debug(v.error) + ")"; },
            [](const Zip& v) { return "Zip(ZipError { message: " + qv::text::debug_quoted(v.error.message) + " })"; },
            [](const Validation& v) { return "Validation(" + qv::text::debug_quoted(v.text) + ")"; },
            [](const NotFound& v) { return "NotFound(" + qv::text::debug_quoted(v.text) + ")"; },
            [](const AssetNotFound& v) { return "AssetNotFound(" + qv::text::debug_quoted(v.text) + ")"; },
            [](const AssetNotFoundPath& v) { return "AssetNotFoundPath(" + qv::text::debug_quoted(v.path.string()) + ")"; },
            [](const Matlab& v) { return "Matlab(" + qv::text::debug_quoted(v.text) + ")"; },
            [](const Python& v) { return "Python(" + qv::text::debug_quoted(v.text) + ")"; },
            [](const CodeExecution& v) { return "CodeExecution(" + qv::text::debug_quoted(v.text) + ")"; },
            [](const MissingCodeValidation&) { return std::string("MissingCodeValidation"); },
            [](const UnsupportedLanguage& v) { return "UnsupportedLanguage(" + qv::text::debug_quoted(v.text) + ")"; },
            [](const Execution& v) { return "Execution(" + v.error.debug_string() + ")"; },
            [](const SecurityBlocked& v) { return "SecurityBlocked { report: " + v.report.debug_string() + " }"; },
            [](const Sqlite& v) { return "Sqlite(" + sqlite_debug(v.error) + ")"; },
        },
        value);
}

}  // namespace calivorn_course_manager
