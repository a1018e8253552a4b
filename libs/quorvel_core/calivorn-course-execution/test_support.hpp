// Test helpers: a scratch folder, the stand-in tools selected through their variables, the call log.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace calivorn_course_execution::testing {

namespace fs = std::filesystem;

inline fs::path standin(const char* name) {
    const char* root = std::getenv("QV_SOURCE_DIR");
    return fs::path(root ? root : ".") / "libs/quorvel_core/calivorn-course-execution/testing" / name;
}

inline std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_text(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A fresh folder per test, the stand-ins in the override variables, and a call log.
class StandinTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path log;

    void SetUp() override {
        for (const char* name : {"PATH", "HOME", "USERPROFILE"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
        std::string tmpl = (fs::temp_directory_path() / "qv-exec-XXXXXX").string();
        dir = fs::path(::mkdtemp(tmpl.data()));
        log = dir / "calls.log";
        ::setenv("QV_STANDIN_LOG", log.c_str(), 1);
        ::setenv("UV_BIN", standin("uv").c_str(), 1);
        ::setenv("CJIT_BIN", standin("cjit").c_str(), 1);
        ::setenv("MARVEX_BIN", standin("marvex").c_str(), 1);
        ::setenv("MATLAB_EXE", standin("matlab").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // The logged calls, one JSON object each.
    std::vector<nlohmann::json> calls() const {
        std::vector<nlohmann::json> out;
        std::istringstream in(read_text(log));
        for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Whether a process runs: it exists and is not a zombie waiting to be reaped.
inline bool running(pid_t pid) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Every process id listed in the file has ended.
inline void expect_all_gone(const fs::path& pidfile) {
    std::istringstream in(read_text(pidfile));
    int count = 0;
    for (pid_t pid; in >> pid; ++count) {
        for (int k = 0; k < 200 && running(pid); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(running(pid)) << "process " << pid << " still running";
    }
    EXPECT_GT(count, 0);
}

}  // namespace calivorn_course_execution::testing
