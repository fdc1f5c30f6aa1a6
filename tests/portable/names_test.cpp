// Names a project gives and takes: relative names under roots, the destination's extension,
// the restore folder's slug, thumbnail file names and photo hash texts.
#include <gtest/gtest.h>

#include "portable/entry_values.hpp"
#include "portable/export_project.hpp"
#include "portable/export_rules.hpp"
#include "portable/import_project.hpp"
#include "portable/import_staging.hpp"
#include "util/sha256.hpp"

namespace pelvor::portable {
namespace {

// Each case gives the roots in order and the result names the matching root by its index in that
// list. For example, {"/Photos", "/Photos/2021"} with "/Photos/2021/May/a.jpg" gives index 1 and
// "May/a.jpg". Roots match whole path components only and letter case counts. A path equal to its
// root, or one whose ".." leaves it, has no name.
TEST(RelativeName, PicksTheLongestRootThatHoldsThePath) {
    struct Case {
        std::vector<std::string> roots;
        std::string path;
        std::optional<RelativeName> expected;
    };
    // Trailing slashes do not stop a root from matching, as the "/Photos//" case shows. "." and
    // empty components inside the path are dropped from the name.
    const std::vector<Case> cases = {
        {{"/Photos", "/Photos/2021"}, "/Photos/2021/May/a.jpg", RelativeName{1, "May/a.jpg"}},
        {{"/Photos/2021", "/Photos"}, "/Photos/2021/May/a.jpg", RelativeName{0, "May/a.jpg"}},
        {{"/Photos", "/Photos/"}, "/Photos/a.jpg", RelativeName{1, "a.jpg"}},  // longer text wins
        {{"/Photos/", "/Photos//"}, "/Photos/a.jpg", RelativeName{1, "a.jpg"}},
        {{"/Photos", "/Photos"}, "/Photos/a.jpg", RelativeName{0, "a.jpg"}},  // equal: the first
        {{"/Photo"}, "/Photos/a.jpg", std::nullopt},                          // components differ
        {{"/photos"}, "/Photos/a.jpg", std::nullopt},                         // case matters
        {{"/Photos"}, "/Photos", std::nullopt},                               // the root itself
        {{"/Photos"}, "/Photos/", std::nullopt},
        {{"/Photos"}, "/Photos/./x//a.jpg", RelativeName{0, "x/a.jpg"}},
        {{"/Photos"}, "/Photos/x/../a.jpg", std::nullopt},  // climbs out
        {{"Photos"}, "/Photos/a.jpg", std::nullopt},        // relative root, absolute path
        {{"./Photos"}, "./Photos/a.jpg", RelativeName{0, "a.jpg"}},
        {{"./Photos"}, "Photos/a.jpg", std::nullopt},  // a leading "." is a component
        {{}, "/Photos/a.jpg", std::nullopt},
        {{"/"}, "/a/b.jpg", RelativeName{0, "a/b.jpg"}},
    };
    // The failure message prints only the path and the number of roots, not the roots themselves.
    for (const auto& c : cases)
        EXPECT_EQ(relative_name(c.path, c.roots), c.expected) << c.path << " under " << c.roots.size();
}

// One ExportSkipped gathers the results of every call. A call that returns nullopt adds one to
// exactly one counter. The first record is outside "/Photos" as well as a library item, but it is
// counted only under library.
TEST(ExportClassification, CountsEachRecordOnceUnderTheFirstReason) {
    const std::vector<std::string> roots = {"/Photos"};
    ExportSkipped skipped;
    photo::Photo p;
    p.path = "/elsewhere/library.jpg";
    p.library = true;  // outside every root too, but counted as a library item
    EXPECT_FALSE(classify_for_export(p, roots, skipped));
    p.library = false;
    EXPECT_FALSE(classify_for_export(p, roots, skipped));
    p.path = "/Photos/trailing dot.";
    EXPECT_FALSE(classify_for_export(p, roots, skipped));
    p.path = "/Photos/x/CON.jpg";
    EXPECT_FALSE(classify_for_export(p, roots, skipped));
    p.path = "/Photos/x/fine.jpg";
    EXPECT_EQ(classify_for_export(p, roots, skipped), (RelativeName{0, "x/fine.jpg"}));
    EXPECT_EQ(skipped.library, 1u);
    EXPECT_EQ(skipped.outside_roots, 1u);
    EXPECT_EQ(skipped.unsafe_name, 2u);

    json out = json::object();
    write_export_skipped(out, skipped);
    EXPECT_EQ(out, json::parse(R"({"skipped":{"library":1,"unsafe_name":2,"outside_roots":1}})"));

    // Each is named too, with the counter that counts it, in record order.
    write_left_out(out, skipped);
    // The same path appears twice because the one record was classified twice, first as a library
    // item and then as outside the roots. The list holds one item per refusal, not per distinct
    // path.
    EXPECT_EQ(out["left_out"], json::parse(R"([
        {"path": "/elsewhere/library.jpg", "reason": "library"},
        {"path": "/elsewhere/library.jpg", "reason": "outside_roots"},
        {"path": "/Photos/trailing dot.", "reason": "unsafe_name"},
        {"path": "/Photos/x/CON.jpg", "reason": "unsafe_name"}])"));
}

// However many are left out, the answers name the first few: the counters say how many more.
TEST(ExportClassification, NamesTheFirstOfManyLeftOut) {
    const std::vector<std::string> roots = {"/Photos"};
    ExportSkipped skipped;
    photo::Photo p;
    // All kLeftOutNamed + 50 records fall outside the roots, so every one is counted. Only the
    // earliest kLeftOutNamed keep a name, which is why the last named path has index kLeftOutNamed
    // - 1.
    for (std::size_t i = 0; i < kLeftOutNamed + 50; ++i) {
        p.path = "/elsewhere/" + std::to_string(i) + ".jpg";
        classify_for_export(p, roots, skipped);
    }
    EXPECT_EQ(skipped.outside_roots, kLeftOutNamed + 50);
    ASSERT_EQ(skipped.named.size(), kLeftOutNamed);
    EXPECT_EQ(skipped.named.back().path, "/elsewhere/" + std::to_string(kLeftOutNamed - 1) + ".jpg");
}

// The extension is compared without regard to case, and a matching one is kept as written. Any
// other extension is replaced, so "a.b.c" becomes "a.b.pelvor". A leading-dot name such as
// ".pelvor" counts as a stem and gets the suffix. A trailing slash is dropped. "..", "/" and ""
// come back unchanged.
TEST(ProjectDestination, EndsInTheProductWord) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/out/trip.PELVOR", "/out/trip.PELVOR"},
        {"/out/trip.pelvor", "/out/trip.pelvor"},
        {"/out/trip.zip", "/out/trip.pelvor"},
        {"/out/trip", "/out/trip.pelvor"},
        {"/out/.pelvor", "/out/.pelvor.pelvor"},
        {"/out/trip.pelvo", "/out/trip.pelvor"},
        {"/out/trip.pelvorx", "/out/trip.pelvor"},
        {"/out/a.b.c", "/out/a.b.pelvor"},
        {"trip", "trip.pelvor"},
        {"/out/trip/", "/out/trip.pelvor"},
        {"/out/..", "/out/.."},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& [dest, expected] : cases) EXPECT_EQ(project_destination(dest), expected) << dest;
}

// Runs of other characters, including the bytes of letters outside ASCII, become one hyphen, and
// hyphens at either end are trimmed. The slug is capped at 48 characters. For 47 'a' + " b", the
// text "aaa…a-b" is 49 long, and the cut to 48 leaves a final '-', which is then removed.
TEST(ProjectSlug, LowerCaseLettersDigitsAndSingleHyphens) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {" Summer 2024: Rome & Naples! ", "summer-2024-rome-naples"},
        {"", "project"},
        {"---", "project"},
        {"ÄÖÜ", "project"},
        {"A_B", "a-b"},
        {std::string(60, 'X'), std::string(48, 'x')},
        {std::string(47, 'a') + " b", std::string(47, 'a')},  // the cut leaves a '-' at the end
        {"Été", "t"},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(project_slug(name), expected) << name;
}

// The entry's size and path play no part in the name; only e.sha does.
TEST(ThumbnailFileName, OnlyAProperDigestNamesTheFile) {
    format::Entry e;
    e.size = 0x1234;
    e.path = "trip/a.jpg";
    const std::string digest(64, 'a');
    e.sha = digest;
    EXPECT_EQ(thumbnail_file_name(e), "imported-" + digest + ".bin");
    // Anything else (no digest, upper case, wrong length, a path) leaves the thumbnail to be named
    // by the digest of its own bytes.
    for (std::optional<std::string> sha :
         std::vector<std::optional<std::string>>{std::nullopt, std::string(64, 'A'), std::string(63, 'a'),
                                                 "../../../../tmp/evil", "../" + std::string(61, 'a')}) {
        e.sha = sha;
        EXPECT_EQ(thumbnail_file_name(e), "") << sha.value_or("none");
    }
    // The overload that takes a digest of the bytes uses the prefix "imported-thumb-", which
    // differs from the "imported-" prefix of names taken from an entry's digest.
    EXPECT_EQ(thumbnail_file_name(util::sha256("thumb")),
              "imported-thumb-" + util::to_hex(util::sha256("thumb")) + ".bin");
}

// The text is zero-padded to 32 hex digits, with the high 64 bits first. The reader also accepts
// upper case and one leading '+'. It accepts more than 32 digits only when the extra ones are
// leading zeros. "1" followed by 32 'f's needs 129 bits, so it is rejected.
TEST(PhotoHashText, ThirtyTwoDigitsAndALenientReader) {
    const u128 hash = (u128{0x0123456789abcdefULL} << 64) | 0x00000000000000ffULL;
    EXPECT_EQ(phash_text(hash), "0123456789abcdef00000000000000ff");
    EXPECT_EQ(phash_text(0), std::string(32, '0'));
    EXPECT_EQ(parse_phash(phash_text(hash)), hash);
    EXPECT_EQ(parse_phash("+ff"), u128{255});
    EXPECT_EQ(parse_phash("FF"), u128{255});
    EXPECT_EQ(parse_phash("0000" + std::string(32, 'f')), ~u128{0});  // leading zeros beyond 32 digits
    for (const char* bad : {"", "+", "-1", "xyz", "1 ", "1ffffffffffffffffffffffffffffffff"})
        EXPECT_EQ(parse_phash(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace pelvor::portable
