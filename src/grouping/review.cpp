#include "grouping/review.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>
#include <utility>

#include "grouping/hash_distance.hpp"
#include "scan/progress.hpp"

namespace pelvor::grouping {

using photo::Record;

float embedding_distance(std::span<const float> a, std::span<const float> b) {
    const std::size_t n = std::min(a.size(), b.size());
    float dot = 0.0f;
    for (std::size_t k = 0; k < n; ++k) dot += a[k] * b[k];
    return 1.0f - dot;
}

const std::string& embedding_image(const photo::Photo& photo) {
    return photo.thumb ? *photo.thumb : photo.preview;
}

namespace {

struct Target {
    const std::string* path;
    const std::string* image;
};

std::vector<Target> collect_embedding_targets(const std::map<std::string, Embedding>& embeddings,
                                              std::span<const Record> records, const ScanResult& result) {
    std::vector<Target> targets;
    std::unordered_set<std::string_view> yielded;
    for (const auto& g : result.groups) {
        if (g.kind == GroupKind::exact) continue;
        for (const auto i : g.indices) {
            const auto& p = records[i].photo;
            if (embeddings.contains(p.path) || !yielded.insert(p.path).second) continue;
            targets.push_back({&p.path, &embedding_image(p)});
        }
    }
    return targets;
}

std::vector<std::pair<std::string, Embedding>> embed_group_members(const Embedder& embed,
                                                                   const std::vector<Target>& targets,
                                                                   Emitter& events) {
    std::vector<std::optional<Embedding>> out(targets.size());
    if (targets.empty()) return {};
    scan::ProgressThrottle progress(events, scan::scan_progress_event, targets.size(), 3);
    tbb::parallel_for(std::size_t{0}, targets.size(), [&](std::size_t k) {
        out[k] = embed(*targets[k].image, 0);
        progress.finish_one();
    });
    std::vector<std::pair<std::string, Embedding>> pairs;
    for (std::size_t k = 0; k < targets.size(); ++k)
        if (out[k]) pairs.emplace_back(*targets[k].path, std::move(*out[k]));
    return pairs;
}

// Which picture of member m to compare with keeper k: the quarter turn whose turned hash lies
// nearest k's hash (ties to fewer turns); 0 without the hashes to tell.
unsigned best_turn(const Record& keeper, const Record& m) {
    if (!keeper.phash || !m.phash || !m.turned) return 0;
    const unsigned d0 = hash_distance(*keeper.phash, *m.phash);
    const unsigned d1 = hash_distance(*keeper.phash, (*m.turned)[0]);
    const unsigned d2 = hash_distance(*keeper.phash, (*m.turned)[1]);
    const unsigned d3 = hash_distance(*keeper.phash, (*m.turned)[2]);
    if (std::min({d0, d1, d2}) > d3) return 3;
    if (std::min(d0, d1) > d2) return 2;
    if (d0 > d1) return 1;
    return 0;
}

class Review {
public:
    Review(const Embedder& embed, const std::map<std::string, Embedding>& embeddings,
           std::span<const Record> records)
        : embed_(embed), embeddings_(embeddings), records_(records) {}

    void pass(std::vector<std::size_t> members, std::vector<PhotoGroup>& out) {
        while (true) {
            auto group = make_group(records_, members);
            const auto keeper = group.indices[group.suggested];
            const auto it = embeddings_.find(records_[keeper].photo.path);
            if (it == embeddings_.end()) {  // nothing to compare with: the group stands
                out.push_back(std::move(group));
                return;
            }
            std::vector<std::size_t> kept, rest;
            for (const auto m : members) {
                if (m == keeper || stays(it->second, keeper, m))
                    kept.push_back(m);
                else
                    rest.push_back(m);
            }
            if (kept.size() >= 2) out.push_back(make_group(records_, std::move(kept)));
            if (rest.size() < 2) return;
            members = std::move(rest);  // the rest are examined again with a keeper of their own
        }
    }

private:
    bool stays(const Embedding& keeper_embedding, std::size_t keeper, std::size_t m) {
        const auto turn = best_turn(records_[keeper], records_[m]);
        const Embedding* e = nullptr;
        if (turn == 0) {
            const auto it = embeddings_.find(records_[m].photo.path);
            if (it != embeddings_.end()) e = &it->second;
        } else {
            auto [it, fresh] = turned_.try_emplace({m, turn});
            if (fresh) it->second = embed_(embedding_image(records_[m].photo), turn);
            if (it->second) e = &*it->second;
        }
        if (!e) return true;  // a member that cannot be embedded keeps its place
        return embedding_distance(keeper_embedding, *e) <= embedding_distance_limit;  // NaN leaves
    }

    const Embedder& embed_;
    const std::map<std::string, Embedding>& embeddings_;
    std::span<const Record> records_;
    std::map<std::pair<std::size_t, unsigned>, std::optional<Embedding>> turned_;
};

}  // namespace

void review_groups(const Embedder& embed, std::map<std::string, Embedding>& embeddings,
                   std::span<const Record> records, ScanResult& result, Emitter& events) {
    const auto targets = collect_embedding_targets(embeddings, records, result);
    for (auto& [path, vector] : embed_group_members(embed, targets, events))
        embeddings.insert_or_assign(std::move(path), std::move(vector));

    std::vector<PhotoGroup> reviewed;
    Review review(embed, embeddings, records);
    for (auto& g : result.groups) {
        if (g.kind == GroupKind::exact)
            reviewed.push_back(std::move(g));
        else if (g.indices.size() >= 2)
            review.pass(std::move(g.indices), reviewed);
    }
    sort_by_reclaimable(records, reviewed);
    result.reclaimable_bytes = 0;
    for (const auto& g : reviewed) result.reclaimable_bytes += reclaimable_bytes(records, g);
    result.groups = std::move(reviewed);
}

}  // namespace pelvor::grouping
