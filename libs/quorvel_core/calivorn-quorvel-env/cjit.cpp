/*
 * Adds asset extraction to the shared install procedure. install_cjit gives install_tool a
 * callback that runs the new executable to fill a folder under assets_dir(), and cjit_status later
 * looks for such a folder. The callback names the folder by the manifest's version, the status by
 * the version that tool_status reports.
 */
#include "quorvel_core/calivorn-quorvel-env/cjit.hpp"

#include "common/fs/confine.hpp"
#include "common/json/writer.hpp"
#include "common/process/process.hpp"

namespace calivorn_quorvel_env::cjit {

namespace fs = std::filesystem;

fs::path assets_dir() { return tool_dir() / "cjit-assets"; }

CjitStatus cjit_status() {
    CjitStatus status{tool_status(cjit_tool), false};
    // Without a version there is no folder name to look for, so assets_extracted stays false.
    if (status.tool.version) {
        std::error_code ec;
        // With an error code, a missing folder answers false and does not throw.
        status.assets_extracted = fs::is_directory(assets_dir() / *status.tool.version, ec);
    }
    return status;
}

std::string to_json(const CjitStatus& status) {
    std::string out;
    qv::json::Writer w(out);
    w.begin_object();
    w.key("installed");
    w.boolean(status.tool.installed);
    write_version_and_path(w, status.tool);
    w.key("assetsExtracted");
    w.boolean(status.assets_extracted);
    w.end_object();
    return out;
}

qv::Result<fs::path, std::string> install_cjit(std::string_view base, const ProgressSink& progress) {
    // The false switches off the installer's own log line.
    Installer installer{cjit_tool, "cjit", "cjit", "calivorn_quorvel_env::cjit", false,
                        [](const fs::path& exe, const std::string& version) {
                            // The version names a folder: one plain name, nothing more.
                            if (!qv::fs::is_plain_name(version)) return;
                            fs::path folder = assets_dir() / version;
                            std::error_code ec;
                            fs::create_directories(folder, ec);
                            qv::process::Command command;
                            command.program = exe;
                            command.args = {"--xass", folder.string()};
                            (void)qv::process::run(command);
                        }};
    return install_tool(installer, base, progress);
}

}  // namespace calivorn_quorvel_env::cjit
