/*
 * Tracks each tool as two files in one folder: the executable, and a text file named after the
 * tool with ".version" added. The status and currency checks read only these files and never start
 * the tool, so the version file must tell the truth about the executable beside it. Installers and
 * status output share these paths, and install failures are turned into readable advice here.
 */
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

// Missing, unreadable or non-UTF-8 files give nothing, while an empty file gives an empty string,
// which matches no pinned version. Trimming lets "0.9.9" followed by a newline equal "0.9.9".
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

// Version and path are filled in even when the tool is not current: with uv pinned at 0.9.9 and a
// file saying 0.9.8, installed is false but both are still reported.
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

// Absent values become null, so both keys are present in the output. The caller must already have
// opened the object and must close it.
void write_version_and_path(qv::json::Writer& w, const ToolStatus& status) {
    w.key("version");
    status.version ? w.string(*status.version) : w.null();
    w.key("path");
    status.path ? w.string(*status.path) : w.null();
}

std::string path_text(const fs::path& path) { return qv::text::to_utf8_lossy(path.native()); }

std::string install_failure_text(const Tool& tool, std::string_view failure) {
    struct Advice {
        std::string_view tool;
        std::string_view text;
    };
    static constexpr Advice advice[] = {
        {uv_tool.name, "uv 安装失败。可以自行安装 uv，放到 PATH 上，或用环境变量 UV_BIN 指向它；也可以用环境变量 "
                       "CALIVORN_PYPI_INDEX（或 UV_DEFAULT_INDEX、UV_INDEX_URL）改用另一个 PyPI 索引后重试。环境变量在重启应用后生效。"},
        {cjit_tool.name, "C 运行时 cjit 安装失败。可以自行安装 cjit，放到 PATH 上，或用环境变量 CJIT_BIN 指向它（环境变量"
                         "在重启应用后生效），运行 C 代码时会先用它；也可以在「设置 › 课程目录」中换一个课程仓库地址后重试。"},
        {marvex_tool.name, "MATLAB 运行时 Marvex 安装失败。可以自行安装 marvex，放到 PATH 上，或用环境变量 MARVEX_BIN "
                           "指向它，应用下次启动时会找到它；也可以在「设置 › 课程目录」中换一个课程仓库地址后重试。"},
        {quorvel_tool.name, "quorvel CLI 安装失败。可以在「设置 › 课程目录」中换一个课程仓库地址后重试。"},
    };
    std::string text;
    for (const auto& a : advice)
        if (a.tool == tool.name) text = a.text;
    // A tool without an entry in the table still gets a general sentence.
    if (text.empty()) text = std::string(tool.name) + " 安装失败。";
    return text + "\n详情：" + std::string(failure);
}

}  // namespace calivorn_quorvel_env
