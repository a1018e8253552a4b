/*
 * Rewrites a tool's output so that mentions of the script become labels and line numbers count
 * from the start of the answer. answer_lines_in works out by counting newlines which script lines
 * the answer occupies and keeps them in a ScriptLines. learner_text then drops runner frames and
 * scans the text once, left to right, with line_after reading the number behind a mention and
 * answer_line translating it.
 */
#include "quorvel_core/calivorn-course-judge/strategies/code_execution/script_lines.hpp"

#include "common/text/utf8.hpp"

#include <algorithm>
#include <array>

namespace calivorn_course_judge::strategies::code_execution {

namespace {

constexpr std::string_view answer_label = "你的代码";
constexpr std::string_view course_label = "题目代码";
constexpr std::string_view judge_label = "评测代码";
// Includes the closing quote and the line part, so only the quoted traceback form of a frame
// matches.
constexpr std::string_view runner_frame = "__calivorn_runner__.py\", line ";

// How tools put a line number after a file: "f:3:", "\"f\", line 3", "f (line 3)", "f, line 3",
// "f at line 3", "f line 3".
struct LinePattern {
    std::string_view before, after;
};
constexpr std::array<LinePattern, 6> line_patterns{{{":", ""},
                                                    {"\", line ", ""},
                                                    {" (line ", ")"},
                                                    {", line ", ""},
                                                    {" at line ", ""},
                                                    {" line ", ""}}};

struct LineMention {
    const LinePattern* pattern = nullptr;
    std::size_t number = 0;
    std::size_t length = 0;  // of the whole mention after the file
};

std::optional<LineMention> line_after(std::string_view text) {
    for (const auto& p : line_patterns) {
        if (!text.starts_with(p.before)) continue;
        std::size_t at = p.before.size(), n = 0, digits = 0;
        // Stopping at nine digits keeps n below 1000000000, which fits even a 32-bit size_t.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 9) {
            n = n * 10 + static_cast<std::size_t>(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || !text.substr(at).starts_with(p.after)) continue;
        // For ":12: error" this gives number 12 and length 3; the second colon stays in the text
        // for the caller to copy.
        return LineMention{&p, n, at + p.after.size()};
    }
    return std::nullopt;
}

bool path_char(char c) {
    return c == '/' || c == '\\' || c == '.' || c == '_' || c == '-' || (c >= '0' && c <= '9') ||
           (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The text without the Python runner's frames: the frame line and the source line under it.
std::string without_runner_frames(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool under_frame = false;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1);
        text.remove_prefix(line.size());
        // Python indents frame lines by two spaces and source lines by four, so a frame right
        // after another is not taken for its source line.
        if (under_frame && line.starts_with("    ")) {
            under_frame = false;
            continue;
        }
        under_frame = line.find(runner_frame) != std::string_view::npos;
        if (!under_frame) out += line;
    }
    return out;
}

std::size_t count_lines(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

std::optional<std::size_t> ScriptLines::answer_line(std::size_t script_line) const {
    if (answer_first == 0 || script_line < answer_first || script_line >= answer_first + answer_lines)
        return std::nullopt;
    return script_line - answer_first + 1;
}

std::string ScriptLines::learner_text(std::string_view original) const {
    // Only a traceback through the runner has frames to drop; other text is read in place.
    const bool framed = original.find(runner_frame) != std::string_view::npos;
    // Must outlive the scan, since text may be a view of it.
    const std::string stripped = framed ? without_runner_frames(original) : std::string();
    const std::string_view text = framed ? std::string_view(stripped) : original;
    const std::string path = script.string();
    const std::string name = script.filename().string();
    // A script without a parent folder gives just "/", which the size check below rules out so
    // that slashes in the text survive.
    const std::string folder = script.parent_path().string() + "/";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::string_view rest = std::string_view(text).substr(i);
        std::size_t mention = 0;
        // The full path is tested before the folder, which is its prefix: stripping the folder
        // first would leave a name after a slash, which the bare-name test rejects.
        if (!path.empty() && rest.starts_with(path)) {
            mention = path.size();
        } else if (!name.empty() && rest.starts_with(name) && (i == 0 || !path_char(text[i - 1])) &&
                   line_after(rest.substr(name.size()))) {
            // For a script s.py, "s.py:3" counts but "my_s.py:3" and a plain "s.py" do not.
            mention = name.size();
        } else if (folder.size() > 1 && rest.starts_with(folder)) {
            i += folder.size();  // another file of the work folder: its name alone
            continue;
        }
        if (mention == 0) {
            out += text[i++];
            continue;
        }
        i += mention;
        const auto line = line_after(std::string_view(text).substr(i));
        if (!line) {
            out += answer_label;
            continue;
        }
        i += line->length;
        const bool quoted = line->pattern->before.starts_with('"');
        if (const auto own = answer_line(line->number)) {
            out.append(answer_label).append(line->pattern->before).append(std::to_string(*own)).append(line->pattern->after);
        } else {
            out.append(answer_first == 0 || line->number < answer_first ? course_label : judge_label);
            if (quoted) out += '"';
        }
    }
    return out;
}

ScriptLines answer_lines_in(std::filesystem::path script, std::string_view composed, std::string_view answer,
                            std::string_view final_text, std::string_view composed_with_scaffold) {
    ScriptLines lines;
    lines.script = std::move(script);
    // A blank answer, or one that does not end composed, leaves answer_first at 0, so no line is
    // translated.
    if (qv::text::trim(answer).empty() || !composed.ends_with(answer)) return lines;
    // Comparing first keeps the unsigned subtraction from wrapping.
    const std::size_t setup = count_lines(final_text) > count_lines(composed_with_scaffold)
                                  ? count_lines(final_text) - count_lines(composed_with_scaffold)
                                  : 0;
    lines.answer_first = 1 + count_lines(composed.substr(0, composed.size() - answer.size())) + setup;
    lines.answer_lines = 1 + count_lines(answer);
    return lines;
}

}  // namespace calivorn_course_judge::strategies::code_execution
