// Tool downloads: the manifest of a tool's storage folder, a download checked by SHA-256 while it
// streams, the progress messages of the install commands and the install procedure of one tool.
#pragma once

#include "common/result/result.hpp"
#include "quorvel_core/calivorn-quorvel-env/tools.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace calivorn_quorvel_env {

struct OssTarget {
    std::string file;
    std::string sha256;
};

struct OssManifest {
    std::string version;
    std::map<std::string, OssTarget> targets;
};

// Receives InstallProgress messages as compact JSON.
using ProgressSink = std::function<void(const std::string& message_json)>;
void drop_progress(const std::string&);

std::string progress_message(std::uint64_t downloaded, std::uint64_t total);
std::string done_message(std::string_view path, std::string_view version);
std::string error_message(std::string_view message);

// "https://" addresses, and "http://" only on the loopback interface: what arrives is run.
bool is_allowed_scheme(std::string_view url);
// The URL names a refused host anywhere in it (ASCII case ignored).
bool is_forbidden_source(std::string_view url);

qv::Result<OssManifest, std::string> fetch_tool_manifest(std::string_view base, std::string_view folder);

// How one download words its failures.
struct DownloadTexts {
    std::string subject;           // "quorvel", "uv wheel"
    std::string source;            // who answered a bad status: "下载源", "清华镜像"
    std::string user_agent_label;  // after "Calivorn-Quorvel-Env/0.1.0 "
};

// Streams `url` into a new, uniquely named "<stem>.part.*" file in `dir` and checks its SHA-256
// against `expected` (white space trimmed, letter case ignored). Answers the part file; on any
// failure the part file is removed.
qv::Result<std::filesystem::path, std::string> download_verified(const std::string& url, std::string_view expected,
                                                                 const std::filesystem::path& dir,
                                                                 std::string_view stem, const DownloadTexts& texts,
                                                                 const ProgressSink& progress);

// The parameters of one tool fetched through a download manifest.
struct Installer {
    Tool tool;
    std::string_view folder;  // storage folder
    std::string_view label;   // messages, user agent, part file
    std::string_view log_target;
    bool log_installed = true;
    // Run after a new executable is in place, under the tool's install lock, with the manifest version.
    std::function<void(const std::filesystem::path& exe, const std::string& manifest_version)> after_install;
};

// The lock that serialises installs of one tool.
std::mutex& install_lock(std::string_view tool);

// Installs the pinned tool unless it is current; answers the executable's path. Installs of one
// tool are serialised; the executable is replaced by a rename, never deleted first.
qv::Result<std::filesystem::path, std::string> install_tool(const Installer& installer, std::string_view base,
                                                            const ProgressSink& progress);

}  // namespace calivorn_quorvel_env
