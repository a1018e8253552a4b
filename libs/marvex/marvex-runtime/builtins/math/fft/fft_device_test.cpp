// The device paths of the transforms and shifts with the fake provider: which hooks run with which
// handles, which buffers are freed, and where the host takes over.
#include <gtest/gtest.h>

#include "marvex/marvex-runtime/builtins/common/test_accel_provider.hpp"
#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/math/fft/fft_test_support.hpp"

namespace marvex_runtime::testing::fft {
namespace {

const GpuTensorHandle& handle_of(const BuiltinResult& r) {
    static const GpuTensorHandle none;
    EXPECT_TRUE(r && r->is<GpuTensorHandle>()) << (r ? r->fmt_debug() : r.error().message);
    return r && r->is<GpuTensorHandle>() ? r->as<GpuTensorHandle>() : none;
}
const GpuTensorHandle& handle_of(const BuiltinResult&& r) = delete;  // the handle would go with it

// What the fake provider holds for a handle, as a value.
Value device_value(ThreadFakeProvider& p, const BuiltinResult& r) {
    const HostTensor& t = p.buffers.at(handle_of(r).buffer_id);
    if (!t.complex) return Value(*make_tensor(t.data, t.shape));
    std::vector<Complex> zs;
    for (size_t i = 0; i < t.data.size(); i += 2) zs.emplace_back(t.data[i], t.data[i + 1]);
    return Value(*make_complex_tensor(std::move(zs), t.shape));
}

// Invoked directly: the call path would retry a device failure on the host.
BuiltinResult invoke(std::string_view name, BuiltinArgs args) {
    return marvex_builtins::find_builtins(name)[0]->invoke(args);
}

struct Device {
    ThreadFakeProvider p;
    GpuTensorHandle row = p.upload(1, {{1, 2, 3, 4}, {1, 4}}, {1, 4});
    GpuTensorHandle matrix = p.upload(2, {{1, 3, 2, 4}, {2, 2}}, {2, 2});
};

TEST(FftDevice, WithoutProvider) {
    const Value h(GpuTensorHandle{{1, 4}, 0, 1});
    for (const char* name : {"fft", "ifft", "fft2", "ifft2", "fftn", "ifftn"}) {
        auto r = invoke(name, {h});
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().message, std::string(name) + ": invalid input: gpu gather failed");
        ASSERT_NE(r.error().cause(), nullptr);
        EXPECT_EQ(r.error().cause()->display(), std::string(name) + ": no acceleration provider registered");
    }
}

TEST(FftDevice, OneDimensional) {
    Device d;
    auto r = call("fft", {Value(d.row)});
    EXPECT_EQ(d.p.calls, texts_of("fft_dim #1 - 1"));
    expect_near("device", device_value(d.p, r), value_of("[10 -2+2i -2 -2-2i]"));

    d.p.calls.clear();
    d.p.fail_on["fft_dim"] = 0;
    expect_near("fallback", *call("fft", {Value(d.row), Value(8.0)}),
                *call("fft", {value_of("[1 2 3 4]"), Value(8.0)}));
    EXPECT_EQ(d.p.calls, texts_of("fft_dim #1 8 1"));

    d.p.calls.clear();
    EXPECT_EQ(*call("fft", {Value(d.row), Value(0.0)}), value_of("complex(zeros(1, 0))"));
    EXPECT_TRUE(d.p.calls.empty());  // a zero length never reaches the provider
    EXPECT_TRUE(d.p.buffers.contains(d.p.buffer_id(1)));
}

TEST(FftDevice, InverseSymmetric) {
    Device d;
    const GpuTensorHandle spectrum = d.p.upload(3, {{10, 0, -2, 2, -2, 0, -2, -2}, {1, 4}, true}, {1, 4});
    auto r = call("ifft", {Value(spectrum), str("symmetric")});
    EXPECT_EQ(d.p.calls, texts_of("ifft_dim #3 - 1; fft_extract_real #1000; free #1000"));
    expect_near("device", device_value(d.p, r), value_of("[1 2 3 4]"));

    // Without fft_extract_real the downloaded inverse gives the real parts on the host.
    d.p.calls.clear();
    d.p.declined.insert("fft_extract_real");
    EXPECT_EQ(*call("ifft", {Value(spectrum), str("symmetric")}), value_of("[1 2 3 4]"));
    EXPECT_EQ(d.p.calls, texts_of("ifft_dim #3 - 1; fft_extract_real #1002; free #1002"));
    EXPECT_EQ(d.p.buffers.size(), 4u);  // the three inputs and the first call's result

    d.p.calls.clear();
    d.p.fail_on["ifft_dim"] = 0;
    EXPECT_EQ(*call("ifft", {Value(spectrum), str("symmetric")}), value_of("[1 2 3 4]"));
    EXPECT_EQ(d.p.calls, texts_of("ifft_dim #3 - 1"));
}

TEST(FftDevice, TwoDimensional) {
    Device d;
    auto r = call("fft2", {Value(d.matrix)});
    EXPECT_EQ(d.p.calls, texts_of("fft_dim #2 - 0; fft_dim #1000 - 1; free #1000"));
    expect_near("device", device_value(d.p, r), value_of("complex([10 -2; -4 0])"));

    // The second pass fails: the first pass's result is downloaded, freed and finished on the host.
    d.p.calls.clear();
    d.p.fail_on["fft_dim"] = 2;
    expect_near("second pass on the host", *call("fft2", {Value(d.matrix)}), value_of("complex([10 -2; -4 0])"));
    EXPECT_EQ(d.p.calls, texts_of("fft_dim #2 - 0; fft_dim #1002 - 1; free #1002"));

    // A zero length goes to the host at once.
    d.p.calls.clear();
    EXPECT_EQ(*call("fft2", {Value(d.matrix), Value(2.0), Value(0.0)}), value_of("complex(zeros(2, 0))"));
    EXPECT_TRUE(d.p.calls.empty());

    d.p.calls.clear();
    auto real = call("ifft2", {*r, str("symmetric")});
    EXPECT_EQ(d.p.calls, texts_of("ifft_dim #1001 - 0; ifft_dim #1003 - 1; free #1003; fft_extract_real #1004; "
                                  "free #1004"));
    expect_near("device", device_value(d.p, real), value_of("[1 2; 3 4]"));
}

TEST(FftDevice, NDimensional) {
    Device d;
    auto r = call("fftn", {Value(d.matrix), value_of("[2 2 1]")});
    EXPECT_EQ(d.p.calls, texts_of("fft_dim #2 2 0; fft_dim #1000 2 1; free #1000; fft_dim #1001 1 2; free #1001"));
    handle_of(r);

    // A failing pass starts over on the host from the input, which stays valid.
    d.p.calls.clear();
    d.p.fail_on["fft_dim"] = 2;
    expect_near("host restart", *call("fftn", {Value(d.matrix)}), value_of("complex([10 -2; -4 0])"));
    EXPECT_EQ(d.p.calls, texts_of("fft_dim #2 - 0; fft_dim #1003 - 1; free #1003"));
    EXPECT_TRUE(d.p.buffers.contains(d.p.buffer_id(2)));

    d.p.calls.clear();
    EXPECT_EQ(*call("ifftn", {Value(d.matrix), value_of("[2 0]")}), value_of("complex(zeros(2, 0))"));
    EXPECT_TRUE(d.p.calls.empty());

    // With an empty SIZE no pass runs: the input's own buffer comes back.
    EXPECT_EQ(*call("fftn", {Value(d.matrix), empty_matrix_value()}), Value(d.matrix));
}

TEST(FftDevice, Shifts) {
    Device d;
    const GpuTensorHandle column = d.p.upload(4, {{1, 2, 3, 4, 5}, {5, 1}}, {5, 1});
    EXPECT_EQ(*call("fftshift", {Value(column), Value(2.0)}), Value(column));  // nothing moves
    EXPECT_TRUE(d.p.calls.empty());
    auto shifted = call("ifftshift", {Value(column)});
    EXPECT_EQ(d.p.calls, texts_of("circshift #4 3,0"));
    EXPECT_EQ(d.p.buffers.at(handle_of(shifted).buffer_id).data, (std::vector<double>{3, 4, 5, 1, 2}));

    d.p.calls.clear();
    auto padded = call("fftshift", {Value(d.matrix), value_of("[1 3]")});
    EXPECT_EQ(d.p.calls, texts_of("reshape #2 [2, 2, 1]; circshift #1001 1,0,0; reshape #1002 [2, 2]"));
    EXPECT_EQ(handle_of(padded).shape, (Shape{2, 2}));

    // A failing hook: gathered once, shifted on the host, uploaded once.
    d.p.calls.clear();
    d.p.fail_on["circshift"] = 0;
    auto fallback = call("fftshift", {Value(column)});
    EXPECT_EQ(d.p.calls, texts_of("circshift #4 2,0; upload [5, 1]"));
    EXPECT_EQ(d.p.buffers.at(handle_of(fallback).buffer_id).data, (std::vector<double>{4, 5, 1, 2, 3}));

    auto r = call("fftshift", {Value(GpuTensorHandle{{1, 1}, 0, 1}), value_of("[]"), value_of("1")});
    EXPECT_EQ(failure_of(r).message, "fftshift: invalid argument count");
}

}  // namespace
}  // namespace marvex_runtime::testing::fft
