#include "grouping/regroup.hpp"

#include <sys/stat.h>
#include <tbb/parallel_pipeline.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <exception>
#include <future>
#include <mutex>

#include "grouping/bad_shot_verdicts.hpp"
#include "grouping/commands.hpp"
#include "grouping/day_key.hpp"
#include "grouping/embedding_cache.hpp"
#include "grouping/review.hpp"
#include "photo/rendition/rendition.hpp"
#include "scan/analysis_phase.hpp"
#include "scan/record_json.hpp"
#include "util/strict_json.hpp"

namespace pelvor::grouping {

std::vector<photo::Record> filter_photos_by_days(std::span<const photo::Record> records,
                                                 const std::set<std::string>& days) {
    std::vector<photo::Record> out;
    for (const auto& r : records)
        if (days.contains(day_key(r.photo.taken))) out.push_back(r);
    return out;
}

std::vector<photo::Record> readable_records(std::span<const photo::Record> records) {
    std::vector<photo::Record> out;
    for (const auto& r : records)
        if (!scan::unanalysed(r)) out.push_back(r);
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
    review_groups(*cache, env.scan.embeddings, records, result, env.events, photo::previews_dir(env.folders));
    cache->save();
    return result;
}

// Runs `work` with the records to consider under the ScanState lock: those of `days`, or all.
// The records that gave no picture are named to the user apart and are no photos of the review.
// Most scans have none, and then all the records are worked on where they are.
template <class Work>
auto with_records(const std::optional<std::vector<std::string>>& days, Env& env, Work work) {
    std::lock_guard lock(env.scan.mutex);
    const auto& all = env.scan.records;
    const bool unread = std::ranges::any_of(all, scan::unanalysed);
    if (days && !days->empty()) {
        auto filtered = filter_photos_by_days(all, std::set<std::string>(days->begin(), days->end()));
        if (unread) std::erase_if(filtered, scan::unanalysed);
        return work(std::span<const photo::Record>(filtered));
    }
    if (unread) {
        const auto readable = readable_records(all);
        return work(std::span<const photo::Record>(readable));
    }
    return work(std::span<const photo::Record>(all));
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

// Room for one photo object: its texts as they are and an allowance for the keys and numbers.
// Only a guess for the reservation (a name full of escapes takes more): the answer grows past it
// when it must.
std::size_t text_guess(const std::string& text) { return text.size() + 2; }
std::size_t text_guess(const std::optional<std::string>& text) { return text ? text_guess(*text) : 4; }
std::size_t photo_guess(const photo::Photo& p) {
    return 1024 + text_guess(p.path) + text_guess(p.name) + text_guess(p.preview) + text_guess(p.thumb) +
           text_guess(p.format) + text_guess(p.device) + text_guess(p.kind);
}

// Formatted runs of items on their way into the answer, and the buffers they are written in,
// which go back to be written again: the answer's text is formatted on all cores while the runs
// already done are appended in order, and no copy of the whole text is ever made.
class RunWriter {
public:
    explicit RunWriter(std::vector<std::uint8_t>& out) : out_(out) {}

    template <class Write>
    void items(std::size_t count, Write write) {
        constexpr std::size_t kRun = 256;
        const std::size_t runs = (count + kRun - 1) / kRun;
        std::size_t next = 0;
        struct Run {
            std::size_t index = 0;
            std::string text;
        };
        const auto tokens = 2 * static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
        tbb::parallel_pipeline(
            tokens, tbb::make_filter<void, std::size_t>(tbb::filter_mode::serial_in_order,
                                                        [&](tbb::flow_control& flow) -> std::size_t {
                                                            if (next == runs) flow.stop();
                                                            return next++;
                                                        }) &
                        tbb::make_filter<std::size_t, Run>(
                            tbb::filter_mode::parallel,
                            [&](std::size_t r) {
                                Run done{r, take_buffer()};
                                const std::size_t from = r * kRun, to = std::min(count, from + kRun);
                                for (std::size_t i = from; i < to; ++i) {
                                    if (i != from) done.text += ',';
                                    write(i, done.text);
                                }
                                return done;
                            }) &
                        tbb::make_filter<Run, void>(tbb::filter_mode::serial_in_order, [&](Run done) {
                            if (done.index != 0) out_.push_back(',');
                            out_.insert(out_.end(), done.text.begin(), done.text.end());
                            give_back(std::move(done.text));
                        }));
    }

    void text(std::string_view t) { out_.insert(out_.end(), t.begin(), t.end()); }

private:
    std::string take_buffer() {
        std::lock_guard lock(mutex_);
        if (spare_.empty()) return {};
        auto b = std::move(spare_.back());
        spare_.pop_back();
        return b;
    }
    void give_back(std::string b) {
        b.clear();
        std::lock_guard lock(mutex_);
        spare_.push_back(std::move(b));
    }

    std::vector<std::uint8_t>& out_;
    std::mutex mutex_;
    std::vector<std::string> spare_;
};

// The answer's text. The photos come from `records` when the result has none of its own: the
// records as they are, with the verdicts beside them, so that a regroup copies no photo.
// `more` is written after the answer's own fields: further fields, each led by its comma.
json answer_json(const ScanResult& result, std::span<const photo::Record> records,
                 std::span<const photo::BadShot> verdicts, std::string_view more = {}) {
    const bool own_photos = !result.photos.empty();
    const std::size_t photos = own_photos ? result.photos.size() : records.size();
    std::size_t size = 128;
    for (std::size_t i = 0; i < photos; ++i)
        size += photo_guess(own_photos ? result.photos[i] : records[i].photo);
    for (const auto& g : result.groups) size += 96 + 21 * g.indices.size();
    // The answer is written once, into the bytes that the reply sends.
    auto out = answer_buffer(size);
    RunWriter writer(out);
    writer.text("{\"photos\":[");
    if (own_photos)
        writer.items(photos,
                     [&](std::size_t i, std::string& o) { scan::write_photo_json(result.photos[i], o); });
    else
        writer.items(photos, [&](std::size_t i, std::string& o) {
            scan::write_photo_json(records[i].photo, verdicts[i], o);
        });
    writer.text("],\"groups\":[");
    writer.items(result.groups.size(),
                 [&](std::size_t i, std::string& o) { append_group(result.groups[i], o); });
    std::string tail = "],\"reclaimable_bytes\":";
    util::json_append_u64(tail, result.reclaimable_bytes);
    tail += ",\"total_files\":";
    util::json_append_u64(tail, result.total_files);
    tail += more;
    tail += '}';
    writer.text(tail);
    return raw_json(std::move(out));
}

void keep_list(KeptPhotoList& kept, std::uint32_t id, std::span<const photo::Record> records) {
    kept = {};
    kept.id = id;
    kept.held = true;
    kept.paths.reserve(records.size());
    for (const auto& r : records) kept.paths.push_back(r.photo.path);
}

// The places in the kept list of the considered records, in their order, as runs of consecutive
// places: [start, length, start, length, ...]. Nothing when a record is not in the list, or
// when a place would be named twice.
std::optional<std::string> places_text(KeptPhotoList& kept, std::span<const photo::Record> records) {
    if (kept.places.empty() && !kept.repeats) {
        kept.places.reserve(kept.paths.size());
        for (std::size_t i = 0; i < kept.paths.size(); ++i)
            if (!kept.places.try_emplace(kept.paths[i], static_cast<std::uint32_t>(i)).second)
                kept.repeats = true;
    }
    if (kept.repeats) return std::nullopt;
    std::vector<bool> named(kept.paths.size());
    std::string out = "[";
    std::uint64_t start = 0, length = 0;
    const auto close_run = [&] {
        if (length == 0) return;
        if (out.size() > 1) out += ',';
        util::json_append_u64(out, start);
        out += ',';
        util::json_append_u64(out, length);
    };
    for (const auto& r : records) {
        const auto it = kept.places.find(r.photo.path);
        if (it == kept.places.end() || named[it->second]) return std::nullopt;
        named[it->second] = true;
        if (length > 0 && it->second == start + length) {
            ++length;
            continue;
        }
        close_run();
        start = it->second;
        length = 1;
    }
    close_run();
    out += ']';
    return out;
}

// The blur verdicts of the considered photos that have one, judged against them all:
// [[position, verdict], ...]. The other verdicts are the photos' own measures, whatever the set.
std::string blur_verdicts_text(std::span<const photo::Record> records) {
    const auto verdicts = judge_bad_shots(records);
    std::string out = "[";
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        if (!verdicts[i].blur) continue;
        if (out.size() > 1) out += ',';
        out += '[';
        util::json_append_u64(out, i);
        out += ',';
        util::json_append_f32(out, *verdicts[i].blur);
        out += ']';
    }
    out += ']';
    return out;
}

}  // namespace

json scan_result_json(const ScanResult& result) { return answer_json(result, {}, {}); }

CommandResult regroup_command(std::uint32_t threshold, const std::optional<std::vector<std::string>>& days,
                              bool with_photos, std::optional<std::uint32_t> list_id, Env& env) {
    try {
        // The first regroup of the review a scan or a project opening installed is the last step
        // of that job: its progress is the job's. Taken before the records' lock, so that nothing
        // waits for that lock while an automation hold stops the job as its first view starts.
        const auto review = [&] {
            std::lock_guard lock(env.scan.mutex);
            return env.scan.review;
        }();
        FirstView first(env.jobs, review, env.events);
        Env job_env{env.scan, env.cancel, first.events(), env.folders, env.jobs};
        // The answer is written under the lock, from the records themselves.
        return with_records(days, env, [&](std::span<const photo::Record> records) {
            const auto result = group_and_review(records, threshold, false, job_env);
            // Which review the answer is of, so that the page never takes an older one for a newer.
            std::string review = ",\"review\":";
            util::json_append_u64(review, env.scan.review);
            auto& kept = env.scan.kept_list;
            if (with_photos) {
                if (list_id) keep_list(kept, *list_id, records);
                return answer_json(result, records, judge_bad_shots(records), review);
            }
            // Photos the page holds in the list it kept are named by place, with what changes in
            // them with the set: the blur verdicts.
            if (list_id && kept.held && kept.id == *list_id)
                if (const auto places = places_text(kept, records))
                    return answer_json(result, {}, {},
                                       ",\"places\":" + *places +
                                           ",\"blur_verdicts\":" + blur_verdicts_text(records) + review);
            return answer_json(result, {}, {}, review);
        });
    } catch (const std::exception& e) {
        return std::unexpected(std::string("regroup failed: ") + e.what());
    }
}

}  // namespace pelvor::grouping
