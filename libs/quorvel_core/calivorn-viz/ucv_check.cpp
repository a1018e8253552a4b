/*
 * Turns plot files into base64 records and checks a chart against a scene pattern. One helper
 * builds the record, whether a file is taken alone under the per-file limit or with a run's other
 * files under a shared budget. For the check, control goes from check_visualization_output to
 * check_ucv_scene, which picks and parses a chart, then to compare_scene_with_pattern, which adds
 * the rows. A chart or pattern that cannot be read gives a failed result without rows, and the
 * reason goes to the log.
 */
#include "quorvel_core/calivorn-viz/ucv_check.hpp"

#include "common/fs/regular_file.hpp"
#include "common/logging/log.hpp"
#include "common/text/utf8.hpp"

namespace calivorn_course_judge::strategies::code_execution::ucv_check {

namespace {

constexpr std::string_view kLogTarget = "calivorn_course_judge::strategies::code_execution::ucv_check";

// Three bytes make 24 bits, read from the top as four 6-bit indexes. For "abcd", abc is 0x616263
// and gives 24, 22, 9, 35, so YWJj; the lone d gives 25 and 0, then two padding signs, so ZA==.
std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    // Where char is signed, a byte such as 0xFF would widen to a negative number and overwrite its
    // neighbours' bits in the OR.
    auto u = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (u(i) << 16) | (u(i + 1) << 8) | u(i + 2);
        for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
    }
    if (std::size_t rest = bytes.size() - i) {
        unsigned v = u(i) << 16;
        if (rest == 2) v |= u(i + 1) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool ends_with(std::string_view s, std::string_view tail) {
    // The length test must come first: for a shorter name the subtraction would wrap and substr
    // would throw.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The record of a file's bytes, which it takes over (they are gone once encoded).
VisualizationFile record_of(std::string name, std::string bytes, bool full_kinds) {
    std::string kind = "unknown";
    if (name.size() > 3) {
        if (ends_with(name, ".ucv"))
            kind = "ucv";
        else if (full_kinds && ends_with(name, ".jsonl"))
            kind = "jsonl";
        else if (full_kinds && ends_with(name, ".png"))
            kind = "png";
    }
    std::string data = base64(bytes);
    // clear() could keep the buffer; the swap frees it, so a large file's raw bytes do not stay
    // beside the encoded text.
    std::string().swap(bytes);
    return VisualizationFile{std::move(name), std::move(kind), std::move(data)};
}

std::optional<VisualizationFile> make_file(const std::filesystem::path& path, bool full_kinds) {
    auto name = file_name_text(path);
    if (!name) return std::nullopt;
    auto bytes = qv::fs::read_regular_file(path, kMaxVisualizationFileBytes);
    if (!bytes) return std::nullopt;
    return record_of(std::move(*name), std::move(*bytes), full_kinds);
}

}  // namespace

// Folds chart types that count as the same element. Other names come back unchanged and case
// matters, so Line does not match line. The view may point into the argument, whose text must
// outlive it.
std::string_view canonical_chart_type(std::string_view t) {
    if (t == "bar" || t == "histogram") return "bar";
    if (t == "line" || t == "line3" || t == "stairs" || t == "area") return "line";
    if (t == "scatter" || t == "scatter3" || t == "stem" || t == "quiver") return "scatter";
    return t;
}

std::optional<std::string> file_name_text(const std::filesystem::path& path) {
    if (!path.has_filename()) return std::nullopt;
    std::string name = path.filename().string();
    if (name == "." || name == "..") return std::nullopt;
    return qv::text::to_utf8_lossy(name);
}

std::optional<VisualizationFile> visualization_file(const std::filesystem::path& path) {
    return make_file(path, true);
}

std::optional<VisualizationFile> chart_file(const std::filesystem::path& path) {
    return make_file(path, false);
}

TakenFiles take_visualization_files(const std::vector<std::filesystem::path>& paths, std::size_t omitted,
                                    bool full_kinds) {
    TakenFiles taken;
    taken.left_out_count = omitted;
    // Shrinks only by files taken. From 8 MiB, files of 7 MiB, 2 MiB, 1 MiB and 1 byte are taken,
    // refused, taken and refused, as the third uses up the rest.
    std::uintmax_t left = kMaxTakenBytes;
    for (const auto& path : paths) {
        auto name = file_name_text(path);
        if (!name) continue;
        // Past the count nothing is opened; a file larger than what is left (also one that grew past it
        // since it was listed) is left out once its bytes pass what is left.
        if (taken.files.size() < kMaxTakenFiles) {
            auto bytes = qv::fs::read_regular_file(path, left);
            if (bytes) {
                left -= bytes->size();
                taken.files.push_back(record_of(std::move(*name), std::move(*bytes), full_kinds));
                continue;
            }
            // Only a size failure falls through to left_out. Other failures use up neither a slot
            // nor bytes. Once the count is full no file is opened, so even a broken link lands in
            // left_out.
            if (bytes.error().kind != qv::fs::ReadFailure::Kind::too_large) {
                taken.unreadable.push_back(std::move(*name));
                continue;
            }
        }
        taken.left_out.push_back(std::move(*name));
        ++taken.left_out_count;
    }
    return taken;
}

UcvCheckResult compare_scene_with_pattern(const calivorn_viz::ScenePattern& pattern,
                                          const calivorn_viz::UcvFile& file) {
    UcvCheckResult r;
    auto add = [&](std::string name, std::string expected, std::string actual, bool passed) {
        r.checks.push_back({std::move(name), std::move(expected), std::move(actual), passed});
    };
    if (pattern.title) {
        std::string actual = file.title.value_or("");
        add("title", *pattern.title, actual, actual == *pattern.title);
    }
    std::vector<calivorn_viz::AxesPattern> axes;
    // A non-empty axes list wins over the pattern's top-level axis fields. An empty list counts as
    // absent, so an empty axes with a ylabel becomes one implied axes, compared with the chart's
    // first.
    if (pattern.axes && !pattern.axes->empty()) {
        axes = *pattern.axes;
    } else if (pattern.xlabel || pattern.ylabel || pattern.grid || pattern.xlim || pattern.ylim || pattern.elements) {
        calivorn_viz::AxesPattern implied;
        implied.xlabel = pattern.xlabel;
        implied.ylabel = pattern.ylabel;
        implied.grid = pattern.grid;
        implied.xlim = pattern.xlim;
        implied.ylim = pattern.ylim;
        implied.elements = pattern.elements;
        axes.push_back(std::move(implied));
    }
    for (std::size_t i = 0; i < axes.size(); ++i) {
        const auto& ap = axes[i];
        const std::string prefix = "axes[" + std::to_string(i) + "]";
        // Axes pair up by position. Null means the chart has fewer axes than the pattern, and the
        // element counts below then stay 0 and fail.
        const calivorn_viz::UcvFileAxes* fa = i < file.axes.size() ? &file.axes[i] : nullptr;
        if (fa) {
            if (ap.xlabel) {
                std::string actual = fa->x_label.value_or("");
                add(prefix + ".xlabel", *ap.xlabel, actual, actual == *ap.xlabel);
            }
            if (ap.ylabel) {
                std::string actual = fa->y_label.value_or("");
                add(prefix + ".ylabel", *ap.ylabel, actual, actual == *ap.ylabel);
            }
        }
        if (!ap.elements) continue;
        for (std::size_t j = 0; j < ap.elements->size(); ++j) {
            const std::string& type = (*ap.elements)[j].type;
            std::size_t count = 0;
            if (fa) {
                // Both sides are folded, so an area trace answers an expected line. A match does
                // not use up the trace: two expected lines are both met by one.
                for (const auto& t : fa->traces)
                    count += canonical_chart_type(t.chart_type) == canonical_chart_type(type);
            }
            add(prefix + ".elements[" + std::to_string(j) + "]=" + type, "≥1 " + type,
                std::to_string(count) + " " + type, count >= 1);
        }
    }
    r.passed = true;
    for (const auto& c : r.checks) r.passed = r.passed && c.passed;
    return r;
}

// Judges the first path with the exact extension .ucv; if that file cannot be read or parsed,
// later ones are not tried. Without a pattern, a file that parses is enough to pass.
UcvCheckResult check_ucv_scene(const std::vector<std::filesystem::path>& paths,
                               const std::optional<JsonValue>& pattern) {
    const std::filesystem::path* chosen = nullptr;
    for (const auto& p : paths) {
        if (p.extension() == ".ucv") {
            chosen = &p;
            break;
        }
    }
    if (!chosen) {
        qv::log::warn(kLogTarget, "UCV visualization check: no .ucv file produced ({} files total)", paths.size());
        return {};
    }
    auto text = qv::fs::read_regular_file(*chosen, kMaxVisualizationFileBytes);
    if (!text) {
        qv::log::warn(kLogTarget, "UCV visualization check: failed to read {}: {}", chosen->string(),
                      text.error().message());
        return {};
    }
    auto file = calivorn_viz::read_ucv_file(*text);
    if (!file) {
        qv::log::warn(kLogTarget, "UCV visualization check: failed to parse {}: {}", chosen->string(),
                      file.error().to_string());
        return {};
    }
    const std::string where = qv::text::to_utf8_lossy(chosen->string());
    if (!pattern) return {true, {{"figure_present", "valid .ucv figure produced", where, true}}};
    auto read = calivorn_viz::read_scene_pattern(*pattern);
    if (!read) {
        qv::log::warn(kLogTarget, "UCV visualization check: failed to parse scenePattern: {}",
                      read.error().to_string());
        return {};
    }
    UcvCheckResult r = compare_scene_with_pattern(*read, *file);
    // A pass is reported as one summary row naming the file; a failure keeps its rows, the passed
    // ones included.
    if (r.passed) return {true, {{"scene_pattern", "UCV scene matches pattern", where, true}}};
    return r;
}

VizVerdict check_visualization_output(std::string_view question_id, const std::vector<std::filesystem::path>& paths,
                                      const std::optional<JsonValue>& pattern,
                                      const std::optional<JsonValue>& actual_scene) {
    UcvCheckResult r = check_ucv_scene(paths, pattern);
    // Only a pass without a pattern goes without detail; other outcomes carry it, with null as the
    // expected scene when no pattern was given.
    if (!pattern && r.passed) return {true, std::nullopt};
    // Only checks is moved from, so r.passed can still be read here and in the return.
    VizComparison c{std::string(question_id), actual_scene, pattern ? *pattern : JsonValue(nullptr),
                    std::move(r.checks), r.passed};
    return {r.passed, std::move(c)};
}

JsonValue VizComparison::to_json_value() const {
    JsonValue checks_json = JsonValue::array();
    for (const auto& c : checks) {
        // nlohmann reads a braced list of pairs that each begin with a string as an object, so a
        // check becomes an object with four keys.
        checks_json.push_back({{"name", c.name}, {"expected", c.expected}, {"actual", c.actual}, {"passed", c.passed}});
    }
    return {{"question_id", question_id},
            {"actual_scene_json", actual_scene_json ? *actual_scene_json : JsonValue(nullptr)},
            {"expected_scene_json", expected_scene_json},
            {"checks", std::move(checks_json)},
            {"passed", passed}};
}

}  // namespace calivorn_course_judge::strategies::code_execution::ucv_check
