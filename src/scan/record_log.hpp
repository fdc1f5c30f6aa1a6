// Cache files kept beside the scan cache: a header that names the file's kind and what its
// records belong to, then self-checking records. A file is replaced whole through a temporary
// file, or grows by appended records; a record cut short or damaged (a crash during an append)
// ends the readable part, and everything before it stays good.
#pragma once

#include <cstdint>
#include <cstring>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/file_stamp.hpp"
#include "util/staged_file.hpp"

namespace pelvor::scan {

// Little-endian fields of one record.
class RecordWriter {
public:
    void u8(std::uint8_t v) { out_[grow(1)] = v; }
    void u32(std::uint32_t v) { put(v); }
    void u64(std::uint64_t v) { put(v); }
    void i64(std::int64_t v) { put(static_cast<std::uint64_t>(v)); }
    void f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put(bits);
    }
    void text(std::string_view v) {
        u32(static_cast<std::uint32_t>(v.size()));
        const std::size_t at = grow(v.size());
        if (!v.empty()) std::memcpy(out_.data() + at, v.data(), v.size());
    }
    // Zero bytes up to a multiple of four from the record's start: the floats after it can then
    // be read in place (records start at multiples of four when every record's length is one).
    void align4() {
        while (out_.size() % 4) out_.push_back(0);
    }
    void stamp(const FileStamp& s) {
        u64(s.size);
        i64(s.seconds);
        i64(s.nanos);
    }
    void floats(std::span<const float> v);
    std::vector<std::uint8_t>& bytes() { return out_; }

private:
    std::size_t grow(std::size_t n) {
        const std::size_t at = out_.size();
        out_.resize(at + n);
        return at;
    }
    template <class T>
    void put(T v) {
        const std::size_t at = grow(sizeof v);
        for (std::size_t k = 0; k < sizeof v; ++k) out_[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    std::vector<std::uint8_t> out_;
};

// Reads the fields back; every read checks the bytes that are there, and a failed read leaves
// the reader failed for good.
class RecordReader {
public:
    explicit RecordReader(std::span<const std::uint8_t> in) : in_(in) {}
    bool ok() const { return ok_; }
    bool at_end() const { return ok_ && pos_ == in_.size(); }
    std::uint8_t u8() { return static_cast<std::uint8_t>(get(1)); }
    std::uint32_t u32() { return static_cast<std::uint32_t>(get(4)); }
    std::uint64_t u64() { return get(8); }
    std::int64_t i64() { return static_cast<std::int64_t>(get(8)); }
    float f32() {
        const auto bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    // A text of at most `max` bytes.
    std::string text(std::size_t max = 1 << 16);
    FileStamp stamp() {
        FileStamp s;
        s.size = u64();
        s.seconds = i64();
        s.nanos = i64();
        return s;
    }
    // `count` floats; none (and the reader failed) when fewer bytes are left.
    std::vector<float> floats(std::size_t count);
    // The same in place, where the record lies at an address that is a multiple of four.
    std::span<const float> float_view(std::size_t count);
    void align4() {
        if (pos_ % 4) get(4 - pos_ % 4);
    }

private:
    std::uint64_t get(std::size_t n);
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// The kind of a record file: eight bytes that open it, a format number, and the largest file of
// the kind that is read (a larger one counts as unreadable, unread).
struct RecordLogKind {
    std::string_view magic;  // exactly 8 bytes
    std::uint32_t version;
    std::uint64_t max_bytes = std::uint64_t{1} << 30;
};

struct RecordLog {
    std::shared_ptr<const void> file;                    // keeps the file's mapped bytes
    std::span<const std::uint8_t> context;               // what its records belong to
    std::vector<std::span<const std::uint8_t>> records;  // each record's bytes, in file order
    bool whole = true;  // false when a damaged or cut record ended the reading
};

// None when the file is missing, unreadable, larger than the kind's bound, of another kind or
// version, or its header is damaged. The file is mapped, not copied: the views stay good while
// `file` is held, also when the file is replaced or removed meanwhile. Records are checked on all
// cores, a run at a time: whatever follows the first damaged record is never read.
std::optional<RecordLog> read_record_log(const std::filesystem::path& file, const RecordLogKind& kind);

// Replaces a file with the header and records added one by one, through a temporary file in the
// same folder: the old file stays until commit(), and nothing is held in memory whole.
class RecordLogWriter {
public:
    static std::expected<RecordLogWriter, std::string> open(const std::filesystem::path& file,
                                                            const RecordLogKind& kind,
                                                            std::span<const std::uint8_t> context);
    std::expected<void, std::string> add(std::span<const std::uint8_t> record);
    std::expected<void, std::string> commit();

private:
    RecordLogWriter(util::UniqueFd folder, util::StagedFile file, std::string name)
        : folder_(std::move(folder)), file_(std::move(file)), name_(std::move(name)) {}
    std::expected<void, std::string> flush();
    util::UniqueFd folder_;  // held open as long as the file being written in it
    util::StagedFile file_;
    std::string name_;
    std::vector<std::uint8_t> buffer_;
};

// The same for records at hand. Answers the system's error text on failure.
std::optional<std::string> write_record_log(const std::filesystem::path& file, const RecordLogKind& kind,
                                            std::span<const std::uint8_t> context,
                                            std::span<const std::vector<std::uint8_t>> records);

// Adds records at the end of a file that read_record_log read whole. A crash in between leaves a
// cut record that the next reading stops at.
std::optional<std::string> append_record_log(const std::filesystem::path& file,
                                             std::span<const std::vector<std::uint8_t>> records);

}  // namespace pelvor::scan
