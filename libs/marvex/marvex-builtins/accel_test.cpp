/*
 * Checks which provider a lookup returns as the thread, device and global slots are filled, and
 * that metadata set through one tensor handle is seen through a copy of it. The slots outlive a
 * single test and hold plain pointers to providers on the test's stack, so a test that fills them
 * must empty them before it returns. The fakes do no device work; the lookup tests compare only
 * their addresses.
 */
#include "marvex/marvex-builtins/accel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace marvex_builtins {
namespace {

class FakeProvider final : public AccelProvider {
public:
    explicit FakeProvider(uint32_t id) : id_(id) {}
    qv::Result<HostTensor, AccelError> download(const GpuTensorHandle& h) override {
        return HostTensor{{1.0}, h.shape, false};
    }
    qv::Status<AccelError> free(const GpuTensorHandle&) override { return qv::Ok{}; }
    uint32_t device_id() const override { return id_; }
    DeviceInfo device_info() const override { return {id_, "fake", "test", std::nullopt, std::nullopt}; }
    ProviderPrecision precision() const override { return ProviderPrecision::F64; }
    qv::Result<double, AccelError> read_scalar(const GpuTensorHandle&, uint64_t) override { return 0.0; }

private:
    uint32_t id_;
};

TEST(AccelTest, NoProviderIsRegisteredByDefault) {
    EXPECT_EQ(current_accel_provider(), nullptr);
    EXPECT_EQ(accel_provider_for_device(0), nullptr);
    // Starts non-null so that the null check passes only if the thread really stored its result.
    AccelProvider* other_thread = reinterpret_cast<AccelProvider*>(1);
    std::thread([&] { other_thread = current_accel_provider(); }).join();
    EXPECT_EQ(other_thread, nullptr);
}

TEST(AccelTest, LookupOrder) {
    FakeProvider global(0), device(3), local(5);
    set_global_accel_provider(&global);
    EXPECT_EQ(current_accel_provider(), &global);
    EXPECT_EQ(accel_provider_for_device(9), &global);  // the global slot, whatever its device
    set_device_accel_provider(3, &device);
    EXPECT_EQ(accel_provider_for_device(3), &device);
    set_thread_accel_provider(&local);
    EXPECT_EQ(current_accel_provider(), &local);
    // Nothing is registered for device 5, so this match comes from the thread override, whose own
    // id is 5. Device 3 still gets its registered provider, and device 4 matches neither and falls
    // back to the global one.
    EXPECT_EQ(accel_provider_for_device(5), &local);
    EXPECT_EQ(accel_provider_for_device(3), &device);
    EXPECT_EQ(accel_provider_for_device(4), &global);
    AccelProvider* seen = nullptr;
    std::thread([&] { seen = current_accel_provider(); }).join();
    EXPECT_EQ(seen, &global);  // the override belongs to this thread
    // Clears all three slots while the providers are still alive.
    set_thread_accel_provider(nullptr);
    set_device_accel_provider(3, nullptr);
    set_global_accel_provider(nullptr);
    EXPECT_EQ(current_accel_provider(), nullptr);
}

TEST(AccelTest, HandleMetadata) {
    GpuTensorHandle h{{2, 2}, 0, 4242};
    GpuTensorHandle copy = h;
    EXPECT_FALSE(handle_precision(h));
    set_handle_precision(h, ProviderPrecision::F32);
    EXPECT_EQ(handle_precision(copy), ProviderPrecision::F32);
    set_handle_precision(h, ProviderPrecision::F64);
    EXPECT_EQ(handle_precision(h), ProviderPrecision::F64);

    set_handle_logical(h, true);
    // Set twice and cleared once below: the mark is a flag, not a count.
    set_handle_logical(h, true);
    EXPECT_TRUE(handle_is_logical(copy));
    set_handle_logical(h, false);
    EXPECT_FALSE(handle_is_logical(h));

    EXPECT_FALSE(handle_aux_flag(h));
    EXPECT_FALSE(handle_transpose(h));
    record_handle_transpose(h, 2, 3);
    EXPECT_EQ(handle_transpose(copy), (std::pair<uint64_t, uint64_t>{2, 3}));
}

}  // namespace
}  // namespace marvex_builtins
