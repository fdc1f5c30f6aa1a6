// An emitter that keeps every event, for tests that check what the page would see.
#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "util/emitter.hpp"

namespace pelvor::test {

class RecordingEmitter final : public Emitter {
public:
    void emit(std::string_view name, const nlohmann::ordered_json& payload) override {
        {
            std::lock_guard lock(mutex_);
            events_.emplace_back(std::string(name), payload);
        }
        if (on_event) on_event(name, payload);
    }
    // Called after each event is recorded, on the sender's thread: a test can act at a chosen
    // event, or hold the sender there until what the event leads to has happened.
    std::function<void(std::string_view name, const nlohmann::ordered_json& payload)> on_event;

    std::vector<std::pair<std::string, nlohmann::ordered_json>> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The payloads of one event name, as compact text, in the order sent.
    std::vector<std::string> payloads(std::string_view name) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [n, p] : events_)
            if (n == name) out.push_back(p.dump());
        return out;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
};

// {"done","total","phase"} as the recording shows it.
inline std::string progress_text(unsigned long long done, unsigned long long total, int phase) {
    return nlohmann::ordered_json{{"done", done}, {"total", total}, {"phase", phase}, {"job", nullptr}}
        .dump();
}

}  // namespace pelvor::test
