/*
 * Reads and writes record files: a checksummed header (magic, version, context) followed by frames
 * of length, body and body checksum, all little-endian. read_record_log maps the file read-only,
 * checks the header, then walks the frames in runs, checks each run's checksums on all cores, and
 * stops at the first bad or cut frame. The views it returns point into the mapping, which the
 * RecordLog keeps alive. RecordLogWriter builds the same header in a buffer, frames records into
 * it, writes to a staged file every 8 MiB and installs that file on commit(), while
 * append_record_log frames records and appends them to an existing file.
 */
#include "scan/record_log.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>

#include "util/file_faults.hpp"
#include "util/folder_fd.hpp"
#include "util/system_error.hpp"

namespace pelvor::scan {
namespace {

// Records are framed as: body length (u32), body, checksum of the body (u64). The header is:
// magic (8 bytes), version (u32), context length (u32), context, checksum of all before it.
constexpr std::size_t kMaxRecord = std::size_t{1} << 28;
// The context length is checked against this bound before its bytes are used, so a damaged length
// field cannot point far past the header.
constexpr std::size_t kMaxContext = std::size_t{1} << 16;

// Reads 8 bytes in machine order through memcpy rather than a cast, since p need not be aligned
// for a uint64_t.
std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;  // the checksum is defined on little-endian words, as the machines we run on
}

// A fast 64-bit checksum against cut and damaged writes (not against tampering): four lanes of
// multiply-xorshift over 8-byte words, then the tail and the length.
std::uint64_t checksum(std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t h[4] = {0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL,
                          0x082EFA98EC4E6C89ULL};
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    // Whole 32-byte blocks, each of the four lanes taking one 8-byte word: a 70-byte body runs
    // this loop twice (64 bytes) and leaves n = 6 for the tail.
    for (; n >= 32; p += 32, n -= 32)
        for (int j = 0; j < 4; ++j) {
            h[j] = (h[j] ^ load64(p + 8 * j)) * kMultiplier;
            h[j] ^= h[j] >> 29;
        }
    // The tail is zero-padded to a full block and mixed once even when n is 0, so a body that is a
    // multiple of 32 bytes still gets this last round.
    std::uint8_t tail[32] = {};
    if (n > 0) std::memcpy(tail, p, n);  // an empty body may have no address at all
    for (int j = 0; j < 4; ++j) {
        h[j] = (h[j] ^ load64(tail + 8 * j)) * kMultiplier;
        h[j] ^= h[j] >> 29;
    }
    // The length seeds the final mix, so bodies that differ only by trailing zero bytes, which the
    // zero padding would make alike, still get different checksums.
    std::uint64_t out = bytes.size() * kMultiplier;
    for (int j = 0; j < 4; ++j) {
        out = (out ^ h[j]) * kMultiplier;
        out ^= out >> 31;
    }
    return out;
}

// put32 and put64 write little-endian byte by byte whatever the machine's order, and read32 and
// read64 undo them, so the framing fields read the same on any machine.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

void put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int k = 0; k < 8; ++k) out.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

std::uint32_t read32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

std::uint64_t read64(const std::uint8_t* p) {
    return std::uint64_t{read32(p)} | std::uint64_t{read32(p + 4)} << 32;
}

// One frame is the 4-byte length, the body, then the 8-byte checksum of the body alone: a 10-byte
// body takes 22 bytes.
void frame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    put64(out, checksum(body));
}

// Asks for the pages of a part of a mapped file at once, rather than one fault at a time.
void prefetch(std::span<const std::uint8_t> part) {
    if (part.empty()) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The start is rounded down to its page because madvise wants a page-aligned address: with
    // 4096-byte pages, a part at address 5000 of length 100 becomes 4096 up to 5100.
    const auto start = reinterpret_cast<std::uintptr_t>(part.data()) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(part.data()) + part.size();
#ifdef MADV_POPULATE_READ
    // Where the headers define MADV_POPULATE_READ it faults the pages in now; if it is missing or
    // fails, MADV_WILLNEED only asks for readahead, and its result is ignored.
    if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_READ) == 0) return;
#endif
    (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_WILLNEED);
}

// A read-only mapping of a whole regular file, undone when the last view lets go of it.
class Mapping {
public:
    // Nothing is read here: the pages come in as the records are checked, run by run.
    static std::shared_ptr<const Mapping> of(const std::filesystem::path& file, std::uint64_t max_bytes) {
        if (util::file_fault(util::FileStep::Open, file)) return nullptr;
        // O_NOFOLLOW refuses a symbolic link as the last part of the path; O_NONBLOCK keeps the
        // open from waiting on a FIFO, which the S_ISREG check then rejects.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return nullptr;
        struct stat st {};
        void* at = MAP_FAILED;
        // An empty file is not mapped, since mmap refuses a zero length, and counts as unreadable,
        // as does one above max_bytes; the size from fstat serves both the mapping and the span.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            static_cast<std::uint64_t>(st.st_size) <= max_bytes)
            at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        // The descriptor is already closed here: a mapping stays valid after its descriptor is
        // closed.
        if (at == MAP_FAILED) return nullptr;
        // Built with new because the constructor is private, which std::make_shared could not
        // reach.
        return std::shared_ptr<const Mapping>(new Mapping(at, static_cast<std::size_t>(st.st_size)));
    }
    // munmap runs when the last shared_ptr is released, including the copy held as
    // RecordLog::file.
    ~Mapping() { ::munmap(data_, size_); }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(data_), size_}; }

private:
    Mapping(void* data, std::size_t size) : data_(data), size_(size) {}
    void* data_;
    std::size_t size_;
};

}  // namespace

// Floats go out as little-endian 32-bit words: copied whole on a little-endian machine, else byte
// by byte from each float's bits. The empty check keeps a possibly null data pointer out of
// memcpy.
void RecordWriter::floats(std::span<const float> v) {
    const std::size_t at = grow(4 * v.size());
    if constexpr (std::endian::native == std::endian::little) {
        if (!v.empty()) std::memcpy(out_.data() + at, v.data(), 4 * v.size());
    } else {
        for (std::size_t k = 0; k < v.size(); ++k) {
            std::uint32_t bits;
            std::memcpy(&bits, &v[k], 4);
            for (int b = 0; b < 4; ++b) out_[at + 4 * k + b] = static_cast<std::uint8_t>(bits >> (8 * b));
        }
    }
}

// pos_ never exceeds in_.size(), so the subtraction cannot wrap. A read past the end returns 0 and
// fails the reader for every later read. Bytes are assembled little-endian: 01 02 00 00 gives
// 0x201 for n = 4.
std::uint64_t RecordReader::get(std::size_t n) {
    if (!ok_ || in_.size() - pos_ < n) {
        ok_ = false;
        return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < n; ++k) v |= std::uint64_t{in_[pos_ + k]} << (8 * k);
    pos_ += n;
    return v;
}

// The length prefix is read first; if that read failed, ok_ is already false and the check below
// refuses, and a length above max is refused before any copy.
std::string RecordReader::text(std::size_t max) {
    const std::size_t n = u32();
    if (!ok_ || n > max || in_.size() - pos_ < n) {
        ok_ = false;
        return {};
    }
    std::string out(reinterpret_cast<const char*>(in_.data() + pos_), n);
    pos_ += n;
    return out;
}

std::span<const float> RecordReader::float_view(std::size_t count) {
    const std::uint8_t* at = in_.data() + pos_;
    // Dividing the bytes left by 4, rather than multiplying count, keeps a huge count from
    // overflowing: with 10 bytes left, a count of 3 gives 2 < 3 and fails. A misaligned address or
    // a big-endian machine also fails the reader, where floats() would copy instead.
    if (!ok_ || (in_.size() - pos_) / 4 < count ||
        reinterpret_cast<std::uintptr_t>(at) % alignof(float) != 0 ||
        std::endian::native != std::endian::little) {
        ok_ = false;
        return {};
    }
    pos_ += 4 * count;
    // The bytes are those of a mapped file, which hold the floats as they were written.
    return {reinterpret_cast<const float*>(at), count};
}

std::vector<float> RecordReader::floats(std::size_t count) {
    if (!ok_ || (in_.size() - pos_) / 4 < count) {
        ok_ = false;
        return {};
    }
    std::vector<float> out(count);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out.data(), in_.data() + pos_, 4 * count);
    } else {
        for (std::size_t k = 0; k < count; ++k) {
            const auto bits = read32(in_.data() + pos_ + 4 * k);
            std::memcpy(&out[k], &bits, 4);
        }
    }
    pos_ += 4 * count;
    return out;
}

std::optional<RecordLog> read_record_log(const std::filesystem::path& file, const RecordLogKind& kind) {
    const auto mapping = Mapping::of(file, kind.max_bytes);
    if (!mapping) return std::nullopt;
    const auto all = mapping->bytes();
    constexpr std::size_t kFixed = 8 + 4 + 4;
    // The file must hold at least the fixed header and its 8-byte checksum, 24 bytes, and begin
    // with the kind's 8-byte magic.
    if (all.size() < kFixed + 8 || std::memcmp(all.data(), kind.magic.data(), 8) != 0) return std::nullopt;
    if (read32(all.data() + 8) != kind.version) return std::nullopt;
    const std::size_t context = read32(all.data() + 12);
    // Written as a subtraction so that a huge context length cannot overflow: a 40-byte file
    // allows a context of at most 16, and the header checksum then fills bytes 32 to 39.
    if (context > kMaxContext || all.size() - kFixed - 8 < context) return std::nullopt;
    // The header checksum covers magic, version, context length and context, everything before it.
    if (read64(all.data() + kFixed + context) != checksum(all.first(kFixed + context))) return std::nullopt;
    RecordLog log;
    // The mapping is kept as a shared_ptr<const void>, so the context and record views stay backed
    // by it.
    log.file = mapping;
    log.context = all.subspan(kFixed, context);

    // A run of frames by their lengths alone, then their checksums on all cores, and so on until
    // the first record that fails, which ends the readable part. A run is read into memory
    // ahead of its checks; what lies after a damaged run (the whole rest of a file grown with
    // junk, say) is never touched.
    constexpr std::size_t kRunBytes = std::size_t{32} << 20;
    constexpr std::size_t kRunRecords = std::size_t{1} << 16;
    // The first frame starts right after the header checksum.
    std::size_t at = kFixed + context + 8;
    bool cut = false;
    while (at < all.size() && !cut) {
        const std::size_t first = log.records.size();
        const std::size_t run_start = at;
        // The run's bytes, up to 32 MiB, are requested ahead of the length walk and the checksum
        // pass that read them.
        prefetch(all.subspan(at, std::min(kRunBytes, all.size() - at)));
        // A run ends at 32 MiB of frames or at 65536 records, whichever comes first; the byte
        // bound is checked before each frame is taken, so the last frame of a run may end past it.
        while (at < all.size() && at - run_start < kRunBytes && log.records.size() - first < kRunRecords) {
            // Fewer than 4 bytes left cannot hold a length, so the frame is cut.
            if (all.size() - at < 4) {
                cut = true;
                break;
            }
            const std::size_t n = read32(all.data() + at);
            // The body must fit together with its 8-byte checksum in what is left: at = 100 in a
            // 120-byte file leaves 16 bytes after the length, so n may be at most 8.
            if (n > kMaxRecord || all.size() - at - 4 < n + 8) {
                cut = true;
                break;
            }
            // The view holds the body only; its checksum lies right after it in the mapping, where
            // the check below reads it.
            log.records.push_back(all.subspan(at + 4, n));
            at += 4 + n + 8;
        }
        const auto run = std::span(log.records).subspan(first);
        // char rather than bool: std::vector<bool> packs its elements into bits, and parallel
        // writes to neighbouring elements would race.
        std::vector<char> good(run.size(), 0);
        tbb::this_task_arena::isolate([&] {  // callers may hold a lock: take up no other task meanwhile
            tbb::parallel_for(tbb::blocked_range<std::size_t>(0, good.size(), 64), [&](const auto& r) {
                for (std::size_t k = r.begin(); k < r.end(); ++k) {
                    const auto body = run[k];
                    good[k] = read64(body.data() + body.size()) == checksum(body);
                }
            });
        });
        // The first record whose checksum fails; it and everything after it in the run are
        // dropped, and no further run is read.
        const auto first_bad = static_cast<std::size_t>(std::ranges::find(good, 0) - good.begin());
        if (first_bad < good.size()) {
            log.records.resize(first + first_bad);
            cut = true;
        }
    }
    // The file is whole only when every frame was taken and checked and the last one ends exactly
    // at the end of the file; a file with only a header counts as whole.
    log.whole = !cut && at == all.size();
    return log;
}

std::expected<RecordLogWriter, std::string> RecordLogWriter::open(const std::filesystem::path& file,
                                                                  const RecordLogKind& kind,
                                                                  std::span<const std::uint8_t> context) {
    // The staged file is created in the target's own folder, or the current folder for a bare
    // name, so the new file is made beside the one it replaces.
    auto folder = util::open_folder(file.has_parent_path() ? file.parent_path() : std::filesystem::path("."));
    if (!folder) return std::unexpected(util::system_error_text(folder.error()));
    auto staged = util::StagedFile::create(folder->get());
    if (!staged) return std::unexpected(util::system_error_text(staged.error()));
    RecordLogWriter w(std::move(*folder), std::move(*staged), file.filename().native());
    // The header is only buffered here; nothing reaches the staged file until add() fills 8 MiB or
    // commit() runs.
    auto& out = w.buffer_;
    out.insert(out.end(), kind.magic.begin(), kind.magic.end());
    put32(out, kind.version);
    put32(out, static_cast<std::uint32_t>(context.size()));
    out.insert(out.end(), context.begin(), context.end());
    // buffer_ starts empty, so this checksum covers exactly the magic, version, context length and
    // context, as read_record_log checks it.
    put64(out, checksum(out));
    return w;
}

std::expected<void, std::string> RecordLogWriter::flush() {
    auto written = file_.write(buffer_);
    buffer_.clear();
    if (!written) return std::unexpected(util::system_error_text(written.error()));
    return {};
}

std::expected<void, std::string> RecordLogWriter::add(std::span<const std::uint8_t> record) {
    frame(buffer_, record);
    // Records collect in memory until the buffer reaches 8 MiB, then go to the file in one write.
    if (buffer_.size() < (std::size_t{8} << 20)) return {};
    return flush();
}

std::expected<void, std::string> RecordLogWriter::commit() {
    // The last partial buffer is written before the staged file is finished and installed under
    // the target's name.
    if (auto flushed = flush(); !flushed) return flushed;
    auto done = file_.finish();
    if (done) done = file_.install(name_, util::AtTarget::Replace, util::FolderFlush::BestEffort);
    if (!done) return std::unexpected(util::system_error_text(done.error()));
    return {};
}

std::optional<std::string> write_record_log(const std::filesystem::path& file, const RecordLogKind& kind,
                                            std::span<const std::uint8_t> context,
                                            std::span<const std::vector<std::uint8_t>> records) {
    auto writer = RecordLogWriter::open(file, kind, context);
    if (!writer) return writer.error();
    for (const auto& r : records)
        if (auto added = writer->add(r); !added) return added.error();
    if (auto committed = writer->commit(); !committed) return committed.error();
    return std::nullopt;
}

std::optional<std::string> append_record_log(const std::filesystem::path& file,
                                             std::span<const std::vector<std::uint8_t>> records) {
    std::vector<std::uint8_t> out;
    // All frames are built first, so the file receives them in one run of writes.
    for (const auto& r : records) frame(out, r);
    if (const int e = util::file_fault(util::FileStep::Open, file)) return util::system_error_text(e);
    if (const int e = util::file_fault(util::FileStep::Write, file)) return util::system_error_text(e);
    // No O_CREAT, so the file must already exist; O_APPEND puts each write at the file's current
    // end.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return util::system_error_text(errno);
    std::size_t done = 0;
    while (done < out.size()) {
        // write may take only part of the bytes, and the loop resumes after them; EINTR is
        // retried, and a zero-byte write is reported as EIO so the loop cannot spin.
        const ssize_t n = ::write(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            return util::system_error_text(code);
        }
        done += static_cast<std::size_t>(n);
    }
    // A failure reported by close is returned as well.
    if (::close(fd) != 0) return util::system_error_text(errno);
    return std::nullopt;
}

}  // namespace pelvor::scan
