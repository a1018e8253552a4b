// Opening a folder in the desktop's file browser, and the folder that reveals an item. Commands take the opener from the host's managed
// state (as `Opener`), so that tests can record what would have been opened.
#pragma once

#include "common/result/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace calivorn_self_teaching_lib::platform {

class Opener {
public:
    virtual ~Opener() = default;
    // The program named in error texts ("explorer" on Windows, "xdg-open" elsewhere).
    virtual std::string_view program() const = 0;
    // Starts opening the folder without waiting; the system's error text when nothing could start.
    virtual qv::Status<std::string> open_folder(const std::filesystem::path& folder) = 0;
};

// The desktop's default handler: "explorer" on Windows, "xdg-open" elsewhere, found through the
// program search. The child is not waited for; a helper thread reaps it when it ends.
class SystemOpener final : public Opener {
public:
    std::string_view program() const override;
    qv::Status<std::string> open_folder(const std::filesystem::path& folder) override;
};

// The folder that holds the item at `path`, for revealing it: the path must be absolute, hold no NUL and
// name an existing item once read lexically ("." and ".." steps and a trailing separator resolved, no
// link followed); the answer is that item's parent, never the item itself (which could be a program).
qv::Result<std::filesystem::path, std::string> containing_folder(std::string_view path);

}  // namespace calivorn_self_teaching_lib::platform
