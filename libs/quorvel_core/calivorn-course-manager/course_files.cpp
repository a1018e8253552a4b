/*
 * Reads course files and overlays separate question files onto the questions of a manifest. The
 * merge first indexes the questions by module, stage and question id, then walks the "modules"
 * folder and looks up each JSON file by its folder names and stem. A match is merged as JSON,
 * parsed back into a question and put in the old one's place. An error stops the walk, and
 * overlays applied before it stay in the caller's modules.
 */
#include "quorvel_core/calivorn-course-manager/course_files.hpp"
#include "quorvel_core/calivorn-course-manager/course_text.hpp"

#include "common/fs/confine.hpp"
#include "common/json/value_io.hpp"
#include "common/text/utf8.hpp"

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <tuple>

namespace calivorn_course_manager {

namespace detail {

CmResult<std::string> read_course_text(const std::filesystem::path& path) {
    // Binary mode keeps the bytes as stored, without newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) return qv::fail(IoError(std::make_error_code(std::errc::no_such_file_or_directory),
                                     std::string("No such file or directory (os error 2)")));
    std::ostringstream s;
    // An empty file sets the fail bit on `s`, not on `in`, so it is returned as empty text and not
    // as an error.
    s << in.rdbuf();
    if (in.bad()) return qv::fail(IoError(std::make_error_code(std::errc::io_error)));
    return s.str();
}

}  // namespace detail

namespace {

namespace fs = std::filesystem;

// Folds only A to Z; other bytes, including those of UTF-8 letters, must match exactly.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

CmStatus merge_question_files(const fs::path& course_dir, std::vector<course_model::Module>& modules) {
    const fs::path root = course_dir / "modules";
    std::error_code ec;
    if (!fs::is_directory(root, ec)) return {};

    using Key = std::tuple<std::string, std::string, std::string>;
    // The pointers lead into the caller's vectors, so nothing may add or remove questions while
    // the map is in use. If two questions share all three ids, the later one takes the key.
    std::map<Key, course_model::Question*> questions;
    for (auto& module : modules)
        for (auto& stage : module.stages)
            for (auto& question : stage.questions) questions[{module.id, stage.id, question.id}] = &question;

    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Depth counts from 0 inside "modules": m1 is 0, s1 is 1, questions is 2 and q1.json is 3.
        // With recursion switched off at 3, deeper entries are not visited.
        if (it.depth() < 3) continue;
        it.disable_recursion_pending();
        const fs::path& path = it->path();
        const auto ext = path.extension().string();
        const auto stem = path.stem().string();
        if (ext != ".json" || !qv::text::is_valid_utf8(stem)) continue;
        // modules/<module>/<stage>/questions/<file>: the folder names are taken below the course
        // folder, so where the library lives never counts.
        std::vector<std::string> parts;
        for (const auto& part : path.lexically_relative(course_dir)) parts.push_back(part.string());
        std::size_t q = 0;
        while (q < parts.size() && !equals_ascii_nocase(parts[q], "questions")) ++q;
        // For modules/m1/s1/questions/q1.json, q is 3, so the module is part 1 and the stage part
        // 2. A smaller q than 2 would leave no room for both names.
        if (q >= parts.size() || q < 2) continue;
        const auto& module_id = parts[q - 2];
        const auto& stage_id = parts[q - 1];
        if (!qv::text::is_valid_utf8(module_id) || !qv::text::is_valid_utf8(stage_id)) continue;
        auto found = questions.find({module_id, stage_id, stem});
        if (found == questions.end()) continue;

        auto text = QV_TRY(detail::read_course_text(path));
        auto parsed = qv::json::parse_checked(text);
        if (!parsed) return qv::fail(qv::json::JsonError{std::move(parsed).error()});
        nlohmann::json overlay = std::move(*parsed);
        if (!overlay.is_object()) continue;
        auto value = found->second->to_json_value();
        if (!value) return qv::fail(qv::json::JsonError{value.error().message});
        if (!value->is_object()) continue;
        // Members are replaced whole, not merged inside: an overlay with only "content" leaves the
        // rest alone, but a nested object takes the place of the old one entirely.
        for (auto& [key, member] : overlay.items()) (*value)[key] = member;
        auto merged = course_model::Question::from_json_value(std::move(*value));
        // A member of the wrong type fails here, while the old question is still intact.
        if (!merged) return qv::fail(std::move(merged).error());
        // Replaced in place: moving into a fresh question compiles to far less than assigning over the
        // nested validation variants, and a question's move cannot throw.
        static_assert(std::is_nothrow_move_constructible_v<course_model::Question>);
        // The new question takes the same address, so the pointer in the map stays usable if a
        // second file matches, for example from "Questions" beside "questions".
        std::destroy_at(found->second);
        std::construct_at(found->second, std::move(*merged));
    }
    return {};
}

}  // namespace calivorn_course_manager
