// Mesa's software Vulkan driver (lavapipe) as the only Vulkan device of a
// test process: its driver file is looked up where the loader looks for
// drivers, never at one fixed path, and the Khronos validation layer is
// switched on through the environment when it is installed.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace test_common {

// The lavapipe driver file ("lvp_icd.<arch>.json"), or "" when none is
// installed.
inline std::string lavapipe_icd_file() {
    const char* dirs[] = {"/usr/share/vulkan/icd.d", "/usr/local/share/vulkan/icd.d", "/etc/vulkan/icd.d"};
    for (const char* d : dirs) {
        DIR* dir = ::opendir(d);
        if (!dir) continue;
        std::string found;
        while (dirent* e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.rfind("lvp_icd", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".json") {
                found = std::string(d) + "/" + name;
                break;
            }
        }
        ::closedir(dir);
        if (!found.empty()) return found;
    }
    return "";
}

// True when the Khronos validation layer's manifest is installed.
inline bool validation_layer_installed() {
    const char* dirs[] = {"/usr/share/vulkan/explicit_layer.d", "/usr/local/share/vulkan/explicit_layer.d",
                          "/etc/vulkan/explicit_layer.d"};
    for (const char* d : dirs)
        if (::access((std::string(d) + "/VkLayer_khronos_validation.json").c_str(), R_OK) == 0) return true;
    return false;
}

// Makes lavapipe the only driver and, with `validate`, loads the validation
// layer into every instance. False when lavapipe is not installed.
inline bool use_lavapipe(bool validate) {
    const std::string icd = lavapipe_icd_file();
    if (icd.empty()) return false;
    ::unsetenv("VK_DRIVER_FILES");
    ::setenv("VK_ICD_FILENAMES", icd.c_str(), 1);
    if (validate && validation_layer_installed())
        ::setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    else
        ::unsetenv("VK_INSTANCE_LAYERS");
    return true;
}

// A driver list naming a file that does not exist: no Vulkan device at all.
inline void use_missing_vulkan_driver() {
    ::unsetenv("VK_ICD_FILENAMES");
    ::setenv("VK_DRIVER_FILES", "/nonexistent/tessary_missing_icd.json", 1);
}

}  // namespace test_common
