// JPEG decoding through libjpeg's own interface, which decodes every layout of sampling factors
// the library knows; encoding through TurboJPEG. libjpeg reports errors by jumping back to a
// setjmp point: each step that calls the library sets its own point, and the state of a decoding
// is one plain struct, so the jump skips no C++ object.
#include <csetjmp>
#include <cstdio>
#include <cstring>
// jpeglib.h needs size_t and FILE declared before it,
#include <jpeglib.h>
// and jerror.h the configuration jpeglib.h reads.
#include <jerror.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>

#include "photo/formats/decoders.hpp"
#include "photo/formats/file_bytes.hpp"
#include "util/huge_pages.hpp"
#include "util/system_error.hpp"

namespace pelvor::photo {
namespace {

// A progressive picture may have at most this many scans: each one passes over the whole picture,
// so a small file of many empty scans would otherwise cost time far beyond its size.
constexpr int kMaxScans = 500;

struct JpegRun;

struct ErrorManager {
    jpeg_error_mgr pub;
    JpegRun* run;
};

struct ProgressManager {
    jpeg_progress_mgr pub;
    JpegRun* run;
};

struct FileSourceManager {
    jpeg_source_mgr pub;
    JpegRun* run;
};

// A JPEG's file is read this much at a time as libjpeg asks for its data.
constexpr std::size_t kFileWindow = 65536;

// One pass of libjpeg over a JPEG, in memory or read from its file as it is decoded: its headers,
// then its samples.
struct JpegRun {
    // In: the bytes, or
    const unsigned char* data = nullptr;
    unsigned long size = 0;
    // the file, read from `file_at` up to `file_end` (its size when it was opened) and no further.
    int fd = -1;
    std::uint64_t file_at = 0, file_end = 0;
    J_COLOR_SPACE out_space = JCS_RGB;
    std::size_t row_bytes = 0;  // of the samples asked for
    long max_memory = 0;        // for libjpeg's whole-picture buffers of multi-scan files
    const std::atomic<bool>* stop = nullptr;

    // Out: what the headers declare.
    unsigned width = 0, height = 0;
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    unsigned long long work_bytes = 0;  // libjpeg's whole-picture buffers, when it needs them
    bool ran_out = false;               // the data ended before the end marker

    // The refusal, when the run fails.
    char message[JMSG_LENGTH_MAX] = "JPEG error";

    jpeg_decompress_struct cinfo;
    ErrorManager error;
    ProgressManager progress;
    FileSourceManager file_source;
    std::jmp_buf jump;
    std::unique_ptr<unsigned char[]> window;  // of the file, kFileWindow bytes
};

// Warnings that leave part of the picture made up (grey fill): the coded data ran out while
// samples still needed it, or it is corrupt. Others (stray bytes before a marker, an unknown
// JFIF revision, an odd Adobe transform) leave the picture whole. The data ending before the end
// marker (JWRN_JPEG_EOF) is judged apart: after the last row it costs the picture nothing.
bool damages_picture(int code) {
    switch (code) {
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_ARITH_BAD_CODE:
        case JWRN_MUST_RESYNC:
            return true;
        default:
            return false;
    }
}

void fail(j_common_ptr c) {
    JpegRun* run = reinterpret_cast<ErrorManager*>(c->err)->run;
    (*c->err->format_message)(c, run->message);
    std::longjmp(run->jump, 1);
}

void on_message(j_common_ptr c, int level) {
    // level -1 is a warning; 0 and above are traces.
    if (level != -1) return;
    if (c->err->msg_code == JWRN_JPEG_EOF) {
        // Huffman data that runs out while a row still needs it warns of that (JWRN_HIT_MARKER);
        // arithmetic-coded data says nothing, so there the early end is damage by itself.
        const auto* d = reinterpret_cast<j_decompress_ptr>(c);
        if (d->arith_code) fail(c);
        reinterpret_cast<ErrorManager*>(c->err)->run->ran_out = true;
        return;
    }
    if (damages_picture(c->err->msg_code)) fail(c);
}

// Whether a picture of several scans that ended early got every coefficient it declares: each
// component's each coefficient brought to full precision (progressive scans record that). Cut
// between two scans it still decodes, with the rest of its coefficients left zero, but it is
// not whole; sequential scans keep no such record, so an early end there is not judged whole.
bool every_scan_read(const jpeg_decompress_struct& c) {
    if (!c.progressive_mode || !c.coef_bits) return false;
    for (int i = 0; i < c.num_components; ++i)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (c.coef_bits[i][k] != 0) return false;
    return true;
}

void stop_if_asked(JpegRun* run) {
    if (run->stop && run->stop->load(std::memory_order_relaxed)) {
        std::snprintf(run->message, sizeof run->message, "stopped");
        std::longjmp(run->jump, 1);
    }
}

void on_progress(j_common_ptr c) {
    JpegRun* run = reinterpret_cast<ProgressManager*>(c->progress)->run;
    stop_if_asked(run);
    if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans) {
        std::snprintf(run->message, sizeof run->message, "the picture has more than %d scans", kMaxScans);
        std::longjmp(run->jump, 1);
    }
}

// The file's data as libjpeg asks for it. Where the file ends (or a read fails) the data ends as
// that of bytes in memory does: libjpeg is handed an end marker and warns that the data ran out.
void init_from_file(j_decompress_ptr) {}

boolean fill_from_file(j_decompress_ptr c) {
    JpegRun* r = reinterpret_cast<FileSourceManager*>(c->src)->run;
    // A large file is read piece by piece here, each piece a moment apart: a stop is seen at once.
    stop_if_asked(r);
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(kFileWindow, r->file_end - std::min(r->file_at, r->file_end)));
    ssize_t got = 0;
    if (want > 0) {
        do {
            got = ::pread(r->fd, r->window.get(), want, static_cast<off_t>(r->file_at));
        } while (got < 0 && errno == EINTR);
    }
    if (got <= 0) {
        WARNMS(c, JWRN_JPEG_EOF);
        r->window[0] = 0xFF;
        r->window[1] = JPEG_EOI;
        got = 2;
    } else {
        r->file_at += static_cast<std::uint64_t>(got);
    }
    c->src->next_input_byte = r->window.get();
    c->src->bytes_in_buffer = static_cast<std::size_t>(got);
    return TRUE;
}

void skip_in_file(j_decompress_ptr c, long n) {
    if (n <= 0) return;
    jpeg_source_mgr* src = c->src;
    if (static_cast<std::size_t>(n) <= src->bytes_in_buffer) {
        src->next_input_byte += n;
        src->bytes_in_buffer -= static_cast<std::size_t>(n);
        return;
    }
    // What lies beyond the window is skipped in the file itself, without reading it.
    JpegRun* r = reinterpret_cast<FileSourceManager*>(src)->run;
    r->file_at += static_cast<std::uint64_t>(n) - src->bytes_in_buffer;
    src->bytes_in_buffer = 0;
}

void term_from_file(j_decompress_ptr) {}

// The bytes of the JPEG not yet handed to libjpeg's decoder.
std::uint64_t bytes_left(const JpegRun& r) {
    const std::uint64_t in_buffer = r.cinfo.src->bytes_in_buffer;
    if (r.fd < 0) return in_buffer;
    return in_buffer + (r.file_end - std::min(r.file_at, r.file_end));
}

bool supported(const jpeg_decompress_struct& c) {
    switch (c.jpeg_color_space) {
        case JCS_GRAYSCALE:
            return c.num_components == 1;
        case JCS_YCbCr:
        case JCS_RGB:
            return c.num_components == 3;
        case JCS_CMYK:
        case JCS_YCCK:
            return c.num_components == 4;
        default:
            return false;
    }
}

// Each step below that calls libjpeg sets its own jump point first, so that an error inside the
// library lands in the frame that called it. A failed step has destroyed the decompressor.

// Creates the decompressor and reads the headers into the header fields of `r`.
bool read_header(JpegRun* r) {
    std::memset(&r->cinfo, 0, sizeof r->cinfo);
    r->ran_out = false;
    r->cinfo.err = jpeg_std_error(&r->error.pub);
    r->error.pub.error_exit = fail;
    r->error.pub.emit_message = on_message;
    r->error.run = r;
    if (setjmp(r->jump)) {
        jpeg_destroy_decompress(&r->cinfo);
        return false;
    }
    jpeg_create_decompress(&r->cinfo);
    r->progress.pub.progress_monitor = on_progress;
    r->progress.run = r;
    r->cinfo.progress = &r->progress.pub;
    if (r->fd >= 0) {
        jpeg_source_mgr& src = r->file_source.pub;
        src.init_source = init_from_file;
        src.fill_input_buffer = fill_from_file;
        src.skip_input_data = skip_in_file;
        src.resync_to_restart = jpeg_resync_to_restart;
        src.term_source = term_from_file;
        src.next_input_byte = nullptr;
        src.bytes_in_buffer = 0;
        r->file_source.run = r;
        r->cinfo.src = &src;
    } else {
        jpeg_mem_src(&r->cinfo, r->data, r->size);
    }
    jpeg_read_header(&r->cinfo, TRUE);
    jpeg_decompress_struct& c = r->cinfo;
    if (!supported(c) || c.image_width == 0 || c.image_height == 0) {
        std::snprintf(r->message, sizeof r->message, "unsupported JPEG colour space");
        jpeg_destroy_decompress(&c);
        return false;
    }
    r->width = c.image_width;
    r->height = c.image_height;
    r->components = c.num_components;
    r->space = c.jpeg_color_space;
    r->work_bytes = 0;
    if (jpeg_has_multiple_scans(&c)) {
        // Every coefficient of the picture is kept until the last scan.
        for (int i = 0; i < c.num_components; ++i) {
            const jpeg_component_info& k = c.comp_info[i];
            const unsigned long long w =
                (k.width_in_blocks + k.h_samp_factor - 1) / k.h_samp_factor * k.h_samp_factor;
            const unsigned long long h =
                (k.height_in_blocks + k.v_samp_factor - 1) / k.v_samp_factor * k.v_samp_factor;
            r->work_bytes += w * h * sizeof(JBLOCK);
        }
    }
    return true;
}

// Whether the bytes after the first scan's header could hold that scan, in a picture of several
// scans (whose every coefficient libjpeg keeps, in a buffer it clears as the data fills it): a
// scan of DC coefficients in Huffman codes takes at least one bit for each block of its
// components. A whole file always holds its first scan; a copy cut short within it is refused
// before the picture's memory is claimed. Arithmetic codes can take less than a bit a block, and
// a first scan of other coefficients breaks the order progressive files keep: neither is judged.
// Destroys the decompressor when it refuses.
bool first_scan_fits(JpegRun* r) {
    jpeg_decompress_struct& c = r->cinfo;
    if (!jpeg_has_multiple_scans(&c) || c.arith_code || c.Ss != 0 || c.Ah != 0) return true;
    unsigned long long blocks = 0;
    for (int i = 0; i < c.comps_in_scan; ++i)
        blocks += static_cast<unsigned long long>(c.cur_comp_info[i]->width_in_blocks) *
                  c.cur_comp_info[i]->height_in_blocks;
    if (static_cast<unsigned long long>(bytes_left(*r)) * 8 >= blocks) return true;
    std::snprintf(r->message, sizeof r->message, "the data ends within the first scan");
    jpeg_destroy_decompress(&c);
    return false;
}

// Starts decoding samples in r->out_space, rows of r->row_bytes.
bool start_rows(JpegRun* r) {
    jpeg_decompress_struct& c = r->cinfo;
    if (setjmp(r->jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    c.out_color_space = r->out_space;
    c.dct_method = JDCT_ISLOW;
    c.mem->max_memory_to_use = r->max_memory;
    jpeg_start_decompress(&c);
    // A picture of several scans has read all of its data by now.
    if (r->ran_out && jpeg_has_multiple_scans(&c) && !every_scan_read(c)) {
        std::snprintf(r->message, sizeof r->message, "the data ends before the last scan");
        jpeg_destroy_decompress(&c);
        return false;
    }
    if (c.output_width != r->width || c.output_height != r->height ||
        static_cast<std::size_t>(c.output_width) * c.output_components != r->row_bytes) {
        std::snprintf(r->message, sizeof r->message, "unexpected JPEG output size");
        jpeg_destroy_decompress(&c);
        return false;
    }
    return true;
}

// Decodes the next rows, at most `max`, into `out`; *got says how many.
bool read_rows(JpegRun* r, unsigned char* out, unsigned max, unsigned* got) {
    jpeg_decompress_struct& c = r->cinfo;
    *got = 0;
    if (setjmp(r->jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    // The library takes up to a group of rows a call: handing it several saves the copy of a
    // group through its own buffer.
    constexpr unsigned kRowsACall = 16;
    JSAMPROW rows[kRowsACall];
    const unsigned first = c.output_scanline;
    while (c.output_scanline < c.output_height && c.output_scanline - first < max) {
        const unsigned at = c.output_scanline - first;
        const unsigned n = std::min({kRowsACall, max - at, c.output_height - c.output_scanline});
        for (unsigned i = 0; i < n; ++i) rows[i] = out + static_cast<std::size_t>(at + i) * r->row_bytes;
        jpeg_read_scanlines(&c, rows, n);
    }
    *got = c.output_scanline - first;
    return true;
}

// Reads to the end of the picture and destroys the decompressor.
bool finish_rows(JpegRun* r) {
    jpeg_decompress_struct& c = r->cinfo;
    if (setjmp(r->jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}

struct TjClose {
    void operator()(void* h) const { tjDestroy(h); }
};
using Tj = std::unique_ptr<void, TjClose>;

std::string tj_error(tjhandle h) {
    const char* text = tjGetErrorStr2(h);
    return text && *text ? text : "JPEG error";
}

// `n` pixels of libjpeg's CMYK to RGB, at `out` (which may be `in`: each pixel is read before it
// is written over). libjpeg gives Adobe's inverted CMYK: each ink value is already 255 minus the ink.
void cmyk_to_rgb(const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned k = in[4 * i + 3];
        const unsigned c = in[4 * i], m = in[4 * i + 1], y = in[4 * i + 2];
        out[3 * i] = static_cast<std::uint8_t>((c * k + 127) / 255);
        out[3 * i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        out[3 * i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
}

// libjpeg's buffers for a picture: its whole coefficients for a multi-scan one, and room for its
// tables and rows.
std::uint64_t libjpeg_bytes(const JpegRun& r) { return r.work_bytes + (16u << 20); }

// Points a run at a JPEG in memory.
void aim(JpegRun& r, Bytes jpeg, const std::atomic<bool>* stop) {
    r.data = jpeg.data();
    r.size = static_cast<unsigned long>(jpeg.size());
    r.stop = stop;
}

// Points a run at a JPEG's open file, read through a window of its own up to the size the file
// had when it was opened; the file stays the caller's.
void aim(JpegRun& r, const util::RegularFile& file, const std::atomic<bool>* stop) {
    r.fd = file.fd.get();
    r.file_end = file.size;
    r.window = std::make_unique_for_overwrite<unsigned char[]>(kFileWindow);
    r.stop = stop;
}

}  // namespace

std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_dimensions(Bytes jpeg) {
    auto run = std::make_unique<JpegRun>();
    aim(*run, jpeg, nullptr);
    if (!read_header(run.get())) return std::nullopt;
    jpeg_destroy_decompress(&run->cinfo);
    return std::pair{run->width, run->height};
}

namespace {

Decoded decode_run(JpegRun* r) {
    if (!read_header(r) || !first_scan_fits(r)) return std::unexpected(std::string(r->message));

    const bool grey = r->space == JCS_GRAYSCALE;
    const bool cmyk = r->space == JCS_CMYK || r->space == JCS_YCCK;
    const unsigned step = grey ? 1 : cmyk ? 4 : 3;
    const std::uint64_t pixels = std::uint64_t{r->width} * r->height;
    // A CMYK picture is made smaller in a copy once libjpeg has let go of its own buffers.
    auto claim = claim_picture({.width = r->width,
                                .height = r->height,
                                .bytes_per_pixel = step,
                                .decoding_bytes = std::max(libjpeg_bytes(*r), cmyk ? pixels * 3 : 0)});
    if (!claim) {
        jpeg_destroy_decompress(&r->cinfo);
        return std::unexpected(claim.error());
    }
    r->out_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
    r->row_bytes = std::size_t{r->width} * step;
    r->max_memory = static_cast<long>(libjpeg_bytes(*r));
    // A picture of several scans is read whole here, before its samples have memory of their own:
    // one whose data ends early fails without filling it.
    if (!start_rows(r)) return std::unexpected(std::string(r->message));

    Picture p;
    p.width = r->width;
    p.height = r->height;
    p.layout = grey ? PixelLayout::L : PixelLayout::RGB;
    p.claim = std::move(*claim);
    // Huge pages: on small pages the first touch of a large picture costs more than decoding it.
    std::vector<std::uint8_t> px;
    try {
        px.reserve(std::size_t{p.width} * p.height * step);
        util::advise_huge_pages(px.data(), px.capacity());
        px.resize(std::size_t{p.width} * p.height * step);
    } catch (...) {
        jpeg_destroy_decompress(&r->cinfo);
        throw;
    }
    unsigned got = 0;
    if (!read_rows(r, px.data(), r->height, &got) || !finish_rows(r))
        return std::unexpected(std::string(r->message));
    if (cmyk) {
        cmyk_to_rgb(px.data(), pixels, px.data());
        px.resize(pixels * 3);
        px.shrink_to_fit();
    }
    p.px8 = std::move(px);
    return p;
}

// A run of its own over `source` (bytes or an open file), decoded.
template <typename Source>
Decoded decode_from(const Source& source, const std::atomic<bool>* stop) {
    auto run = std::make_unique<JpegRun>();
    aim(*run, source, stop);
    return decode_run(run.get());
}

}  // namespace

Decoded decode_jpeg(Bytes jpeg) { return decode_jpeg(jpeg, nullptr); }

Decoded decode_jpeg(Bytes jpeg, const std::atomic<bool>* stop) { return decode_from(jpeg, stop); }

Decoded decode_jpeg_file(const std::filesystem::path& file, const std::atomic<bool>* stop) {
    auto opened = open_photo_file(file);
    if (!opened) return std::unexpected(util::system_error_text(opened.error()));
    return decode_from(*opened, stop);
}

struct JpegRows::State {
    util::UniqueFd file;  // the JPEG's file, when it is read as it is decoded
    JpegRun run;
    bool open = false;    // the decompressor exists and rows remain
    bool failed = false;  // run.message says why
    bool cmyk = false;    // decoded as CMYK a few rows at a time into `native`, then made RGB
    std::vector<std::uint8_t> native;
};

JpegRows::JpegRows(std::unique_ptr<State> state, std::shared_ptr<const void> claim)
    : state_(std::move(state)), claim_(std::move(claim)) {}
JpegRows::JpegRows(JpegRows&&) noexcept = default;
JpegRows& JpegRows::operator=(JpegRows&&) noexcept = default;

JpegRows::~JpegRows() {
    if (state_ && state_->open) jpeg_destroy_decompress(&state_->run.cinfo);
}

std::uint32_t JpegRows::width() const { return state_->run.width; }
std::uint32_t JpegRows::height() const { return state_->run.height; }
unsigned JpegRows::channels() const { return state_->run.space == JCS_GRAYSCALE ? 1 : 3; }

namespace {

// CMYK rows are decoded this many at a time before they are made RGB.
constexpr unsigned kCmykRows = 16;

}  // namespace

std::expected<JpegRows, std::string> JpegRows::open(Bytes jpeg, const std::atomic<bool>* stop,
                                                    bool keeps_rows) {
    auto state = std::make_unique<State>();
    aim(state->run, jpeg, stop);
    return open_state(std::move(state), keeps_rows);
}

std::expected<JpegRows, std::string> JpegRows::open(util::RegularFile file, const std::atomic<bool>* stop,
                                                    bool keeps_rows) {
    auto state = std::make_unique<State>();
    aim(state->run, file, stop);
    state->file = std::move(file.fd);
    return open_state(std::move(state), keeps_rows);
}

std::expected<JpegRows, std::string> JpegRows::open_state(std::unique_ptr<State> state, bool keeps_rows) {
    JpegRun* r = &state->run;
    if (!read_header(r) || !first_scan_fits(r)) return std::unexpected(std::string(r->message));
    const bool grey = r->space == JCS_GRAYSCALE;
    state->cmyk = r->space == JCS_CMYK || r->space == JCS_YCCK;
    // As decode_jpeg's limit; libjpeg's buffers stay while the rows are read.
    auto claim = claim_picture({.width = r->width,
                                .height = r->height,
                                .bytes_per_pixel = grey          ? 1u
                                                   : state->cmyk ? 4u
                                                                 : 3u,
                                .held = keeps_rows,
                                .source_bytes = libjpeg_bytes(*r)});
    if (!claim) {
        jpeg_destroy_decompress(&r->cinfo);
        return std::unexpected(claim.error());
    }
    r->out_space = grey ? JCS_GRAYSCALE : state->cmyk ? JCS_CMYK : JCS_RGB;
    r->row_bytes = std::size_t{r->width} * (grey ? 1 : state->cmyk ? 4 : 3);
    r->max_memory = static_cast<long>(libjpeg_bytes(*r));
    if (!start_rows(r)) return std::unexpected(std::string(r->message));
    if (state->cmyk) state->native.resize(r->row_bytes * kCmykRows);
    state->open = true;
    return JpegRows(std::move(state), std::move(*claim));
}

std::expected<std::uint32_t, std::string> JpegRows::read(std::uint8_t* out, std::uint32_t max) {
    JpegRun* r = &state_->run;
    if (state_->failed) return std::unexpected(std::string(r->message));
    if (!state_->open) return 0;
    unsigned got = 0;
    bool ok = true;
    if (state_->cmyk) {
        const std::size_t rgb_row = std::size_t{r->width} * 3;
        while (ok && got < max && r->cinfo.output_scanline < r->cinfo.output_height) {
            unsigned n = 0;
            ok = read_rows(r, state_->native.data(), std::min(max - got, kCmykRows), &n);
            if (ok) cmyk_to_rgb(state_->native.data(), std::size_t{r->width} * n, out + got * rgb_row);
            got += n;
        }
    } else {
        ok = read_rows(r, out, max, &got);
    }
    // A file damaged past its last row fails here, as it fails decode_jpeg.
    if (ok && r->cinfo.output_scanline == r->cinfo.output_height) {
        ok = finish_rows(r);
        state_->open = false;
    }
    if (!ok) {
        state_->open = false;
        state_->failed = true;
        return std::unexpected(std::string(r->message));
    }
    return got;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(const Picture& rgb8, int quality) {
    if (rgb8.bits != 8 || rgb8.layout != PixelLayout::RGB || rgb8.empty() ||
        rgb8.px8.size() < std::size_t{rgb8.width} * rgb8.height * 3) {
        return std::unexpected(std::string("JPEG encoder: not an 8-bit RGB picture"));
    }
    if (rgb8.width > 65535 || rgb8.height > 65535) {
        return std::unexpected(std::string("JPEG encoder: picture wider or taller than 65535 pixels"));
    }
    Tj h(tjInitCompress());
    if (!h) return std::unexpected(std::string("JPEG encoder unavailable"));
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc =
        tjCompress2(h.get(), rgb8.px8.data(), static_cast<int>(rgb8.width), 0, static_cast<int>(rgb8.height),
                    TJPF_RGB, &out, &size, TJSAMP_444, quality, TJFLAG_ACCURATEDCT);
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> owned(out, tjFree);
    if (rc != 0) return std::unexpected(tj_error(h.get()));
    return std::vector<std::uint8_t>(out, out + size);
}

}  // namespace pelvor::photo
