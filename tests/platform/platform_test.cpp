/*
 * Tests the platform helpers: splitting and normalising path text, repairing UTF-8, error text,
 * default folders chosen from environment variables, and the cloud-only check driven by a
 * replaceable hook. The Env guard and the hook reset at the end put back the process-wide state
 * these tests change.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_attributes.hpp"
#include "platform/folders.hpp"
#include "platform/path_text.hpp"
#include "util/system_error.hpp"

namespace pelvor::platform {
namespace {

TEST(PathText, LastComponentAndExtension) {
    // Each case is a path, its last component and its extension; nullopt means none, unlike the
    // empty extension a trailing dot gives.
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::optional<std::string>>> cases =
        {
            {"a/b/", "b", std::nullopt},
            {"a/b.JPG", "b.JPG", "JPG"},
            {"/x/archive.tar.pelvor", "archive.tar.pelvor", "pelvor"},
            {"/x/.hidden", ".hidden", std::nullopt},
            {"/x/name.", "name.", ""},
            {"a/b/./", "b", std::nullopt},
            {"a/..", std::nullopt, std::nullopt},
            {"/", std::nullopt, std::nullopt},
            {"", std::nullopt, std::nullopt},
            {"plain", "plain", std::nullopt},
        };
    for (const auto& [path, last, ext] : cases) {
        EXPECT_EQ(last_component(path), last) << path;
        EXPECT_EQ(extension(path), ext) << path;
    }
}

TEST(PathText, OneSpellingKeepsWhatOnlyTheFileSystemCanResolve) {
    // Empty and single-dot parts and trailing slashes go, but ".." stays because only the file
    // system can say where it leads; a path that reduces to nothing keeps "/" or ".".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a//./b/", "/a/b"},
        {"././trip", "trip"},
        {"trip/.//", "trip"},
        {"/", "/"},
        {"//./", "/"},
        {"./", "."},
        {"", ""},
        {"/a/../b", "/a/../b"},
        {"../a/", "../a"},
    };
    for (const auto& [path, one] : cases) EXPECT_EQ(without_dot_parts(path), one) << path;
}

TEST(PathText, InvalidUtf8BecomesReplacementCharacters) {
    // Each invalid byte becomes its own replacement sequence, while text that is already valid
    // comes back unchanged.
    EXPECT_EQ(path_text("/a/\xff\xfe.jpg"), "/a/\xEF\xBF\xBD\xEF\xBF\xBD.jpg");
    EXPECT_EQ(path_text("/caf\xc3\xa9"), "/caf\xc3\xa9");
    EXPECT_EQ(utf8_lossy("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate is not text
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));                                        // overlong
}

TEST(SystemErrorText, MessageThenCode) {
    EXPECT_EQ(util::system_error_text(ENOENT), "No such file or directory (os error 2)");
}

// Sets an environment variable for one scope, or removes it when the value is null, and restores
// the earlier state on destruction; only the name pointer is kept, so the name must outlive the
// guard.
class Env {
public:
    Env(const char* name, const char* value) : name_(name) {
        // Copied because a later setenv may overwrite the storage getenv returned; left empty when
        // the variable was unset, so the destructor unsets it again.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~Env() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Folders, XdgVariablesThenHome) {
    {
        Env home("HOME", "/home/u");
        Env data("XDG_DATA_HOME", "/d");
        // A relative XDG_CACHE_HOME is ignored, so local_data falls back to HOME/.cache.
        Env cache("XDG_CACHE_HOME", "relative/ignored");
        const auto f = default_folders();
        EXPECT_EQ(f.app_data, std::filesystem::path("/d") / kAppIdentifier);
        EXPECT_EQ(f.local_data, std::filesystem::path("/home/u/.cache") / kAppIdentifier);
        EXPECT_EQ(f.resources, executable_dir());
    }
    {
        Env home("HOME", nullptr);
        Env data("XDG_DATA_HOME", nullptr);
        Env cache("XDG_CACHE_HOME", nullptr);
        const auto f = default_folders();
        EXPECT_FALSE(f.app_data);
        EXPECT_FALSE(f.local_data);
    }
}

TEST(CloudAttributes, NoneUnlessAHookSaysSo) {
    EXPECT_FALSE(is_cloud_only("/any/file.jpg"));
    set_cloud_attributes_hook([](const std::filesystem::path& p) {
        return p.filename() == "online.jpg" ? kAttributeRecallOnOpen : std::uint32_t{0x20};
    });
    EXPECT_TRUE(is_cloud_only("/x/online.jpg"));
    EXPECT_FALSE(is_cloud_only("/x/local.jpg"));  // other attribute bits do not count
    // An empty hook restores the default of no cloud attributes, so this hook does not outlive the
    // test.
    set_cloud_attributes_hook({});
    EXPECT_FALSE(is_cloud_only("/x/online.jpg"));
}

}  // namespace
}  // namespace pelvor::platform
