#include "grouping/review.hpp"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "grouping/first_equal.hpp"
#include "grouping/hash_distance.hpp"
#include "grouping/review_images.hpp"
#include "scan/progress.hpp"

namespace pelvor::grouping {

using photo::Record;

float embedding_distance(std::span<const float> a, std::span<const float> b) {
    const std::size_t n = std::min(a.size(), b.size());
    float dot = 0.0f;
    for (std::size_t k = 0; k < n; ++k) dot += a[k] * b[k];
    return 1.0f - dot;
}

bool within_embedding_limit(std::span<const float> a, std::span<const float> b) {
    // The dot product in doubles, in four independent runs: exact products, and far faster than
    // the one ordered float sum whose rounding the limit is defined by. That float sum differs
    // from the true dot product by at most n float roundings of the sum of |products|, and
    // 1 - dot rounds once more; a distance outside that band around the limit is decided the same
    // way by both, and only one inside it needs the ordered sum.
    const std::size_t n = std::min(a.size(), b.size());
    double dot[4] = {}, size[4] = {};
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4)
        for (std::size_t j = 0; j < 4; ++j) {
            const double p = static_cast<double>(a[k + j]) * static_cast<double>(b[k + j]);
            dot[j] += p;
            size[j] += std::fabs(p);
        }
    for (; k < n; ++k) {
        const double p = static_cast<double>(a[k]) * static_cast<double>(b[k]);
        dot[0] += p;
        size[0] += std::fabs(p);
    }
    const double sum = (dot[0] + dot[1]) + (dot[2] + dot[3]);
    const double magnitude = (size[0] + size[1]) + (size[2] + size[3]);
    if (magnitude < 1e6) {  // false for NaN; huge values could overflow the floats and not the doubles
        const double band = (static_cast<double>(n) + 4) * 0x1p-23 * magnitude + 0x1p-22 * (1 + magnitude);
        const double distance = 1.0 - sum;
        const double limit = kEmbeddingDistanceLimit;
        if (distance < limit - band) return true;
        if (distance > limit + band) return false;
    }
    return embedding_distance(a, b) <= kEmbeddingDistanceLimit;  // NaN leaves
}

std::vector<SharedEmbedding> EmbeddingSource::kept_all(std::span<const std::string* const> image_files,
                                                       unsigned quarter_turns) {
    std::vector<SharedEmbedding> out(image_files.size());
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, image_files.size(), 64), [&](const auto& r) {
        for (std::size_t k = r.begin(); k < r.end(); ++k) out[k] = kept(*image_files[k], quarter_turns);
    });
    return out;
}

bool EmbeddingSource::stays(const SharedEmbedding& keeper, const SharedEmbedding& member) {
    return within_embedding_limit(keeper.values(), member.values());
}

const std::string& embedding_image(const photo::Photo& photo) {
    return photo.thumb ? *photo.thumb : photo.preview;
}

namespace {

struct Target {
    const std::string* path;
    std::size_t record;
};

// Each photo's unturned embedding in the map, by record position; null where there is none.
// Looked up once per review, on all cores: the map is only read while the pointers are in use
// (its entries stay in place when it grows).
using MemberEmbeddings = std::vector<const SharedEmbedding*>;

void look_up_embeddings(const EmbeddingMap& embeddings, std::span<const Record> records,
                        std::span<const std::size_t> members, MemberEmbeddings& found) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, members.size(), 256), [&](const auto& r) {
        for (std::size_t k = r.begin(); k < r.end(); ++k) {
            const auto m = members[k];
            if (found[m]) continue;
            const auto it = embeddings.find(records[m].photo.path);
            if (it != embeddings.end()) found[m] = &it->second;
        }
    });
}

// The members without an embedding, each path once, in group order.
std::vector<Target> collect_embedding_targets(std::span<const Record> records,
                                              std::span<const std::size_t> members,
                                              const MemberEmbeddings& found) {
    std::vector<std::size_t> lacking;
    for (const auto m : members)
        if (!found[m]) lacking.push_back(m);
    const auto first =
        first_equal(lacking.size(), [&](std::size_t k) { return &records[lacking[k]].photo.path; });
    std::vector<Target> targets;
    for (std::size_t k = 0; k < lacking.size(); ++k) {
        if (first[k] != k) continue;
        targets.push_back({&records[lacking[k]].photo.path, lacking[k]});
    }
    return targets;
}

// Embeddings kept from before are taken as they are; only the others are computed, one task
// each, and only those count in the progress.
void embed_group_members(EmbeddingSource& source, ReviewImages& pictures, const std::vector<Target>& targets,
                         EmbeddingMap& embeddings, Emitter& events) {
    if (targets.empty()) return;
    std::vector<const std::string*> images(targets.size());
    for (std::size_t k = 0; k < targets.size(); ++k) images[k] = &pictures.of(targets[k].record);
    auto out = source.kept_all(images, 0);
    std::vector<std::size_t> missing;
    for (std::size_t k = 0; k < targets.size(); ++k)
        if (!out[k]) missing.push_back(k);
    if (!missing.empty() && source.ready()) {
        scan::ProgressThrottle progress(events, scan::kScanProgressEvent, missing.size(), 3);
        tbb::parallel_for(std::size_t{0}, missing.size(), [&](std::size_t j) {
            const auto k = missing[j];
            pictures.make(targets[k].record);
            out[k] = source.compute(pictures.of(targets[k].record), 0);
            progress.finish_one();
        });
    }
    embeddings.reserve(embeddings.size() + targets.size());
    for (std::size_t k = 0; k < targets.size(); ++k)
        if (out[k]) embeddings.insert_or_assign(*targets[k].path, std::move(out[k]));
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

// The review of one group. Groups share no member, so groups are reviewed in parallel, each by
// its own instance; the embeddings map is only read meanwhile.
class GroupReview {
public:
    GroupReview(EmbeddingSource& source, ReviewImages& pictures, const MemberEmbeddings& embeddings,
                std::span<const Record> records)
        : source_(source), pictures_(pictures), embeddings_(embeddings), records_(records) {}

    // `group` is what make_group builds from its members.
    void review(PhotoGroup group, std::vector<PhotoGroup>& out) {
        while (true) {
            const auto keeper = group.indices[group.suggested];
            const SharedEmbedding* keeper_embedding = embeddings_[keeper];
            if (!keeper_embedding) {  // nothing to compare with: the group stands
                out.push_back(std::move(group));
                return;
            }
            std::vector<std::size_t> kept, rest;
            for (const auto m : group.indices) {
                if (m == keeper || stays(*keeper_embedding, keeper, m))
                    kept.push_back(m);
                else
                    rest.push_back(m);
            }
            if (rest.empty()) {  // everyone stays: the same members make the same group
                out.push_back(std::move(group));
                return;
            }
            if (kept.size() >= 2) out.push_back(make_group(records_, std::move(kept)));
            if (rest.size() < 2) return;
            group = make_group(records_, std::move(rest));  // the rest get a keeper of their own
        }
    }

private:
    bool stays(const SharedEmbedding& keeper_embedding, std::size_t keeper, std::size_t m) {
        const auto turn = best_turn(records_[keeper], records_[m]);
        if (turn == 0) {
            const SharedEmbedding* e = embeddings_[m];
            return !e || source_.stays(keeper_embedding, *e);  // none: the member keeps its place
        }
        const SharedEmbedding e = turned(m, turn);
        return !e || source_.stays(keeper_embedding, e);
    }

    // Made at most once per member and turn within one review.
    SharedEmbedding turned(std::size_t m, unsigned turn) {
        for (const auto& [key, e] : turned_)
            if (key == std::pair{m, turn}) return e;
        SharedEmbedding e = source_.kept(pictures_.of(m), turn);
        if (!e) {
            pictures_.make(m);
            e = source_.compute(pictures_.of(m), turn);
        }
        turned_.emplace_back(std::pair{m, turn}, e);
        return e;
    }

    EmbeddingSource& source_;
    ReviewImages& pictures_;
    const MemberEmbeddings& embeddings_;
    std::span<const Record> records_;
    std::vector<std::pair<std::pair<std::size_t, unsigned>, SharedEmbedding>> turned_;
};

}  // namespace

void review_groups(EmbeddingSource& source, EmbeddingMap& embeddings, std::span<const Record> records,
                   ScanResult& result, Emitter& events,
                   const std::optional<std::filesystem::path>& previews) {
    ReviewImages pictures(records, previews);
    std::vector<std::size_t> members;  // of the groups to review, in group order
    for (const auto& g : result.groups)
        if (g.kind != GroupKind::Exact) members.insert(members.end(), g.indices.begin(), g.indices.end());
    MemberEmbeddings found(records.size(), nullptr);
    look_up_embeddings(embeddings, records, members, found);
    const auto targets = collect_embedding_targets(records, members, found);
    embed_group_members(source, pictures, targets, embeddings, events);
    if (!targets.empty()) look_up_embeddings(embeddings, records, members, found);

    std::vector<std::vector<PhotoGroup>> reviewed(result.groups.size());
    tbb::parallel_for(std::size_t{0}, result.groups.size(), [&](std::size_t k) {
        auto& g = result.groups[k];
        if (g.kind == GroupKind::Exact)
            reviewed[k].push_back(std::move(g));
        else if (g.indices.size() >= 2)
            GroupReview(source, pictures, found, records).review(std::move(g), reviewed[k]);
    });
    pictures.flush();
    std::vector<PhotoGroup> groups;
    for (auto& from_one : reviewed)
        for (auto& g : from_one) groups.push_back(std::move(g));
    sort_by_reclaimable(records, groups);
    result.reclaimable_bytes = 0;
    for (const auto& g : groups) result.reclaimable_bytes += reclaimable_bytes(records, g);
    result.groups = std::move(groups);
}

}  // namespace pelvor::grouping
