/*
 * Keeps the hook that answers cloud-attribute queries behind a mutex, as a shared pointer. A
 * caller copies the pointer under the lock and calls the hook outside it, so a hook replaced
 * meanwhile stays alive until that call ends.
 */
#include "platform/file_attributes.hpp"

#include <memory>
#include <mutex>

namespace pelvor::platform {
namespace {

std::mutex hook_mutex;
std::shared_ptr<const CloudAttributesHook> hook;

}  // namespace

std::uint32_t cloud_attributes(const std::filesystem::path& path) {
    std::shared_ptr<const CloudAttributesHook> current;
    {
        std::lock_guard lock(hook_mutex);
        current = hook;
    }
    return current ? (*current)(path) : 0;
}

bool cloud_attributes_possible() {
    std::lock_guard lock(hook_mutex);
    return hook != nullptr;
}

void set_cloud_attributes_hook(CloudAttributesHook h) {
    // An empty function is stored as null, so cloud_attributes answers 0 and
    // cloud_attributes_possible answers false.
    auto next = h ? std::make_shared<const CloudAttributesHook>(std::move(h)) : nullptr;
    std::lock_guard lock(hook_mutex);
    hook = std::move(next);
}

}  // namespace pelvor::platform
