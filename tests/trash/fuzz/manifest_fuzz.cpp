// Any bytes as a trash batch's manifest: whatever reads, written again, reads back the same; and
// an entry is judged safe to act on only when its stored name is a plain name and its original
// an absolute path.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "trash/batch_manifest.hpp"

using namespace pelvor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto entries = trash::read_trash_manifest(bytes);
    if (!entries) return 0;
    const std::string text = trash::write_trash_manifest(*entries);
    const auto again = trash::read_trash_manifest(text);
    if (!again || *again != *entries) std::abort();
    if (trash::write_trash_manifest(*again) != text) std::abort();
    for (const auto& e : *entries) {
        if (trash::entry_problem(e)) continue;
        if (e.stored.empty() || e.stored == "." || e.stored == ".." ||
            e.stored.find('/') != std::string::npos || e.original.empty() || e.original.front() != '/')
            std::abort();
    }
    return 0;
}
