// Any bytes as a header, a manifest and a free-form item: decoding never crashes, and what
// decodes encodes to bytes that decode to the same again.
#include <cstdint>
#include <cstdlib>

#include "format/container.hpp"

using namespace pelvor::format;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);

    if (auto m = decode_manifest(bytes)) {
        const auto once = encode_manifest(*m);
        auto again = decode_manifest(once);
        if (!again || encode_manifest(*again) != once) std::abort();
    }

    if (auto item = CborItem::parse(bytes)) {
        const CborItem preferred = CborItem::encode(item->value());
        if (!CborItem::parse(preferred.bytes())) std::abort();
        if (CborItem::encode(preferred.value()) != preferred) std::abort();
    }

    // The header decoder sees the input as a header region.
    std::vector<std::uint8_t> file(kMagic.begin(), kMagic.end());
    file.insert(file.end(), {1, 0});
    const auto length = static_cast<std::uint32_t>(size);
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    file.insert(file.end(), bytes.begin(), bytes.end());
    if (auto h = read_header(file)) {
        const auto prefix = encode_header(h->header);
        auto back = read_header(prefix);
        if (!back || !(back->header == h->header)) std::abort();
    }
    return 0;
}
