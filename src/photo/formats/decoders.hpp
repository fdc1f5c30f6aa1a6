// The picture decoders and the JPEG encoder, over bytes in memory (TIFF from its file). Every
// decoder refuses a picture whose samples would need more than 512 MiB before allocating them,
// and answers the library's error text on failure; nothing here throws or prints.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "photo/picture.hpp"
#include "photo/picture_budget.hpp"
#include "util/regular_file.hpp"

namespace pelvor::photo {

inline constexpr std::uint64_t kMaxPictureBytes = 512ull * 1024 * 1024;
// A picture at most this long on its longer side is turned, and made RGB, whole to be measured;
// a longer one is measured from its rows (measure_photo). Claims count the copies by this.
inline constexpr std::uint32_t kMeasuredWholeUpTo = 1600;

using Decoded = std::expected<Picture, std::string>;
using Bytes = std::span<const std::uint8_t>;

// The refusal text of a picture above the limit, or none when w x h x bytes_per_pixel fits.
std::optional<std::string> exceeds_picture_limit(std::uint64_t width, std::uint64_t height,
                                                 std::uint64_t bytes_per_pixel);

// What decoding and measuring one picture holds at its most, for its claim on the shared
// PictureBudget: the picture as its decoder makes it, what the decoder holds beside it until the
// picture is made (freed before it is measured), and what measuring holds beside it (its grey,
// the rows of its reductions, the copies of a small picture, and the decoder's own while rows are
// decoded as they are measured).
struct PictureMemory {
    std::uint64_t width = 0, height = 0;
    std::uint64_t bytes_per_pixel = 3;  // as decoded: what the sample limit judges
    bool held = true;                   // the picture is held whole (not only read row by row)
    bool wide = false;                  // 16-bit samples, whose sharpness is taken from a grey of their own
    std::uint64_t decoding_bytes = 0;   // the decoder's until the picture is made
    std::uint64_t source_bytes = 0;     // the decoder's while the picture's rows are measured
};

std::uint64_t picture_claim_bytes(const PictureMemory& memory);

// What every decoder does before allocating a picture: refuse one above the sample limit, then
// claim its memory from the shared PictureBudget (waiting for other pictures to be done when it
// is spent). The refusal text when either fails.
std::expected<std::shared_ptr<const void>, std::string> claim_picture(const PictureMemory& memory);

// For tests: while one lives on a thread, every claim the decoders on that thread make is noted
// and refused, so that a decoder can be seen sizing its claim without allocating or decoding.
class ClaimWatch {
public:
    ClaimWatch();
    ~ClaimWatch();
    ClaimWatch(const ClaimWatch&) = delete;
    ClaimWatch& operator=(const ClaimWatch&) = delete;
    // The bytes of each claim asked for, in order.
    const std::vector<std::uint64_t>& asked() const { return asked_; }

private:
    friend std::expected<std::shared_ptr<const void>, std::string> claim_picture(const PictureMemory&);
    std::vector<std::uint64_t> asked_;
    ClaimWatch* outer_;
};

// A file's bytes held whole for its decoder, beside the picture it makes from them. While one lives
// on a thread, the decoders' claims there count the bytes with their picture:
// - bytes not yet counted are claimed together with the picture, as one wait with nothing held;
// - bytes counted before they were read (`counted`, held by this thread) leave a picture only the
//   memory that is free beside them now, as a thread that holds a claim cannot wait for another.
//   A picture that does not fit is refused and `wanted` names its claim, for the reader to give
//   the bytes back, wait for both at once and read the file again; `ready` is then the picture's
//   part of `counted`.
// A picture whose memory and the bytes' exceed the whole budget is refused; with `bytes` 0 a
// picture is claimed alone.
class HeldFileBytes {
public:
    HeldFileBytes(std::uint64_t bytes, std::optional<PictureBudget::Claim> counted = std::nullopt,
                  std::uint64_t ready = 0, bool may_refuse = false);
    ~HeldFileBytes();
    HeldFileBytes(const HeldFileBytes&) = delete;
    HeldFileBytes& operator=(const HeldFileBytes&) = delete;

    std::uint64_t bytes() const { return bytes_; }
    // The picture's claim that could not be had beside the counted bytes; 0 when none was refused.
    std::uint64_t wanted() const { return wanted_; }
    // What counts the bytes, to be held as long as they are; none when they are not counted.
    std::shared_ptr<const void> take_claim();

private:
    friend std::expected<std::shared_ptr<const void>, std::string> claim_picture(const PictureMemory&);
    std::optional<PictureBudget::Claim> claim(std::uint64_t picture);

    std::uint64_t bytes_;
    std::optional<PictureBudget::Claim> counted_;
    std::uint64_t ready_;
    bool may_refuse_;
    std::uint64_t wanted_ = 0;
    HeldFileBytes* outer_;
};

// Width and height from the JPEG headers alone; no pixel is decoded.
std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_dimensions(Bytes jpeg);
// Grey (L) or RGB, 8 bits; CMYK converted to RGB. Every layout of sampling factors libjpeg
// decodes; a picture left incomplete by damaged or missing data is refused. `stop` ends the
// decoding early when it turns true.
Decoded decode_jpeg(Bytes jpeg);
Decoded decode_jpeg(Bytes jpeg, const std::atomic<bool>* stop);
// The same read from the file as it is decoded, never held whole: no further than the size the
// file had when it was opened.
Decoded decode_jpeg_file(const std::filesystem::path& file, const std::atomic<bool>* stop = nullptr);

// A JPEG decoded a few rows at a time into the caller's buffer, so that a large picture need not
// be held whole: the same samples decode_jpeg gives, grey as grey and every other kind as RGB
// (CMYK converted). Opening reads the headers and claims the picture's memory, with the whole
// picture when the caller keeps every row (to turn it). The bytes must outlive the reader.
class JpegRows {
public:
    static std::expected<JpegRows, std::string> open(Bytes jpeg, const std::atomic<bool>* stop = nullptr,
                                                     bool keeps_rows = false);
    // The JPEG that a file holds, read from it as the rows are decoded (as decode_jpeg_file); the
    // reader keeps the file open.
    static std::expected<JpegRows, std::string> open(util::RegularFile file,
                                                     const std::atomic<bool>* stop = nullptr,
                                                     bool keeps_rows = false);
    JpegRows(JpegRows&&) noexcept;
    JpegRows& operator=(JpegRows&&) noexcept;
    ~JpegRows();

    std::uint32_t width() const;
    std::uint32_t height() const;
    unsigned channels() const;  // of the rows read: 1 (grey) or 3 (RGB)
    // What the picture holds of the shared budget; it goes back when the last holder is gone.
    const std::shared_ptr<const void>& claim() const { return claim_; }

    // Decodes the next rows, at most `max`, into `out`, width() * channels() bytes apart, and answers how
    // many; 0 once every row is out. With the last rows the rest of the file is read as well.
    // The library's error text when the data is damaged or `stop` turned true ("stopped"); no
    // row can be read after that.
    std::expected<std::uint32_t, std::string> read(std::uint8_t* out, std::uint32_t max);

private:
    struct State;
    static std::expected<JpegRows, std::string> open_state(std::unique_ptr<State> state, bool keeps_rows);
    JpegRows(std::unique_ptr<State> state, std::shared_ptr<const void> claim);
    std::unique_ptr<State> state_;
    std::shared_ptr<const void> claim_;
};

Decoded decode_png(Bytes png);                               // palette expanded, 16-bit samples kept
Decoded decode_png_file(const std::filesystem::path& file);  // the same, read as it is decoded
Decoded decode_gif(Bytes gif);                               // the first frame on its screen, RGBA
Decoded decode_bmp(Bytes bmp);                               // RGB, or RGBA when the file has an alpha mask
Decoded decode_webp(Bytes webp);                             // RGB or RGBA; the first frame of an animation
Decoded decode_tiff(const std::filesystem::path& file);      // samples as stored, Orientation ignored

// Baseline JPEG with a JFIF header from 8-bit RGB, every component sampled 1 x 1, the standard
// tables scaled for `quality`.
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(const Picture& rgb8, int quality);

}  // namespace pelvor::photo
