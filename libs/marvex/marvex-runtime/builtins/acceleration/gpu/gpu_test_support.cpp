/*
 * Builds device values for tests and reads back what a builtin left on the fake provider. device
 * parses a literal, uploads its numbers under the chosen id and then sets the marks on the handle;
 * stored and marks_of find the numbers and marks again through a result's handle.
 */
#include "marvex/marvex-runtime/builtins/acceleration/gpu/gpu_test_support.hpp"

namespace marvex_runtime::testing::gpu {

Value device(ThreadFakeProvider& fake, uint64_t id, std::string_view literal, bool logical,
             ProviderPrecision precision) {
    const Value host = value_of(literal);
    const Tensor& t = host.as<Tensor>();
    const GpuTensorHandle h = fake.upload(id, HostTensor{t.data.vec(), t.shape}, t.shape);
    set_handle_logical(h, logical);
    set_handle_precision(h, precision);
    return Value(h);
}

BuiltinResult direct(std::string_view name, BuiltinArgs args) {
    return find_builtins(name).front()->invoke(args);
}

std::vector<double> stored(const ThreadFakeProvider& fake, const Value& v) {
    const auto* h = v.get_if<GpuTensorHandle>();
    EXPECT_TRUE(h) << v.fmt_debug();
    // The check above records a failure without ending the test, so an empty list is returned
    // rather than reading through a null handle.
    if (!h) return {};
    auto it = fake.buffers.find(h->buffer_id);
    EXPECT_TRUE(it != fake.buffers.end()) << "no buffer " << fake.number_of(h->buffer_id);
    return it == fake.buffers.end() ? std::vector<double>{} : it->second.data;
}

std::string marks_of(const Value& v) {
    const GpuTensorHandle& h = v.as<GpuTensorHandle>();
    if (handle_is_logical(h)) return "logical";
    auto p = handle_precision(h);
    if (!p) return "none";
    return *p == ProviderPrecision::F32 ? "single" : "double";
}

}  // namespace marvex_runtime::testing::gpu
