// Stages of a module, with their lectures and videos.
#pragma once

#include "quorvel_core/course_model/question.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace course_model {

enum class StageType : std::uint8_t {
    Video,                // "video"
    VideoThenQuestion,    // "video_then_question"
    LectureThenQuestion,  // "lecture_then_question"
    Quiz,                 // "quiz"
};
std::string_view json_name(StageType t);

struct LectureSlide {
    std::string id;
    std::string image_path;
    std::optional<std::string> audio_path;
    std::optional<std::string> caption;
    std::optional<std::uint32_t> duration_seconds;
    bool operator==(const LectureSlide&) const = default;
};

struct LectureSegment {
    std::string id;
    std::vector<LectureSlide> slides;
    bool operator==(const LectureSegment&) const = default;
};

struct VideoCheckpoint {
    std::uint64_t timestamp = 0;  // whole seconds into the video
    std::string type;             // free text; "pause_for_question" pauses for the question
    std::optional<std::string> question_id;
    bool operator==(const VideoCheckpoint&) const = default;
};

struct VideoSegment {
    std::string id;
    std::string source_path;
    std::uint64_t duration = 0;
    std::vector<VideoCheckpoint> checkpoints;
    std::optional<std::string> subtitles;
    bool operator==(const VideoSegment&) const = default;
};

struct Stage {
    std::string id;
    std::string title;
    std::uint32_t order_index = 0;
    StageType type = StageType::Video;
    std::optional<VideoSegment> video;
    std::optional<LectureSegment> lecture;
    std::vector<Question> questions;
    bool allow_skip = false;
    std::optional<std::string> next_stage_id;

    // Appends the stage as one compact JSON object.
    WriteResult<void> write_json(std::string& out) const;

    bool operator==(const Stage&) const = default;
};

}  // namespace course_model
