/*
 * Lets tests work with image files through Python: a test makes a TempFolder, has run_pillow run
 * statements that use Pillow and numpy on it, and moves bytes in and out with read_file and
 * write_file. The folder and its content go when the TempFolder is destroyed.
 */
#include "marvex/marvex-image-codec/pillow_test_support.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "common/process/process.hpp"

namespace marvex_image_codec::testing {

namespace {

// Quotes text as a Python literal: a'b becomes 'a\'b'.
std::string python_string(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "'";
}

}  // namespace

TempFolder::TempFolder() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() / ("marvex-image-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    // With an error code remove_all reports a failed removal there instead of throwing from the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool run_pillow(const std::filesystem::path& folder, std::string_view statements) {
    std::string program = "import sys\nfrom PIL import Image\nimport numpy as np\nd = sys.argv[1]\n";
    // image_samples.py lies beside this file.
    if (const char* root = std::getenv("QV_SOURCE_DIR")) {
        program += "sys.path.insert(0, " + python_string(std::string(root) + "/libs/marvex/marvex-image-codec") +
                   ")\nimport image_samples\n";
    }
    // The statements follow the preamble at top level and find the folder's path in `d`, passed as
    // an argument so it needs no quoting.
    program += statements;
    qv::process::Command command;
    command.program = "/usr/bin/python3";
    command.args = {"-c", program, folder.string()};
    auto out = qv::process::run(command);
    if (!out) {
        ADD_FAILURE() << "python3 did not run: " << out.error().to_string();
        return false;
    }
    if (out->exit_code != 0) {
        ADD_FAILURE() << "python3 failed:\n" << out->stderr_bytes;
        return false;
    }
    return true;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // Opened at its end, so the position is the size. A file that can't be opened yields an empty
    // vector.
    std::vector<std::uint8_t> bytes(in ? static_cast<std::size_t>(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace marvex_image_codec::testing
