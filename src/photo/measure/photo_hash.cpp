/*
 * Computes the 128-bit photo hash from a 9 x 9 and a 4 x 4 RGB reduction, resizing only when the
 * input does not already have that size, and hashes the 128 x 128 reduction turned by quarter
 * turns.
 */
#include "photo/measure/photo_hash.hpp"

#include "photo/resize.hpp"

namespace pelvor::photo {
namespace {

// Answers rgb itself when it is already side x side, otherwise the reduction written into storage,
// so the caller's storage must outlive the reference.
const Picture& resized_or_same(const Picture& rgb, std::uint32_t side, Picture& storage) {
    if (rgb.width == side && rgb.height == side) return rgb;
    storage = resize_triangle(rgb, side, side);
    return storage;
}

}  // namespace

std::optional<u128> photo_hash(const Picture& rgb) {
    if (rgb.empty()) return std::nullopt;
    Picture storage9, storage4;
    return photo_hash_of_grids(resized_or_same(rgb, 9, storage9), resized_or_same(rgb, 4, storage4));
}

std::optional<u128> photo_hash_of_grids(const Picture& g9, const Picture& g4) {
    std::array<double, 81> luma{};
    for (int i = 0; i < 81; ++i) {
        const double r = g9.px8[3 * i], g = g9.px8[3 * i + 1], b = g9.px8[3 * i + 2];
        luma[i] = (0.299 * r + 0.587 * g) + 0.114 * b;
    }
    double sum = 0.0;
    for (double l : luma) sum += l;
    const double mean = sum / 81.0;
    double dev = 0.0;
    for (double l : luma) dev += (l - mean) * (l - mean);
    // A population variance of the 81 lumas below 6 counts as flat, so there is no hash.
    if (dev / 81.0 < 6.0) return std::nullopt;

    auto at = [&](int x, int y) { return luma[9 * y + x]; };
    u128 hash = 0;
    // Bits 0-63: in rows 0-7, whether each column is darker than its right neighbour; row 8 is not
    // compared here.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            if (at(x + 1, y) > at(x, y)) hash |= u128{1} << (8 * y + x);
    // Bits 64-95: row pairs (0,1), (2,3), (4,5), (6,7), set where the upper row is darker; column
    // 8 is unused.
    for (int p = 0; p < 4; ++p)
        for (int x = 0; x < 8; ++x)
            if (at(x, 2 * p) < at(x, 2 * p + 1)) hash |= u128{1} << (64 + 8 * p + x);

    // Two bits per 4 x 4 cell: red over green by more than 8, green over blue by more than 8; cell
    // 3 sets bits 102 and 103.
    for (int k = 0; k < 16; ++k) {
        const int r = g4.px8[3 * k], g = g4.px8[3 * k + 1], b = g4.px8[3 * k + 2];
        if (g + 8 < r) hash |= u128{1} << (96 + 2 * k);
        if (b + 8 < g) hash |= u128{1} << (97 + 2 * k);
    }
    return hash;
}

std::optional<std::array<u128, 3>> rotated_hashes(const Picture& rgb) {
    if (rgb.empty()) return std::nullopt;
    Picture storage;
    return rotated_hashes_of_128(resized_or_same(rgb, 128, storage));
}

// Each turned 128 x 128 picture is reduced again to 9 x 9 and 4 x 4 inside photo_hash.
std::optional<std::array<u128, 3>> rotated_hashes_of_128(const Picture& small) {
    std::array<u128, 3> out{};
    const auto h90 = photo_hash(rotate90(small));
    if (!h90) return std::nullopt;
    out[0] = *h90;
    const auto h180 = photo_hash(rotate180(small));
    if (!h180) return std::nullopt;
    out[1] = *h180;
    const auto h270 = photo_hash(rotate270(small));
    if (!h270) return std::nullopt;
    out[2] = *h270;
    return out;
}

}  // namespace pelvor::photo
