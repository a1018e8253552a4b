// The uv installer: the pinned uv wheel from a PyPI simple index, its executable unpacked into the
// tool folder.
#pragma once

#include "quorvel_core/calivorn-quorvel-env/http_util.hpp"

namespace calivorn_quorvel_env::uv {

struct WheelLink {
    std::string url;
    std::string sha256;  // as it follows "#sha256=" in the page
};

// "uv-<pinned>-py3-none-<platform tag>.whl"
std::string wheel_file_name();
// The "uv/" page of CALIVORN_PYPI_INDEX, UV_DEFAULT_INDEX or UV_INDEX_URL (the first set and not
// blank), else of the built-in mirror.
std::string index_page_url();

qv::Result<WheelLink, std::string> find_uv_wheel(std::string_view wheel_file_name);
// Unpacks the wheel's uv executable to `<dest_dir>/uv` (under a temporary name, made executable,
// then renamed); answers its path.
qv::Result<std::filesystem::path, std::string> extract_uv_from_wheel(const std::filesystem::path& wheel_path,
                                                                     const std::filesystem::path& dest_dir);

// Installs the pinned uv unless it is current; the wheel is downloaded into `download_dir`.
qv::Result<std::filesystem::path, std::string> install_uv(const std::filesystem::path& download_dir,
                                                          const ProgressSink& progress);

}  // namespace calivorn_quorvel_env::uv
