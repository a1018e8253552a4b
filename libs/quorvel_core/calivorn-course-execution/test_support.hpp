// Test helpers: a scratch folder, the stand-in tools selected through their variables, the call log.
// Defined once in test_support.cpp (the calivorn_course_execution_testing library).
#pragma once

#include "common/process/testing/run_mark.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calivorn_course_execution::testing {

namespace fs = std::filesystem;

// The stand-in tool of that name, in testing/ of this folder's sources.
fs::path standin(const char* name);

std::string read_text(const fs::path& p);
void write_text(const fs::path& p, const std::string& text);

// The C scaffold for `signature` that writes its result into the folder `work` (which must exist).
std::string c_scaffold_for(const fs::path& work, std::string_view signature = {});

// A fresh folder per test, the stand-ins in the override variables, and a call log.
class StandinTest : public ::testing::Test {
protected:
    fs::path dir;
    fs::path log;

    void SetUp() override;
    void TearDown() override;

    // The logged calls, one JSON object each.
    std::vector<nlohmann::json> calls() const;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Where rights matter, a test holds as an ordinary user: when the tests run as the superuser (who may
// write anywhere), everything under `dir` is handed to uid and gid 65534 (with a copy of the tool
// stand-ins when that user may not reach the source tree), and a forked child becomes that user. False
// when becoming it failed.
void hand_to_ordinary_user(const fs::path& dir);
bool become_ordinary_user();
// In a forked child (of an EXPECT_EXIT), once `dir` was handed over: becomes the ordinary user and runs
// `body`, which tells what went wrong (an exception it throws among it). 0 when nothing did, else 1 with it
// on standard error.
int ordinary_user_child(const std::function<std::string()>& body);
// Why this process (as the ordinary user with `ordinary`) may not make a user and mount namespace of its own
// with a tmpfs mounted on /proc, as a run's code may; empty when it may. Tried in a child, which ends there.
std::string own_proc_refused(bool ordinary);

// The mark a run's processes carry in their environment (QV_RUN_MARK), wherever their pids are; in this
// process's environment while it lives, so every run a test starts through an engine inherits it.
using qv::process::testing::ScopedRunMark;

// The processes of a run noted in `noted` the mark they carry, a line each (at least one did), and none
// of the processes carrying it is left.
void expect_all_gone(const ScopedRunMark& mark, const fs::path& noted);

}  // namespace calivorn_course_execution::testing
