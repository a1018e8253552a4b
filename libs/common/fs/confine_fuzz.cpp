// Any byte string as a path below a folder of files and links (some leading out): a confined path
// always resolves below the folder, and an existing one is exactly where the system resolves it.
#include "common/fs/confine.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace stdfs = std::filesystem;

// A folder of files and links in a temporary folder, removed at exit.
struct Layout {
    stdfs::path top;
    stdfs::path root;

    Layout() {
        std::string dir = (stdfs::temp_directory_path() / "qv-confine-fuzz-XXXXXX").string();
        if (!::mkdtemp(dir.data())) std::abort();
        top = dir;
        root = top / "root";
        stdfs::create_directories(root / "a" / "b");
        stdfs::create_directories(top / "secret");
        std::ofstream(root / "a" / "b" / "f.txt") << "f";
        std::ofstream(root / "g.txt") << "g";
        std::ofstream(top / "secret" / "key") << "k";
        stdfs::create_directory_symlink(top / "secret", root / "out");
        stdfs::create_symlink("../secret/key", root / "key");
        stdfs::create_directory_symlink("a/b", root / "in");
        stdfs::create_symlink("a/none", root / "dangling");
        stdfs::create_symlink("loop", root / "loop");
    }
    ~Layout() {
        std::error_code ec;
        stdfs::remove_all(top, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Layout layout;
    static const stdfs::path real_root = *qv::fs::real_path(layout.root);
    const stdfs::path& root = layout.root;
    if (size == 0) return 0;
    const auto leaf = data[0] & 1 ? qv::fs::Leaf::may_be_missing : qv::fs::Leaf::must_exist;
    const std::string_view relative(reinterpret_cast<const char*>(data) + 1, size - 1);

    auto r = qv::fs::confine(root, relative, leaf);
    if (relative.find('\0') != std::string_view::npos) {
        if (r || r.error() != qv::fs::ConfineError::nul_byte) std::abort();
        return 0;
    }
    if (!qv::fs::is_relative_inside(relative)) {
        if (r || r.error() != qv::fs::ConfineError::not_relative) std::abort();
        return 0;
    }
    if (!r) return 0;
    if (!qv::fs::is_below(real_root, r->resolved)) std::abort();
    if (leaf == qv::fs::Leaf::must_exist && qv::fs::real_path(r->path) != r->resolved) std::abort();
    return 0;
}
