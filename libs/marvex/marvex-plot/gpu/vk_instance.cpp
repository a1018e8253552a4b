// Instances, adapters and device creation.
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/logging/log.hpp"
#include "common/process/malloc_arenas.hpp"
#include "marvex/marvex-plot/gpu/vk_internal.hpp"

namespace marvex_plot::gpu {

namespace {

constexpr std::string_view kTarget = "marvex_plot::gpu";

// lavapipe starts a rasteriser and a compute thread per CPU of the process, and three more: at most
// this many CPUs' worth here.
constexpr int kDriverCpus = 8;

// Bounds what the CPU driver's threads reserve, before the first instance makes them: kDriverCpus
// CPUs' worth of threads unless the environment chooses (LP_NUM_THREADS, which the driver reads when
// it is loaded), and the malloc arenas bounded, which each new thread would otherwise reserve 64 MiB
// of address space for.
void bound_driver_threads() {
    // The first caller runs the lambda while concurrent callers wait for it to finish. Later calls
    // return at once, so the environment is examined a single time per process.
    static std::once_flag once;
    std::call_once(once, [] {
        // Comes before the CPU test because that test may return early, and the arenas are to be
        // bounded in either case. Outside Linux this is the whole of the work.
        qv::process::bound_malloc_arenas();
#if defined(__linux__)
        // The mask counts the CPUs this process may run on, not those in the machine. With 4
        // allowed CPUs the function returns and the driver decides for itself; with 32 it sets
        // LP_NUM_THREADS to "8". A value already in the environment wins, and a mask that cannot
        // be read changes nothing.
        cpu_set_t cpus;
        if (std::getenv("LP_NUM_THREADS") || ::sched_getaffinity(0, sizeof cpus, &cpus) != 0 ||
            CPU_COUNT(&cpus) <= kDriverCpus)
            return;
        ::setenv("LP_NUM_THREADS", std::to_string(kDriverCpus).c_str(), 0);
#endif
    });
}

// Vulkan calls this on whichever thread made the offending call, possibly several at once, so the
// counter is atomic and the message list has a mutex. `user` is the raw InstanceState pointer
// given in Instance::create, which must stay valid until the messenger and the instance are
// destroyed.
VKAPI_ATTR VkBool32 VKAPI_CALL on_validation_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data, void* user) {
    auto* state = static_cast<InstanceState*>(user);
    const std::string text = data && data->pMessage ? data->pMessage : "";
    // Severity bits grow with gravity, so an ordered comparison works: a warning (0x100) is below
    // error (0x1000), fails this test and falls to the next one.
    if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        // Counted apart from the stored texts, so the count goes on rising after the list is full.
        state->validation_errors.fetch_add(1);
        std::lock_guard lock(state->messages_mutex);
        // Bounds memory when one mistake repeats each frame: after 100 errors the count is 100 but
        // the list holds the first 64 texts. All 100 are still logged.
        if (state->messages.size() < 64) state->messages.push_back(text);
        qv::log::write(qv::log::Level::error, kTarget, "marvex-plot: gpu.validation " + text);
    } else if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        // Warnings are neither counted nor stored. The level is tested first to avoid building the
        // string when debug logging is off.
        if (qv::log::enabled(qv::log::Level::debug))
            qv::log::write(qv::log::Level::debug, kTarget, "marvex-plot: gpu.validation_warning " + text);
    }
    // VK_FALSE lets the Vulkan call that triggered the message carry on; VK_TRUE would ask the
    // layer to abort it.
    return VK_FALSE;
}

DeviceType device_type_of(VkPhysicalDeviceType type) {
    switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
    default: return DeviceType::Other;
    }
}

// Sample counts an attachment of the format supports (optimal tiling, 2-D).
VkSampleCountFlags format_samples(VkPhysicalDevice physical, VkFormat format, VkImageUsageFlags usage) {
    // An unsupported combination of format and usage makes the query fail. One sample is then
    // reported, so that the intersection in describe_adapter falls back to single sampling.
    VkImageFormatProperties props{};
    if (vkGetPhysicalDeviceImageFormatProperties(physical, format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, usage, 0,
                                                 &props) != VK_SUCCESS)
        return VK_SAMPLE_COUNT_1_BIT;
    return props.sampleCounts;
}

// Reads the properties, limits and features of one physical device into an Adapter. The shared
// instance is stored along with the handle because a VkPhysicalDevice is valid only as long as its
// VkInstance.
Adapter describe_adapter(const std::shared_ptr<InstanceState>& instance, VkPhysicalDevice physical) {
    // The structures are declared last to first so that each can point to the one before it: the
    // query walks props, driver, maintenance3, then maintenance4, and fills all four in one call.
    VkPhysicalDeviceMaintenance4Properties maintenance4{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_4_PROPERTIES};
    VkPhysicalDeviceMaintenance3Properties maintenance3{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MAINTENANCE_3_PROPERTIES,
                                                        &maintenance4};
    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES, &maintenance3};
    VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &driver};
    vkGetPhysicalDeviceProperties2(physical, &props);
    const VkPhysicalDeviceProperties& p = props.properties;
    Adapter a;
    a.instance = instance;
    a.physical_device = physical;
    a.info_.name = p.deviceName;
    a.info_.driver = driver.driverName;
    a.info_.driver_info = driver.driverInfo;
    a.info_.vendor = p.vendorID;
    a.info_.device = p.deviceID;
    a.info_.device_type = device_type_of(p.deviceType);
    a.info_.driver_id = static_cast<std::uint32_t>(driver.driverID);
    a.info_.api_version = p.apiVersion;
    const VkPhysicalDeviceLimits& l = p.limits;
    a.limits_.max_texture_dimension_2d = l.maxImageDimension2D;
    a.limits_.max_bind_groups = l.maxBoundDescriptorSets;
    a.limits_.max_uniform_buffer_binding_size = l.maxUniformBufferRange;
    a.limits_.max_storage_buffer_binding_size = l.maxStorageBufferRange;
    a.limits_.min_uniform_buffer_offset_alignment = l.minUniformBufferOffsetAlignment;
    a.limits_.min_storage_buffer_offset_alignment = l.minStorageBufferOffsetAlignment;
    a.limits_.max_vertex_attributes = l.maxVertexInputAttributes;
    a.limits_.max_compute_workgroup_size_x = l.maxComputeWorkGroupSize[0];
    a.limits_.max_compute_invocations_per_workgroup = l.maxComputeWorkGroupInvocations;
    a.limits_.max_compute_workgroups_per_dimension = l.maxComputeWorkGroupCount[0];
    // A buffer must fit both limits, since it is backed by a single allocation. With a 4 GiB
    // buffer limit and a 2 GiB allocation limit, the result is 2 GiB.
    a.limits_.max_buffer_size = std::min<std::uint64_t>(maintenance4.maxBufferSize, maintenance3.maxMemoryAllocationSize);
    // Keeps the counts that colour and depth attachments share, as a multisampled pass needs both
    // to match. Each bit's value is its sample count: colour 1|2|4|8 (15) and depth 1|4 (5) give
    // 5, meaning 1 or 4 samples.
    const VkSampleCountFlags samples =
        l.framebufferColorSampleCounts & l.framebufferDepthSampleCounts &
        format_samples(physical, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT) &
        format_samples(physical, VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    // Bit 1 is forced on so that single sampling remains available even when the intersection is
    // empty.
    a.limits_.sample_counts = static_cast<std::uint32_t>(samples) | 1u;
    VkPhysicalDeviceFeatures features{};
    vkGetPhysicalDeviceFeatures(physical, &features);
    a.features_.shader_f64 = features.shaderFloat64 == VK_TRUE;
    return a;
}

}  // namespace

std::string_view device_type_name(DeviceType type) {
    switch (type) {
    case DeviceType::IntegratedGpu: return "IntegratedGpu";
    case DeviceType::DiscreteGpu: return "DiscreteGpu";
    case DeviceType::VirtualGpu: return "VirtualGpu";
    case DeviceType::Cpu: return "Cpu";
    default: return "Other";
    }
}

std::string vk_result_text(VkResult r) {
    switch (r) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    // Codes not listed keep their number, so VK_NOT_READY, whose value is 1, reads "VkResult 1".
    default: return "VkResult " + std::to_string(static_cast<int>(r));
    }
}

// ---- instance and adapters ----

InstanceState::~InstanceState() {
    // The messenger is a child of the instance and has to be destroyed first. Its destroy function
    // belongs to an extension, so it is looked up through the instance, which must still be alive
    // here.
    if (messenger) {
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy) destroy(instance, messenger, nullptr);
    }
    // The handle is null when vkCreateInstance failed, and there is then nothing to destroy.
    if (instance) vkDestroyInstance(instance, nullptr);
}

qv::Result<Instance, std::string> Instance::create(const Options& options) {
    // Must precede the first Vulkan call, because the driver reads LP_NUM_THREADS when it is
    // loaded.
    bound_driver_threads();
    // Allocated before the instance exists because the callback needs a fixed address for its user
    // data. Moving the shared_ptr into the Instance at the end leaves that address unchanged.
    auto state = std::make_shared<InstanceState>();
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "marvex-plot";
    app.pEngineName = "marvex-plot";
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    info.pApplicationInfo = &app;

    // These arrays and structures are declared outside the `if` because `info` keeps pointers to
    // them, which must hold until vkCreateInstance returns.
    const char* layers[] = {"VK_LAYER_KHRONOS_validation"};
    const char* extensions[] = {VK_EXT_DEBUG_UTILS_EXTENSION_NAME, VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME};
    VkValidationFeatureEnableEXT enables[] = {VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
    VkValidationFeaturesEXT features{VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT};
    VkDebugUtilsMessengerCreateInfoEXT messenger{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    if (options.validation) {
        // The first call yields the number of layers and the second fills the list. Checking here
        // gives a message naming the layer instead of a bare VkResult.
        std::uint32_t count = 0;
        vkEnumerateInstanceLayerProperties(&count, nullptr);
        std::vector<VkLayerProperties> available(count);
        vkEnumerateInstanceLayerProperties(&count, available.data());
        const bool found = std::any_of(available.begin(), available.end(), [&](const VkLayerProperties& p) {
            return std::strcmp(p.layerName, layers[0]) == 0;
        });
        if (!found) return qv::fail(std::string("the Vulkan validation layer VK_LAYER_KHRONOS_validation is not installed"));
        messenger.messageSeverity =
            VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
        messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
        messenger.pfnUserCallback = on_validation_message;
        messenger.pUserData = state.get();
        features.enabledValidationFeatureCount = 1;
        features.pEnabledValidationFeatures = enables;
        // Chaining the messenger behind the features reports problems inside vkCreateInstance and
        // vkDestroyInstance themselves, times at which the separate messenger created below does
        // not exist.
        features.pNext = &messenger;
        info.pNext = &features;
        info.enabledLayerCount = 1;
        info.ppEnabledLayerNames = layers;
        info.enabledExtensionCount = 2;
        info.ppEnabledExtensionNames = extensions;
    }
    const VkResult r = vkCreateInstance(&info, nullptr, &state->instance);
    if (r != VK_SUCCESS) {
        // Resets the handle so that ~InstanceState, which runs as `state` goes out of scope, does
        // not try to destroy an instance that was never made.
        state->instance = VK_NULL_HANDLE;
        return qv::fail("vkCreateInstance failed: " + vk_result_text(r));
    }
    if (options.validation) {
        // Adapter::request_device reads this flag to decide whether to load the object naming
        // function, since the extension is enabled only with validation.
        state->debug_utils = true;
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(state->instance, "vkCreateDebugUtilsMessengerEXT"));
        if (create) create(state->instance, &messenger, nullptr, &state->messenger);
    }
    return Instance{std::move(state)};
}

qv::Result<std::vector<Adapter>, std::string> Instance::enumerate_adapters() const {
    std::uint32_t count = 0;
    VkResult r = vkEnumeratePhysicalDevices(impl->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    // Skipped when there are no devices: an empty list is a success, not an error.
    if (r == VK_SUCCESS && count > 0) r = vkEnumeratePhysicalDevices(impl->instance, &count, devices.data());
    // VK_INCOMPLETE means that more devices appeared between the two calls. `count` then holds the
    // number actually written, so the loop below stays within the filled entries.
    if (r != VK_SUCCESS && r != VK_INCOMPLETE) return qv::fail("vkEnumeratePhysicalDevices failed: " + vk_result_text(r));
    std::vector<Adapter> out;
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(describe_adapter(impl, devices[i]));
    return out;
}

std::uint64_t Instance::validation_error_count() const { return impl->validation_errors.load(); }

std::vector<std::string> Instance::validation_messages() const {
    // Returns a copy made under the lock, as the callback may append to the list from another
    // thread.
    std::lock_guard lock(impl->messages_mutex);
    return impl->messages;
}

// Prefers discrete, then integrated, virtual and CPU devices, then the rest. Returns a copy, or
// nullopt when the list is empty or holds no Vulkan 1.3 adapter.
std::optional<Adapter> choose_adapter(const std::vector<Adapter>& adapters) {
    auto rank = [](DeviceType t) {
        switch (t) {
        case DeviceType::DiscreteGpu: return 0;
        case DeviceType::IntegratedGpu: return 1;
        case DeviceType::VirtualGpu: return 2;
        case DeviceType::Cpu: return 3;
        default: return 4;
        }
    };
    const Adapter* best = nullptr;
    for (const Adapter& a : adapters) {
        // The version outweighs the type: a discrete GPU at 1.2 is passed over in favour of a CPU
        // device at 1.3. request_device depends on 1.3 features.
        if (a.info().api_version < VK_API_VERSION_1_3) continue;
        // The strict comparison keeps the earlier adapter on a tie, so of two discrete GPUs the
        // first enumerated wins.
        if (!best || rank(a.info().device_type) < rank(best->info().device_type)) best = &a;
    }
    if (!best) return std::nullopt;
    return *best;
}

namespace {

// The adapter's limits, narrowed to those asked for.
Limits tighten(const Limits& adapter, const Limits& asked) {
    // Starts from what the adapter offers and can only get stricter. Asking for more is not an
    // error: 32768 asked of an adapter with 16384 yields 16384.
    Limits out = adapter;
    auto lower = [](auto& have, auto want) { have = std::min(have, want); };
    lower(out.max_texture_dimension_2d, asked.max_texture_dimension_2d);
    lower(out.max_bind_groups, asked.max_bind_groups);
    lower(out.max_uniform_buffer_binding_size, asked.max_uniform_buffer_binding_size);
    lower(out.max_storage_buffer_binding_size, asked.max_storage_buffer_binding_size);
    // For alignments the larger value is the stricter one, hence max instead of min: an adapter's
    // 64 with 256 asked gives 256, while 16 asked leaves 64.
    out.min_uniform_buffer_offset_alignment = std::max(out.min_uniform_buffer_offset_alignment, asked.min_uniform_buffer_offset_alignment);
    out.min_storage_buffer_offset_alignment = std::max(out.min_storage_buffer_offset_alignment, asked.min_storage_buffer_offset_alignment);
    lower(out.max_vertex_attributes, asked.max_vertex_attributes);
    lower(out.max_compute_workgroup_size_x, asked.max_compute_workgroup_size_x);
    lower(out.max_compute_invocations_per_workgroup, asked.max_compute_invocations_per_workgroup);
    lower(out.max_compute_workgroups_per_dimension, asked.max_compute_workgroups_per_dimension);
    lower(out.max_buffer_size, asked.max_buffer_size);
    // Keeps the counts present in both masks, plus single sampling: adapter 13 (1, 4, 8) with 4
    // asked gives 4, then 5 with bit 1 added.
    out.sample_counts = (out.sample_counts & asked.sample_counts) | 1u;
    return out;
}

}  // namespace

qv::Result<DeviceAndQueue, std::string> Adapter::request_device(const Features& required,
                                                                const std::optional<Limits>& tighter) const {
    auto physical = static_cast<VkPhysicalDevice>(physical_device);
    std::uint32_t family_count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, nullptr);
    std::vector<VkQueueFamilyProperties> families(family_count);
    vkGetPhysicalDeviceQueueFamilyProperties(physical, &family_count, families.data());
    // Takes the first family with both the graphics and compute bits, as all work goes to one
    // queue. If family 0 only transfers and families 1 and 2 do both, the result is 1.
    std::optional<std::uint32_t> family;
    for (std::uint32_t i = 0; i < family_count && !family; ++i)
        if ((families[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) ==
            (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT))
            family = i;
    if (!family) return qv::fail(std::string("no queue family that can draw and compute"));

    // Asks what the device supports before enabling it, because vkCreateDevice fails on an
    // unsupported feature. This way the error can name what is lacking.
    VkPhysicalDeviceVulkan13Features have13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    VkPhysicalDeviceFeatures2 have{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &have13};
    vkGetPhysicalDeviceFeatures2(physical, &have);
    if (!have13.dynamicRendering || !have13.synchronization2)
        return qv::fail(std::string("the device lacks dynamic rendering or synchronization2"));
    if (required.shader_f64 && !have.features.shaderFloat64)
        return qv::fail(std::string("the device lacks 64-bit floats in shaders"));

    // A separate structure, so that just the features needed are switched on and not everything
    // the device reported.
    VkPhysicalDeviceVulkan13Features want13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
    want13.dynamicRendering = VK_TRUE;
    want13.synchronization2 = VK_TRUE;
    // Compute shaders take their workgroup size from a specialization constant (LocalSizeId).
    want13.maintenance4 = have13.maintenance4;
    VkPhysicalDeviceFeatures2 want{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, &want13};
    want.features.shaderFloat64 = required.shader_f64 ? VK_TRUE : VK_FALSE;
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue_info.queueFamilyIndex = *family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    // The features travel through pNext as a VkPhysicalDeviceFeatures2, so pEnabledFeatures has to
    // stay null.
    VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO, &want};
    info.queueCreateInfoCount = 1;
    info.pQueueCreateInfos = &queue_info;

    auto state = std::make_shared<DeviceState>();
    // A weak reference, since a shared one would make the state keep itself alive for ever.
    state->weak_self = state;
    // Holding the instance makes it outlive the device, which Vulkan requires.
    state->instance = instance;
    state->physical = physical;
    const VkResult r = vkCreateDevice(physical, &info, nullptr, &state->device);
    if (r != VK_SUCCESS) {
        // Cleared so that the state being dropped here holds no indeterminate handle.
        state->device = VK_NULL_HANDLE;
        return qv::fail(vk_result_text(r));
    }
    vkGetDeviceQueue(state->device, *family, 0, &state->queue);
    state->queue_family = *family;
    vkGetPhysicalDeviceMemoryProperties(physical, &state->memory);
    state->info = info_;
    // The narrowed limits are recorded in the state alone; vkCreateDevice was not told of them, so
    // the driver does not enforce them.
    state->limits = tighter ? tighten(limits_, *tighter) : limits_;
    state->features.shader_f64 = required.shader_f64;
    // Without validation the pointer stays null, as the extension that provides the function was
    // not enabled.
    if (instance->debug_utils)
        state->set_object_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
            vkGetDeviceProcAddr(state->device, "vkSetDebugUtilsObjectNameEXT"));
    // Has to come before `state` is moved into the owner below, which leaves this pointer empty.
    finish_at_exit(state);
    auto owner = std::make_shared<DeviceOwner>();
    owner->state = std::move(state);
    // Device and Queue share one owner, so the owner's destructor does not run while either still
    // holds it.
    return DeviceAndQueue{Device{owner}, Queue{owner}};
}

}  // namespace marvex_plot::gpu
