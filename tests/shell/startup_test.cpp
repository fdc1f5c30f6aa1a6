/*
 * Checks how run_app ends the process: with status 101 and a message when the context step throws,
 * when build fails, when no host is given, or when the context thread cannot get its 8 MiB stack,
 * and otherwise with whatever the host's run returns. Each case uses a FakeHost whose steps fail
 * on demand.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <fstream>

#include "shell/app.hpp"

namespace pelvor::shell::test {
namespace {

// A window stand-in whose steps can fail; run() checks the setup step ran before commands.
class FakeHost final : public WindowHost {
public:
    // Context makes create_app_context throw, and Build makes build return an error.
    enum class Fail { None, Context, Build };
    explicit FakeHost(Fail f) : fail_(f) {}
    void emit(std::string_view, const json&) override {}
    void create_app_context() override {
        if (fail_ == Fail::Context) throw std::runtime_error("no page files");
    }
    std::expected<void, std::string> build() override {
        if (fail_ == Fail::Build) return std::unexpected(std::string("no display"));
        return {};
    }
    int run(App& app) override {
        app.setup();
        // 7 means setup kept a file to open and 3 means it did not, which lets a test read the
        // outcome from the exit status.
        return app.pending_open().path ? 7 : 3;
    }

private:
    Fail fail_;
};

char* arg(const char* s) { return const_cast<char*>(s); }

TEST(StartUpDeathTest, FailuresBeforeTheEventLoopEndWithStatus101) {
    // The threadsafe style re-executes the test binary for each death, since run_app starts
    // threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char* argv[] = {arg("pelvor"), nullptr};
    EXPECT_EXIT(run_app(1, argv, std::make_unique<FakeHost>(FakeHost::Fail::Context)),
                ::testing::ExitedWithCode(101), "creating the application context failed: no page files");
    EXPECT_EXIT(run_app(1, argv, std::make_unique<FakeHost>(FakeHost::Fail::Build)),
                ::testing::ExitedWithCode(101), "running the application failed: no display");
    // A null host ends the same way as a failed build.
    EXPECT_EXIT(run_app(1, argv, nullptr), ::testing::ExitedWithCode(101), "running the application failed");
}

TEST(StartUpDeathTest, NoRoomForTheContextThreadEndsWithStatus101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char* argv[] = {arg("pelvor"), nullptr};
    const auto squeezed = [&] {
        // Leave too little address space for an 8 MiB stack.
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        statm >> pages;
        // The limit is the current size plus 2 MiB: for example, 50000 pages of 4096 bytes gives
        // about 195 MiB + 2 MiB, too little for an 8 MiB stack.
        const rlim_t limit = pages * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (2u << 20);
        rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_AS, &rl);
        run_app(1, argv, std::make_unique<FakeHost>(FakeHost::Fail::None));
    };
    EXPECT_EXIT(squeezed(), ::testing::ExitedWithCode(101), "unable to create thread with 8MiB stack");
}

TEST(StartUpDeathTest, TheLoopsStatusEndsTheProcessAfterTheSetupStep) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char* argv[] = {arg("pelvor"), arg("/nowhere/x.pelvor"), nullptr};
    // Both a missing file and one without the expected extension leave no pending open, so the
    // status is 3.
    EXPECT_EXIT(run_app(2, argv, std::make_unique<FakeHost>(FakeHost::Fail::None)),
                ::testing::ExitedWithCode(3), "");
    char self[] = "/proc/self/exe";  // exists, but has the wrong extension
    char* argv2[] = {arg("pelvor"), self, nullptr};
    EXPECT_EXIT(run_app(2, argv2, std::make_unique<FakeHost>(FakeHost::Fail::None)),
                ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace pelvor::shell::test
