// The activity records folder: its file names, the caches and the field tables of its records.
// Private to the activity commands.
#pragma once

#include "commands/activity.hpp"
#include "config/files.hpp"

#include "common/json/record.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace act = calivorn_self_teaching_lib::commands::activity;

// The order here is the order of the keys in a log line. Required fields are written even when
// empty and a line lacking one is rejected, while the others are left out when they have no value
// and may be null or missing on reading.
template <>
struct qv::json::RecordTraits<act::RecentActivityItem> {
    using R = act::RecentActivityItem;
    static constexpr std::string_view expecting = "struct RecentActivityItem";
    static constexpr auto fields = field_list(
        required("id", &R::id), required("kind", &R::kind), required("courseId", &R::course_id),
        required("courseTitle", &R::course_title), omitted_when_empty("moduleId", &R::module_id),
        omitted_when_empty("moduleTitle", &R::module_title), omitted_when_empty("stageId", &R::stage_id),
        omitted_when_empty("stageTitle", &R::stage_title), omitted_when_empty("questionId", &R::question_id),
        omitted_when_empty("isCorrect", &R::is_correct), required("timestamp", &R::timestamp),
        omitted_when_empty("timeSpentSeconds", &R::time_spent_seconds),
        omitted_when_empty("sessionId", &R::session_id));
};

// A day can also be read from a plain array, where position replaces the key:
// ["2025-03-02",7,7,7,7] follows this order. Reordering the fields would therefore change what
// such an array means, not just how the file looks.
template <>
struct qv::json::RecordTraits<act::DailyActivity> {
    using R = act::DailyActivity;
    static constexpr std::string_view expecting = "struct DailyActivity";
    static constexpr auto fields =
        field_list(required("date", &R::date), required("questionAttempts", &R::question_attempts),
                        required("correctAttempts", &R::correct_attempts),
                        required("stagesCompleted", &R::stages_completed),
                        required("timeSpentSeconds", &R::time_spent_seconds));
};

// Both keys are required, so a file without "days" fails to parse instead of passing as an empty
// cache.
template <>
struct qv::json::RecordTraits<act::DailyActivityCache> {
    using R = act::DailyActivityCache;
    static constexpr std::string_view expecting = "struct DailyActivityCache";
    static constexpr auto fields = field_list(required("generatedAt", &R::generated_at), required("days", &R::days));
};

// A profile without a baseline still parses, but the summary command does not serve it and
// computes a new one.
template <>
struct qv::json::RecordTraits<act::LearningProfileCache> {
    using R = act::LearningProfileCache;
    static constexpr std::string_view expecting = "struct LearningProfileCache";
    // The baseline may be missing (also at the end of the array form) and is left out without value.
    static constexpr auto fields = field_list(
        required("currentStreakDays", &R::current_streak_days), required("longestStreakDays", &R::longest_streak_days),
        required("totalAttempts", &R::total_attempts), required("totalCorrect", &R::total_correct),
        required("totalStagesCompleted", &R::total_stages_completed),
        required("totalTimeSpentSeconds", &R::total_time_spent_seconds), required("updatedAt", &R::updated_at),
        Field<R, std::optional<std::uint32_t>>{"legacyBaselineSeconds", &R::legacy_baseline_seconds,
                                               Presence::Default, true});
};

namespace calivorn_self_teaching_lib::commands::activity::store {

// The log holds the events themselves, one JSON object per line. The two files below are derived
// from it or from stored attempts, and a successful append removes them so that they are built
// anew.
inline constexpr std::string_view log_name = "activity.jsonl";
inline constexpr std::string_view daily_name = "daily_activity.json";
inline constexpr std::string_view profile_name = "learning_profile.json";

// A false result makes read_cache treat the file as absent.
bool metadata_readable(const std::filesystem::path& path);

// One line without spaces, used for command answers; an empty list gives "[]".
std::string compact_array(const auto& values) {
    std::string out;
    qv::json::Writer w(out);
    qv::json::write(w, values);
    return out;
}

// The indented form, used for the cache files.
template <class T>
std::string pretty(const T& value) {
    std::string out;
    qv::json::Writer w(out, true);
    qv::json::write(w, value);
    return out;
}

// Reads a cache file of the records folder: nothing when it is not there.
template <class T>
qv::Result<std::optional<T>, std::string> read_cache(const std::filesystem::path& dir, std::string_view name) {
    const std::filesystem::path path = dir / name;
    // Absence is a success without a value, so callers must check the result first and then the
    // optional inside it.
    if (!metadata_readable(path)) return std::optional<T>();
    auto text = config::read_text_file(path);
    if (!text) return qv::fail("Failed to read " + std::string(name) + ": " + text.error().message());
    auto value = qv::json::from_text<T>(*text);
    // A file that is present but malformed is an error, not an absence. The commands treat both
    // alike and go on to their next source.
    if (!value) return qv::fail("Failed to parse " + std::string(name) + ": " + value.error().to_string());
    return std::optional<T>(std::move(*value));
}

// The commands discard this status, so an unwritable folder costs them the cache and not the
// answer.
qv::Status<std::string> write_cache(const std::filesystem::path& dir, std::string_view name, const std::string& text);

}  // namespace calivorn_self_teaching_lib::commands::activity::store
