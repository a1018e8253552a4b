/*
 * Splits a plot-command stream into lines and reads each remaining line as one tagged JSON
 * command. `for_each_tzf_command` does the work and hands commands on one by one;
 * `parse_tzf_commands` is a collector on top of it. A failing line ends the loop at once, after
 * earlier commands have already reached the sink.
 */
#include "quorvel_core/calivorn-viz/tzf_tables.hpp"

#include "common/text/utf8.hpp"

namespace calivorn_viz {

using qv::json::JsonError;
using qv::json::JStatus;
using qv::json::TextSource;

namespace {

// Same order as the alternatives of TzfCommand::Variant; keep the two in step when adding a
// command.
constexpr std::array<std::string_view, 12> kCommandKinds{"figure", "axes", "line",    "scatter", "bar",    "surface",
                                                         "image",  "text", "contour", "title",   "legend", "hold"};

}  // namespace

JStatus TzfCommand::read_json(TextSource& s, TzfCommand& out) {
    return tzf_detail::read_plot_tagged(s, out.v, "cmd", kCommandKinds, "TzfCommand");
}

ReadResult<std::size_t> for_each_tzf_command(std::string_view text, const std::function<void(TzfCommand&&)>& sink) {
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + 1;
        line = qv::text::trim(line);
        if (line.empty() || (line.size() >= 2 && line.substr(0, 2) == "//")) continue;
        // Checked before reading: values skipped by the reader are counted too.
        if (std::size_t at = qv::json::too_deep_at(line); at != std::string_view::npos) {
            // `at` counts from zero and columns from one, hence the added 1.
            return qv::fail(JsonError{"nesting too deep", 1, at + 1});
        }
        TextSource s(line);
        TzfCommand cmd;
        QV_CHECK(qv::json::read(s, cmd));
        // Rejects text after the command, such as a trailing "// note", before the sink sees it.
        QV_CHECK(s.finish());
        sink(std::move(cmd));
        ++count;
    }
    return count;
}

ReadResult<std::vector<TzfCommand>> parse_tzf_commands(std::string_view text) {
    std::vector<TzfCommand> out;
    // On failure this returns early, so the commands collected so far are dropped.
    QV_CHECK(for_each_tzf_command(text, [&](TzfCommand&& c) { out.push_back(std::move(c)); }));
    return out;
}

}  // namespace calivorn_viz
