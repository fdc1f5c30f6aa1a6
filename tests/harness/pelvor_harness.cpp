// pelvor-harness: the program's router and state without a window, for end-to-end tests.
//
//   pelvor-harness run [ARG...]
//
// Reads one JSON request per line from standard input, {"cmd": NAME, "args": {...}} with an
// optional "id" and "wait". Writes one JSON line per answer, {"ok": VALUE} or {"err": TEXT},
// carrying the request's "id" when it had one, and one line per event, {"event": NAME,
// "payload": P}. A request waits for its answer before the next line is read unless it says
// "wait": false. At the end of input every outstanding answer is written before it exits.
// ARGs stand for the program's command-line arguments (a project file to open).
// The XDG variables choose the per-user folders; models/ is looked for beside this executable,
// or in the folder PELVOR_HARNESS_RESOURCES names (to run with other models, or none).
// PELVOR_HARNESS_CLOUD_ONLY names a file listing, one per line, the paths to treat as cloud-only
// (read afresh on every query, so a test can "download" a file by taking it off the list).
// PELVOR_HARNESS_KILL_AT_STEP=N kills the process with SIGKILL right before the N-th step of the
// file layer (N counted from 1; looks and reads, which change nothing, are not counted), to crash
// it at a chosen instant; with N = 0 nothing is killed and the number of steps taken is written
// as {"file_steps": N} after the last answer. While steps are counted, the sweeps of temporary
// files (which run beside the commands) are waited for before the first request and after each
// answer, so that every run takes its steps in the same order.
// PELVOR_HARNESS_SAVE_OVER names a photo and PELVOR_HARNESS_SAVE_FROM another file: when a copy
// of the photo begins (at the first counted step after the photo is opened), the file is renamed
// over the photo once, as an editor saves a new version while the photo is moved. With
// PELVOR_HARNESS_SAVE_INTO set, its bytes are written into the photo itself instead (emptied
// first, as `cp` saves), and the file is removed.
// With PELVOR_HARNESS_SAVE_AT=aside, the save happens instead as the photo is renamed aside in
// its own folder (a move across file systems deleting its source); with
// PELVOR_HARNESS_FAILING_DISK set as well, every step of the file layer after the save fails with
// EIO, as on a disk that keeps failing.
// PELVOR_HARNESS_READ_ONLY names a folder whose names cannot change, as for a user without write
// permission there (also when the tests run as root).
// PELVOR_HARNESS_HOLD_OPENS names a folder whose every open waits until the input ends, as on a
// network share that has gone away.
// PELVOR_HARNESS_HOLD_LOOKS names a file or folder at which every look (a stat of it) waits
// until the input ends, the same way; each look held is told first by a line {"held": PATH}.
// PELVOR_HARNESS_AFTER_START_SWEEPS set: the first request is read once the start's sweeps and
// the trash's tidying are done, as a user comes to the trash some moments after the start.
// PELVOR_HARNESS_EXPORT_PAUSE names a folder: the first export to finish reading its blobs
// creates "paused" there and waits (at most two minutes) for "resume" before it reads them
// again, so that a test can change files between the two passes.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_attributes.hpp"
#include "platform/folders.hpp"
#include "portable/export_project.hpp"
#include "shell/app.hpp"
#include "support/file_arrival.hpp"
#include "util/file_faults.hpp"
#include "util/secret.hpp"
#include "util/sweeper.hpp"

namespace {

using pelvor::json;
using ordered = nlohmann::ordered_json;

// JSON lines go to a private copy of standard output; the real descriptor 1 is pointed at
// standard error so that nothing else (a started program, a library) can interleave with them.
class LineWriter {
public:
    LineWriter() {
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        // A larger pipe moves a large answer in fewer rounds between this process and its reader;
        // refused (not a pipe, or over the system's limit), the default stays.
        ::fcntl(fd_, F_SETPIPE_SZ, 1 << 20);
    }
    void write(const ordered& line) { write(pelvor::dump_json(line) + "\n"); }
    void write(const std::string& text) { write({std::string_view(text)}); }
    // One line given in pieces, written as they are: an answer of many megabytes is not copied
    // into a line of its own first.
    void write(std::initializer_list<std::string_view> pieces) {
        std::vector<iovec> left;
        for (const auto piece : pieces)
            if (!piece.empty()) left.push_back({const_cast<char*>(piece.data()), piece.size()});
        std::lock_guard lock(mutex_);
        std::size_t first = 0;
        while (first < left.size()) {
            const auto n = ::writev(fd_, left.data() + first,
                                    static_cast<int>(std::min<std::size_t>(left.size() - first, IOV_MAX)));
            if (n <= 0) return;  // the reader went away
            for (auto done = static_cast<std::size_t>(n); done > 0;) {
                auto& v = left[first];
                const std::size_t step = std::min(done, v.iov_len);
                v.iov_base = static_cast<char*>(v.iov_base) + step;
                v.iov_len -= step;
                done -= step;
                if (v.iov_len == 0) ++first;
            }
        }
    }

private:
    std::mutex mutex_;
    int fd_ = STDOUT_FILENO;
};

class LineEmitter final : public pelvor::Emitter {
public:
    explicit LineEmitter(LineWriter& out) : out_(out) {}
    void emit(std::string_view name, const json& payload) override {
        ordered line;
        line["event"] = name;
        line["payload"] = ordered(payload);
        out_.write(line);
    }

private:
    LineWriter& out_;
};

void install_cloud_only_list() {
    const char* list = std::getenv("PELVOR_HARNESS_CLOUD_ONLY");
    if (list == nullptr || *list == '\0') return;
    pelvor::platform::set_cloud_attributes_hook([file = std::string(list)](const std::filesystem::path& p) {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line)) {
            if (line == p.native()) return pelvor::platform::kAttributeRecallOnDataAccess;
        }
        return std::uint32_t{0};
    });
}

std::atomic<std::uint64_t> file_steps{0};

// Whether a step would change a name inside `folder`.
bool changes(const pelvor::util::FileAction& a, const std::filesystem::path& folder) {
    using pelvor::util::FileStep;
    switch (a.step) {
        case FileStep::Create:
        case FileStep::Remove:
        case FileStep::MakeFolder:
            return a.path.parent_path() == folder;
        case FileStep::Rename:
            return a.path.parent_path() == folder || (a.target && a.target->parent_path() == folder);
        default:
            return false;
    }
}

// Set once the input has ended: the held opens and looks go on then.
struct InputEnd {
    std::mutex mutex;
    std::condition_variable reached;
    bool ended = false;
    void wait() {
        std::unique_lock lock(mutex);
        reached.wait(lock, [&] { return ended; });
    }
    void set() {
        std::lock_guard lock(mutex);
        ended = true;
        reached.notify_all();
    }
};
InputEnd input_end;

// Writes the bytes of `from` into `into` in place (the file keeps its inode), then removes `from`.
void write_into(const std::filesystem::path& from, const std::filesystem::path& into) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const int fd = ::open(into.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;
    const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::close(fd);
    if (whole) ::unlink(from.c_str());
}

// Returns whether steps are being counted for the closing line.
bool install_file_faults(LineWriter& out) {
    const auto variable = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr ? std::string(value) : std::string();
    };
    const std::string kill_at = variable("PELVOR_HARNESS_KILL_AT_STEP");
    const std::filesystem::path locked = variable("PELVOR_HARNESS_READ_ONLY");
    const std::filesystem::path held = variable("PELVOR_HARNESS_HOLD_OPENS");
    const std::filesystem::path held_looks = variable("PELVOR_HARNESS_HOLD_LOOKS");
    const std::filesystem::path save_over = variable("PELVOR_HARNESS_SAVE_OVER");
    const std::filesystem::path save_from = variable("PELVOR_HARNESS_SAVE_FROM");
    const bool save_into = !variable("PELVOR_HARNESS_SAVE_INTO").empty();
    const bool save_at_aside = variable("PELVOR_HARNESS_SAVE_AT") == "aside";
    const bool failing_after_save = !variable("PELVOR_HARNESS_FAILING_DISK").empty();
    const bool counting = !kill_at.empty();
    if (!counting && locked.empty() && held.empty() && held_looks.empty() && save_over.empty()) return false;
    const std::uint64_t kill_step = counting ? std::strtoull(kill_at.c_str(), nullptr, 10) : 0;
    auto opened = std::make_shared<std::atomic<bool>>(false);
    auto failing = std::make_shared<std::atomic<bool>>(false);
    pelvor::util::set_file_fault_hook([=, &out](const pelvor::util::FileAction& a) {
        // Looks and reads change nothing on the disk: a kill before one leaves what a kill before
        // the next step leaves, and how many a move takes depends on the clock (a set-aside file
        // is read again only when its rename stamped a new time).
        const bool counted = a.step != pelvor::util::FileStep::Look && a.step != pelvor::util::FileStep::Read;
        const auto step = counted ? ++file_steps : 0;
        if (kill_step != 0 && step == kill_step) ::raise(SIGKILL);
        if (failing->load()) return EIO;
        const bool set_aside = a.step == pelvor::util::FileStep::Rename && a.path == save_over && a.target &&
                               a.target->parent_path() == save_over.parent_path();
        const bool after_open =
            counted && opened->exchange(a.step == pelvor::util::FileStep::Open && a.path == save_over);
        if (!save_over.empty() && (save_at_aside ? set_aside : after_open)) {
            if (save_into)
                write_into(save_from, save_over);
            else
                ::rename(save_from.c_str(), save_over.c_str());
            failing->store(failing_after_save);
        }
        if (!held.empty() && a.step == pelvor::util::FileStep::Open && a.path == held) input_end.wait();
        if (!held_looks.empty() && a.step == pelvor::util::FileStep::Look && a.path == held_looks) {
            out.write(ordered{{"held", a.path.string()}});
            input_end.wait();
        }
        return !locked.empty() && changes(a, locked) ? EACCES : 0;
    });
    return counting;
}

void install_export_pause() {
    const char* folder = std::getenv("PELVOR_HARNESS_EXPORT_PAUSE");
    if (folder == nullptr || *folder == '\0') return;
    auto done = std::make_shared<std::once_flag>();
    pelvor::portable::set_export_between_passes_hook([dir = std::filesystem::path(folder), done] {
        std::call_once(*done, [&] {
            std::ofstream(dir / "paused").put('\n');
            pelvor::test::wait_for_file(dir / "resume", std::chrono::minutes(2));
        });
    });
}

int run(int argc, char** argv) {
    LineWriter out;
    LineEmitter events(out);
    install_cloud_only_list();
    const bool counting_steps = install_file_faults(out);
    install_export_pause();

    std::vector<std::string> args{argv[0]};
    for (int i = 2; i < argc; ++i) args.emplace_back(argv[i]);
    auto folders = pelvor::platform::default_folders();
    if (const char* resources = std::getenv("PELVOR_HARNESS_RESOURCES");
        resources != nullptr && *resources != '\0')
        folders.resources = resources;
    pelvor::shell::App app(std::move(folders), events, std::move(args));
    app.setup();
    const char* after_sweeps = std::getenv("PELVOR_HARNESS_AFTER_START_SWEEPS");
    if (counting_steps || (after_sweeps != nullptr && *after_sweeps != '\0')) pelvor::util::wait_for_sweeps();

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        auto parsed = pelvor::parse_request(line);
        // The line may hold a password: wipe it now that it has been parsed.
        pelvor::util::secure_wipe(line.data(), line.capacity());
        if (!parsed) {
            out.write(ordered{{"err", parsed.error()}});
            continue;
        }
        json request = std::move(*parsed);
        if (request.is_discarded() || !request.is_object() || !request.contains("cmd") ||
            !request["cmd"].is_string()) {
            out.write(ordered{{"err", "invalid request: expected a JSON object with a \"cmd\" text"}});
            continue;
        }
        const bool wait = !(request.contains("wait") && request["wait"] == false);
        std::optional<json> id;
        if (request.contains("id")) id = request["id"];
        auto answered = std::make_shared<std::promise<void>>();
        auto done = answered->get_future();

        pelvor::shell::Invocation inv;
        inv.name = request["cmd"].get<std::string>();
        inv.args = request.contains("args") ? std::move(request["args"]) : json::object();
        inv.reply = [&out, id, answered](pelvor::CommandResult result) {
            // {"ok": VALUE} or {"err": TEXT}, then the id. An answer that is already JSON text
            // (many megabytes of photos) is written from where it lies.
            std::string tail;
            if (id) tail = ",\"id\":" + pelvor::dump_json(*id);
            tail += "}\n";
            const auto raw = result ? pelvor::raw_text(*result) : std::nullopt;
            if (raw) {
                out.write({"{\"ok\":", *raw, tail});
                // Sent: its memory is written again by the next large answer.
                pelvor::recycle_raw_text(*result);
            } else {
                std::string line;
                if (result) {
                    line = "{\"ok\":";
                    pelvor::append_json(*result, line);
                } else {
                    line = "{\"err\":" + pelvor::dump_json(json(result.error()));
                }
                out.write({line, tail});
            }
            answered->set_value();
        };
        app.invoke(std::move(inv));
        if (wait) done.wait();
        if (wait && counting_steps) pelvor::util::wait_for_sweeps();
    }
    input_end.set();
    app.wait_idle();
    if (counting_steps) out.write(ordered{{"file_steps", file_steps.load()}});
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) != "run") {
        std::fprintf(stderr, "usage: pelvor-harness run [ARG...] < requests.jsonl\n");
        return 2;
    }
    return run(argc, argv);
}
