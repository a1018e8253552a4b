// Build tool: packs the first folder that holds an index.html into the embedded asset table image.
//   qv_asset_packer <output> <folder> [<fallback folder>...]
#include "window/assets.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: qv_asset_packer <output> <folder> [<fallback folder>...]\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path folder(argv[i]);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(folder / "index.html", ec)) continue;
        auto image = calivorn_self_teaching_lib::window::pack_assets(folder);
        if (!image) {
            std::fprintf(stderr, "qv_asset_packer: %s\n", image.error().c_str());
            return 1;
        }
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        out.write(image->data(), static_cast<std::streamsize>(image->size()));
        if (!out) {
            std::fprintf(stderr, "qv_asset_packer: cannot write %s\n", argv[1]);
            return 1;
        }
        std::printf("embedded %s\n", folder.string().c_str());
        return 0;
    }
    std::fprintf(stderr, "qv_asset_packer: no folder with an index.html\n");
    return 1;
}
