/*
 * Installs uv for the install command: a current tool is answered at once, otherwise the download
 * folder is prepared and the environment library does the install.
 */
#include "commands/uv_setup.hpp"

#include "commands/catalog.hpp"
#include "commands/tool_setup.hpp"
#include "quorvel_core/calivorn-quorvel-env/uv.hpp"

#include <fmt/format.h>

namespace calivorn_self_teaching_lib::commands::uv_setup {

namespace env = calivorn_quorvel_env;

qv::Result<std::filesystem::path, std::string> install_uv(const env::ProgressSink& progress) {
    // Checked first, so a current uv needs no download folder.
    if (env::is_current(env::uv_tool)) return env::exe_path(env::uv_tool);
    auto downloads = catalog::download_dir();
    if (!downloads) return qv::fail(fmt::format("创建临时文件失败：{} ({})", downloads.error(),
                                                env::path_text(catalog::download_dir_path())));
    return env::uv::install_uv(*downloads, progress);
}

host::Outcome ensure_uv_installed(const host::Channel& on_progress) {
    // False keeps the closing error off the channel; the caller still gets the full failure text
    // in the answer.
    return tool_setup::ensure_installed(on_progress, install_uv, env::uv_tool, false);
}

}  // namespace calivorn_self_teaching_lib::commands::uv_setup
