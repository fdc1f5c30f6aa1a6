/*
 * Runs the harness as a child process with a private environment and two pipes, then talks to it
 * in newline-delimited JSON. call, start and send_line write request lines through write_all.
 * wait_for, next_answer_line and poll_output all read through read_one, which splits the output
 * into lines and hands each to store. store sorts each line into an event, an answer keyed by id,
 * or a loose line. finish closes the input, drains the output and collects the exit status; stop,
 * which the destructor also runs, ends the child by force if it lingers.
 */
#include "harness/harness_client.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/folders.hpp"

extern char** environ;

namespace pelvor::test {
namespace {

using json = nlohmann::ordered_json;

// Waits until the child `pid` has ended, on the kernel's word, or `deadline` has passed; answers
// its wait status once it has ended (and is collected), nothing before.
std::optional<int> wait_end(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    // A pidfd lets poll wait for the child's end with a deadline. If it cannot be opened (fd < 0),
    // the loop is skipped and only the single non-blocking waitpid below decides.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    while (fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        // A negative remaining time is clamped to 0, so a passed deadline polls once without
        // waiting. After EINTR the remaining time is computed again.
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
        if (ready < 0 && errno == EINTR) continue;
        break;
    }
    if (fd >= 0) ::close(fd);
    int status = 0;
    // WNOHANG collects the child only if it has already ended; a child still running yields
    // nullopt.
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    return std::nullopt;
}

// Loops over partial writes. Because SIGPIPE is ignored, writing to a harness that closed its
// input fails with an error and ends up in the throw instead of killing the test.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const auto n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("the harness stopped reading its input");
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

HarnessClient::HarnessClient() : HarnessClient(Options{}) {}

HarnessClient::HarnessClient(Options options) {
    ::signal(SIGPIPE, SIG_IGN);  // a harness that died must fail the test, not kill it
    // The folders exist before the spawn, so the child finds its HOME and XDG folders in place.
    for (const auto& dir : {home(), data_home(), cache_home(), config_home()})
        std::filesystem::create_directories(dir);

    // The inherited environment goes into a map so that later assignments replace earlier values;
    // entries without '=' are dropped.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string_view kv(*e);
        const auto eq = kv.find('=');
        if (eq != std::string_view::npos) env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    env.erase("XDG_PICTURES_DIR");
    env["HOME"] = home().string();
    env["XDG_DATA_HOME"] = data_home().string();
    env["XDG_CACHE_HOME"] = cache_home().string();
    env["XDG_CONFIG_HOME"] = config_home().string();
    // Options.env is applied last, so a test can replace even HOME or an XDG variable set just
    // above.
    for (auto& [k, v] : options.env) env[k] = v;
    std::vector<std::string> env_text;
    for (auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    // envp and argv point into the strings of env_text and argv_text, which are not changed again
    // and outlive posix_spawn.
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);

    const auto program = options.program.value_or(platform::executable_dir() / "pelvor-harness");
    // "run" as the first argument is what the harness's main requires; the test's own arguments
    // follow it.
    std::vector<std::string> argv_text{program.string(), "run"};
    for (auto& a : options.args) argv_text.push_back(a);
    std::vector<char*> argv;
    for (auto& s : argv_text) argv.push_back(s.data());
    argv.push_back(nullptr);

    int to_child[2];
    int from_child[2];
    // O_CLOEXEC keeps the pipe ends out of the child; the dup2 actions give it only descriptors 0
    // and 1, which do not inherit the flag.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot create pipes");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    const auto cwd = options.working_dir.value_or(root());
    // The child starts in cwd, so a relative argument such as "trip.PELVOR" is resolved there.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The parent keeps only its own ends; closing the child's ends here lets each side see end of
    // file once the other closes.
    in_fd_ = to_child[1];
    out_fd_ = from_child[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));
    }
}

HarnessClient::~HarnessClient() { stop(); }

std::filesystem::path HarnessClient::app_data() const { return data_home() / platform::kAppIdentifier; }
std::filesystem::path HarnessClient::local_data() const { return cache_home() / platform::kAppIdentifier; }

Answer HarnessClient::call(std::string_view cmd, json args, std::chrono::milliseconds timeout) {
    // Ids start at 1 and are shared by call and start, so no two requests get the same id.
    const long id = next_id_++;
    json request{{"cmd", cmd}, {"args", std::move(args)}, {"id", id}};
    write_all(in_fd_, request.dump() + "\n");
    return wait_for(id, timeout);
}

long HarnessClient::start(std::string_view cmd, json args) {
    const long id = next_id_++;
    // With "wait": false the harness reads the next line before this request is answered.
    json request{{"cmd", cmd}, {"args", std::move(args)}, {"id", id}, {"wait", false}};
    write_all(in_fd_, request.dump() + "\n");
    return id;
}

Answer HarnessClient::wait_for(long id, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // Answers to other ids read during an earlier wait are served from here. For example,
        // after start gives a and b, wait_for(b) may store a's answer, and wait_for(a) then
        // returns it without reading.
        if (auto it = answers_.find(id); it != answers_.end()) {
            Answer a = std::move(it->second);
            answers_.erase(it);
            return a;
        }
        // The deadline covers the whole wait, not each line; end of output also ends up in this
        // throw.
        if (!read_one(deadline)) {
            throw std::runtime_error("no answer from the harness for request " + std::to_string(id));
        }
    }
}

void HarnessClient::send_line(std::string_view line) { write_all(in_fd_, std::string(line) + "\n"); }

std::optional<json> HarnessClient::next_answer_line(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (loose_lines_.empty()) {
        if (!read_one(deadline)) return std::nullopt;
    }
    json line = std::move(loose_lines_.front());
    loose_lines_.pop_front();
    return line;
}

std::vector<json> HarnessClient::events(std::string_view name) const {
    std::vector<json> out;
    for (const auto& [n, payload] : events_) {
        if (n == name) out.push_back(payload);
    }
    return out;
}

void HarnessClient::poll_output() {
    // A deadline of now makes poll wait 0 ms, so reading stops as soon as nothing is ready.
    while (read_one(Clock::now())) {
    }
}

bool HarnessClient::read_one(Clock::time_point deadline) {
    while (true) {
        // Complete lines already buffered are handed out before any new read, so one read holding
        // several lines serves several calls.
        if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
            const std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            store(line);
            return true;
        }
        if (out_fd_ < 0) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd p{out_fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char chunk[65536];
        // A partial line stays in buffer_ until its newline arrives; text after the last newline
        // at end of output is never stored.
        const auto n = ::read(out_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // End of output closes the descriptor; later calls return false at once.
        if (n <= 0) {
            ::close(out_fd_);
            out_fd_ = -1;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void HarnessClient::store(std::string_view text) {
    // Parsing runs without exceptions, so a bad line is reported with its text.
    json line = json::parse(text, nullptr, false);
    if (line.is_discarded() || !line.is_object()) {
        throw std::runtime_error("the harness wrote a line that is not a JSON object: " + std::string(text));
    }
    // The event check comes first, so a line with both "event" and "id" counts as an event.
    if (line.contains("event")) {
        events_.emplace_back(line["event"].get<std::string>(), line.value("payload", json()));
        return;
    }
    // Only an integer id makes an answer; lines like {"ok": null} without an id go to loose_lines_
    // in order. A second answer with the same id replaces the first.
    if (line.contains("id") && line["id"].is_number_integer()) {
        Answer a;
        if (line.contains("ok")) a.ok = line["ok"];
        if (line.contains("err")) a.err = line["err"].get<std::string>();
        answers_[line["id"].get<long>()] = std::move(a);
        return;
    }
    loose_lines_.push_back(std::move(line));
}

int HarnessClient::finish(std::chrono::milliseconds timeout) {
    if (in_fd_ >= 0) {
        ::close(in_fd_);
        in_fd_ = -1;
    }
    const auto deadline = Clock::now() + timeout;
    // The output is drained to its end, so answers written at exit are stored for a later
    // wait_for.
    while (read_one(deadline)) {
    }
    if (pid_ > 0) {
        if (const auto status = wait_end(pid_, deadline)) {
            // A death by signal becomes 128 plus its number; for example SIGKILL (9) gives 137.
            exit_status_ = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
            pid_ = -1;
        }
    }
    // A status collected by an earlier finish is returned again.
    if (!exit_status_) {
        stop();
        throw std::runtime_error("the harness did not end");
    }
    return *exit_status_;
}

void HarnessClient::stop() {
    // Closing the input first gives the child its end of input before the five-second grace.
    if (in_fd_ >= 0) ::close(in_fd_);
    in_fd_ = -1;
    if (pid_ > 0) {
        // Give it a moment to finish on its own, then end it.
        if (wait_end(pid_, Clock::now() + std::chrono::seconds(5))) pid_ = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
}

}  // namespace pelvor::test
