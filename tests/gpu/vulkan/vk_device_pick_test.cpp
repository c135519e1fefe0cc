// Device choice over faked physical devices: the entry-point variables are
// pointed at a table of fake devices, each with its type, queue families
// and which families can present.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/vulkan/vk_context.h"
#include "gpu/vulkan/vk_state.h"

namespace {

struct FakeFamily {
    bool graphics;
    bool present;
};
struct FakeDevice {
    VkPhysicalDeviceType type;
    const char* name;
    std::vector<FakeFamily> families;
};
std::vector<FakeDevice> g_devices;

VkPhysicalDevice handle(size_t i) { return reinterpret_cast<VkPhysicalDevice>(uintptr_t(0x1000 + i)); }
size_t index_of(VkPhysicalDevice d) { return reinterpret_cast<uintptr_t>(d) - 0x1000; }

VKAPI_ATTR VkResult VKAPI_CALL fake_enumerate(VkInstance, uint32_t* count, VkPhysicalDevice* out) {
    const uint32_t n = uint32_t(g_devices.size());
    if (!out) {
        *count = n;
        return VK_SUCCESS;
    }
    const uint32_t k = std::min(*count, n);
    for (uint32_t i = 0; i < k; ++i) out[i] = handle(i);
    *count = k;
    return k < n ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL fake_properties(VkPhysicalDevice d, VkPhysicalDeviceProperties* p) {
    *p = VkPhysicalDeviceProperties{};
    p->deviceType = g_devices[index_of(d)].type;
    std::snprintf(p->deviceName, sizeof p->deviceName, "%s", g_devices[index_of(d)].name);
}

VKAPI_ATTR void VKAPI_CALL fake_families(VkPhysicalDevice d, uint32_t* count, VkQueueFamilyProperties* out) {
    const auto& fams = g_devices[index_of(d)].families;
    if (!out) {
        *count = uint32_t(fams.size());
        return;
    }
    const uint32_t k = std::min<uint32_t>(*count, uint32_t(fams.size()));
    for (uint32_t i = 0; i < k; ++i) {
        out[i] = VkQueueFamilyProperties{};
        out[i].queueCount = 1;
        out[i].queueFlags = fams[i].graphics ? VK_QUEUE_GRAPHICS_BIT : VK_QUEUE_COMPUTE_BIT;
    }
    *count = k;
}

VKAPI_ATTR VkResult VKAPI_CALL fake_surface_support(VkPhysicalDevice d, uint32_t family, VkSurfaceKHR,
                                                    VkBool32* supported) {
    *supported = g_devices[index_of(d)].families[family].present ? VK_TRUE : VK_FALSE;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL fake_memory(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties* p) {
    *p = VkPhysicalDeviceMemoryProperties{};
}

class VkDevicePick : public testing::Test {
protected:
    void SetUp() override {
        p_vkEnumeratePhysicalDevices = fake_enumerate;
        p_vkGetPhysicalDeviceProperties = fake_properties;
        p_vkGetPhysicalDeviceQueueFamilyProperties = fake_families;
        p_vkGetPhysicalDeviceSurfaceSupportKHR = fake_surface_support;
        p_vkGetPhysicalDeviceMemoryProperties = fake_memory;
        s_phys = VK_NULL_HANDLE;
        s_qfam = 99;
    }
    void TearDown() override {
        p_vkEnumeratePhysicalDevices = nullptr;
        p_vkGetPhysicalDeviceProperties = nullptr;
        p_vkGetPhysicalDeviceQueueFamilyProperties = nullptr;
        p_vkGetPhysicalDeviceSurfaceSupportKHR = nullptr;
        p_vkGetPhysicalDeviceMemoryProperties = nullptr;
        s_phys = VK_NULL_HANDLE;
        s_qfam = 0;
        g_devices.clear();
    }
    int pick(std::string* out) {
        testing::internal::CaptureStdout();
        const int rc = vk_pick_device();
        *out = testing::internal::GetCapturedStdout();
        return rc;
    }
};

constexpr auto kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr auto kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr auto kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;

TEST_F(VkDevicePick, DiscreteBeatsEarlierDevicesAndTiesGoToTheFirst) {
    struct Case {
        std::vector<FakeDevice> devices;
        size_t device;
        uint32_t family;
    };
    const FakeFamily gp{true, true};
    const Case cases[] = {
        {{{kIntegrated, "igpu a", {gp}}, {kIntegrated, "igpu b", {gp}}}, 0, 0},
        {{{kIntegrated, "igpu", {gp}}, {kDiscrete, "dgpu", {gp}}}, 1, 0},
        {{{kDiscrete, "dgpu a", {gp}}, {kCpu, "cpu", {gp}}, {kDiscrete, "dgpu b", {gp}}}, 0, 0},
        // The first graphics family cannot present; the second one can.
        {{{kIntegrated, "split", {{false, true}, {true, false}, {true, true}}}}, 0, 2},
        // A device without a usable family is passed over.
        {{{kDiscrete, "headless", {{true, false}}}, {kIntegrated, "igpu", {gp}}}, 1, 0},
    };
    for (const Case& c : cases) {
        g_devices = c.devices;
        SCOPED_TRACE(g_devices[c.device].name);
        std::string out;
        ASSERT_EQ(pick(&out), 1) << out;
        EXPECT_EQ(s_phys, handle(c.device));
        EXPECT_EQ(s_qfam, c.family);
        EXPECT_EQ(out, std::string("tessary: vulkan: device = ") + g_devices[c.device].name + "\n");
    }
}

TEST_F(VkDevicePick, FailsWithOneLineWithoutDevicesOrFamilies) {
    std::string out;
    g_devices.clear();
    EXPECT_EQ(pick(&out), 0);
    EXPECT_EQ(out, "tessary: vulkan: no Vulkan physical devices\n");
    g_devices = {{kDiscrete, "compute only", {{false, true}}}, {kIntegrated, "no present", {{true, false}}}};
    EXPECT_EQ(pick(&out), 0);
    EXPECT_EQ(out, "tessary: vulkan: no graphics+present queue family\n");
    EXPECT_EQ(s_phys, VK_NULL_HANDLE);
}

// At most 8 devices are examined: a discrete ninth is never seen.
TEST_F(VkDevicePick, ExaminesAtMostEightDevices) {
    for (int i = 0; i < 8; ++i) g_devices.push_back({kIntegrated, "igpu", {{true, true}}});
    g_devices.push_back({kDiscrete, "ninth", {{true, true}}});
    std::string out;
    ASSERT_EQ(pick(&out), 1);
    EXPECT_EQ(s_phys, handle(0));
}

}  // namespace
