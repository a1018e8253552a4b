// MAT-files exchanged with scipy.io (Debian's python3-scipy): files that save writes read back in
// loadmat with the same values, and files that savemat writes, compressed or not, load here.
#include <cstdio>
#include <fstream>

#include "marvex/marvex-runtime/builtins/introspection/workspace_test_support.hpp"
#include "marvex/marvex-runtime/builtins/io/mat/mat_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

using marvex_filesystem::test_support::TempDir;

// Runs Debian's python3 with the script; its exit status and what it printed.
std::pair<int, std::string> python(const TempDir& dir, const std::string& script, const std::string& arg) {
    const auto path = dir / "script.py";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // script before the interpreter starts.
    std::ofstream(path) << script;
    // Merging stderr into stdout puts Python tracebacks in the returned text, so a failing test
    // can print them.
    const std::string command = "/usr/bin/python3 '" + path.string() + "' '" + arg + "' 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {-1, "popen failed"};
    std::string out;
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // pclose runs only after the pipe has been read to its end, so the child never blocks on a
    // full pipe. It returns the wait status rather than the plain exit code: sys.exit(1) arrives
    // as 256 on Linux, so callers compare with 0 only.
    return {::pclose(p), out};
}

TEST(MatScipy, LoadmatReadsWhatSaveWrites) {
    TempDir dir;
    // Tensor data is listed column by column: {1, 4, 2, 5, 3, 6} with shape 2x3 is [[1, 2, 3], [4,
    // 5, 6]] in the script. In the cube, index [1, 0, 1] is offset 1 + 0*2 + 1*4 = 5, which holds
    // 6. char_rows takes its characters row by row instead. The struct lists b before a while the
    // script expects ('a', 'b'), so the field order in the file is tested too.
    FakeWorkspace ws({
        {"scalar", Value(2.5)},
        {"z", Value::complex(1, -2)},
        {"flag", Value(true)},
        {"word", chars("h\xC3\xA9llo")},
        {"rows", char_rows({U'a', U'b', U'c', U'd', U'e', U'f'}, 2, 3)},
        {"m", tensor({1, 4, 2, 5, 3, 6}, {2, 3})},
        {"cube", tensor({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2})},
        {"mask", Value(*make_logical_array({1, 0, 0, 1}, {2, 2}))},
        {"c", Value(*make_cell_array_handles_2d({Value(1.0), chars("ab")}, 1, 2))},
        {"s", structure({{"b", tensor({1, 2}, {1, 2})}, {"a", chars("x")}})},
    });
    const std::string file = (dir / "ours.mat").string();
    ASSERT_TRUE(call("save", {str(file)}));
    const auto [status, out] = python(dir, R"(
import sys
import numpy as np
import scipy.io as sio
# MAT char data is UTF-16; scipy's default codec would keep only the low bytes.
d = sio.loadmat(sys.argv[1], uint16_codec='utf-16-le')
classes = {n: c for n, _, c in sio.whosmat(sys.argv[1])}
def check(ok, what):
    if not ok:
        print('mismatch:', what, repr(d.get(what)))
        sys.exit(1)
check(d['scalar'].shape == (1, 1) and d['scalar'][0, 0] == 2.5, 'scalar')
check(d['z'][0, 0] == 1 - 2j, 'z')
check(classes['flag'] == 'logical' and d['flag'][0, 0] == 1, 'flag')
check(d['word'][0] == 'h\u00e9llo', 'word')
check(list(d['rows']) == ['abc', 'def'], 'rows')
check(np.array_equal(d['m'], [[1, 2, 3], [4, 5, 6]]), 'm')
check(d['cube'].shape == (2, 2, 2) and d['cube'][1, 0, 1] == 6 and d['cube'][0, 1, 0] == 3, 'cube')
check(classes['mask'] == 'logical' and np.array_equal(d['mask'], [[1, 0], [0, 1]]), 'mask')
check(d['c'].shape == (1, 2) and d['c'][0, 0][0, 0] == 1 and d['c'][0, 1][0] == 'ab', 'c')
s = d['s'][0, 0]
check(s.dtype.names == ('a', 'b') and s['a'][0] == 'x' and np.array_equal(s['b'], [[1, 2]]), 's')
print('ok')
)",
                                      file);
    EXPECT_EQ(status, 0) << out;
    // An exact match also catches warnings, since stderr shares this output.
    EXPECT_EQ(out, "ok\n");
}

TEST(MatScipy, SavematFilesLoad) {
    TempDir dir;
    // The strings are Python literals: each is pasted into the script as the do_compression
    // argument and also names the file, so the two rounds don't share one.
    for (const char* compression : {"False", "True"}) {
        const std::string file = (dir / (std::string("theirs_") + compression + ".mat")).string();
        const auto [status, out] = python(dir, std::string(R"(
import sys
import numpy as np
import scipy.io as sio
cell = np.empty((1, 2), dtype=object)
cell[0, 0] = np.array([[1.0, 2.0]])
cell[0, 1] = np.array([[True]])
sio.savemat(sys.argv[1], {
    'scalar': 2.5,
    'm': np.array([[1.0, 2.0, 3.0], [4.0, 5.0, 6.0]]),
    'cube': np.arange(1.0, 9.0).reshape((2, 2, 2), order='F'),
    'z': np.array([[1 + 2j, 3 - 4j]]),
    'mask': np.array([[True, False], [False, True]]),
    'c': cell,
    's': {'b': 1.0, 'a': np.array([[0.5, 1.5]])},
    'empty': np.zeros((0, 3)),
}, do_compression=)") + compression + ")\nprint('ok')\n",
                                          file);
        // Stops here if Python failed, so that a missing file isn't reported as a load error.
        ASSERT_EQ(status, 0) << out;
        BuiltinResult r = call("load", {str(file)});
        ASSERT_TRUE(r) << compression << ": " << r.error().message;
        // The reference points into r, which has to stay alive for all the comparisons below.
        const FieldMap& f = r->as<StructValue>().fields;
        // savemat stores the number as a 1x1 array, and it has to come back as a plain scalar.
        EXPECT_EQ(*f.find("scalar"), Value(2.5));
        EXPECT_EQ(*f.find("m"), tensor({1, 4, 2, 5, 3, 6}, {2, 3}));
        // order='F' makes numpy fill the first index fastest, so 1 to 8 is already in column
        // order.
        EXPECT_EQ(*f.find("cube"), tensor({1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}));
        EXPECT_EQ(*f.find("z"), Value(*make_complex_tensor({{1, 2}, {3, -4}}, {1, 2})));
        EXPECT_EQ(*f.find("mask"), Value(*make_logical_array({1, 0, 0, 1}, {2, 2})));
        // The 1x1 True inside the cell comes back as a logical scalar, while the 1x2 element stays
        // a tensor.
        EXPECT_EQ(*f.find("c"), Value(*make_cell_array_handles_2d({tensor({1, 2}, {1, 2}), Value(true)}, 1, 2)));
        EXPECT_EQ(*f.find("s"), structure({{"a", tensor({0.5, 1.5}, {1, 2})}, {"b", Value(1.0)}}));
        // With no elements to compare, the shape is what counts: zero rows must not lose the three
        // columns.
        EXPECT_EQ(*f.find("empty"), tensor({}, {0, 3}));
    }
}

}  // namespace
}  // namespace marvex_runtime::testing
