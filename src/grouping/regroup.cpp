#include "grouping/regroup.hpp"

#include <sys/stat.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <exception>
#include <future>
#include <mutex>

#include "grouping/bad_shot_verdicts.hpp"
#include "grouping/commands.hpp"
#include "grouping/day_key.hpp"
#include "grouping/embedding_cache.hpp"
#include "grouping/review.hpp"
#include "scan/record_json.hpp"
#include "util/huge_pages.hpp"
#include "util/strict_json.hpp"

namespace pelvor::grouping {

std::vector<photo::Record> filter_photos_by_days(std::span<const photo::Record> records,
                                                 const std::set<std::string>& days) {
    std::vector<photo::Record> out;
    for (const auto& r : records)
        if (days.contains(day_key(r.photo.taken))) out.push_back(r);
    return out;
}

namespace {

// Groups the records and reviews the groups with embeddings when the model file is there.
ScanResult group_and_review(std::span<const photo::Record> records, std::uint32_t threshold, bool with_photos,
                            Env& env) {
    // Without the model file the hash groups stand, silently. The model itself is read only when
    // a picture has to be embedded, once per process.
    const auto model_file = env.folders.resources / "models" / "mobilenetv2.onnx";
    struct stat st {};
    std::shared_ptr<EmbeddingCache> cache;
    if (::stat(model_file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::optional<std::filesystem::path> kept_in;
        if (env.folders.local_data) kept_in = *env.folders.local_data / "scans" / kEmbeddingsFileName;
        cache = EmbeddingCache::of(model_file, scan::stamp_of(st), kept_in);
    }
    // The first regroup of a process reads the kept embeddings while it groups: reading and
    // checking them is mostly one thread's work, grouping is all cores'.
    std::future<void> prepared;
    if (cache && !cache->prepared() && !records.empty())
        prepared = std::async(std::launch::async, [&cache] { cache->prepare(); });
    auto result = build_scan_result(records, threshold, with_photos);
    if (!cache) return result;
    if (prepared.valid()) prepared.get();
    review_groups(*cache, env.scan.embeddings, records, result, env.events);
    cache->save();
    return result;
}

// Runs `work` with the records to consider under the ScanState lock: those of `days`, or all.
template <class Work>
auto with_records(const std::optional<std::vector<std::string>>& days, Env& env, Work work) {
    std::lock_guard lock(env.scan.mutex);
    if (days && !days->empty()) {
        const auto filtered =
            filter_photos_by_days(env.scan.records, std::set<std::string>(days->begin(), days->end()));
        return work(std::span<const photo::Record>(filtered));
    }
    return work(std::span<const photo::Record>(env.scan.records));
}

}  // namespace

ScanResult regroup_job(std::uint32_t threshold, const std::optional<std::vector<std::string>>& days,
                       bool with_photos, Env& env) {
    return with_records(days, env, [&](std::span<const photo::Record> records) {
        return group_and_review(records, threshold, with_photos, env);
    });
}

namespace {

void append_group(const PhotoGroup& g, std::string& out) {
    out += "{\"indices\":[";
    for (std::size_t k = 0; k < g.indices.size(); ++k) {
        if (k) out += ',';
        util::json_append_u64(out, g.indices[k]);
    }
    out += "],\"suggested\":";
    util::json_append_u64(out, g.suggested);
    out += ",\"kind\":\"";
    out += kind_name(g.kind);
    out += "\",\"similarity\":";
    util::json_append_u64(out, g.similarity);
    out += ",\"reason\":";
    if (g.reason) {
        out += '"';
        out += reason_name(*g.reason);
        out += '"';
    } else {
        out += "null";
    }
    out += '}';
}

// Items written in runs on all cores, each run into its own text.
template <class Write>
std::vector<std::string> write_in_runs(std::size_t items, std::size_t per_item, Write write) {
    constexpr std::size_t kRun = 1024;
    std::vector<std::string> parts((items + kRun - 1) / kRun);
    tbb::parallel_for(std::size_t{0}, parts.size(), [&](std::size_t r) {
        auto& part = parts[r];
        const std::size_t from = r * kRun, to = std::min(items, from + kRun);
        util::reserve_large(part, (to - from) * per_item);
        for (std::size_t i = from; i < to; ++i) {
            if (i != from) part += ',';
            write(i, part);
        }
    });
    return parts;
}

void join(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

void join_runs(std::vector<std::uint8_t>& out, const std::vector<std::string>& parts) {
    for (std::size_t r = 0; r < parts.size(); ++r) {
        if (r) out.push_back(',');
        join(out, parts[r]);
    }
}

// The answer's text. The photos come from `photos` when the result has none of its own: the
// records as they are, with the verdicts beside them, so that a regroup copies no photo.
json answer_json(const ScanResult& result, std::span<const photo::Record> records,
                 std::span<const photo::BadShot> verdicts) {
    std::vector<std::string> photos;
    if (!result.photos.empty())
        photos = write_in_runs(result.photos.size(), 1024, [&](std::size_t i, std::string& out) {
            scan::write_photo_json(result.photos[i], out);
        });
    else
        photos = write_in_runs(records.size(), 1024, [&](std::size_t i, std::string& out) {
            scan::write_photo_json(records[i].photo, verdicts[i], out);
        });
    const auto groups = write_in_runs(result.groups.size(), 96, [&](std::size_t i, std::string& out) {
        append_group(result.groups[i], out);
    });
    std::size_t size = 128;
    for (const auto& part : photos) size += part.size() + 1;
    for (const auto& part : groups) size += part.size() + 1;
    // The answer is written once, into the bytes that the reply copies from.
    std::vector<std::uint8_t> out;
    out.reserve(size);
    util::advise_huge_pages(out.data(), out.capacity());
    join(out, "{\"photos\":[");
    join_runs(out, photos);
    join(out, "],\"groups\":[");
    join_runs(out, groups);
    std::string tail = "],\"reclaimable_bytes\":";
    util::json_append_u64(tail, result.reclaimable_bytes);
    tail += ",\"total_files\":";
    util::json_append_u64(tail, result.total_files);
    tail += '}';
    join(out, tail);
    return raw_json(std::move(out));
}

}  // namespace

json scan_result_json(const ScanResult& result) { return answer_json(result, {}, {}); }

CommandResult regroup_command(std::uint32_t threshold, const std::optional<std::vector<std::string>>& days,
                              bool with_photos, Env& env) {
    try {
        // The answer is written under the lock, from the records themselves.
        return with_records(days, env, [&](std::span<const photo::Record> records) {
            const auto result = group_and_review(records, threshold, false, env);
            std::vector<photo::BadShot> verdicts;
            if (with_photos) {
                const auto stats = blur_stats(records);
                verdicts.resize(records.size());
                tbb::parallel_for(tbb::blocked_range<std::size_t>(0, records.size(), 256),
                                  [&](const auto& r) {
                                      for (std::size_t i = r.begin(); i < r.end(); ++i)
                                          verdicts[i] = judge_bad_shot(stats, records[i].photo);
                                  });
                return answer_json(result, records, verdicts);
            }
            return answer_json(result, {}, {});
        });
    } catch (const std::exception& e) {
        return std::unexpected(std::string("regroup failed: ") + e.what());
    }
}

}  // namespace pelvor::grouping
