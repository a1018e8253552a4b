/*
 * Passes the marvex tool's names to install_tool, with its default logging and no step after the
 * install.
 */
#include "quorvel_core/calivorn-quorvel-env/marvex.hpp"

namespace calivorn_quorvel_env::marvex {

qv::Result<std::filesystem::path, std::string> install_marvex(std::string_view base, const ProgressSink& progress) {
    return install_tool({marvex_tool, "marvex", "marvex", "calivorn_quorvel_env::marvex"}, base, progress);
}

}  // namespace calivorn_quorvel_env::marvex
