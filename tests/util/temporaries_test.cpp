#include "util/temporaries.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>

#include "support/temp_dir.hpp"
#include "util/injected_faults.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pelvor;
using pelvor::test::entry_names;
using pelvor::test::TempDir;
using pelvor::test::write_text;

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A process id that no process holds any more: a child that has ended and been reaped.
long ended_process() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST(Temporaries, OnlyTheProgramsOwnNamesOfEndedProcessesAreStale) {
    TempDir dir;
    const std::string prefix(util::kTemporaryPrefix);
    const std::string mine = util::temporary_name();
    EXPECT_TRUE(util::is_temporary_name(mine));
    EXPECT_NE(mine, util::temporary_name());
    const auto ended = std::to_string(ended_process());
    const std::string random = "0123456789abcdef";
    const std::string stale = prefix + ended + "-" + random;
    EXPECT_TRUE(util::is_temporary_name(stale));
    // Not one of ours: another random part, another process id, anything around the name.
    const std::vector<std::string> foreign{prefix + ended + "-1",
                                           prefix + ended + "-" + random.substr(1),
                                           prefix + ended + "-" + random + "0",
                                           prefix + ended + "-0123456789ABCDEF",
                                           prefix + ended + "-" + random + ".jpg",
                                           prefix + "0" + ended + "-" + random,
                                           prefix + "-" + ended + "-" + random,
                                           prefix + ended,
                                           prefix + "x-" + random,
                                           "x" + stale,
                                           "cache.json"};
    for (const auto& name : foreign) {
        EXPECT_FALSE(util::is_temporary_name(name)) << name;
        write_text(dir.path() / name, "not the program's");
    }
    write_text(dir.path() / stale, "half a copy");
    write_text(dir.path() / mine, "being written");
    write_text(dir.path() / (prefix + "1-" + random), "of a process that runs");

    util::remove_stale_temporaries(dir.path());
    auto left = foreign;
    left.push_back(mine);
    left.push_back(prefix + "1-" + random);
    EXPECT_EQ(entry_names(dir.path()), sorted(left));
}

TEST(Temporaries, TheSweepRemovesStaleFoldersOnlyWhenAsked) {
    TempDir dir;
    const std::string stale_file = test::stale_temporary_name(1);
    const std::string stale_folder = test::stale_temporary_name(2);
    write_text(dir.path() / stale_file, "half a copy");
    write_text(dir.path() / stale_folder / "0_a.jpg", "A");
    write_text(dir.path() / "photo.jpg", "P");

    util::remove_stale_temporaries(dir.path());
    EXPECT_EQ(entry_names(dir.path()), sorted({stale_folder, "photo.jpg"}));
    util::remove_stale_temporaries(dir.path(), true);
    EXPECT_EQ(entry_names(dir.path()), std::vector<std::string>{"photo.jpg"});
}

// A folder that has become a link since it was written to is not followed: whatever the link
// points at is not ours to clear.
TEST(Temporaries, AFolderThatBecameALinkIsNotFollowed) {
    TempDir dir;
    const auto elsewhere = dir.path() / "elsewhere";
    write_text(elsewhere / test::stale_temporary_name(), "someone else's");
    fs::create_directory_symlink(elsewhere, dir.path() / "out");

    util::remove_stale_temporaries(dir.path() / "out");
    EXPECT_EQ(entry_names(elsewhere), std::vector<std::string>{test::stale_temporary_name()});
}

// A writer of a temporary file in a process of its own, with pipes to its input and output.
class Writer {
public:
    explicit Writer(const std::vector<std::string>& argv) {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~Writer() {
        release();
        if (out_ >= 0) ::close(out_);
        wait();
    }

    // The line the writer says once its file is open; none when it ended first.
    std::optional<std::string> ready() {
        std::string line;
        char c = 0;
        while (::read(out_, &c, 1) == 1) {
            if (c == '\n') return line;
            line += c;
        }
        return std::nullopt;
    }
    // Ends the writer's input: it lets its file go and ends.
    void release() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    int wait() {
        if (pid_ <= 0) return -1;
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

fs::path writer_program() {
    return fs::read_symlink("/proc/self/exe").parent_path() / "pelvor_hold_temporary";
}

// A process id that this namespace does not use, for a writer in a namespace of its own to have.
std::optional<long> unused_process_id() {
    long max = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> max;
    for (long pid = max - 1; pid > 300; --pid)
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return pid;
    return std::nullopt;
}

// While its writer holds it, a temporary file stays, whoever sweeps the folder: also when the
// writer lives in another PID namespace, where its process id names no process of ours.
TEST(Temporaries, TheSweepLeavesAFileWhoseWriterHoldsIt) {
    TempDir dir;
    const std::string program = writer_program().string();
    std::vector<std::pair<std::string, std::vector<std::string>>> writers{
        {"another process", {program, dir.path().string()}}};
    // In a namespace of its own the writer takes the process id `pid`, which no process of ours
    // has (the namespace's next id is set first, which takes the right to administer it).
    const auto pid = unused_process_id();
    const std::string next_id =
        "echo " + std::to_string(pid.value_or(1) - 1) + " > /proc/sys/kernel/ns_last_pid";
    const auto in_namespace = [&](const std::string& then) {
        return std::vector<std::string>{
            "unshare", "--pid", "--fork", "sh", "-c", next_id + " && " + then, program, dir.path().string()};
    };
    if (pid && Writer(in_namespace("true")).wait() == 0) {
        writers.push_back({"another PID namespace", in_namespace("\"$0\" \"$1\"; :")});
    } else {
        std::fprintf(stderr, "no PID namespace of its own to be had (unshare --pid): that case is skipped\n");
    }
    for (const auto& [where, argv] : writers) {
        Writer writer(argv);
        const auto ready = writer.ready();
        ASSERT_TRUE(ready) << where << ": the writer did not start";
        const auto names = entry_names(dir.path());
        ASSERT_EQ(names.size(), 1u) << where;
        if (where != "another process") {
            EXPECT_EQ(*ready, "ready " + std::to_string(*pid)) << where;
        }

        util::remove_stale_temporaries(dir.path());
        EXPECT_EQ(entry_names(dir.path()), names) << where;
        writer.release();
        EXPECT_EQ(writer.wait(), 0) << where;
        EXPECT_TRUE(entry_names(dir.path()).empty()) << where;
    }
}

}  // namespace
