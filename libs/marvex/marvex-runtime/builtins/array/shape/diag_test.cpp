// diag by name: building and extraction with offsets and sizes, "vector", empty vectors, the
// argument grammar, output classes, 'like' prototypes and device prototypes.
#include "marvex/marvex-runtime/builtins/array/shape/shape_test_support.hpp"

namespace marvex_runtime::testing {
namespace {

// An r-by-c double matrix of zeros with values at the given (row, col) positions.
Value placed(uint64_t r, uint64_t c, std::vector<std::tuple<uint64_t, uint64_t, double>> at) {
    std::vector<double> data(r * c, 0.0);
    for (auto [i, j, x] : at) data[i + j * r] = x;
    return tensor({r, c}, std::move(data));
}

Failure input_error(std::string message) {
    return with_id(std::move(message), "Marvex:diag:InvalidInput");
}
Failure offset_error(std::string message) {
    return with_id(std::move(message), "Marvex:diag:InvalidOffset");
}

TEST(DiagTest, BuildAndExtract) {
    const Value v = row({1, 2, 3});
    const Value m = counting({3, 3});
    const Value s = a_struct();
    expect_calls(
        "diag",
        {
            {"row", {v}, placed(3, 3, {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}})},
            {"column", {column({1, 2, 3})}, placed(3, 3, {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}})},
            {"k 1", {v, num(1)}, placed(4, 4, {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}})},
            {"k -1", {v, num(-1)}, placed(4, 4, {{1, 0, 1}, {2, 1, 2}, {3, 2, 3}})},
            {"extract", {m}, column({1, 5, 9})},
            {"extract k 2", {m, num(2)}, tensor({1, 1}, {7})},
            {"extract k 3", {m, num(3)}, filled({0, 1}, 0)},
            {"extract k -3", {m, num(-3)}, filled({0, 1}, 0)},
            {"2x4 k 1", {counting({2, 4}), num(1)}, column({3, 6})},
            {"2x4 k -1", {counting({2, 4}), num(-1)}, tensor({1, 1}, {2})},
            {"scalar", {num(5)}, tensor({1, 1}, {5})},
            {"scalar k 2", {num(5), num(2)}, placed(3, 3, {{0, 2, 5}})},
            {"int8", {Value(IntValue::i8(5))}, tensor({1, 1}, {5})},
            {"single stays numbers, class double",
             {tensor({1, 2}, {1, 2}, NumericDType::F32)},
             placed(2, 2, {{0, 0, 1}, {1, 1, 2}})},
            {"true", {Value(true)}, logical({1, 1}, {1})},
            {"complex", {Value::complex(1, 2)}, complex_tensor({1, 1}, {{1, 2}})},
            {"0x0", {filled({0, 0}, 0), num(2)}, filled({0, 1}, 0)},
            {"size [2 5]", {v, row({2, 5})}, placed(2, 5, {{0, 0, 1}, {1, 1, 2}})},
            {"[1 2], 4 is an offset", {row({1, 2}), num(4)}, placed(6, 6, {{0, 4, 1}, {1, 5, 2}})},
            {"[1 2], 1, 4", {row({1, 2}), num(1), num(4)}, placed(4, 4, {{0, 1, 1}, {1, 2, 2}})},
            {"[1 2], [3 3], 1", {row({1, 2}), row({3, 3}), num(1)}, placed(3, 3, {{0, 1, 1}, {1, 2, 2}})},
            {"2x3x1", {counting({2, 3, 1})}, column({1, 4})},
            {"chars", {chars("ab")}, char_block(2, 2, U"a  b")},
            {"char extraction", {char_block(2, 2, U"abcd")}, char_block(2, 1, U"ad")},
            {"offset 1e-17", {v, num(1e-17)}, placed(3, 3, {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}})},
            {"next double above 1",
             {v, num(std::nextafter(1.0, 2.0))},
             placed(4, 4, {{0, 1, 1}, {1, 2, 2}, {2, 3, 3}})},
            {"VECTOR", {v, str("VECTOR")}, column({1, 2, 3})},
            {"0, vector", {v, num(0), chars("vector")}, column({1, 2, 3})},
            {"huge offset, matrix", {m, Value(IntValue::i64(INT64_MAX))}, filled({0, 1}, 0)},
            {"none", {}, plain("expected at least 1 args, got 0")},
            {"1, 2, 3", {v, num(1), num(2), num(3)}, input_error("diag: unrecognised argument Num(3.0)")},
            {"[1 2 3]", {v, row({1, 2, 3})}, input_error("diag: size vector must contain one or two elements")},
            {"[]", {v, filled({0, 0}, 0)}, input_error("diag: size vector must contain one or two elements")},
            {"2x2 size",
             {v, filled({2, 2}, 2)},
             input_error("diag: unrecognised argument " + filled({2, 2}, 2).fmt_debug())},
            {"negative size", {v, row({-1, 2})}, input_error("diag: matrix dimensions must be non-negative")},
            {"1.5", {v, num(1.5)}, offset_error("diag: diagonal offset must be an integer")},
            {"NaN", {v, num(std::nan(""))}, offset_error("diag: diagonal offset must be finite")},
            {"3e-16", {v, num(3e-16)}, offset_error("diag: diagonal offset must be an integer")},
            {"1, vector",
             {v, num(1), chars("vector")},
             input_error("diag: 'vector' cannot be combined with offsets or size overrides")},
            {"size, vector",
             {v, row({3, 3}), chars("vector")},
             input_error("diag: 'vector' cannot be combined with offsets or size overrides")},
            {"matrix vector", {m, chars("vector")}, input_error("diag: 'vector' requires a vector input")},
            {"vector twice", {v, chars("vector"), chars("vector")}, input_error("diag: duplicate 'vector' option")},
            {"gpuArray word", {v, chars("gpuArray")}, input_error("diag: unrecognised option 'gpuarray'")},
            {"single word", {v, chars("single")}, input_error("diag: unrecognised option 'single'")},
            {"empty word", {v, chars("")}, input_error("diag: unrecognised option ''")},
            {"3-D", {counting({2, 3, 2})}, input_error("diag: only vectors and matrices are supported")},
            {"matrix with size", {m, row({3, 3})}, input_error("diag: size overrides require vector inputs")},
            {"string", {str("a")}, input_error("diag: unsupported input String(\"a\")")},
            {"struct", {s}, input_error("diag: unsupported input " + s.fmt_debug())},
            {"huge offset, vector",
             {v, Value(IntValue::i64(INT64_MAX))},
             input_error("diag: result dimensions exceed supported limits")},
            {"like twice",
             {v, chars("like"), num(1), chars("like"), num(1)},
             input_error("diag: duplicate 'like' option")},
            {"logical then like",
             {v, chars("logical"), chars("like"), num(1)},
             input_error("diag: cannot combine 'like' with class overrides")},
            {"like then double",
             {v, chars("like"), num(1), chars("double")},
             input_error("diag: cannot combine 'like' with 'double'")},
            {"like then logical",
             {v, chars("like"), num(1), chars("logical")},
             input_error("diag: cannot combine 'like' with 'logical'")},
            {"like last", {v, chars("like")}, input_error("diag: expected prototype after 'like'")},
        });
}

TEST(DiagTest, EmptyVectorsHaveLengthZero) {
    for (const Value& e : {filled({0, 1}, 0), filled({1, 0}, 0)}) {
        EXPECT_EQ(*call("diag", {e}), filled({0, 0}, 0));
        EXPECT_EQ(*call("diag", {e, num(2)}), filled({2, 2}, 0));
        EXPECT_EQ(*call("diag", {e, num(-1)}), filled({1, 1}, 0));
        EXPECT_EQ(*call("diag", {e, chars("vector")}), filled({0, 1}, 0));
    }
    EXPECT_EQ(*call("diag", {char_block(1, 0, U""), num(1)}), char_block(1, 1, U" "));
    EXPECT_EQ(*call("diag", {logical({0, 1}, {}), chars("vector")}), logical({0, 1}, {}));
}

TEST(DiagTest, OutputClassesAndPrototypes) {
    const Value v = row({1, 2});
    const Value single = tensor({1, 1}, {0}, NumericDType::F32);
    const Value u8 = tensor({1, 1}, {0}, NumericDType::U8);
    const Value cplx = complex_tensor({1, 2}, {{1, 2}, {3, 0}});
    const Value cell = cell_of({1, 1}, {num(1)});
    expect_calls(
        "diag",
        {
            {"logical", {v, chars("logical")}, logical({2, 2}, {1, 0, 0, 1})},
            {"NaN is true", {row({1, std::nan("")}), chars("logical")}, logical({2, 2}, {1, 0, 0, 1})},
            {"double of logical", {logical({1, 2}, {1, 0}), chars("double")}, placed(2, 2, {{0, 0, 1}})},
            {"double", {v, chars("double")}, placed(2, 2, {{0, 0, 1}, {1, 1, 2}})},
            {"double then logical", {v, chars("double"), chars("logical")}, logical({2, 2}, {1, 0, 0, 1})},
            {"complex to double",
             {cplx, chars("double")},
             input_error("diag: cannot convert complex output to 'double'")},
            {"complex to logical", {cplx, chars("logical")}, logical({2, 2}, {1, 0, 0, 1})},
            {"chars to double",
             {chars("ab"), num(1), chars("double")},
             placed(3, 3,
                    {{0, 0, 32},
                     {1, 0, 32},
                     {2, 0, 32},
                     {0, 1, 97},
                     {1, 1, 32},
                     {2, 1, 32},
                     {0, 2, 32},
                     {1, 2, 98},
                     {2, 2, 32}})},
            {"chars to logical", {chars("ab"), num(1), chars("logical")}, logical({3, 3}, {1, 1, 1, 1, 1, 1, 1, 1, 1})},
            {"single prototype",
             {row({1.1, 2}), chars("like"), single},
             tensor({2, 2}, {double(float(1.1)), 0, 0, 2}, NumericDType::F32)},
            {"uint8 prototype",
             {row({300, -2, 2.5}), chars("like"), u8},
             tensor({3, 3}, {255, 0, 0, 0, 0, 0, 0, 0, 3}, NumericDType::U8)},
            {"int prototype",
             {row({300, -2, 2.5}), chars("like"), Value(IntValue::u8(1))},
             placed(3, 3, {{0, 0, 300}, {1, 1, -2}, {2, 2, 2.5}})},
            {"logical prototype", {v, chars("like"), Value(true)}, logical({2, 2}, {1, 0, 0, 1})},
            {"complex prototype",
             {v, chars("like"), Value::complex(0, 1)},
             complex_tensor({2, 2}, {{1, 0}, {0, 0}, {0, 0}, {2, 0}})},
            {"text prototype", {v, chars("like"), str("abc")}, placed(2, 2, {{0, 0, 1}, {1, 1, 2}})},
            {"'vector' as prototype", {v, chars("like"), chars("vector")}, placed(2, 2, {{0, 0, 1}, {1, 1, 2}})},
            {"cell prototype",
             {v, chars("like"), cell},
             input_error("diag: unsupported 'like' prototype " + cell.fmt_debug() +
                         "; expected numeric, logical, complex, or gpuArray")},
        });
}

TEST(DiagTest, DevicePrototypes) {
    const GpuTensorHandle orphan{{1, 1}, 7, 3};
    // Called directly: by name, the call path retries errors that mention device arrays on the host.
    EXPECT_EQ(failure_of(invoke_direct("diag", {row({1, 2}), chars("like"), Value(orphan)})),
              input_error("diag: no acceleration provider registered for 'like' gpuArray prototype"));
    ThreadFakeProvider fake;
    fake.native_precision = ProviderPrecision::F32;
    const GpuTensorHandle p = fake.upload(1, {{0}, {1, 1}}, {1, 1});
    auto r = call("diag", {row({1.1, 2}), chars("like"), Value(p)});
    ASSERT_TRUE(r && r->is<GpuTensorHandle>()) << failure_of(r);
    EXPECT_EQ(fake.buffers.at(r->as<GpuTensorHandle>().buffer_id).data,
              (std::vector<double>{double(float(1.1)), 0, 0, 2}));
    EXPECT_EQ(handle_precision(r->as<GpuTensorHandle>()), ProviderPrecision::F32);
    EXPECT_FALSE(handle_is_logical(r->as<GpuTensorHandle>()));
    set_handle_logical(p, true);
    auto l = call("diag", {row({3, 0}), chars("like"), Value(p)});
    ASSERT_TRUE(l && l->is<GpuTensorHandle>());
    EXPECT_EQ(fake.buffers.at(l->as<GpuTensorHandle>().buffer_id).data, (std::vector<double>{1, 0, 0, 0}));
    EXPECT_TRUE(handle_is_logical(l->as<GpuTensorHandle>()));
    set_handle_logical(p, false);
    EXPECT_EQ(failure_of(invoke_direct("diag", {Value::complex(1, 1), chars("like"), Value(p)})),
              input_error("diag: complex outputs are not supported for gpuArray 'like' prototypes"));
    fake.fail_on["upload"] = 0;
    EXPECT_EQ(failure_of(call("diag", {row({1, 2}), chars("like"), Value(p)})), input_error("diag: upload failed"));
    // A device input is gathered first.
    const GpuTensorHandle a = fake.upload(2, {{1, 2}, {1, 2}}, {1, 2});
    EXPECT_EQ(*call("diag", {Value(a)}), placed(2, 2, {{0, 0, 1}, {1, 1, 2}}));
}

}  // namespace
}  // namespace marvex_runtime::testing
