// Device memory kept for reuse: large allocations given back wait a second for the next one of about
// their size, then a sweeper thread frees them.
#include <condition_variable>
#include <cstdlib>
#include <thread>

#include "marvex/marvex-plot/gpu/vk_internal.hpp"

namespace marvex_plot::gpu {

namespace {

// What may be kept: allocations of this size or more, up to this many and this many bytes per device.
constexpr VkDeviceSize kKeptFrom = VkDeviceSize{1} << 20;
constexpr std::size_t kKeptCount = 16;
constexpr VkDeviceSize kKeptBytes = VkDeviceSize{256} << 20;
constexpr auto kKeptFor = std::chrono::seconds(1);

// The devices that keep memory, swept by one thread. Never destroyed: the thread may wait on it at exit.
struct Sweeper {
    std::mutex mutex;
    std::condition_variable wake;
    std::vector<std::weak_ptr<DeviceState>> devices;
    bool running = false;
    bool sweeping = false;  // devices are being swept, outside the lock
    bool stopped = false;   // at exit, before the driver's own teardown: no device is touched after it
};

Sweeper& sweeper() {
    static auto* s = new Sweeper;
    return *s;
}

void stop_sweeping() {
    Sweeper& s = sweeper();
    std::unique_lock lock(s.mutex);
    s.stopped = true;
    s.wake.notify_all();
    s.wake.wait(lock, [&] { return !s.sweeping; });
}

// The watched devices still there, taken out of the list; expired ones are dropped (lock held).
std::vector<std::shared_ptr<DeviceState>> take_devices(Sweeper& s) {
    std::vector<std::shared_ptr<DeviceState>> out;
    for (const auto& weak : s.devices)
        if (auto device = weak.lock()) out.push_back(std::move(device));
    s.devices.clear();
    return out;
}

void sweep_loop() {
    Sweeper& s = sweeper();
    for (;;) {
        std::vector<std::shared_ptr<DeviceState>> devices;
        {
            std::unique_lock lock(s.mutex);
            s.wake.wait(lock, [&] { return s.stopped || !s.devices.empty(); });
            if (!s.stopped) s.wake.wait_for(lock, kKeptFor / 2, [&] { return s.stopped; });
            if (s.stopped) return;
            devices = take_devices(s);
            s.sweeping = true;
        }
        // Outside the lock: freeing memory, or the last reference to a device going here, may give memory
        // back, which asks for the sweeper again.
        std::vector<std::weak_ptr<DeviceState>> left;
        for (const auto& device : devices)
            if (device->sweep_kept_memory()) left.push_back(device);
        devices.clear();
        std::lock_guard lock(s.mutex);
        for (auto& weak : left) s.devices.push_back(std::move(weak));
        s.sweeping = false;
        s.wake.notify_all();
    }
}

// Has the sweeper look after the device; false when it cannot (nothing may then be kept).
bool watch(const std::shared_ptr<DeviceState>& device) {
    Sweeper& s = sweeper();
    std::lock_guard lock(s.mutex);
    if (s.stopped) return false;
    if (!s.running) {
        try {
            std::thread(sweep_loop).detach();
        } catch (...) {
            return false;
        }
        s.running = true;
        // Registered once a device exists, so after the driver's own exit handlers: it runs first.
        std::atexit(stop_sweeping);
    }
    bool listed = false;
    for (const auto& weak : s.devices) listed |= !weak.owner_before(device) && !device.owner_before(weak);
    if (!listed) s.devices.push_back(device);
    s.wake.notify_all();
    return true;
}

// Takes the kept memory released a second ago or earlier, or all of it, out of the device's list
// (kept_mutex held).
std::vector<KeptMemory> take_kept(DeviceState& s, bool all) {
    std::vector<KeptMemory> gone;
    const auto now = std::chrono::steady_clock::now();
    while (!s.kept.empty() && (all || now - s.kept.front().since >= kKeptFor)) {
        gone.push_back(s.kept.front());
        s.kept_bytes -= s.kept.front().size;
        s.kept.erase(s.kept.begin());
    }
    return gone;
}

}  // namespace

bool DeviceState::allocate_memory(VkDeviceSize size, std::uint32_t type, VkDeviceMemory& memory, VkDeviceSize& got,
                                  void*& mapped) {
    if (size >= kKeptFrom) {
        std::lock_guard lock(kept_mutex);
        std::size_t best = kept.size();
        for (std::size_t i = 0; i < kept.size(); ++i)
            if (kept[i].type == type && kept[i].size >= size && kept[i].size - size <= size / 4 &&
                (best == kept.size() || kept[i].size < kept[best].size))
                best = i;
        if (best != kept.size()) {
            memory = kept[best].memory;
            got = kept[best].size;
            mapped = kept[best].mapped;
            kept_bytes -= got;
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(best));
            return true;
        }
    }
    VkMemoryAllocateInfo alloc{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    alloc.allocationSize = size;
    alloc.memoryTypeIndex = type;
    VkResult r = vkAllocateMemory(device, &alloc, nullptr, &memory);
    if (r != VK_SUCCESS && free_kept_memory()) r = vkAllocateMemory(device, &alloc, nullptr, &memory);
    if (r != VK_SUCCESS) {
        memory = VK_NULL_HANDLE;
        return false;
    }
    got = size;
    mapped = nullptr;
    return true;
}

void DeviceState::release_memory(VkDeviceMemory memory, VkDeviceSize size, std::uint32_t type, void* mapped) {
    if (!memory) return;
    if (size >= kKeptFrom && size <= kKeptBytes) {
        std::vector<KeptMemory> gone;
        {
            std::lock_guard lock(kept_mutex);
            kept.push_back({memory, size, type, mapped, std::chrono::steady_clock::now()});
            kept_bytes += size;
            while (kept.size() > kKeptCount || kept_bytes > kKeptBytes) {
                gone.push_back(kept.front());
                kept_bytes -= kept.front().size;
                kept.erase(kept.begin());
            }
        }
        for (const KeptMemory& k : gone) vkFreeMemory(device, k.memory, nullptr);
        if (auto self = weak_self.lock(); self && watch(self)) return;
        free_kept_memory();  // nothing would free it in time
        return;
    }
    vkFreeMemory(device, memory, nullptr);
}

bool DeviceState::sweep_kept_memory() {
    std::vector<KeptMemory> gone;
    bool left = false;
    {
        std::lock_guard lock(kept_mutex);
        gone = take_kept(*this, false);
        left = !kept.empty();
    }
    for (const KeptMemory& k : gone) vkFreeMemory(device, k.memory, nullptr);
    return left;
}

bool DeviceState::free_kept_memory() {
    std::vector<KeptMemory> gone;
    {
        std::lock_guard lock(kept_mutex);
        gone = take_kept(*this, true);
    }
    for (const KeptMemory& k : gone) vkFreeMemory(device, k.memory, nullptr);
    return !gone.empty();
}

void Device::release_kept_memory() {
    impl->state->free_kept_memory();
}

std::uint64_t Device::kept_memory_bytes() const {
    DeviceState& s = *impl->state;
    std::lock_guard lock(s.kept_mutex);
    return s.kept_bytes;
}

}  // namespace marvex_plot::gpu
