// Test images written by Pillow (Debian's python3-pil) in a temporary folder, for the codec and
// imread tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace marvex_image_codec::testing {

// A fresh temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Runs the Python statements with `d` bound to the folder (a str), `Image` imported from PIL and
// numpy as `np`; fails the current test (and returns false) when Python fails.
bool run_pillow(const std::filesystem::path& folder, std::string_view statements);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace marvex_image_codec::testing
