// transpose and ctranspose by name: every kind, N-D permutations, conjugation, the static result
// type and device values.
#include "common/logging/log.hpp"
#include "marvex/marvex-runtime/builtins/common/linalg/result_types.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"

namespace marvex_runtime::testing::transpose_test {
namespace {

// Rows whose label is the builtin called: both builtins agree on everything that is not complex.
constexpr ValueRow kSharedValues[] = {
    {"transpose", "2", "2"},
    {"transpose", "int8(-3)", "int8(-3)"},
    {"transpose", "true", "true"},
    {"transpose", R"("abc")", R"("abc")"},
    {"transpose", "[1 2 3; 4 5 6]", "[1 4; 2 5; 3 6]"},
    {"transpose", "reshape([1 2 3], 3)", "[1 2 3]"},
    {"transpose", "[5]", "5"},
    {"transpose", "zeros(0, 3)", "zeros(3, 0)"},
    {"transpose", "reshape([], 0)", "zeros(1, 0)"},
    {"transpose", "[true false]", "[true; false]"},
    {"transpose", "logical([1])", "logical([1])"},
    {"transpose", R"(["a" "b"; "c" "d"])", R"(["a" "c"; "b" "d"])"},
    {"transpose", "['ab'; 'cd']", "['ac'; 'bd']"},
    {"transpose", "'abc'", "['a'; 'b'; 'c']"},
    {"transpose", "{1, 'x'; 2, 'y'}", "{1, 2; 'x', 'y'}"},
    {"transpose", "reshape([1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24], 2, 3, 4)", "reshape([1 3 5 2 4 6 7 9 11 8 10 12 13 15 17 14 16 18 19 21 23 20 22 24], 3, 2, 4)"},
    {"transpose", "reshape([true false true false], 1, 2, 2)", "reshape([true false true false], 2, 1, 2)"},
    {"ctranspose", "2", "2"},
    {"ctranspose", "[1 2 3; 4 5 6]", "[1 4; 2 5; 3 6]"},
    {"ctranspose", "reshape([1 2 3], 3)", "[1 2 3]"},
    {"ctranspose", "[5]", "5"},
    {"ctranspose", "zeros(0, 3)", "zeros(3, 0)"},
    {"ctranspose", "[true false]", "[true; false]"},
    {"ctranspose", R"(["a" "b"; "c" "d"])", R"(["a" "c"; "b" "d"])"},
    {"ctranspose", "['ab'; 'cd']", "['ac'; 'bd']"},
    {"ctranspose", "{1, 'x'; 2, 'y'}", "{1, 2; 'x', 'y'}"},
    {"ctranspose", "reshape([1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24], 2, 3, 4)", "reshape([1 3 5 2 4 6 7 9 11 8 10 12 13 15 17 14 16 18 19 21 23 20 22 24], 3, 2, 4)"},
};

// Complex values: transpose keeps them complex and unconjugated; ctranspose conjugates and turns
// all-real results real.
constexpr ValueRow kComplexValues[] = {
    {"transpose", "1+2i", "1+2i"},
    {"transpose", "[1+1i; 2]", "[1+1i 2]"},
    {"transpose", "complex([1 2])", "complex([1; 2])"},
    {"transpose", "[5+2i]", "[5+2i]"},
    {"ctranspose", "1+2i", "1-2i"},
    {"ctranspose", "complex(3, 0)", "3"},
    {"ctranspose", "complex(3, -0)", "3"},
    {"ctranspose", "[1+1i; 2]", "[1-1i 2]"},
    {"ctranspose", "complex([1 2])", "[1; 2]"},
    {"ctranspose", "complex([5])", "5"},
    {"ctranspose", "[5+2i]", "[5-2i]"},
    {"ctranspose", "complex(zeros(0, 2))", "zeros(2, 0)"},
    {"ctranspose", "reshape([1+1i 2 3 4 5 6 7 8 9 10 11 12], 2, 3, 2)",
     "reshape([1-1i 3 5 2 4 6 7 9 11 8 10 12], 3, 2, 2)"},
};

// Both builtins share the code that builds these messages, and only the name in front and the
// identifier differ. The $(...) part corresponds to the debug text of the value, which
// transpose_value appends to the message.
constexpr FailureRow kFailures[] = {
    {"transpose", "", "transpose: invalid argument", "Marvex:transpose:InvalidArgument"},
    {"transpose", "1, 2", "transpose: too many input arguments", "Marvex:transpose:InvalidArgument"},
    {"transpose", "struct('a', 1)", "transpose: unsupported input type $(struct('a', 1))", "Marvex:transpose:InvalidInput"},
    {"transpose", "@sin", "transpose: unsupported input type $(@sin)", "Marvex:transpose:InvalidInput"},
    {"ctranspose", "", "ctranspose: invalid argument", "Marvex:ctranspose:InvalidArgument"},
    {"ctranspose", "1, 2", "ctranspose: too many input arguments", "Marvex:ctranspose:InvalidArgument"},
    {"ctranspose", "struct('a', 1)", "ctranspose: unsupported input type $(struct('a', 1))",
     "Marvex:ctranspose:InvalidInput"},
};

TEST(TransposeTest, KindsShapesAndErrors) {
    expect_named_values(kSharedValues);
    expect_named_values(kComplexValues);
    expect_named_failures(kFailures);
}

TEST(TransposeTest, EmptyShapeLists) {
    // A tensor with no shape list is 1-by-1; the other kinds keep theirs.
    const Value one = Value(make_tensor({4}, {}).value());
    // Rank 0 is read as one row and one column, and the one-element result then collapses to the
    // number 4.
    EXPECT_EQ(*call("transpose", {one}), Value(4.0));
    const Value logical = Value(make_logical_array({1}, {}).value());
    // The logical case returns a value with an empty shape list before any rebuilding, so the
    // result equals the input, shape included.
    EXPECT_EQ(*call("transpose", {logical}), logical);
    const Value complex = Value(make_complex_tensor({{1, 2}}, {}).value());
    EXPECT_EQ(*call("transpose", {complex}), complex);
    // Conjugation must change the element from 1+2i to 1-2i and still leave the shape list empty.
    auto conj = call("ctranspose", {complex});
    ASSERT_TRUE(conj && conj->is<ComplexTensor>());
    EXPECT_TRUE(conj->as<ComplexTensor>().shape.empty());
    EXPECT_EQ(conj->as<ComplexTensor>().data[0], std::complex<double>(1, -2));
    // NaN imaginary parts are not zero: the conjugate stays complex.
    auto nan = call("ctranspose", {Value::complex(1, std::nan(""))});
    ASSERT_TRUE(nan && nan->is<std::complex<double>>());
}

TEST(TransposeTest, LargeMatricesInStrips) {
    // Sizes around the strip width, against element-by-element indexing.
    for (uint64_t rows : {1u, 7u, 8u, 9u, 33u}) {
        // 13 differs from every row count, so a result with its dimensions left unswapped fails
        // the shape check.
        const uint64_t cols = 13;
        std::vector<double> d(rows * cols);
        // Each element holds its own index, so all values are distinct and any misplaced element
        // shows up.
        for (size_t i = 0; i < d.size(); ++i) d[i] = double(i);
        auto r = call("transpose", {Value(make_tensor(d, {rows, cols}).value())});
        ASSERT_TRUE(r && r->is<Tensor>());
        const Tensor& t = r->as<Tensor>();
        ASSERT_EQ(t.shape, (Shape{cols, rows}));
        // Input element (i, j) is at i + j * rows and has to arrive at j + i * cols. With 7 rows,
        // element (2, 1) moves from index 9 to index 27.
        for (uint64_t i = 0; i < rows; ++i)
            for (uint64_t j = 0; j < cols; ++j) ASSERT_EQ(t.data[j + i * cols], d[i + j * rows]) << rows;
    }
}

TEST(TransposeTest, ResultTypes) {
    using marvex_builtins::Dims;
    using T = Type;
    // The resolver takes a span of argument types; here the span covers the single type passed in.
    const auto resolve = [](const Type& t) {
        return builtins::common::linalg::transpose_result_type(std::span(&t, 1), marvex_builtins::ResolverContext{});
    };
    EXPECT_EQ(resolve(T::Tensor{Dims{2, 3}}), Type(T::Tensor{Dims{3, 2}}));
    // A known 1-by-1 tensor resolves to a number, in step with transpose_value, which unwraps
    // one-element tensors.
    EXPECT_EQ(resolve(T::Tensor{Dims{1, 1}}), Type(T::Num{}));
    EXPECT_EQ(resolve(T::Tensor{Dims{}}), Type(T::Num{}));
    // An unknown extent moves along with its dimension: unknown-by-1 becomes 1-by-unknown.
    EXPECT_EQ(resolve(T::Tensor{Dims{std::nullopt, 1}}), Type(T::Tensor{Dims{1, std::nullopt}}));
    // A single dimension is a column, so {5} stands for 5-by-1 and turns into 1-by-5.
    EXPECT_EQ(resolve(T::Tensor{Dims{5}}), Type(T::Tensor{Dims{1, 5}}));
    // With no shape known at all the result is still a tensor, again of unknown shape.
    EXPECT_EQ(resolve(T::Tensor{std::nullopt}), Type(T::Tensor{std::nullopt}));
    // Logical arrays are not unwrapped: the runtime keeps a 1-by-1 logical array as an array, and
    // the type must agree.
    EXPECT_EQ(resolve(T::Logical{Dims{1, 1}}), Type(T::Logical{Dims{1, 1}}));
    EXPECT_EQ(resolve(T::String{}), Type(T::String{}));
    // A struct is refused at run time, so the resolver has no kind to promise and answers Any, as
    // it does below for an empty argument list.
    EXPECT_EQ(resolve(T::Struct{}), Type(T::Any{}));
    EXPECT_EQ(builtins::common::linalg::transpose_result_type({}, marvex_builtins::ResolverContext{}), Type(T::Any{}));
}

// The warnings of the device fallbacks, as the logging facade passes them on.
class WarningLog {
public:
    // The listener captures this, so the object must stay where it is until the destructor takes
    // the listener off again.
    WarningLog()
        : id_(qv::log::add_listener([this](qv::log::Level level, std::string_view target, std::string_view text) {
              if (level == qv::log::Level::warn) lines.push_back(std::string(target) + ": " + std::string(text));
          })) {}
    ~WarningLog() { qv::log::remove_listener(id_); }
    std::vector<std::string> lines;

private:
    // Declared after lines on purpose of order: members are built in declaration order, so the
    // vector exists before the listener that appends to it is added.
    int id_;
};

TEST(TransposeTest, DeviceValues) {
    ThreadFakeProvider fake;
    WarningLog log;
    const Value g = Value(fake.upload(1, {{1, 2, 3, 4, 5, 6}, {2, 3}}, {2, 3}));
    auto r = call("transpose", {g});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // The input holds [1 3 5; 2 4 6] by columns; its transpose, read by columns, is 1 3 5 2 4 6.
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 3, 5, 2, 4, 6}));
    // Rank 0 comes back unchanged; rank 3 is permuted on the host and uploaded.
    const Value scalar = value_of("gpuhandle([], 0, 5)");
    EXPECT_EQ(*call("transpose", {scalar}), scalar);
    // Cleared so that the check below sees only what the rank-3 call does.
    fake.calls.clear();
    const Value cube = Value(fake.upload(2, {{1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}}, {2, 2, 2}));
    r = call("transpose", {cube});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // Each 2-by-2 page is transposed on its own: 1 2 3 4 becomes 1 3 2 4, and 5 6 7 8 becomes 5 7
    // 6 8.
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 3, 2, 4, 5, 7, 6, 8}));
    // No transpose entry may appear here, since the hook is not tried above rank 2.
    EXPECT_EQ(fake.calls, texts_of("upload [2, 2, 2]"));
    // A failing hook warns and falls back; a failing upload warns and returns the host tensor.
    fake.fail_on = counts_of("transpose=0; upload=0");
    EXPECT_EQ(*call("transpose", {g}), value_of("[1 2; 3 4; 5 6]"));
    // The log has been open since the start of the test, so exactly two lines also shows that the
    // earlier calls gave no warning. The hook's warning comes before the one for the upload.
    EXPECT_EQ(log.lines,
              (std::vector<std::string>{
                  "marvex_runtime::builtins::math::linalg::ops::transpose: transpose: provider fake (backend: unknown) "
                  "is missing transpose support; falling back (transpose failed)",
                  "marvex_runtime::builtins::math::linalg::ops::transpose: transpose: re-upload after host fallback "
                  "failed; returning host tensor (upload failed)"}));
}

TEST(CtransposeTest, DeviceValues) {
    ThreadFakeProvider fake;
    WarningLog log;
    const Value g = Value(fake.upload(1, {{1, 2, 3, 4, 5, 6}, {2, 3}}, {2, 3}));
    // The entry is stored in advance under buffer 1000, the id the fake gives to the first result,
    // so that the intermediate already carries the pair 7, 9 when ctranspose gets to it.
    marvex_builtins::record_handle_transpose(GpuTensorHandle{{}, 0, fake.buffer_id(1000)}, 7, 9);
    // transpose, then unary_conj; the intermediate is freed and its transpose entry carried over.
    auto r = call("ctranspose", {g});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    EXPECT_EQ(fake.calls, texts_of("transpose #1; unary_conj #1000; free #1000"));
    // The pair was recorded for the intermediate, so finding it on the final handle shows it was
    // copied.
    EXPECT_EQ(marvex_builtins::handle_transpose(r->as<GpuTensorHandle>()), (std::pair<uint64_t, uint64_t>{7, 9}));
    // Rank 3 goes through permute with a 0-based order, never transpose.
    fake.calls.clear();
    const Value cube = Value(fake.upload(2, {{1, 2, 3, 4, 5, 6, 7, 8}, {2, 2, 2}}, {2, 2, 2}));
    r = call("ctranspose", {cube});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // 1,0,2 is the one-based order 2,1,3 less one. The intermediate is #1002 because the first
    // call used up #1000 and #1001.
    EXPECT_EQ(fake.calls, texts_of("permute #2 1,0,2; unary_conj #1002; free #1002"));
    // A failing conjugation: the intermediate freed, the host result uploaded.
    fake.calls.clear();
    fake.fail_on = counts_of("unary_conj=0");
    r = call("ctranspose", {g});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>());
    // The data are real, so conjugation changes nothing and the host result is the plain
    // transpose.
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 3, 5, 2, 4, 6}));
    // The intermediate must be freed even though its conjugation failed. The upload has the
    // swapped shape, 3-by-2.
    EXPECT_EQ(fake.calls, texts_of("transpose #1; unary_conj #1004; free #1004; upload [3, 2]"));
    // One warning only: the upload after the fallback succeeded.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"marvex_runtime::builtins::math::linalg::ops::ctranspose: ctranspose: "
                                                   "provider fake (backend: unknown) missing unary_conj hook; falling "
                                                   "back (unary_conj failed)"}));
    // A gather failure is re-wrapped under ctranspose.
    fake.fail_on = counts_of("transpose=0; download=0");
    auto e = call("ctranspose", {g});
    ASSERT_FALSE(e);
    // The message and identifier stay those of the gather; only the context, checked next, names
    // ctranspose.
    EXPECT_EQ(failure_of(e), (Failure{"gather: download failed", "Marvex:gather:DownloadFailed"}));
    EXPECT_EQ(e.error().context.builtin, "ctranspose");
}

}  // namespace
}  // namespace marvex_runtime::testing::transpose_test
