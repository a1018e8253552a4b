// The dispatcher under a 2 GiB address-space limit, in a fresh child process (the probe).
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace calivorn_self_teaching_lib {
namespace {

TEST(DispatcherMemory, CommandsRunUnderATwoGibibyteAddressSpace) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit";
#endif
    testing::TempHome home;
    const std::string out = (home.path() / "probe.log").string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
        ::setrlimit(RLIMIT_AS, &limit);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execl(QV_MEMORY_PROBE, QV_MEMORY_PROBE, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::stringstream log;
    log << std::ifstream(out).rdbuf();
    ASSERT_TRUE(WIFEXITED(status)) << "the probe was ended by signal " << WTERMSIG(status) << "\n" << log.str();
    EXPECT_EQ(WEXITSTATUS(status), 0) << log.str();
}

}  // namespace
}  // namespace calivorn_self_teaching_lib
