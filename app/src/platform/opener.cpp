#include "platform/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace calivorn_self_teaching_lib::platform {

std::string_view SystemOpener::program() const {
#ifdef _WIN32
    return "explorer";
#else
    return "xdg-open";
#endif
}

qv::Status<std::string> SystemOpener::open_folder(const std::filesystem::path& folder) {
    std::string prog(program());
    std::string arg = folder.string();
    char* argv[] = {prog.data(), arg.data(), nullptr};
    pid_t pid = 0;
    int err = ::posix_spawnp(&pid, prog.c_str(), nullptr, nullptr, argv, environ);
    if (err != 0) {
        std::string text = std::error_code(err, std::system_category()).message();
        if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        return qv::fail(std::move(text));
    }
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // Without a reaper the child stays a zombie until the program ends; the folder still opens.
    }
    return {};
}

qv::Result<std::filesystem::path, std::string> containing_folder(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return qv::fail(std::string("path holds a NUL character"));
    std::filesystem::path item = std::filesystem::path(path).lexically_normal();
    // "<dir>/a/b/.." reads as "<dir>/a/": the item is "a", not its last empty component.
    if (!item.has_filename() && item.has_relative_path()) item = item.parent_path();
    std::error_code ec;
    if (!item.is_absolute() || !std::filesystem::exists(std::filesystem::symlink_status(item, ec)))
        return qv::fail("path does not exist: " + std::string(path));
    return item.parent_path();
}

}  // namespace calivorn_self_teaching_lib::platform
