/*
 * Decides whether a run's plot matches the expected one. replay_visualization picks one plot file,
 * reads and replays it, parses the scene pattern and passes both scenes to compare_tzf_scenes,
 * whose report is cut down to its passed flag. A step that fails on this path returns a default
 * verdict, which counts as not passed. The comparison is one-sided: it checks what the expected
 * scene sets, so extra axes or elements in the actual scene do not fail it.
 */
#include "quorvel_core/calivorn-viz/replay.hpp"

#include "common/fs/regular_file.hpp"
#include "common/json/number_text.hpp"
#include "common/text/utf8.hpp"
#include "quorvel_core/course_model/expected_output.hpp"

#include <charconv>
#include <cmath>

namespace calivorn_viz::replay {

namespace {

// The bound is absolute and inclusive: at 1e-6, 1.0000005 matches 1 and 1.000002 does not. NaN
// fails, and so do two equal infinities, whose difference is NaN.
bool within(double actual, double expected, double tol) {
    return std::fabs(actual - expected) <= tol;
}

bool lists_within(const std::vector<double>& actual, const std::vector<double>& expected, double tol) {
    // Must come before the loop, which indexes both lists by one length. Replayed line and scatter
    // lists hold at most 10,000 values, so a longer expected list cannot match them.
    if (actual.size() != expected.size()) return false;
    for (std::size_t k = 0; k < actual.size(); ++k) {
        if (!within(actual[k], expected[k], tol)) return false;
    }
    return true;
}

bool matches(const TzfElement& expected, const TzfElement& actual, double tol) {
    // Equal indexes ensure that the std::get calls below find their type instead of throwing.
    if (expected.v.index() != actual.v.index()) return false;
    if (auto* e = std::get_if<TzfLine>(&expected.v)) {
        const auto& a = std::get<TzfLine>(actual.v);
        // The label counts only when the expected line has one.
        return lists_within(a.x, e->x, tol) && lists_within(a.y, e->y, tol) && (!e->label || a.label == e->label);
    }
    if (auto* e = std::get_if<TzfScatter>(&expected.v)) {
        const auto& a = std::get<TzfScatter>(actual.v);
        return lists_within(a.x, e->x, tol) && lists_within(a.y, e->y, tol);
    }
    if (auto* e = std::get_if<TzfBar>(&expected.v)) {
        const auto& a = std::get<TzfBar>(actual.v);
        // Bar positions are compared exactly; the tolerance applies to the heights in y.
        return a.x == e->x && lists_within(a.y, e->y, tol);
    }
    // For the remaining kinds the same type is enough: a text "b" at (5, 5) matches an expected
    // "a" at (0, 0).
    return true;
}

// Rust-like debug form of a number: "0.0", "10.0", "0.25", "1e-5".
std::string number_form(double v) {
    const double m = std::fabs(v);
    if (std::isfinite(v) && m != 0 && (m < 1e-4 || m >= 1e16)) {
        char buf[64];
        // to_chars writes a signed exponent of at least two digits. The steps below keep a minus,
        // drop a plus and strip leading zeros, so "1e-05" becomes "1e-5" and "1e+16" becomes
        // "1e16".
        auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
        std::string_view sci(buf, static_cast<std::size_t>(end - buf));  // "1.5e-05", "1e+16"
        const std::size_t e = sci.find('e');
        std::string out(sci.substr(0, e));
        out += 'e';
        std::string_view exp = sci.substr(e + 1);
        if (exp[0] == '-') out += '-';
        exp.remove_prefix(1);
        while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
        out += exp;
        return out;
    }
    if (!std::isfinite(v)) return std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
    return qv::json::format_f64_positional(v);
}

std::string pair_form(const Limits& p) {
    return "[" + number_form(p.v[0]) + ", " + number_form(p.v[1]) + "]";
}

}  // namespace

SceneCompareReport compare_tzf_scenes(const TzfScene& expected, const TzfScene& actual, double tol) {
    SceneCompareReport r;
    // The report's flag starts true and can only be lowered here, so a report without checks
    // passes.
    auto add = [&](std::string name, std::optional<std::string> exp, std::optional<std::string> act, bool passed) {
        r.checks.push_back({std::move(name), std::move(exp), std::move(act), passed});
        r.passed = r.passed && passed;
    };
    if (!expected.axes.empty()) {
        add("axes.count", "≥ " + std::to_string(expected.axes.size()), std::to_string(actual.axes.size()),
            actual.axes.size() >= expected.axes.size());
    }
    // Axes are paired by index, not id. Index 0 is the one a replay starts with, so what follows
    // the first axes command is compared with expected axes 1. Axes missing from the actual scene
    // show up in the count check alone.
    for (std::size_t i = 0; i < expected.axes.size() && i < actual.axes.size(); ++i) {
        const TzfAxes& e = expected.axes[i];
        const TzfAxes& a = actual.axes[i];
        const std::string path = "axes[" + std::to_string(i) + "]";
        auto text = [&](std::string_view what, const std::optional<std::string>& ev,
                        const std::optional<std::string>& av) {
            if (ev) add(path + "." + std::string(what), *ev, av, av && *av == *ev);
        };
        text("xlabel", e.xlabel, a.xlabel);
        text("ylabel", e.ylabel, a.ylabel);
        text("title", e.title, a.title);
        auto limits = [&](std::string_view what, const std::optional<Limits>& ev, const std::optional<Limits>& av) {
            if (!ev) return;
            bool ok = av && within(av->v[0], ev->v[0], tol) && within(av->v[1], ev->v[1], tol);
            add(path + "." + std::string(what), pair_form(*ev), av ? "Some(" + pair_form(*av) + ")" : "None", ok);
        };
        limits("xlim", e.xlim, a.xlim);
        limits("ylim", e.ylim, a.ylim);
        for (const TzfElement& el : e.elements) {
            bool found = false;
            // A match is not used up: one actual element can satisfy several equal expected ones,
            // in whatever order they were drawn.
            for (const TzfElement& ae : a.elements) {
                if (matches(el, ae, tol)) {
                    found = true;
                    break;
                }
            }
            add(path + ".element." + std::string(el.kind()), "present", found ? "present" : "missing", found);
        }
    }
    if (expected.title) {
        std::optional<std::string> act;
        if (actual.title) act = actual.title->text;
        add("title", expected.title->text, act, act && *act == expected.title->text);
    }
    return r;
}

VizVerdict replay_visualization(std::string_view question_id, const course_model::ExpectedOutput& expected,
                                const std::vector<std::filesystem::path>& plot_files, std::optional<double> tolerance) {
    const auto* viz = std::get_if<course_model::ExpectedOutput::Visualization>(&expected.kind);
    if (!viz) return {};
    // The argument wins over the entry's own tolerance; 1e-6 applies when neither is given.
    const double tol = tolerance ? *tolerance : viz->tolerance.value_or(1e-6);
    // Comes before the file choice because the UCV check takes the whole file list. The tolerance
    // and filename pattern play no part on this path.
    if (viz->marvex_scene) {
        return calivorn_course_judge::strategies::code_execution::ucv_check::check_visualization_output(
            question_id, plot_files, viz->scene_pattern);
    }
    const std::filesystem::path* chosen = nullptr;
    for (const auto& p : plot_files) {
        const std::string name = p.filename().string();
        bool fits = false;
        if (viz->filename_pattern) {
            // Despite its name, the pattern is a plain, case-sensitive file name: folders are
            // ignored and wildcards have no effect.
            fits = name == *viz->filename_pattern;
        } else {
            auto dot = name.rfind('.');
            fits = dot != std::string::npos && name.substr(dot + 1) == "jsonl";
        }
        if (fits) {
            // The first fitting file decides. If it cannot be read or replayed, later ones are not
            // tried.
            chosen = &p;
            break;
        }
    }
    if (!chosen) return {};
    namespace ucv = calivorn_course_judge::strategies::code_execution::ucv_check;
    auto text = qv::fs::read_regular_file(*chosen, ucv::kMaxVisualizationFileBytes);
    if (!text || !qv::text::is_valid_utf8(*text)) return {};
    auto replayed = replay_tzf_text(*text);
    if (!replayed) return {};
    // The temporary takes over the buffer and frees it at once, where clear() could keep the
    // capacity. The text is not used past this point.
    std::string().swap(*text);
    TzfScene actual = std::move(*replayed);
    // Without a scene pattern, a stream that replays without error is enough to pass.
    if (!viz->scene_pattern) return {true, std::nullopt};
    auto scene = read_tzf_scene(*viz->scene_pattern);
    if (!scene) return {};
    return {compare_tzf_scenes(*scene, actual, tol).passed, std::nullopt};
}

}  // namespace calivorn_viz::replay
