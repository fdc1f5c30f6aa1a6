#include "grouping/regroup.hpp"

#include <exception>
#include <mutex>

#include "grouping/commands.hpp"
#include "grouping/day_key.hpp"
#include "grouping/embedding.hpp"
#include "grouping/review.hpp"
#include "scan/record_json.hpp"

namespace pelvor::grouping {

std::vector<photo::Record> filter_photos_by_days(std::span<const photo::Record> records,
                                                 const std::set<std::string>& days) {
    std::vector<photo::Record> out;
    for (const auto& r : records)
        if (days.contains(day_key(r.photo.taken))) out.push_back(r);
    return out;
}

ScanResult regroup_job(std::uint32_t threshold, const std::optional<std::vector<std::string>>& days,
                       bool with_photos, Env& env) {
    std::lock_guard lock(env.scan.mutex);
    std::vector<photo::Record> filtered;
    std::span<const photo::Record> records = env.scan.records;
    if (days && !days->empty()) {
        filtered = filter_photos_by_days(records, std::set<std::string>(days->begin(), days->end()));
        records = filtered;
    }
    auto result = build_scan_result(records, threshold, with_photos);
    // The model is read afresh by every regroup; without it the hash groups stand, silently.
    if (const auto model = load_embedding_model(env.folders.resources / "models" / "mobilenetv2.onnx")) {
        const Embedder embed = [&](const std::string& file, unsigned turns) {
            return compute_embedding(*model, file, turns);
        };
        review_groups(embed, env.scan.embeddings, records, result, env.events);
    }
    return result;
}

json scan_result_json(const ScanResult& result) {
    std::string photos = "[";
    for (const auto& p : result.photos) {
        if (photos.size() > 1) photos += ',';
        scan::write_photo_json(p, photos);
    }
    photos += ']';
    json groups = json::array();
    for (const auto& g : result.groups) {
        groups.push_back({{"indices", g.indices},
                          {"suggested", g.suggested},
                          {"kind", kind_name(g.kind)},
                          {"similarity", g.similarity},
                          {"reason", g.reason ? json(reason_name(*g.reason)) : json(nullptr)}});
    }
    return {{"photos", raw_json(std::move(photos))},
            {"groups", std::move(groups)},
            {"reclaimable_bytes", result.reclaimable_bytes},
            {"total_files", result.total_files}};
}

CommandResult regroup_command(std::uint32_t threshold, const std::optional<std::vector<std::string>>& days,
                              bool with_photos, Env& env) {
    try {
        return scan_result_json(regroup_job(threshold, days, with_photos, env));
    } catch (const std::exception& e) {
        return std::unexpected(std::string("regroup failed: ") + e.what());
    }
}

}  // namespace pelvor::grouping
