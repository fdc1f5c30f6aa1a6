// The page's files, carried in the executable as one Brotli stream each and decoded on every
// request, with the rule by which the window serves a requested path from them.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelvor::config {

struct PageFile {
    std::string_view key;     // path under the page's root with a leading "/"
    std::string_view stored;  // the Brotli stream
    std::size_t plain_size;
};

// The generated table, sorted by key, and the "'sha256-…'" hash of each script in it.
std::span<const PageFile> embedded_page_table();
std::span<const std::string_view> embedded_script_hashes();

class PageFiles {
public:
    // `table` must be sorted by key.
    PageFiles(std::span<const PageFile> table, std::span<const std::string_view> global_script_hashes);
    static PageFiles embedded();

    // The plain bytes of the file with exactly this key; nothing when there is no such key or
    // its stream does not decode to its recorded length.
    std::optional<std::string> get(std::string_view key) const;
    // Every entry with its stored bytes, in table order.
    std::span<const PageFile> entries() const { return table_; }
    // The global hashes followed by the HTML file's own (none in this build).
    std::vector<std::string> script_hashes(std::string_view html_key) const;

private:
    std::span<const PageFile> table_;
    std::span<const std::string_view> global_hashes_;
};

struct ServedFile {
    std::string key;
    std::string bytes;
    std::string_view content_type;
};

// The path itself, then with ".html", then with "/index.html", and finally the page entry.
std::optional<ServedFile> serve_page_path(const PageFiles& files, std::string_view path);
// By the key's extension; "application/octet-stream" for one not known.
std::string_view content_type_of(std::string_view key);

}  // namespace pelvor::config
