/*
 * Gathers the Windows and POSIX differences in path lists, file checks and tool names, chosen at
 * compile time by _WIN32. The file checks use the error_code overloads, so an unreadable or
 * missing path answers false instead of throwing.
 */
#include "common/process/platform.hpp"

#include <unistd.h>

namespace qv::platform {

namespace fs = std::filesystem;

char path_list_separator() {
#ifdef _WIN32
    return ';';
#else
    return ':';
#endif
}

// Keeps empty entries: with ':' as separator "a::b" gives "a", "" and "b", and an empty value
// gives one empty entry, so the result has at least one element.
std::vector<std::string> split_path_list(const std::string& value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = value.find(path_list_separator(), start);
        out.push_back(value.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

bool is_regular_file(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself; status would follow it and let links pass as
    // regular files.
    fs::file_status st = fs::symlink_status(path, ec);
    return !ec && st.type() == fs::file_type::regular;
}

bool is_program_on_path(const fs::path& path) {
#ifdef _WIN32
    return platform::is_regular_file(path);
#else
    std::error_code ec;
    const fs::file_status link = fs::symlink_status(path, ec);
    if (ec) return false;
    // A plain file passes without an execute check; only a link's target is tested for it below.
    if (link.type() == fs::file_type::regular) return true;
    if (link.type() != fs::file_type::symlink) return false;
    const fs::file_status target = fs::status(path, ec);
    return !ec && target.type() == fs::file_type::regular && ::access(path.c_str(), X_OK) == 0;
#endif
}

bool is_executable_file(const fs::path& path) {
    // access judges by the real user and group ids, not the effective ones.
    return platform::is_regular_file(path) && ::access(path.c_str(), X_OK) == 0;
}

fs::path venv_python(const fs::path& venv_dir) {
#ifdef _WIN32
    return venv_dir / "Scripts" / "python.exe";
#else
    return venv_dir / "bin" / "python";
#endif
}

std::string executable_name(std::string_view base) {
#ifdef _WIN32
    return std::string(base) + ".exe";
#else
    return std::string(base);
#endif
}

std::string_view tool_platform_key() {
#ifdef _WIN32
    return "windows-x86_64";
#else
    return "linux-x86_64";
#endif
}

std::string_view uv_wheel_tag() {
#ifdef _WIN32
    return "win_amd64";
#else
    return "manylinux_2_17_x86_64.manylinux2014_x86_64";
#endif
}

}  // namespace qv::platform
