// The page's typed command list (page/src/commands.ts) and the router's table name the same
// commands with the same argument keys, each optional on both sides or on neither: a renamed
// command or key fails here rather than in a window test far from its cause. Both files are read
// as source; the router's side is checked against its compiled table first, so a change of
// layout that the reading here misses fails as well.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "photo/record_fields.hpp"
#include "shell/page_records.hpp"
#include "shell/router.hpp"

namespace pelvor::shell::test {
namespace {

// Each argument key and whether it may be left out (absent or null).
using Keys = std::map<std::string, bool>;
using Contract = std::map<std::string, Keys>;

std::string read_source(const std::string& relative) {
    std::ifstream in(std::string(PELVOR_SOURCE_DIR) + "/" + relative);
    EXPECT_TRUE(in) << "cannot read " << relative;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every match of `re` in `text`.
std::vector<std::smatch> matches(const std::string& text, const std::regex& re) {
    return {std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()};
}

// The router: each handler's reads (`a.text("path")`, `a.optional_secret("password")`, ...),
// then the table's rows naming a command and its handler. A handler's body is one line, or runs
// to the closing brace at the start of a line.
Contract router_contract(const std::string& source) {
    std::map<std::string, Keys> handlers;
    const std::regex handler(
        R"re(CommandResult (\w+)\(const ArgReader&\s*(\w*),\s*App&\s*\w*\)\s*\{([^\n]*\}|[\s\S]*?\n\})\n)re");
    for (const auto& h : matches(source, handler)) {
        Keys& keys = handlers[h[1]];
        const std::string body = h[3], reader = h[2];
        if (reader.empty()) continue;
        const std::regex read("\\b" + reader + R"re(\.(\w+)\("([^"]+)"\))re");
        for (const auto& r : matches(body, read)) keys[r[2]] = r[1].str().starts_with("optional_");
    }
    Contract out;
    const std::regex row(R"re(\{"(\w+)",\s*Runs::\w+,\s*(\w+)\})re");
    for (const auto& r : matches(source, row)) {
        const auto h = handlers.find(r[2]);
        EXPECT_NE(h, handlers.end()) << "no handler " << r[2] << " found for " << r[1];
        out[r[1]] = h == handlers.end() ? Keys{} : h->second;
    }
    return out;
}

// The page: `export const name = (args: { key: type; ... }) => invoke<T>('name', args)`.
Contract page_contract(const std::string& source) {
    Contract out;
    const std::regex command(
        R"re(export const (\w+) = \(([^)]*)\)\s*=>\s*invoke<[\s\S]*?>\(\s*'(\w+)'\s*(,\s*(\w+)\s*)?\))re");
    const std::regex key(R"re((\w+)(\??)\s*:\s*([^;\n}]+))re");
    for (const auto& c : matches(source, command)) {
        EXPECT_EQ(c[1], c[3]) << "the function for " << c[3] << " is named after another command";
        Keys& keys = out[c[3]];
        const std::string params = c[2];
        const auto open = params.find('{'), close = params.rfind('}');
        if (open == std::string::npos || close == std::string::npos) {
            EXPECT_FALSE(c[4].matched) << c[3] << " passes arguments it does not declare";
            continue;
        }
        EXPECT_TRUE(c[4].matched) << c[3] << " declares arguments it does not pass";
        const std::string body = params.substr(open + 1, close - open - 1);
        for (const auto& k : matches(body, key)) {
            const bool nullable = std::regex_search(k[3].str(), std::regex(R"re(\bnull\b)re"));
            keys[k[1]] = k[2] == "?" || nullable;
        }
    }
    return out;
}

std::string describe(const Keys& keys) {
    std::string out;
    for (const auto& [key, optional] : keys) out += (out.empty() ? "" : ", ") + key + (optional ? "?" : "");
    return "{" + out + "}";
}

TEST(CommandContract, PageAndRouterAgreeOnNamesAndArgumentKeys) {
    const Contract router = router_contract(read_source("src/shell/router.cpp"));
    const Contract page = page_contract(read_source("page/src/commands.ts"));

    std::set<std::string> compiled(kCommandNames.begin(), kCommandNames.end()), read;
    for (const auto& [name, keys] : router) read.insert(name);
    ASSERT_EQ(read, compiled) << "router.cpp was not read as its table is compiled";

    for (const auto& [name, keys] : router) {
        const auto p = page.find(name);
        if (p == page.end()) {
            ADD_FAILURE() << "commands.ts lacks " << name;
            continue;
        }
        EXPECT_EQ(describe(p->second), describe(keys))
            << name << ": the keys commands.ts sends (first) and the router reads (second); ? = optional";
    }
    for (const auto& [name, keys] : page)
        EXPECT_TRUE(router.contains(name))
            << "commands.ts calls " << name << ", which the router does not know";
}

// The members of `export interface <name> { ... }` in records.ts, in order: each key, whether it
// may be left out (`?`), and whether it may be null.
struct Member {
    std::string key;
    bool may_be_left_out = false;
    bool nullable = false;
    bool operator==(const Member&) const = default;
};

std::vector<Member> page_interface(const std::string& source, const std::string& name) {
    std::smatch body;
    EXPECT_TRUE(
        std::regex_search(source, body, std::regex("export interface " + name + R"re( \{([^}]*)\})re")))
        << "records.ts has no interface " << name;
    std::vector<Member> out;
    const std::string text = body[1];
    for (const auto& m : matches(text, std::regex(R"re(\n\s*(\w+)(\??):\s*([^;]+);)re")))
        out.push_back({m[1], m[2] == "?", std::regex_search(m[3].str(), std::regex(R"re(\bnull\b)re"))});
    return out;
}

template <class T>
constexpr bool kOptional = false;
template <class T>
constexpr bool kOptional<std::optional<T>> = true;

// What the table says the page receives: each field, whether the writer leaves it out when it is
// not set, and whether it is written as null when absent.
template <class Table>
std::vector<Member> native_interface(const Table& table) {
    std::vector<Member> out;
    photo::for_each_field(table, [&](const auto& f) {
        using T = typename std::remove_cvref_t<decltype(f)>::Type;
        const bool left_out = f.written == photo::Written::WhenSet;
        out.push_back({std::string(f.name), left_out, kOptional<T> && !left_out});
    });
    return out;
}

std::string describe(const std::vector<Member>& members) {
    std::string out;
    for (const auto& m : members)
        out += (out.empty() ? "" : ", ") + m.key + (m.may_be_left_out ? "?" : "") +
               (m.nullable ? " | null" : "");
    return "{" + out + "}";
}

TEST(CommandContract, PageTypesTheRecordsAsTheNativeSideWritesThem) {
    const std::string page = read_source("page/src/records.ts");
    EXPECT_EQ(describe(page_interface(page, "Photo")), describe(native_interface(photo::kPhotoFields)));
    EXPECT_EQ(describe(page_interface(page, "Measurements")),
              describe(native_interface(photo::kMeasurementsFields)));
    EXPECT_EQ(describe(page_interface(page, "BadShot")), describe(native_interface(photo::kBadShotFields)));
    EXPECT_EQ(describe(page_interface(page, "Colour")), describe(native_interface(photo::kColourFields)));
}

// The page's record types are made from the tables, and the file holds what they make now.
TEST(CommandContract, PageRecordTypesAreMadeFromTheTables) {
    EXPECT_EQ(read_source("page/src/records.ts"), pelvor::test::page_records_source())
        << "page/src/records.ts is not what the record tables make: run cmake --build <build folder> "
           "--target page_records";
}

}  // namespace
}  // namespace pelvor::shell::test
