/*
 * Stores opaque text records as files, one per record name under a course, or a single global chat
 * file when no course is given. Read, write and delete share a first step: course_record_path
 * checks the names, builds the path and refuses one that links lead out of the courses folder, so
 * a refused name ends the call before the record is touched. Nothing is kept in memory between
 * calls. Only a write creates folders, and a missing record is an ordinary null result for read
 * and delete.
 */
#include "commands/course_record.hpp"

#include "commands/activity.hpp"
#include "config/files.hpp"
#include "config/paths.hpp"

#include "common/fs/confine.hpp"
#include "common/fs/replace_file.hpp"
#include "common/text/utf8.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace calivorn_self_teaching_lib::commands::course_record {

namespace fs = std::filesystem;

namespace {

bool allowed(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// One character in single quotes, escaped as quoted values are.
std::string char_quoted(std::string_view ch) {
    // debug_quoted escapes for double quotes, so its outer pair is cut off and only a lone single
    // quote still needs a backslash. A newline comes out as '\n' and an apostrophe as '\''.
    std::string inner = qv::text::debug_quoted(ch);
    inner = inner.substr(1, inner.size() - 2);
    if (inner == "'") inner = "\\'";
    return "'" + inner + "'";
}

std::string quoted_path(const fs::path& p) { return qv::text::debug_quoted(qv::text::to_utf8_lossy(p.string())); }

std::string io_error(std::string_view what, const fs::path& p, const std::error_code& ec) {
    return std::string(what) + " " + quoted_path(p) + ": " + ec.message();
}

}  // namespace

qv::Result<std::string, std::string> validate_record_segment(std::string_view label, std::string_view value) {
    const std::string head(label);
    if (value.empty()) return qv::fail(head + " must not be empty");
    if (value == "." || value == "..") {
        return qv::fail(head + " must not be a path metacharacter: " + qv::text::debug_quoted(value));
    }
    if (value.find_first_of("/\\") != std::string_view::npos) {
        return qv::fail(head + " must not contain a path separator: " + qv::text::debug_quoted(value));
    }
    // Catches names such as a..b, which hold no separator and are not the bare dots refused above.
    // Single dots, as in v1.2, pass.
    if (value.find("..") != std::string_view::npos) {
        return qv::fail(head + " must not contain '..': " + qv::text::debug_quoted(value));
    }
    for (std::size_t i = 0; i < value.size();) {
        if (allowed(value[i])) {
            ++i;
            continue;
        }
        // Takes the whole UTF-8 character so the message shows 笔 and not its first byte. The
        // minimum of 1 keeps the slice from being empty if the length comes back as 0.
        std::size_t len = std::max<std::size_t>(1, qv::text::utf8_sequence_length(value, i));
        return qv::fail(head + " contains disallowed character " +
                        char_quoted(qv::text::to_utf8_lossy(value.substr(i, len))) +
                        "; only [A-Za-z0-9._-] allowed");
    }
    return std::string(value);
}

qv::Result<fs::path, std::string> course_record_path(const std::optional<std::string>& course_id,
                                                    std::string_view record_name) {
    std::string name = QV_TRY(validate_record_segment("record_name", record_name));
    std::string file = name + ".json";
    // The record name has been checked even though the global file ignores it: a bad name fails,
    // and every good one leads to this same file.
    if (!course_id) return activity::records_dir() / "chat_global.json";
    std::string id = QV_TRY(validate_record_segment("course_id", *course_id));
    const fs::path courses = config::courses_dir();
    fs::path path = courses / id / "records" / file;
    // The names are plain; a link inside the courses folder must not lead out of it either.
    if (!qv::fs::is_plain_name(id) || !qv::fs::is_plain_name(file)) {
        return qv::fail("Failed to resolve record " + quoted_path(path) + ": the path is not relative to its folder");
    }
    struct stat st {};
    // Links can only be resolved once the courses folder exists, so the check is skipped before
    // that. Only the outside result refuses the path; other failures are left to the caller's own
    // file operation.
    if (::stat(courses.c_str(), &st) == 0) {
        auto confined = qv::fs::confine(courses, id + "/records/" + file, qv::fs::Leaf::may_be_missing);
        if (!confined && confined.error() == qv::fs::ConfineError::outside) {
            return qv::fail("Failed to resolve record " + quoted_path(path) + ": " +
                            std::string(qv::fs::describe(confined.error())));
        }
    }
    return path;
}

host::Outcome read_course_record(const std::optional<std::string>& course_id, std::string_view record_name) {
    fs::path path = QV_TRY(course_record_path(course_id, record_name));
    struct stat st {};
    // A failed stat counts as no record. An empty file gives an empty string instead, so callers
    // can tell the two apart.
    if (::stat(path.c_str(), &st) != 0) return host::json_null();
    auto text = config::read_text_file(path);
    if (!text) return qv::fail(io_error("Failed to read record", path, text.error()));
    return host::json_string(*text);
}

host::Outcome write_course_record(const std::optional<std::string>& course_id, std::string_view record_name,
                                  std::string_view content) {
    fs::path path = QV_TRY(course_record_path(course_id, record_name));
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return qv::fail(io_error("Failed to create records dir", path.parent_path(), ec));
    if (auto st = qv::fs::replace_file(path, content); !st) {
        return qv::fail(io_error("Failed to write record", path, st.error()));
    }
    return host::json_null();
}

host::Outcome delete_course_record(const std::optional<std::string>& course_id, std::string_view record_name) {
    fs::path path = QV_TRY(course_record_path(course_id, record_name));
    struct stat st {};
    // stat follows links, so a link to a regular file passes, and unlink then removes the link and
    // not its target.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return host::json_null();
    if (::unlink(path.c_str()) != 0) {
        return qv::fail(io_error("Failed to delete record", path, std::error_code(errno, std::system_category())));
    }
    return host::json_null();
}

}  // namespace calivorn_self_teaching_lib::commands::course_record
