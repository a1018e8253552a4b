// The request of a figure export: the option grammar, the pixel size, the PNG target name, and the
// file write through a temporary file and a rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "marvex/marvex-builtins/runtime_error.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime::builtins::plotting {

struct PrintRequest {
    std::uint32_t figure = 1;
    std::string path;
    std::uint32_t dpi = 150;
    bool device_seen = false;
};

// An optional leading figure handle, a file name, '-dpng' and '-r<N>' tokens in any order.
qv::Result<PrintRequest, marvex_builtins::RuntimeError> parse_print_request(
    std::span<const marvex_builtins::Value> args);

// ceil(800·dpi/150) × ceil(600·dpi/150), each within 1..8192.
qv::Result<std::pair<std::uint32_t, std::uint32_t>, marvex_builtins::RuntimeError> print_pixel_size(
    std::uint32_t dpi);

// The path with ".png" appended to its final component unless its extension is png in any case.
qv::Result<std::filesystem::path, marvex_builtins::RuntimeError> png_target_path(const std::string& path);

// Writes the bytes to a fresh temporary file beside the target, then renames it over the target;
// the temporary file is removed when a step after its creation fails.
qv::Result<void, marvex_builtins::RuntimeError> write_export_file(const std::filesystem::path& target,
                                                                  std::span<const std::uint8_t> bytes);

// print: parses the request, renders the figure and writes the PNG; logical true.
qv::Result<bool, marvex_builtins::RuntimeError> print_body(marvex_builtins::BuiltinArgs args);

}  // namespace marvex_runtime::builtins::plotting
