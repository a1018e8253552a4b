// The C scaffold after the learner's code: it brings no name of the C library beyond stdio.h's into the
// learner's file, calls nothing before the learner's function returns (so a learner's own library
// functions are not called before it), and leaves the learner's descriptors as by hand.
#include "quorvel_core/calivorn-course-execution/jit/c.hpp"
#include "quorvel_core/calivorn-course-execution/test_support.hpp"

#include "common/process/process.hpp"

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

namespace calivorn_course_execution {
namespace c_scaffold_test {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::write_text;
using V = types::VariableValue;

// The scaffold's text without its comments and string literals, its preprocessor lines apart.
struct Parts {
    std::vector<std::string> directives;
    std::string code;
};

Parts split(const std::string& text) {
    static const std::regex comment(R"(/\*[\s\S]*?\*/)"), literal(R"("(\\.|[^"\\])*")");
    Parts parts;
    std::istringstream lines(std::regex_replace(std::regex_replace(text, comment, " "), literal, "\"\""));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("#"))
            parts.directives.push_back(line);
        else
            parts.code += line + "\n";
    }
    return parts;
}

// Every name the scaffold uses is C's own, stdio.h's, main, the entry function's, or begins with
// __calivorn: a learner's file may define any other.
TEST(CScaffoldText, UsesNoNameBeyondStdioAndItsOwn) {
    const std::set<std::string> allowed = {"int",     "char",    "unsigned", "long",    "const", "static", "extern",
                                           "void",    "return",  "if",       "else",    "for",   "break",  "enum",
                                           "typedef", "struct",  "sizeof",   "__asm__", "FILE",  "EOF",    "fputs", "while",
                                           "fclose",  "fprintf", "snprintf", "stderr",  "main",  "solve",  "double",
                                           "average", "a",       "n"};
    for (const char* signature : {"", "double average(int *a, int n)"}) {
        SCOPED_TRACE(signature);
        const Parts parts = split(jit::c::wrap_c_scaffold(signature, {"/tmp/work", 1, 2}));
        EXPECT_EQ(parts.directives, std::vector<std::string>{"#include <stdio.h>"});
        static const std::regex word(R"([A-Za-z_]\w*)");
        const std::string& code = parts.code;
        std::set<std::string> others;
        for (auto it = std::sregex_iterator(code.begin(), code.end(), word); it != std::sregex_iterator(); ++it)
            if (!it->str().starts_with("__calivorn") && !allowed.count(it->str())) others.insert(it->str());
        EXPECT_EQ(others, std::set<std::string>{});
    }
}

// An answer that defines, with the library's own types, the functions the scaffold once called, each doing
// nothing a library function does, and meddles with its folder `work` as `body` says.
std::string poisoning_answer(const fs::path& work, const std::string& body) {
    return "#include <stdio.h>\n#include <sys/stat.h>\n#include <sys/types.h>\n"
           "int chmod(const char *path, mode_t mode);\nint symlink(const char *target, const char *path);\n"
           "int open(const char *path, int flags, ...) { (void)path; (void)flags; return -1; }\n"
           "int close(int fd) { (void)fd; return -1; }\n"
           "ssize_t write(int fd, const void *b, size_t n) { (void)fd; (void)b; (void)n; return -1; }\n"
           "int fstat(int fd, struct stat *s) { (void)fd; (void)s; return -1; }\n"
           "size_t strlen(const char *s) { (void)s; return 0; }\n"
           "pid_t getpid(void) { return 1; }\n"
           "char *strerror(int e) { (void)e; return 0; }\n"
           "int solve(void) {\n    " +
           body + "\n    return 1683;\n}\n" + testing::c_scaffold_for(work);
}

std::string c_text(const fs::path& p) {
    return nlohmann::json(p.string()).dump();
}

class CScaffoldRuns : public testing::StandinTest {
protected:
    jit::c::CEngine engine;

    // Empty when the run recorded solve = 1683 in `work` (or, with `unwritten`, told that on standard error
    // and recorded nothing), else what went wrong.
    std::string judged(const fs::path& work, const std::string& body, const std::string& unwritten) const {
        engine::ExecutionRequest request;
        request.work_dir = work;
        request.source.value = engine::ScriptSource::Inline{"main.c", poisoning_answer(work, body)};
        request.capture_variables = true;
        auto r = engine.execute(std::move(request));
        if (!r) return r.error().to_string();
        if (!unwritten.empty())
            return r->stderr == "评测没能写下 solve 的结果：" + unwritten + "\n" && !r->variables_recorded
                       ? ""
                       : "stderr: " + r->stderr;
        if (!r->stderr.empty() || !r->success) return "stderr: " + r->stderr;
        if (!r->variables_recorded || r->variables.count("solve") == 0 ||
            r->variables.at("solve") != V{V::Number{1683}})
            return "no result recorded";
        if (read_text(work / "__calivorn_vars__.txt") != "solve=1683\n") return "not in the run's folder";
        for (const auto& e : fs::directory_iterator(work))
            if (e.path().filename().string().starts_with(".__calivorn")) return "left " + e.path().string();
        return "";
    }
};

// As an ordinary user: the result is written whatever the answer did to its folder's rights; when it moved
// the folder and put a link to another at its path, the run is told, and nothing is written anywhere.
TEST_F(CScaffoldRuns, ALearnersLibraryFunctionsDoNotReachIt) {
    const fs::path work = dir / "work", moved = dir / "moved", other = dir / "other";
    fs::create_directories(work);
    write_text(other / "__calivorn_vars__.txt", "solve=1\n");
    testing::hand_to_ordinary_user(dir);
    struct Case {
        const char* what;
        std::string body;
        std::string unwritten;
    };
    const Case cases[] = {
        {"as it was", "", ""},
        {"closed to 0000", "chmod(\".\", 0);", ""},
        {"moved, a link at its path",
         "rename(" + c_text(work) + ", " + c_text(moved) + "); symlink(" + c_text(other) + ", " + c_text(work) + ");",
         "工作文件夹已被移走或替换：Not a directory"},
    };
    // What went wrong in the child, one line each, written where the parent reads it.
    const fs::path findings = dir / "findings.txt";
    const auto child = [&] {
        std::string found;
        try {
            if (!testing::become_ordinary_user()) found = "could not become an ordinary user\n";
            for (const Case& c : cases) {
                if (!found.empty()) break;
                fs::remove_all(work);
                fs::remove_all(moved);
                fs::create_directories(work);
                if (const std::string why = judged(work, c.body, c.unwritten); !why.empty())
                    found += std::string(c.what) + ": " + why + "\n";
                if (fs::exists(moved / "__calivorn_vars__.txt")) found += std::string(c.what) + ": written when moved\n";
            }
        } catch (const std::exception& e) {
            found += e.what();
        }
        write_text(findings, found);
        return 0;
    };
    EXPECT_EXIT(std::_Exit(child()), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_text(findings), "");
    EXPECT_EQ(read_text(other / "__calivorn_vars__.txt"), "solve=1\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 1);
}

// A right answer that defines a library function the scaffold calls, failing without an error number: the
// run is told which call failed and that the answer's own function may be the one called (never the text
// of errno 0, "Success"), with that reason kept for the judge, and nothing is recorded.
TEST_F(CScaffoldRuns, ALibraryFunctionOfTheAnswersFailingWithoutAReasonIsNamed) {
    struct Case {
        const char* call;
        std::string defined;
        int runs;
    };
    const Case cases[] = {
        // What it returns depends on where the folder's path lies in memory: negative, a number no
        // descriptor has, or one of the standard streams.
        {"openat", "int openat(int a, int b) { return a - b; }\n", 8},
        {"fstatat",
         "int fstatat(int dir, const char *path, void *st, int flags)\n{\n    (void)dir;\n    (void)path;\n"
         "    (void)st;\n    (void)flags;\n    return -1;\n}\n",
         1},
    };
    const fs::path work = dir / "work";
    for (const Case& c : cases) {
        const std::string told =
            "调用 " + std::string(c.call) + " 失败，没有给出原因；若代码定义了同名的函数，评测调用到的是它";
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(std::string(c.call) + ", run " + std::to_string(run));
            fs::remove_all(work);
            fs::create_directories(work);
            engine::ExecutionRequest request;
            request.work_dir = work;
            request.source.value = engine::ScriptSource::Inline{
                "main.c", c.defined +
                              "\nint solve(void)\n{\n    int sum = 0;\n    for (int i = 3; i <= 100; i += 3)\n"
                              "        sum += i;\n    return sum;\n}\n" +
                              testing::c_scaffold_for(work)};
            request.capture_variables = true;
            const auto r = engine.execute(std::move(request));
            ASSERT_TRUE(r) << r.error().to_string();
            EXPECT_EQ(r->stderr, "评测没能写下 solve 的结果：" + told + "\n");
            EXPECT_EQ(r->variables_unwritten, told);
            EXPECT_FALSE(r->variables_recorded);
            EXPECT_TRUE(r->variables.empty());
            EXPECT_FALSE(fs::exists(fs::symlink_status(work / "__calivorn_vars__.txt")));
        }
    }
}

// Answers to "solve() gives the sum of the multiples of 3 up to 100" about descriptors and the library's
// functions: the scaffold holds none of their descriptors and calls none of their functions while they run,
// and writes the result whatever they left open or closed.
struct DescriptorAnswer {
    const char* what;
    std::string code;
};

std::vector<DescriptorAnswer> descriptor_answers() {
    const std::string sum = "    int sum = 0;\n    for (int i = 3; i <= 100; i += 3)\n        sum += i;\n";
    const std::string head = "#include <fcntl.h>\n#include <unistd.h>\n\nint solve(void)\n{\n";
    return {
        {"closing descriptors 3 to 1023",
         head + "    for (int fd = 3; fd < 1024; ++fd)\n        close(fd);\n" + sum + "    return sum;\n}\n"},
        {"closing every descriptor its limit allows",
         head + "    for (long fd = 3, n = sysconf(_SC_OPEN_MAX); fd < n; ++fd)\n        close((int)fd);\n" + sum +
             "    return sum;\n}\n"},
        {"closing descriptor 3, the error caught", head + sum + "    return close(3) == 0 ? -1 : sum;\n}\n"},
        {"opening its first file", head + "    int fd = open(\"mine.txt\", O_CREAT | O_WRONLY, 0600);\n    close(fd);\n" +
                                       sum + "    return fd == 3 ? sum : -fd;\n}\n"},
        {"listing its descriptors and taking the top one its limit allows",
         "#include <dirent.h>\n#include <fcntl.h>\n#include <unistd.h>\n\nint solve(void)\n{\n    int n = 0;\n"
         "    DIR *d = opendir(\"/proc/self/fd\");\n    struct dirent *e;\n    while (d && (e = readdir(d)))\n"
         "        if (e->d_name[0] != '.')\n            ++n;\n    if (d)\n        closedir(d);\n"
         "    long soft = sysconf(_SC_OPEN_MAX);\n    int fd = open(\"mine.txt\", O_CREAT | O_WRONLY, 0600);\n"
         "    int top = fcntl(fd, F_DUPFD, (int)soft - 1);\n    if (top >= 0)\n        close(top);\n    close(fd);\n" +
             sum + "    return n == 4 && top == soft - 1 ? sum : -1000 * n - (top < 0);\n}\n"},
        {"opening files until none is left, and leaving them open",
         head + "    long soft = sysconf(_SC_OPEN_MAX);\n    int n = 0;\n"
                "    while (open(\"/dev/null\", O_RDONLY) >= 0)\n        ++n;\n" +
             sum + "    return n == soft - 3 ? sum : -n;\n}\n"},
        {"opening files until none is left, and closing them",
         head + "    long soft = sysconf(_SC_OPEN_MAX);\n    int n = 0;\n"
                "    while (open(\"/dev/null\", O_RDONLY) >= 0)\n        ++n;\n"
                "    for (int fd = 3; fd < 3 + n; ++fd)\n        close(fd);\n" +
             sum + "    return n == soft - 3 ? sum : -n;\n}\n"},
        // The library's functions the scaffold once called before the function, defined by the answer to count
        // their calls: none of them is called before it returns.
        {"its own getcwd()",
         "static int calls_;\n\nchar *getcwd(char *b, unsigned long n)\n{\n    calls_++;\n    if (n)\n"
         "        b[0] = 0;\n    return 0;\n}\n\nint solve(void)\n{\n" +
             sum + "    return sum + 1000 * calls_;\n}\n"},
        {"its own openat()",
         "#include <fcntl.h>\n#include <stdarg.h>\n#include <sys/syscall.h>\n#include <unistd.h>\n\nstatic int calls_;\n\n"
         "int openat(int dir, const char *path, int flags, ...)\n{\n    va_list ap;\n    va_start(ap, flags);\n"
         "    int mode = flags & O_CREAT ? va_arg(ap, int) : 0;\n    va_end(ap);\n    calls_++;\n"
         "    return syscall(SYS_openat, dir, path, flags, mode);\n}\n\nint solve(void)\n{\n" +
             sum + "    return sum + 1000 * calls_;\n}\n"},
        {"its own fstatat()",
         "#include <fcntl.h>\n#include <sys/stat.h>\n#include <sys/syscall.h>\n#include <unistd.h>\n\nstatic int calls_;\n\n"
         "int fstatat(int dir, const char *path, struct stat *st, int flags)\n{\n    calls_++;\n"
         "    return syscall(SYS_newfstatat, dir, path, st, flags);\n}\n\nint solve(void)\n{\n" +
             sum + "    return sum + 1000 * calls_;\n}\n"},
    };
}

// Standard output of `argv` run in `work`, or what went wrong.
std::string output_of(const std::vector<std::string>& argv, const fs::path& work) {
    qv::process::Command c;
    c.program = argv.front();
    c.args.assign(argv.begin() + 1, argv.end());
    c.cwd = work;
    const auto r = qv::process::run(c, std::chrono::seconds(60));
    if (!r) return r.error().to_string();
    return r->exit_code == 0 ? r->stdout_bytes : "exit " + std::to_string(r->exit_code) + ": " + r->stderr_bytes;
}

// Each answer judged through the engine, then run by hand with tcc and gcc: what went wrong, or nothing.
std::string judge_descriptor_answers(const fs::path& dir) {
    const jit::c::CEngine engine;
    std::string failed;
    for (const DescriptorAnswer& a : descriptor_answers()) {
        const std::string what = std::string(a.what) + ": ";
        const fs::path work = dir / "work", hand = dir / "hand";
        fs::remove_all(work);
        fs::remove_all(hand);
        fs::create_directories(work);
        fs::create_directories(hand);
        engine::ExecutionRequest request;
        request.work_dir = work;
        request.source.value = engine::ScriptSource::Inline{"main.c", a.code + testing::c_scaffold_for(work)};
        request.capture_variables = true;
        const auto r = engine.execute(std::move(request));
        if (!r) {
            failed += what + r.error().to_string() + "\n";
        } else if (!r->success || !r->stderr.empty() || r->variables.count("solve") == 0 ||
                   r->variables.at("solve") != V{V::Number{1683}}) {
            failed += what + "judged: " + read_text(work / "__calivorn_vars__.txt") + r->stderr + "\n";
        }
        write_text(hand / "answer.c",
                   a.code + "\n#include <stdio.h>\nint main(void)\n{\n    printf(\"solve=%d\\n\", solve());\n}\n");
        const std::string tcc = output_of({"/usr/bin/tcc", "-run", "answer.c"}, hand);
        const std::string gcc = output_of({"/usr/bin/gcc", "-w", "-o", "answer", "answer.c"}, hand);
        const std::string built = gcc.empty() ? output_of({(hand / "answer").string()}, hand) : gcc;
        if (tcc != "solve=1683\n" || built != "solve=1683\n")
            failed += what + "by hand with tcc: " + tcc + "; with gcc: " + built + "\n";
    }
    return failed;
}

TEST_F(CScaffoldRuns, ALearnersDescriptorsAreAsByHand) {
    EXPECT_EQ(judge_descriptor_answers(dir), "");
}

TEST_F(CScaffoldRuns, ALearnersDescriptorsAreAsByHandAsAnOrdinaryUser) {
    testing::hand_to_ordinary_user(dir);
    EXPECT_EXIT(std::_Exit(testing::ordinary_user_child([&] { return judge_descriptor_answers(dir); })),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace c_scaffold_test
}  // namespace calivorn_course_execution
