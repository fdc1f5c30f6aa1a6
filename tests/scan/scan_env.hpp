// A command environment of its own for each test: state, stop flag, recorded events and folders.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/file_attributes.hpp"
#include "recording_emitter.hpp"
#include "session/env.hpp"

namespace pelvor::test {

struct ScanEnv {
    ScanState state;
    Cancel cancel{false};
    RecordingEmitter events;
    platform::Folders folders;
    Env env{state, cancel, events, folders};
};

// Plays the cloud-sync service: the files in the set are cloud-only until fetched. Its state is
// shared with the reader bodies it hands out, so a detached reader may outlive the test.
class FakeCloud {
public:
    FakeCloud() {
        platform::set_cloud_attributes_hook([s = state_](const std::filesystem::path& p) -> std::uint32_t {
            std::lock_guard lock(s->mutex);
            return s->online.contains(p.native()) ? platform::kAttributeRecallOnDataAccess : 0;
        });
    }
    ~FakeCloud() { platform::set_cloud_attributes_hook({}); }
    FakeCloud(const FakeCloud&) = delete;
    FakeCloud& operator=(const FakeCloud&) = delete;

    void put_online(const std::filesystem::path& p) {
        std::lock_guard lock(state_->mutex);
        state_->online.insert(p.native());
    }
    // A reader body after which the file it read is local.
    std::function<void(const std::filesystem::path&, const std::atomic<bool>&)> fetching_reader() const {
        return [s = state_](const std::filesystem::path& p, const std::atomic<bool>&) {
            std::lock_guard lock(s->mutex);
            s->online.erase(p.native());
        };
    }

private:
    struct State {
        std::mutex mutex;
        std::set<std::string> online;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace pelvor::test
