#include "testing/temp_home.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace calivorn_self_teaching_lib::testing {

namespace fs = std::filesystem;

namespace {

fs::path make_temp_dir() {
    std::string tmpl = (fs::temp_directory_path() / "qv-test-XXXXXX").string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    return fs::path(name.data());
}

std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace

TempHome::TempHome() : path_(make_temp_dir()), old_home_(env("HOME")), old_userprofile_(env("USERPROFILE")) {
    ::setenv("HOME", path_.c_str(), 1);
    ::unsetenv("USERPROFILE");
}

TempHome::~TempHome() {
    restore("HOME", old_home_);
    restore("USERPROFILE", old_userprofile_);
    std::error_code ec;
    fs::remove_all(path_, ec);
}

TempDir::TempDir() : path_(make_temp_dir()) {}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

LogCapture::LogCapture() {
    id_ = qv::log::add_listener([this](qv::log::Level level, std::string_view target, std::string_view message) {
        std::lock_guard lock(mutex_);
        lines_.push_back({level, std::string(target), std::string(message)});
    });
}

LogCapture::~LogCapture() { qv::log::remove_listener(id_); }

std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::messages(qv::log::Level level, std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& line : lines()) {
        if (line.level == level && line.target == target) out.push_back(line.message);
    }
    return out;
}

bool LogCapture::contains(std::string_view text) const {
    for (const auto& line : lines()) {
        if (line.message.find(text) != std::string::npos) return true;
    }
    return false;
}

void write_test_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_test_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace calivorn_self_teaching_lib::testing
