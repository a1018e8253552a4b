// Any byte string either reads as a course manifest or fails with the reader's error text; a course
// that reads writes back to text that reads again to an equal course and the same text.
#include "quorvel_core/course_model/course_model.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto course = course_model::Course::from_json(text);
    if (!course) {
        if (course.error().to_string().empty()) std::abort();
        return 0;
    }
    auto written = course->write_json();
    if (!written) std::abort();
    auto again = course_model::Course::from_json(*written);
    if (!again) std::abort();
    auto rewritten = again->write_json();
    if (!rewritten || *rewritten != *written) std::abort();
    // Every question converts to a value and back to the same question.
    for (const auto& module : course->modules) {
        for (const auto& stage : module.stages) {
            for (const auto& question : stage.questions) {
                auto value = question.to_json_value();
                if (!value) std::abort();
                auto back = course_model::Question::from_json_value(*value);
                if (!back) std::abort();
                std::string a, b;
                if (!question.write_json(a) || !back->write_json(b) || a != b) std::abort();
            }
        }
    }
    return 0;
}
