/*
 * Pins down when the mock runner hands back its prepared output and when it refuses a script. Each
 * path goes through both run methods, which must agree on the output or on the error.
 */
#include "quorvel_core/calivorn-course-manager/validation_service/mock_runner.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace calivorn_course_manager::validation_service {
namespace {

namespace ex = calivorn_course_execution::types;
using calivorn_course_execution::code_runner::Runner;

TEST(MockRunner, EmptyRunnerAnswersAnyScriptWithAnEmptyOutput) {
    // Held through the base type, so the calls take the virtual path that users of a Runner take.
    std::shared_ptr<Runner> runner = std::make_shared<MockRunner>();
    // With no expected fragment, even paths that have no file name must succeed.
    for (const char* path : {"solution.m", "/courses/c1/main.m", "", "..", "C:\\"}) {
        SCOPED_TRACE(path);
        auto out = runner->run(path, "/scratch");
        ASSERT_TRUE(out);
        EXPECT_EQ(*out, ex::RunOutput{});
        auto with_vars = runner->run_with_variables(path, "/scratch");
        ASSERT_TRUE(with_vars);
        EXPECT_EQ(with_vars->output, ex::RunOutput{});
        EXPECT_TRUE(with_vars->variables.empty());
    }
}

TEST(MockRunner, ChecksOnlyTheFileNameAgainstTheExpectedFragment) {
    MockRunner runner;
    runner.expected_script = "main";
    runner.stdout = "ans = 1\n";
    runner.stderr = "warn";
    // Non-default values in each output field make a field dropped while copying show up in the
    // comparison.
    runner.diagnostics = {ex::Diagnostic{3, std::nullopt, "unused", ex::DiagnosticSeverity::Warning}};
    runner.plot_files = {"fig1.ucv"};
    runner.duration_ms = 12;
    runner.exit_code = 1;
    ex::RunOutput prepared;
    prepared.stdout = "ans = 1\n";
    prepared.stderr = "warn";
    prepared.diagnostics = runner.diagnostics;
    prepared.plot_files = {"fig1.ucv"};
    prepared.duration_ms = 12;
    prepared.exit_code = 1;

    struct Case {
        std::string path;
        std::string error;  // "" when the prepared output comes back
    };
    for (const Case& c : {
             // The fragment must be in the last component: "/main/solution.m" fails although its
             // directory matches, and "Main.m" fails on case. "dir\sub/main.m/." passes because
             // both separators count and the final "." is skipped. Paths that yield no name, such
             // as "C:" or "/courses/..", are not checked and succeed.
             Case{"main", ""},
             Case{"/courses/my_main_v2.m", ""},
             Case{"C:\\course\\main.m", ""},
             Case{"dir\\sub/main.m/.", ""},
             Case{"/main/solution.m", "unexpected script: solution.m"},
             Case{"C:\\main\\Main.m", "unexpected script: Main.m"},
             Case{"mai", "unexpected script: mai"},
             Case{"/courses/a.m/", "unexpected script: a.m"},
             Case{"", ""},
             Case{"/", ""},
             Case{"C:", ""},
             Case{"\\\\server\\share", ""},
             Case{"/courses/..", ""},
             Case{".", ""},
             Case{"/courses/\xff.m", ""},  // not valid UTF-8: not checked
         }) {
        // Names the failing path in the output, as all cases share the same assertions.
        SCOPED_TRACE(c.path);
        auto out = runner.run(c.path, "/elsewhere");
        auto with_vars = runner.run_with_variables(c.path, "/elsewhere");
        if (c.error.empty()) {
            ASSERT_TRUE(out);
            EXPECT_EQ(*out, prepared);
            ASSERT_TRUE(with_vars);
            EXPECT_EQ(with_vars->output, prepared);
            EXPECT_TRUE(with_vars->variables.empty());
        } else {
            ASSERT_FALSE(out);
            EXPECT_EQ(out.error().to_string(), c.error);
            ASSERT_FALSE(with_vars);
            // The variables run must pass on the plain run's error unchanged.
            EXPECT_EQ(with_vars.error(), out.error());
        }
    }
}

}  // namespace
}  // namespace calivorn_course_manager::validation_service
