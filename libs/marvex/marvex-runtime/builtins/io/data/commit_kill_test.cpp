// A writer process killed (SIGKILL) at each step of a commit: the dataset then reads as it did
// before the commit or as it does after it, never with an error, and a later commit completes and
// leaves no file that the manifest does not refer to.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>

#include "marvex/marvex-runtime/builtins/io/data/data_builtins_test_support.hpp"
#include "marvex/marvex-runtime/builtins/io/repl_fs/repl_fs_test_helpers.hpp"
#include "marvex/marvex-runtime/data/array_io.hpp"
#include "marvex/marvex-runtime/data/chunk_format.hpp"
#include "marvex/marvex-runtime/data/manifest.hpp"

namespace marvex_runtime::builtins::io::data::test {
namespace {

namespace sfs = std::filesystem;
namespace md = marvex_runtime::data;
namespace mfs = marvex_filesystem;
using namespace marvex_runtime::testing;
using repl_fs::ForwardingProvider;
using repl_fs::ScopedProvider;
using Path = std::filesystem::path;

// Counts the operations that change files (opening for writing, each write to an open file,
// writing, renaming, removing, creating folders, uploading) and kills the process at the one
// numbered `kill_at`: before it, or for a write after half of its bytes.
class KillingProvider final : public ForwardingProvider {
public:
    explicit KillingProvider(std::uint64_t kill_at) : kill_at_(kill_at) {}
    std::uint64_t steps() const { return steps_; }

    // Step `n` of a write of `bytes`: the bytes it may write before the kill (all when it is not
    // the step to die at).
    std::size_t step(std::size_t bytes = 0) {
        if (++steps_ != kill_at_) return bytes;
        if (bytes == 0) ::raise(SIGKILL);
        dying_ = true;
        return bytes / 2;
    }
    void die_if_dying() const {
        if (dying_) ::raise(SIGKILL);
    }

    mfs::FsResult<std::unique_ptr<mfs::FsFile>> open(const Path& p, const mfs::OpenFlags& f) override;
    mfs::FsStatus write(const Path& p, std::span<const std::uint8_t> d) override {
        const std::size_t n = step(d.size());
        auto st = ForwardingProvider::write(p, d.first(n));
        die_if_dying();
        return st;
    }
    mfs::FsStatus remove_file(const Path& p) override { return step(), ForwardingProvider::remove_file(p); }
    mfs::FsStatus create_dir_all(const Path& p) override { return step(), ForwardingProvider::create_dir_all(p); }
    mfs::FsStatus remove_dir_all(const Path& p) override { return step(), ForwardingProvider::remove_dir_all(p); }
    mfs::FsStatus rename(const Path& a, const Path& b) override { return step(), ForwardingProvider::rename(a, b); }
    mfs::FsStatus upload_chunk(const mfs::UploadTarget& t, std::span<const std::uint8_t> d) override {
        return step(), ForwardingProvider::upload_chunk(t, d);
    }

private:
    std::uint64_t kill_at_;
    std::uint64_t steps_ = 0;
    bool dying_ = false;
};

// An open file whose writes are steps of the provider.
class KillingFile final : public mfs::FsFile {
public:
    KillingFile(std::unique_ptr<mfs::FsFile> file, KillingProvider& owner) : file_(std::move(file)), owner_(owner) {}
    mfs::FsResult<std::size_t> read(std::span<std::uint8_t> buf) override { return file_->read(buf); }
    mfs::FsResult<std::size_t> write(std::span<const std::uint8_t> buf) override {
        const std::size_t n = owner_.step(buf.size());
        auto done = file_->write(buf.first(n));
        owner_.die_if_dying();
        return done;
    }
    mfs::FsStatus flush() override { return file_->flush(); }
    mfs::FsResult<std::uint64_t> seek(mfs::SeekFrom pos) override { return file_->seek(pos); }
    mfs::FsResult<std::uint64_t> length() override { return file_->length(); }
    mfs::FsResult<std::uint64_t> position() override { return file_->position(); }
    mfs::FsStatus sync_all() override { return file_->sync_all(); }

private:
    std::unique_ptr<mfs::FsFile> file_;
    KillingProvider& owner_;
};

mfs::FsResult<std::unique_ptr<mfs::FsFile>> KillingProvider::open(const Path& p, const mfs::OpenFlags& f) {
    if (!f.write && !f.append) return ForwardingProvider::open(p, f);
    step();
    auto file = ForwardingProvider::open(p, f);
    if (!file) return file;
    return std::unique_ptr<mfs::FsFile>(std::make_unique<KillingFile>(std::move(*file), *this));
}

// What a reader sees: each array's shape and values, and the attributes.
struct Version {
    std::map<std::string, std::pair<std::vector<std::uint64_t>, std::vector<double>>> arrays;
    std::string attrs;
    bool operator==(const Version&) const = default;
};

Value range_tensor(std::vector<std::uint64_t> shape, double first) {
    std::vector<double> v(md::element_count(shape));
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = first + static_cast<double>(i);
    return tensor(std::move(v), std::move(shape));
}

class CommitKill : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.at("k.data");
        pristine_ = dir_.at("pristine.data");
        const Value ds = ok(
            "data.create",
            {str(path_),
             schema_of({{"whole", {4, 3}}, {"slice", {5, 2}}, {"grown", {2, 2}}, {"gone", {3}}, {"filled", {3, 2}}})});
        for (const char* name : {"whole", "slice", "grown", "gone", "filled"}) {
            const Value arr = ok("Dataset.array", {ds, str(name)});
            const auto shape = shape_of(ok("DataArray.read", {arr}));
            ok("DataArray.write", {arr, range_tensor(shape, 1)});
        }
        sfs::copy(path_, pristine_, sfs::copy_options::recursive);
    }

    void restore() {
        sfs::remove_all(path_);
        sfs::copy(pristine_, path_, sfs::copy_options::recursive);
    }

    // One commit of every kind of change: a whole write, a slice write through the chunks, a
    // resize, a slice fill, a created and a deleted array, and an attribute.
    BuiltinResult commit_all() {
        const Value ds = ok("data.open", {str(path_)});
        const Value tx = ok("Dataset.begin", {ds});
        ok("DataTransaction.write", {tx, str("whole"), str(":"), range_tensor({4, 3}, 100)});
        ok("DataTransaction.write", {tx, str("slice"), cell_row({row({2, 4}), row({1, 2})}), range_tensor({3, 2}, 50)});
        ok("DataTransaction.resize", {tx, str("grown"), row({3, 3})});
        ok("DataTransaction.fill", {tx, str("filled"), Value(7.0), cell_row({row({1, 2}), Value(2.0)})});
        ok("DataTransaction.create_array", {tx, str("made"), fields({{"shape", row({2, 3})}, {"chunk", row({1, 2})}})});
        ok("DataTransaction.delete_array", {tx, str("gone")});
        ok("DataTransaction.set_attr", {tx, str("note"), str("b")});
        return call("DataTransaction.commit", {tx});
    }

    // Every read succeeds: the version on disk.
    Version read_version() {
        Version v;
        const Value ds = ok("data.open", {str(path_)});
        const Value names = ok("Dataset.arrays", {ds});
        for (const auto& name : names.as<CellArray>().data) {
            const Value data = ok("DataArray.read", {ok("Dataset.array", {ds, *name})});
            v.arrays[name->as<std::string>()] = {shape_of(data), values_of(data)};
        }
        v.attrs = ok("Dataset.attrs", {ds}).fmt_debug();
        return v;
    }

    // Files below arrays/ that the manifest and its chunk indexes do not name (the provider's
    // upload copies apart).
    std::set<std::string> unreferenced_files() {
        std::set<std::string> named;
        const auto m = md::dataset_manifest_read(path_);
        for (const auto& [name, e] : m->arrays) {
            named.insert(e.data_path);
            if (!e.chunk_index_path) continue;
            named.insert(*e.chunk_index_path);
            const auto index = md::parse_chunk_index(slurp(sfs::path(path_) / *e.chunk_index_path));
            for (const auto& c : index->chunks) named.insert(c.data_path);
        }
        std::set<std::string> extra;
        for (const auto& f : sfs::recursive_directory_iterator(sfs::path(path_) / "arrays")) {
            if (!f.is_regular_file() || f.path().extension() == ".bin") continue;
            const std::string rel = f.path().lexically_relative(path_).string();
            if (!named.contains(rel)) extra.insert(rel);
        }
        return extra;
    }

    // Runs the commit in a child process whose provider kills it at step `kill_at`; the steps it
    // took when it was not killed.
    std::uint64_t commit_in_child(std::uint64_t kill_at, bool* killed) {
        int pipe_fds[2];
        EXPECT_EQ(::pipe(pipe_fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe_fds[0]);
            auto provider = std::make_shared<KillingProvider>(kill_at);
            std::uint64_t steps = 0;
            {
                ScopedProvider scoped(provider);
                const bool committed = static_cast<bool>(commit_all());
                steps = committed ? provider->steps() : 0;
            }
            (void)!::write(pipe_fds[1], &steps, sizeof steps);
            ::_exit(0);
        }
        ::close(pipe_fds[1]);
        std::uint64_t steps = 0;
        const bool reported = ::read(pipe_fds[0], &steps, sizeof steps) == sizeof steps;
        ::close(pipe_fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        *killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        EXPECT_TRUE(*killed || (reported && WIFEXITED(status))) << "step " << kill_at;
        return steps;
    }

    ScratchDir dir_;
    std::string path_, pristine_;
};

TEST_F(CommitKill, EveryStepLeavesTheOldOrTheNewVersion) {
    const Version before = read_version();
    bool killed = false;
    const std::uint64_t steps = commit_in_child(0, &killed);
    ASSERT_FALSE(killed);
    ASSERT_GT(steps, 20u);
    const Version after = read_version();
    ASSERT_NE(after, before);
    EXPECT_EQ(unreferenced_files(), std::set<std::string>{});
    EXPECT_FALSE(sfs::exists(sfs::path(path_) / "arrays" / "gone"));

    int old_seen = 0, new_seen = 0;
    for (std::uint64_t k = 1; k <= steps; ++k) {
        SCOPED_TRACE("killed at step " + std::to_string(k) + " of " + std::to_string(steps));
        restore();
        commit_in_child(k, &killed);
        EXPECT_TRUE(killed);
        const Version seen = read_version();
        ASSERT_TRUE(seen == before || seen == after);
        if (seen == after) {
            ++new_seen;
            continue;
        }
        ++old_seen;
        // What the killed commit left does not stand in the way of the next, which collects it.
        ASSERT_TRUE(commit_all());
        EXPECT_EQ(read_version(), after);
        EXPECT_EQ(unreferenced_files(), std::set<std::string>{});
    }
    EXPECT_GT(old_seen, 0);
    EXPECT_GT(new_seen, 0);
}

}  // namespace
}  // namespace marvex_runtime::builtins::io::data::test
