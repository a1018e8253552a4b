// The cjit installer: the pinned executable from the storage, then its asset extraction.
#pragma once

#include "quorvel_core/calivorn-quorvel-env/http_util.hpp"

namespace calivorn_quorvel_env::cjit {

// <tool folder>/cjit-assets
std::filesystem::path assets_dir();

struct CjitStatus {
    ToolStatus tool;
    bool assets_extracted = false;
};

CjitStatus cjit_status();
// {"installed":..,"version":..,"path":..,"assetsExtracted":..}
std::string to_json(const CjitStatus& status);

// Installs the pinned cjit unless it is current; a new install runs "--xass <assets>/<version>",
// whose outcome is ignored.
qv::Result<std::filesystem::path, std::string> install_cjit(std::string_view base, const ProgressSink& progress);

}  // namespace calivorn_quorvel_env::cjit
