// Drives pelvor-harness from a GoogleTest end-to-end test: starts it as a child process with its
// own temporary HOME, XDG_DATA_HOME, XDG_CACHE_HOME and XDG_CONFIG_HOME, sends requests and reads
// answers and events. Link `pelvor_harness_client`; the harness is built beside the tests.
//
//   pelvor::test::HarnessClient h;
//   auto a = h.call("scan_folder", {{"paths", {dir}}});
//   ASSERT_TRUE(a.ok) << a.err.value_or("");
//   auto id = h.start("scan_folder", {{"paths", {dir}}});   // "wait": false
//   h.call("cancel_scan");
//   EXPECT_EQ(h.wait_for(id).err, "cancelled");
//   h.events("scan-progress");                              // payloads seen so far
#pragma once

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace pelvor::test {

struct Answer {
    std::optional<nlohmann::ordered_json> ok;  // the value of {"ok": ...}
    std::optional<std::string> err;            // the text of {"err": ...}
};

class HarnessClient {
public:
    struct Options {
        std::vector<std::string> args{};                         // the program's command-line arguments
        std::vector<std::pair<std::string, std::string>> env{};  // extra or replaced variables
        std::optional<std::filesystem::path> working_dir{};      // default: the temporary folder
        std::optional<std::filesystem::path> program{};          // default: pelvor-harness beside the test
    };

    HarnessClient();
    explicit HarnessClient(Options options);
    ~HarnessClient();  // ends the harness (kills it if it hangs) and removes the temporary folder
    HarnessClient(const HarnessClient&) = delete;
    HarnessClient& operator=(const HarnessClient&) = delete;

    // The temporary folder and the per-user folders inside it.
    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path data_home() const { return root_ / "data"; }
    std::filesystem::path cache_home() const { return root_ / "cache"; }
    std::filesystem::path config_home() const { return root_ / "config"; }
    // The program's application data (trash, imported) and local data (previews, scans).
    std::filesystem::path app_data() const;
    std::filesystem::path local_data() const;

    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kDefaultTimeout{120};

    // Sends one request and waits for its answer.
    Answer call(std::string_view cmd, nlohmann::ordered_json args = nlohmann::ordered_json::object(),
                std::chrono::milliseconds timeout = kDefaultTimeout);
    // Sends one request with "wait": false and returns its id at once.
    long start(std::string_view cmd, nlohmann::ordered_json args = nlohmann::ordered_json::object());
    // The answer of a request started with start().
    Answer wait_for(long id, std::chrono::milliseconds timeout = kDefaultTimeout);
    // Writes one raw line (a newline is added) and reads one output line that is not an event.
    void send_line(std::string_view line);
    std::optional<nlohmann::ordered_json> next_answer_line(
        std::chrono::milliseconds timeout = kDefaultTimeout);

    // Payloads of the events seen so far, in order; all of them or those of one name.
    std::vector<nlohmann::ordered_json> events(std::string_view name) const;
    const std::vector<std::pair<std::string, nlohmann::ordered_json>>& all_events() const { return events_; }
    // Reads whatever output is ready now, without waiting.
    void poll_output();

    // Closes the harness's input, reads its remaining output and answers its exit status.
    int finish(std::chrono::milliseconds timeout = kDefaultTimeout);

private:
    // Reads one line of output into the collections; false on timeout or end of output.
    bool read_one(Clock::time_point deadline);
    void store(std::string_view line);
    void stop();

    TempDir root_{"harness"};
    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    std::string buffer_;
    long next_id_ = 1;
    std::map<long, Answer> answers_;
    std::deque<nlohmann::ordered_json> loose_lines_;  // answers without a numeric id, in order
    std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
    std::optional<int> exit_status_;
};

}  // namespace pelvor::test
