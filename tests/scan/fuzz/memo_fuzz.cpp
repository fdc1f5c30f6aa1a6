// Any bytes as "thumbnails.bin", and as the records of one framed as the writer frames them (so
// that each finding's reader gets past the frame's checks): the memo reads them or trusts none,
// and a finding kept afterwards is stored and read back as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scan/record_log.hpp"
#include "scan/thumbnail_memo.hpp"

using namespace pelvor;
namespace fs = std::filesystem;

namespace {

// A folder of this process's own, removed when it ends.
const fs::path& folder() {
    static const fs::path dir = [] {
        std::string name = (fs::temp_directory_path() / "memo-fuzz-XXXXXX").string();
        if (!::mkdtemp(name.data())) std::abort();
        std::atexit([] { fs::remove_all(folder()); });
        return fs::path(name);
    }();
    return dir;
}

const scan::ThumbnailFindings kKept{{1234, 1700000000, 5}, photo::Colour{120.5f, 0.25f}, std::nullopt};

// The kind the memo's own writer gives its file: its first eight bytes and its format number.
const scan::RecordLogKind& memo_kind() {
    static std::string magic;
    static const scan::RecordLogKind kind = [] {
        const fs::path file = folder() / "kind.bin";
        scan::ThumbnailMemo memo(file);
        memo.keep("/thumbs/a.jpg", kKept);
        memo.store();
        std::ifstream in(file, std::ios::binary);
        magic.resize(8);
        std::uint32_t version = 0;
        in.read(magic.data(), 8).read(reinterpret_cast<char*>(&version), 4);
        if (!in) std::abort();
        return scan::RecordLogKind{magic, version};
    }();
    return kind;
}

void read_then_keep(const fs::path& file) {
    {
        scan::ThumbnailMemo memo(file);
        (void)memo.size();
        (void)memo.find("/thumbs/a.jpg", kKept.thumb);
        memo.keep("/thumbs/kept.jpg", kKept);
        memo.store();
    }
    const scan::ThumbnailMemo again(file);
    if (again.find("/thumbs/kept.jpg", kKept.thumb) != kKept) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = folder() / "thumbnails.bin";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    read_then_keep(file);

    // The same bytes as records: each a length byte and that many bytes.
    std::vector<std::vector<std::uint8_t>> records;
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
        records.emplace_back(data + at + 1, data + at + 1 + n);
        at += 1 + n;
    }
    if (scan::write_record_log(file, memo_kind(), {}, records)) std::abort();
    read_then_keep(file);
    return 0;
}
