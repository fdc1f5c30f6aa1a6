// File attributes that mark files a cloud-sync service keeps only online. Linux has no such
// attributes: production reports none, and tests install a hook to play the sync service.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace pelvor::platform {

inline constexpr std::uint32_t kAttributeOffline = 0x1000;
inline constexpr std::uint32_t kAttributeRecallOnOpen = 0x40000;
inline constexpr std::uint32_t kAttributeRecallOnDataAccess = 0x400000;
inline constexpr std::uint32_t kCloudOnlyMask =
    kAttributeOffline | kAttributeRecallOnOpen | kAttributeRecallOnDataAccess;

// The cloud-sync attributes of a file (0 when none or unknown). Safe from any thread.
std::uint32_t cloud_attributes(const std::filesystem::path& path);
inline bool is_cloud_only(const std::filesystem::path& path) {
    return (cloud_attributes(path) & kCloudOnlyMask) != 0;
}

// Whether any file can have such attributes now: without a hook none has, and a caller with many
// files can skip asking for each.
bool cloud_attributes_possible();

using CloudAttributesHook = std::function<std::uint32_t(const std::filesystem::path&)>;
// Replaces how cloud_attributes answers; an empty hook restores the default (none).
void set_cloud_attributes_hook(CloudAttributesHook hook);

}  // namespace pelvor::platform
