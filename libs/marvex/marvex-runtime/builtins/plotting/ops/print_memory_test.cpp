// Print after print in a child process under a 4 GiB address-space limit, on each export path.
//
// What the child may use is the same on every machine. Before it starts, the driver's worker pools are
// sized for 16 cores through the variable that sizes them, LP_NUM_THREADS=16 (16 rasteriser and 16
// compute threads of lavapipe, however many cores this machine has); the linear-algebra library starts
// no threads of its own (OPENBLAS_NUM_THREADS=1), and no allocator setting comes from the environment.
// The child then holds address space up to 2 GiB, standing for what a process on 13 cores holds besides
// the export (the linear-algebra threads' buffers alone take 1.6 GiB there), and prints in the 2 GiB
// left: about 0.8 GiB is used, where the export without its bounds took 2.8 GiB.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/process/testing/shadow_memory.hpp"
#include "marvex/marvex-plot/export/image.hpp"
#include "marvex/marvex-runtime/builtins/plotting/ops/printed_figure_test_support.hpp"

namespace marvex_runtime::testing::plot_ops {
namespace {

constexpr rlim_t kLimit = rlim_t{4} << 30;
constexpr std::uint64_t kHeld = std::uint64_t{2} << 30;

std::uint64_t address_space() {
    std::ifstream f("/proc/self/statm");
    std::uint64_t pages = 0;
    f >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// A PNG file's width and height from its header; nothing when it is not a PNG file.
std::optional<std::array<std::uint32_t, 2>> png_size(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 24> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return std::nullopt;
    constexpr std::array<unsigned char, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!std::equal(kSignature.begin(), kSignature.end(), head.begin())) return std::nullopt;
    auto word = [&](std::size_t at) {
        return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 | std::uint32_t{head[at + 2]} << 8 |
               head[at + 3];
    };
    return std::array{word(16), word(20)};
}

struct PrintCase {
    std::string name;
    std::vector<std::string> options;
    std::string file;
    std::array<std::uint32_t, 2> size;
};

// Prints the current figure into `dir`: 0 when the PNG file has its size, else 1 with what failed on
// standard error.
int print_case(const std::filesystem::path& dir, const PrintCase& c) {
    std::vector<Value> args{chars((dir / c.name).string())};
    for (const std::string& option : c.options) args.push_back(chars(option));
    const auto r = call("print", std::move(args));
    const auto size = png_size(dir / c.file);
    if (r && size == c.size) return 0;
    std::fprintf(stderr, "print %s: %s\n", c.name.c_str(),
                 r ? (size ? "wrong size" : "no PNG file")
                   : (r.error().message + " [" + r.error().identifier.value_or("-") + "]").c_str());
    return 1;
}

void set_address_space_limit(rlim_t bytes) {
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = std::min(bytes, limit.rlim_max);
    ::setrlimit(RLIMIT_AS, &limit);
}

// In the child: holds address space up to kHeld, limits it to kLimit and draws the figure; false when
// that fails.
bool limited_figure() {
    const std::uint64_t used = address_space();
    if (used < kHeld &&
        ::mmap(nullptr, kHeld - used, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0) == MAP_FAILED)
        return false;
    set_address_space_limit(kLimit);
    return call("figure", {num(1)}) &&
           call("plot", {row({0, 1}), row({0, 1}), chars("LineWidth"), num(6), chars("Color"), row({1, 0, 0})});
}

// The four prints, in the child: how many failed or wrote the wrong size.
int four_prints(const std::filesystem::path& dir) {
    if (!limited_figure()) return 100;
    const PrintCase cases[] = {
        {"a", {}, "a.png", {800, 600}},
        {"b.PNG", {"-r300"}, "b.PNG", {1600, 1200}},
        {"c.b", {"-r0"}, "c.b.png", {800, 600}},
        {"d", {"-r151"}, "d.png", {806, 604}},
    };
    int failed = 0;
    for (const PrintCase& c : cases) failed += print_case(dir, c);
    return failed;
}

// In the child, after a first print (which makes the device): a print that cannot be had within the
// room left, its error on standard error, then 0 when a print at the default size is made once the
// room is back.
int print_beyond_the_room(const std::filesystem::path& dir) {
    if (!limited_figure() || print_case(dir, {"first", {}, "first.png", {800, 600}}) != 0) return 100;
    // The largest print (8192 x 6144) needs 200 MB for its pixels alone.
    set_address_space_limit(address_space() + (rlim_t{64} << 20));
    const auto r = call("print", {chars((dir / "large").string()), chars("-r1536")});
    if (r) return 101;
    std::fprintf(stderr, "%s [%s]\n", r.error().message.c_str(), r.error().identifier.value_or("-").c_str());
    if (std::filesystem::exists(dir / "large.png")) return 102;
    set_address_space_limit(kLimit);
    return print_case(dir, {"again", {}, "again.png", {800, 600}});
}

// Runs `prints` on a folder of its own under the temporary folder, removed afterwards: its result, or
// 103 when no folder can be made.
template <class Prints>
int in_own_folder(Prints prints) {
    std::string name = (std::filesystem::temp_directory_path() / "qv_print_memory_XXXXXX").string();
    if (!::mkdtemp(name.data())) return 103;
    const int result = prints(std::filesystem::path(name));
    std::error_code ec;
    std::filesystem::remove_all(name, ec);
    return result;
}

// Sets the child's environment for the test's scope, as it was afterwards.
class ChildEnvironment {
public:
    ChildEnvironment() {
        set("LP_NUM_THREADS", "16");
        set("OPENBLAS_NUM_THREADS", "1");
        set("MALLOC_ARENA_MAX", nullptr);
        set("GLIBC_TUNABLES", nullptr);
    }
    ~ChildEnvironment() {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    void set(const char* name, const char* value) {
        const char* was = std::getenv(name);
        saved_.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The parameter says whether the software painter draws (the GPU export reports no adapter). The prints
// go to a folder of the child's own, so that the test runs beside any other, even beside itself.
class PrintMemoryDeathTest : public FreshRegistry, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FreshRegistry::SetUp();
        marvex_plot::export_::set_gpu_export_unavailable_for_testing(GetParam());
    }
    void TearDown() override { marvex_plot::export_::set_gpu_export_unavailable_for_testing(false); }
};

TEST_P(PrintMemoryDeathTest, FourPrintsUnderTheLimit) {
    QV_SKIP_UNDER_SHADOW_MEMORY();
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts afresh, with the environment below
    const ChildEnvironment environment;
    // Ended without exit handlers: the driver's and the linear-algebra library's threads are left as they are.
    EXPECT_EXIT(std::_Exit(in_own_folder(four_prints)), ::testing::ExitedWithCode(0), "");
}

// Tried again after what exports keep is given back, the print still fails: it says why, with its
// identifier, and leaves nothing behind that stops the next print.
TEST_P(PrintMemoryDeathTest, APrintBeyondTheRoomSaysWhyAndTheNextIsMade) {
    QV_SKIP_UNDER_SHADOW_MEMORY();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ChildEnvironment environment;
    EXPECT_EXIT(std::_Exit(in_own_folder(print_beyond_the_room)), ::testing::ExitedWithCode(0),
                "print: figure export failed: Plot export failed: [^[]*out of memory[^[]* \\(the process's "
                "address space is limited to [0-9]+ MiB\\) \\[Marvex:print:RenderFailed\\]");
}

INSTANTIATE_TEST_SUITE_P(Paths, PrintMemoryDeathTest, kBothPaths, export_path_name);

}  // namespace
}  // namespace marvex_runtime::testing::plot_ops
