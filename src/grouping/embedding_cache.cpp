#include "grouping/embedding_cache.hpp"

#include <sys/stat.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <map>

#include "scan/record_log.hpp"

namespace pelvor::grouping {
namespace fs = std::filesystem;
using scan::FileStamp;

namespace {

// An embedding takes about 4.2 KB: the model's 1,000 values, the image file's path and stamp
// and the record's frame. One embedding for each photo of a library of 100,000 gives some
// 420 MB; a file of ten times that is damaged, and is neither read (it is mapped, and its
// records are checked) nor kept.
constexpr scan::RecordLogKind kEmbeddingsKind{"PVEMBED\n", 2, std::uint64_t{4} << 30};
constexpr std::size_t kMaxValues = std::size_t{1} << 20;

std::optional<FileStamp> stamp_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return scan::stamp_of(st);
}

// Whether the image file is still the one an entry was made from.
bool unchanged(const std::string& path, const FileStamp& made_from) {
    const auto now = stamp_of(path);
    return now && made_from == *now;
}

// unchanged() for each (image file, entry) pair, on all cores. The caller holds the cache's lock:
// the isolation keeps its thread from taking up an outer task.
template <class Pairs>
std::vector<char> all_unchanged(const Pairs& pairs) {
    std::vector<char> same(pairs.size(), 0);
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pairs.size(), 64), [&](const auto& r) {
            for (std::size_t k = r.begin(); k < r.end(); ++k)
                same[k] = unchanged(*pairs[k].first, pairs[k].second->image);
        });
    });
    return same;
}

// One record: the image file's path and stamp, the quarter turns and the values, which start
// at a multiple of four bytes so that a mapped file is read in place.
std::vector<std::uint8_t> encode(const std::string& image, const FileStamp& stamp, unsigned turns,
                                 std::span<const float> values) {
    scan::RecordWriter w;
    w.bytes().reserve(image.size() + 44 + 4 * values.size());
    w.text(image);
    w.align4();
    w.stamp(stamp);
    w.u32(turns);
    w.u32(static_cast<std::uint32_t>(values.size()));
    w.floats(values);
    return std::move(w.bytes());
}

struct Decoded {
    std::string image;
    FileStamp stamp;
    unsigned turns = 0;
    SharedEmbedding values;
};

std::optional<Decoded> decode(std::span<const std::uint8_t> record, const std::shared_ptr<const void>& file) {
    scan::RecordReader r(record);
    Decoded d;
    d.image = r.text();
    r.align4();
    d.stamp = r.stamp();
    d.turns = r.u32();
    const std::size_t count = r.u32();
    if (!r.ok() || d.turns > 3 || count > kMaxValues) return std::nullopt;
    const auto values = r.float_view(count);
    if (!r.at_end()) return std::nullopt;
    d.values = SharedEmbedding(file, values);
    return d;
}

}  // namespace

std::shared_ptr<EmbeddingCache> EmbeddingCache::of(const fs::path& model, const FileStamp& model_stamp,
                                                   const std::optional<fs::path>& file) {
    static std::mutex mutex;
    static std::map<std::pair<std::string, std::string>, std::shared_ptr<EmbeddingCache>> caches;
    std::lock_guard lock(mutex);
    auto& cache = caches[{model.native(), file ? file->native() : std::string()}];
    if (!cache || !(cache->model_stamp_ == model_stamp))
        cache = std::make_shared<EmbeddingCache>(model, model_stamp, file);
    return cache;
}

EmbeddingCache::EmbeddingCache(fs::path model, FileStamp model_stamp, std::optional<fs::path> file)
    : model_file_(std::move(model)), model_stamp_(model_stamp), file_(std::move(file)) {}

std::vector<std::uint8_t> EmbeddingCache::context() const {
    scan::RecordWriter w;
    w.stamp(model_stamp_);
    return std::move(w.bytes());
}

void EmbeddingCache::load_file() {
    if (file_read_) return;
    file_read_ = true;
    if (!file_) return;
    auto log = scan::read_record_log(*file_, kEmbeddingsKind);
    if (!log) {
        // There but unreadable (damaged, grown past its bound): written again at the next save,
        // even with nothing new, so that no later process meets it again.
        struct stat st {};
        damaged_ = ::lstat(file_->c_str(), &st) == 0;
        return;
    }
    const auto ours = context();
    if (!std::ranges::equal(log->context, ours))
        return;  // made with another model: rewritten at the next save
    std::vector<std::optional<Decoded>> decoded(log->records.size());
    // Called with the lock held, maybe from a task of the pool: the isolation keeps this thread
    // from taking up another task that would wait for the same lock.
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, decoded.size(), 256), [&](const auto& r) {
            for (std::size_t k = r.begin(); k < r.end(); ++k) decoded[k] = decode(log->records[k], log->file);
        });
    });
    const bool whole = log->whole;
    log.reset();
    // Later records replace earlier ones; a record of another image stamp replaces the entry.
    entries_.reserve(entries_.size() + decoded.size());
    for (auto& d : decoded) {
        if (!d) continue;
        auto& entry = entries_.try_emplace(std::move(d->image)).first->second;
        if (!(entry.image == d->stamp)) {
            for (auto& t : entry.turns) vectors_ -= static_cast<bool>(t);
            entry = Entry{d->stamp, false, {}};
        }
        vectors_ += !entry.turns[d->turns];
        entry.turns[d->turns] = std::move(d->values);
    }
    file_records_ = decoded.size();
    appendable_ = whole && std::ranges::all_of(decoded, [](const auto& d) { return d.has_value(); });
    damaged_ = !appendable_;
}

SharedEmbedding EmbeddingCache::kept(const std::string& image_file, unsigned quarter_turns) {
    {
        std::lock_guard lock(mutex_);
        load_file();
        const auto it = entries_.find(image_file);
        if (it == entries_.end() || !it->second.turns[quarter_turns]) return nullptr;
        if (it->second.checked) return it->second.turns[quarter_turns];
    }
    // Kept from an earlier process: good while the image file is as it was then.
    const auto now = stamp_of(image_file);
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(image_file);
    if (it == entries_.end()) return nullptr;
    if (now && it->second.image == *now) {
        it->second.checked = true;
        return it->second.turns[quarter_turns];
    }
    for (auto& t : it->second.turns) vectors_ -= static_cast<bool>(t);
    entries_.erase(it);
    return nullptr;
}

void EmbeddingCache::prepare() {
    std::lock_guard lock(mutex_);
    if (prepared_.load()) return;
    load_file();
    std::vector<std::pair<const std::string*, Entry*>> unchecked;
    for (auto& [image, entry] : entries_)
        if (!entry.checked) unchecked.emplace_back(&image, &entry);
    const auto good = all_unchanged(unchecked);
    // Embeddings of image files that changed or went are of no use: as kept() would find.
    for (std::size_t k = 0; k < unchecked.size(); ++k) {
        if (good[k]) {
            unchecked[k].second->checked = true;
            continue;
        }
        for (auto& t : unchecked[k].second->turns) vectors_ -= static_cast<bool>(t);
        entries_.erase(*unchecked[k].first);
    }
    prepared_.store(true);
}

std::vector<SharedEmbedding> EmbeddingCache::kept_all(std::span<const std::string* const> image_files,
                                                      unsigned quarter_turns) {
    const std::size_t n = image_files.size();
    std::vector<SharedEmbedding> out(n);
    std::lock_guard lock(mutex_);
    load_file();
    // The map is only read on the pool; what changes is changed below, on this thread. The
    // isolation keeps this thread, which holds the lock, from taking up an outer task.
    std::vector<Entry*> entry(n, nullptr);
    std::vector<char> good(n, 0);
    tbb::this_task_arena::isolate([&] {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 64), [&](const auto& r) {
            for (std::size_t k = r.begin(); k < r.end(); ++k) {
                const auto it = entries_.find(*image_files[k]);
                if (it == entries_.end() || !it->second.turns[quarter_turns]) continue;
                entry[k] = &it->second;
                // Kept from an earlier process: good while the image file is as it was then.
                good[k] = it->second.checked || unchanged(*image_files[k], it->second.image);
            }
        });
    });
    std::vector<const std::string*> stale;
    for (std::size_t k = 0; k < n; ++k) {
        if (!entry[k]) continue;
        if (good[k]) {
            entry[k]->checked = true;
            out[k] = entry[k]->turns[quarter_turns];
        } else {
            stale.push_back(image_files[k]);
        }
    }
    for (const auto* image : stale) {
        const auto it = entries_.find(*image);
        if (it == entries_.end()) continue;  // named twice
        for (auto& t : it->second.turns) vectors_ -= static_cast<bool>(t);
        entries_.erase(it);
    }
    return out;
}

const EmbeddingModel* EmbeddingCache::model() {
    std::call_once(model_once_, [&] {
        model_ = load_embedding_model(model_file_);
        model_read_.store(true);
    });
    return model_ ? &*model_ : nullptr;
}

bool EmbeddingCache::ready() { return model() != nullptr; }

std::size_t EmbeddingCache::PairHash::operator()(const std::pair<const float*, const float*>& p) const {
    const auto a = reinterpret_cast<std::uintptr_t>(p.first), b = reinterpret_cast<std::uintptr_t>(p.second);
    std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
    return static_cast<std::size_t>(h ^ (h >> 31));
}

bool EmbeddingCache::stays(const SharedEmbedding& keeper, const SharedEmbedding& member) {
    const std::pair key{keeper.values().data(), member.values().data()};
    auto& shard = answers_[PairHash{}(key) % answers_.size()];
    {
        std::lock_guard lock(shard.mutex);
        if (const auto it = shard.answers.find(key); it != shard.answers.end()) return it->second.stays;
    }
    const bool answer = within_embedding_limit(keeper.values(), member.values());
    std::lock_guard lock(shard.mutex);
    shard.answers.try_emplace(key, Answer{answer, keeper, member});
    return answer;
}

bool EmbeddingCache::model_read() const { return model_read_.load(); }

SharedEmbedding EmbeddingCache::compute(const std::string& image_file, unsigned quarter_turns) {
    const auto stamp = stamp_of(image_file);
    if (!stamp) return nullptr;  // nothing to decode: no reason to read the model
    const auto* m = model();
    if (!m) return nullptr;
    auto values = compute_embedding(*m, image_file, quarter_turns);
    if (!values) return nullptr;
    SharedEmbedding shared(std::move(*values));
    std::lock_guard lock(mutex_);
    auto& entry = entries_[image_file];
    if (!(entry.image == *stamp)) {
        for (auto& t : entry.turns) vectors_ -= static_cast<bool>(t);
        entry = Entry{*stamp, true, {}};
    }
    vectors_ += !entry.turns[quarter_turns];
    entry.turns[quarter_turns] = shared;
    unsaved_.emplace_back(image_file, quarter_turns);
    return shared;
}

void EmbeddingCache::save() {
    std::lock_guard lock(mutex_);
    if (!file_ || (unsaved_.empty() && !damaged_)) return;
    const auto record_of = [&](const std::string& image,
                               unsigned turns) -> std::optional<std::vector<std::uint8_t>> {
        const auto it = entries_.find(image);
        if (it == entries_.end() || !it->second.turns[turns]) return std::nullopt;
        return encode(image, it->second.image, turns, it->second.turns[turns].values());
    };

    // Most saves add a few embeddings to a large file: they are appended.
    if (appendable_ && file_records_ + unsaved_.size() <= 2 * vectors_) {
        std::vector<std::vector<std::uint8_t>> records;
        for (const auto& [image, turns] : unsaved_)
            if (auto r = record_of(image, turns)) records.push_back(std::move(*r));
        if (!scan::append_record_log(*file_, records)) {
            file_records_ += records.size();
            unsaved_.clear();
            return;
        }
        // Gone or cut short: the whole file is written again below.
    }

    // A whole new file, without the images that are gone or changed since they were embedded.
    std::vector<std::pair<const std::string*, Entry*>> all;
    all.reserve(entries_.size());
    for (auto& [image, entry] : entries_) all.emplace_back(&image, &entry);
    const auto keep = all_unchanged(all);
    std::error_code ec;
    fs::create_directories(file_->parent_path(), ec);
    const auto rewrite = [&]() -> std::expected<std::size_t, std::string> {
        auto writer = scan::RecordLogWriter::open(*file_, kEmbeddingsKind, context());
        if (!writer) return std::unexpected(writer.error());
        std::size_t written = 0;
        for (std::size_t k = 0; k < all.size(); ++k) {
            if (!keep[k]) continue;
            const auto& [image, entry] = all[k];
            for (unsigned t = 0; t < 4; ++t) {
                if (!entry->turns[t]) continue;
                if (auto added = writer->add(encode(*image, entry->image, t, entry->turns[t].values()));
                    !added)
                    return std::unexpected(added.error());
                ++written;
            }
        }
        if (auto committed = writer->commit(); !committed) return std::unexpected(committed.error());
        return written;
    };
    const auto written = rewrite();
    appendable_ = written.has_value();
    if (written) {
        file_records_ = *written;
        unsaved_.clear();
        damaged_ = false;
    }
}

}  // namespace pelvor::grouping
