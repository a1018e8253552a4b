/*
 * Passes the quorvel tool to install_tool; its storage folder "quorvel-cli" differs from the label
 * "quorvel" in messages.
 */
#include "quorvel_core/calivorn-quorvel-env/quorvel.hpp"

namespace calivorn_quorvel_env::quorvel {

qv::Result<std::filesystem::path, std::string> install_quorvel(std::string_view base, const ProgressSink& progress) {
    return install_tool({quorvel_tool, "quorvel-cli", "quorvel", "calivorn_quorvel_env::quorvel"}, base, progress);
}

}  // namespace calivorn_quorvel_env::quorvel
