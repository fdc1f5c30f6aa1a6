#include "scan/thumbnail_memo.hpp"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <vector>

#include "scan/record_log.hpp"

namespace pelvor::scan {
namespace {

// A finding takes about 220 bytes: the thumbnail's path (the previews folder and a 68-character
// name, some 120 bytes), its stamp, a colour and three turned hashes, and the record's frame. A
// library of 100,000 photos gives some 22 MB; a file of more than ten times that is damaged and
// is neither read nor kept.
constexpr RecordLogKind kMemoKind{"PVTHUMB\n", 1, std::uint64_t{256} << 20};

enum : std::uint8_t { HasColour = 1, HasTurned = 2 };

std::vector<std::uint8_t> encode(const std::string& thumb, const ThumbnailFindings& f) {
    RecordWriter w;
    w.text(thumb);
    w.stamp(f.thumb);
    w.u8(static_cast<std::uint8_t>((f.colour ? HasColour : 0) | (f.turned ? HasTurned : 0)));
    if (f.colour) {
        w.f32(f.colour->hue);
        w.f32(f.colour->coverage);
    }
    if (f.turned)
        for (const u128 h : *f.turned) {
            w.u64(static_cast<std::uint64_t>(h));
            w.u64(static_cast<std::uint64_t>(h >> 64));
        }
    return std::move(w.bytes());
}

bool decode(std::span<const std::uint8_t> record, std::string& thumb, ThumbnailFindings& f) {
    RecordReader r(record);
    thumb = r.text();
    f.thumb = r.stamp();
    const auto flags = r.u8();
    if (flags & ~(HasColour | HasTurned)) return false;
    if (flags & HasColour) {
        const float hue = r.f32();
        const float coverage = r.f32();
        f.colour = photo::Colour{hue, coverage};
    }
    if (flags & HasTurned) {
        std::array<u128, 3> turned{};
        for (auto& h : turned) {
            const std::uint64_t lo = r.u64();
            h = u128{r.u64()} << 64 | lo;
        }
        f.turned = turned;
    }
    return r.at_end();
}

}  // namespace

ThumbnailMemo::ThumbnailMemo(std::optional<std::filesystem::path> file) : file_(std::move(file)) {
    if (!file_) return;
    const auto log = read_record_log(*file_, kMemoKind);
    // A file that was not read whole (damaged, cut, grown past its bound, not ours) is written
    // again at the next store, even with nothing new: otherwise every scan would meet it again.
    if (!log) {
        struct stat st {};
        rewrite_ = ::lstat(file_->c_str(), &st) == 0;
        return;
    }
    rewrite_ = !log->whole;
    for (const auto record : log->records) {
        std::string thumb;
        ThumbnailFindings f;
        if (!decode(record, thumb, f)) {  // not our own writing: trust none of it
            loaded_.clear();
            rewrite_ = true;
            return;
        }
        loaded_.insert_or_assign(std::move(thumb), f);
    }
}

std::optional<ThumbnailFindings> ThumbnailMemo::find(const std::string& thumb, const FileStamp& now) const {
    {
        std::lock_guard lock(mutex_);
        if (const auto it = added_.find(thumb); it != added_.end() && it->second.thumb == now)
            return it->second;
    }
    if (const auto it = loaded_.find(thumb); it != loaded_.end() && it->second.thumb == now)
        return it->second;
    return std::nullopt;
}

void ThumbnailMemo::keep(const std::string& thumb, ThumbnailFindings findings) {
    std::lock_guard lock(mutex_);
    added_.insert_or_assign(thumb, findings);
}

std::size_t ThumbnailMemo::size() const {
    std::lock_guard lock(mutex_);
    std::size_t n = added_.size();
    for (const auto& [thumb, f] : loaded_) n += !added_.contains(thumb);
    return n;
}

void ThumbnailMemo::store() {
    std::lock_guard lock(mutex_);
    if (!file_ || (added_.empty() && !rewrite_)) return;
    // Thumbnails lie in the previews folder: their metadata is read through its handle.
    std::map<std::string, std::unique_ptr<FolderStat>, std::less<>> folders;
    const auto unchanged = [&](const std::string& thumb, const FileStamp& stamp) {
        const auto parent = parent_of(thumb);
        auto it = folders.find(parent);
        if (it == folders.end())
            it =
                folders
                    .emplace(std::string(parent), std::make_unique<FolderStat>(std::filesystem::path(parent)))
                    .first;
        return it->second->read(thumb) == stamp;
    };
    std::vector<std::vector<std::uint8_t>> records;
    records.reserve(loaded_.size() + added_.size());
    for (const auto& [thumb, f] : added_) records.push_back(encode(thumb, f));
    for (const auto& [thumb, f] : loaded_)
        if (!added_.contains(thumb) && unchanged(thumb, f.thumb)) records.push_back(encode(thumb, f));
    if (!write_record_log(*file_, kMemoKind, {}, records)) rewrite_ = false;
}

}  // namespace pelvor::scan
