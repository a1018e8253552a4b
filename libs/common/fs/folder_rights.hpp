// Rights of folders that outside code may replace at any moment (a judged run's work root and what it
// holds): changed only on the folder that was checked, through its descriptor, never by name, so that
// whatever is swapped in at the name meanwhile (a hard link to someone's file, another folder) stays
// as it is.
#pragma once

#include "common/fs/regular_file.hpp"
#include "common/result/result.hpp"

#include <sys/types.h>

#include <cstdint>
#include <system_error>

namespace qv::fs {

// A folder opened as a path alone (which takes no right on the folder itself) and checked; what is
// done to it afterwards is done through that descriptor.
class CheckedFolder {
public:
    // The entry `name` of the folder open at `at` (a plain name, or ".."), never through a link. It must
    // be a folder (ENOTDIR for anything else, a link included), this user's (EPERM), and with `expected`,
    // of that identity (ESTALE).
    static Result<CheckedFolder, std::error_code> open(int at, const char* name,
                                                       const FileIdentity* expected = nullptr);

    CheckedFolder(CheckedFolder&& other) noexcept;
    CheckedFolder& operator=(CheckedFolder&& other) noexcept;
    CheckedFolder(const CheckedFolder&) = delete;
    CheckedFolder& operator=(const CheckedFolder&) = delete;
    ~CheckedFolder();

    const FileIdentity& identity() const { return id_; }
    // Its rights (the 07777 bits) as checked, or as last set here.
    mode_t mode() const { return mode_; }
    // Gives the folder checked the rights `mode` (its 07777 bits); nothing else changes.
    Status<std::error_code> set_mode(mode_t mode);
    // A new read-only descriptor (close-on-exec) of the folder checked, to list it or act below it; the
    // caller closes it. It takes the right to search the folder.
    Result<int, std::error_code> open_to_read() const;

private:
    CheckedFolder(int fd, FileIdentity id, mode_t mode) : fd_(fd), id_(id), mode_(mode) {}

    int fd_ = -1;
    FileIdentity id_;
    mode_t mode_ = 0;
};

// How open_folder_with_rights treats the rights a folder has.
enum class Rights : std::uint8_t {
    exactly,  // they become the ones given
    adding,   // the ones given are added to them
};

// The steps in one: a read-only descriptor (close-on-exec) of the folder `name` of `at`, checked as
// CheckedFolder::open does, once its rights are `mode` (exactly, or added to its own); rights it has
// already are not set again.
Result<int, std::error_code> open_folder_with_rights(int at, const char* name, mode_t mode, Rights rights,
                                                     const FileIdentity* expected = nullptr);

}  // namespace qv::fs
