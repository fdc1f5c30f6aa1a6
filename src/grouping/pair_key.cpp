/*
 * Builds the key that pairs a RAW file with its JPEG sibling from the path text alone, without
 * touching the file system. pair_key takes the last component as the file name and rebuilds the
 * parent folder from the components before it. lower_case folds the stem, and only non-ASCII text
 * goes through ICU.
 */
#include "grouping/pair_key.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "platform/path_text.hpp"

namespace pelvor::grouping {
namespace {

bool is_ascii(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string lower_case(std::string text) {
    if (is_ascii(text)) {  // the common case: ASCII folds the same under every rule
        for (auto& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    }
    auto u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps the folding the same whatever the user's language.
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

}  // namespace

std::optional<PairKey> pair_key(std::string_view path) {
    // Components the way a path library sees them: repeated separators and "." steps vanish
    // (a leading "." stays), so "a//b/./c.jpg" and "a/b/c.jpg" share their folder.
    const bool rooted = !path.empty() && path.front() == '/';
    std::string_view name;
    std::size_t end = path.size();
    while (true) {
        while (end > 0 && path[end - 1] == '/') --end;
        const auto slash = end == 0 ? std::string_view::npos : path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        name = path.substr(begin, end - begin);
        if (name == "." && begin > 0) {  // a "." step inside the path
            end = begin;
            continue;
        }
        // From here on, end marks where the folder text stops: "a/./b.jpg" leaves end at 4, before
        // "b.jpg".
        end = begin;
        break;
    }
    if (name.empty() || name == "." || name == "..") return std::nullopt;

    PairKey key;
    if (rooted) key.folder = "/";
    bool first = true;
    for (std::size_t i = 0; i < end;) {
        const auto next = std::min(path.find('/', i), end);
        const auto part = path.substr(i, next - i);
        // Empty parts come from doubled or leading slashes. A "." is kept only as the first
        // component of a relative path, so "./x.jpg" gets the folder ".".
        if (!part.empty() && (part != "." || (i == 0 && !rooted))) {
            if (!first) key.folder += '/';
            key.folder.append(part);
            first = false;
        }
        i = next + 1;
    }
    const auto dot = name.rfind('.');
    // A leading dot belongs to the name, so ".hidden" stays whole, and only the last extension is
    // cut: "IMG.tar.JPG" gives "img.tar".
    const auto stem = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
    // Bytes that are not valid UTF-8 are converted lossily before they are lower-cased.
    key.stem = lower_case(platform::is_valid_utf8(stem) ? std::string(stem) : platform::utf8_lossy(stem));
    if (key.stem.empty()) return std::nullopt;
    return key;
}

}  // namespace pelvor::grouping
