// The exception record the runner script writes when the code raised.
#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"

#include "common/json/record.hpp"

// The runner script writes all four keys; `line` is null when the exception passed through no
// frame of the learner's file.
template <>
struct qv::json::RecordTraits<calivorn_course_execution::types::RaisedError> {
    using R = calivorn_course_execution::types::RaisedError;
    static constexpr std::string_view expecting = "struct RaisedError";
    static constexpr auto fields = field_list(required("syntax", &R::syntax), required("type", &R::type),
                                              required("message", &R::message), optional("line", &R::line));
};

namespace calivorn_course_execution::python_env {

std::optional<types::RaisedError> read_raised(const std::filesystem::path& file) {
    // 64 << 10 is 65,536 bytes. The script cuts type and message to 2000 characters each, at most
    // 6 bytes a character once escaped, so a genuine record stays near 24,000.
    engine::ChunkReader chunks(file, 64 << 10);
    std::string text;
    for (std::string_view chunk = chunks.next(); !chunk.empty(); chunk = chunks.next()) text += chunk;
    // Checked before parsing, so a partly read text is never taken for a record.
    if (chunks.failed() || chunks.cut()) return std::nullopt;
    auto raised = qv::json::from_text<types::RaisedError>(text);
    if (!raised) return std::nullopt;
    return std::move(raised).value();
}

}  // namespace calivorn_course_execution::python_env
