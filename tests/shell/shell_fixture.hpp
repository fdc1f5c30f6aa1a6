// What the shell's tests share: a temporary folder, an App on it, and a way to call a command.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/folders.hpp"
#include "shell/app.hpp"
#include "support/file_arrival.hpp"
#include "support/temp_dir.hpp"

namespace pelvor::shell::test {

using pelvor::test::TempDir;

inline void write_file(const std::filesystem::path& p, std::string_view content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// Sets an environment variable for the scope of a test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class RecordingEmitter final : public Emitter {
public:
    void emit(std::string_view name, const json& payload) override {
        std::lock_guard lock(mutex_);
        events.emplace_back(std::string(name), payload);
    }
    std::mutex mutex_;
    std::vector<std::pair<std::string, json>> events;
};

inline platform::Folders folders_in(const std::filesystem::path& root) {
    return {root / "data" / platform::kAppIdentifier, root / "cache" / platform::kAppIdentifier,
            root / "res"};
}

// Invokes a command through the App, as the window does, and waits for its one answer.
inline CommandResult call(App& app, std::string name, json args = json::object(),
                          bool bytes_payload = false) {
    auto answer = std::make_shared<std::promise<CommandResult>>();
    auto future = answer->get_future();
    app.invoke({std::move(name), std::move(args), bytes_payload,
                [answer](CommandResult r) { answer->set_value(std::move(r)); }});
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "no answer";
        return std::unexpected(std::string("no answer"));
    }
    return future.get();
}

// The test programs are built beside the test executable.
inline std::filesystem::path record_argv_program() {
    return platform::executable_dir() / "pelvor_record_argv";
}

// Waits until the recorder has written its file (whole: it renames it into place), then answers
// what it wrote.
inline std::optional<json> wait_for_record(const std::filesystem::path& file) {
    if (!pelvor::test::wait_for_file(file)) return std::nullopt;
    std::ifstream in(file);
    return json::parse(in);
}

}  // namespace pelvor::shell::test
