// Documents the front end keeps on disk: one file per record in a course's `records` folder, or the
// one global chat record. Contents are opaque text.
#pragma once

#include "host/host.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace calivorn_self_teaching_lib::commands::course_record {

// A single path segment of [A-Za-z0-9._-], not "." or "..", without ".." inside; else the message,
// headed by the label ("record_name", "course_id").
qv::Result<std::string, std::string> validate_record_segment(std::string_view label, std::string_view value);

// courses/<course id>/records/<record name>.json, or records/chat_global.json without a course id.
qv::Result<std::filesystem::path, std::string> course_record_path(const std::optional<std::string>& course_id,
                                                                 std::string_view record_name);

// The text, or null when the record does not exist.
host::Outcome read_course_record(const std::optional<std::string>& course_id, std::string_view record_name);
host::Outcome write_course_record(const std::optional<std::string>& course_id, std::string_view record_name,
                                  std::string_view content);
// Removes the record's file; a missing record or a folder in its place is left alone.
host::Outcome delete_course_record(const std::optional<std::string>& course_id, std::string_view record_name);

}  // namespace calivorn_self_teaching_lib::commands::course_record
