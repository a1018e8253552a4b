#include "quorvel_core/calivorn-quorvel-env/tools.hpp"

#include "common/json/writer.hpp"
#include "common/paths/paths.hpp"
#include "common/process/platform.hpp"
#include "common/text/utf8.hpp"

#include <fstream>
#include <sstream>

namespace calivorn_quorvel_env {

namespace fs = std::filesystem;

fs::path tool_dir() { return qv::paths::tool_dir(); }

fs::path exe_path(const Tool& tool) { return tool_dir() / qv::platform::executable_name(tool.name); }

fs::path version_path(const Tool& tool) { return tool_dir() / (std::string(tool.name) + ".version"); }

std::optional<std::string> read_version(const Tool& tool) {
    std::ifstream in(version_path(tool), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string content = text.str();
    if (!qv::text::is_valid_utf8(content)) return std::nullopt;
    return std::string(qv::text::trim(content));
}

bool is_current(const Tool& tool) {
    if (!qv::platform::is_regular_file(exe_path(tool))) return false;
    auto version = read_version(tool);
    return version && *version == tool.pinned;
}

ToolStatus tool_status(const Tool& tool) {
    ToolStatus status;
    status.version = read_version(tool);
    status.installed = is_current(tool);
    fs::path exe = exe_path(tool);
    if (qv::platform::is_regular_file(exe)) status.path = path_text(exe);
    return status;
}

std::string to_json(const ToolStatus& status) {
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("installed");
    w.boolean(status.installed);
    write_version_and_path(w, status);
    w.end_object();
    return out;
}

void write_version_and_path(qv::json::Writer& w, const ToolStatus& status) {
    w.key("version");
    status.version ? w.string(*status.version) : w.null();
    w.key("path");
    status.path ? w.string(*status.path) : w.null();
}

std::string path_text(const fs::path& path) { return qv::text::to_utf8_lossy(path.native()); }

}  // namespace calivorn_quorvel_env
