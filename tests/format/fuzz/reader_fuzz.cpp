// Any bytes as a project file: never a crash, a hang or an allocation past the limits, and
// whatever opens holds together.
#include <cstdint>
#include <cstdlib>

#include "format/container.hpp"

using namespace pelvor::format;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    MemorySource source(bytes);
    // A sealed file only gets a password when its key derivation is the cheapest allowed, so
    // the run stays fast; others stop before deriving.
    std::optional<std::string_view> password;
    if (auto h = read_header(bytes);
        h && h->header.kdf && h->header.kdf->m_kib == 8192 && h->header.kdf->t == 1)
        password = "pw";
    auto opened = unseal_project(source, password);
    if (!opened) {
        (void)opened.error().message();
        return 0;
    }
    if (opened->blobs.size() != opened->header.blob_count) std::abort();
    if (!check_manifest_references(opened->manifest, opened->header.blob_count)) std::abort();
    for (const auto& e : opened->manifest.entries)
        if (!is_safe_relative_path(e.path)) std::abort();
    return 0;
}
