// The embedding review of the hash groups: every member of a "pair" or "similar" group is
// compared with the group's keeper by the distance of their image embeddings; members too far
// from it leave and are examined again among themselves.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "grouping/scan_result.hpp"
#include "photo/record.hpp"
#include "session/scan_state.hpp"
#include "util/emitter.hpp"

namespace pelvor::grouping {

using Embedding = std::vector<float>;
// Photo path -> the embedding of its picture, unturned.
using EmbeddingMap = std::unordered_map<std::string, SharedEmbedding>;

// Where the review gets the embeddings of image files turned by 0-3 quarter turns clockwise.
// Both calls may come from several threads at once.
class EmbeddingSource {
public:
    virtual ~EmbeddingSource() = default;
    // One made before from the file as it is now; null when there is none. Never computes.
    virtual SharedEmbedding kept(const std::string& image_file, unsigned quarter_turns) = 0;
    // kept() of many files at once, in their order; the default asks for each in turn.
    virtual std::vector<SharedEmbedding> kept_all(std::span<const std::string* const> image_files,
                                                  unsigned quarter_turns);
    // Computes one (and keeps it for later); null when the picture cannot be embedded.
    virtual SharedEmbedding compute(const std::string& image_file, unsigned quarter_turns) = 0;
    // Whether compute can make anything at all; when not, the review computes nothing and sends
    // no progress.
    virtual bool ready() { return true; }
    // Whether a member of this embedding stays with a keeper of that one (see
    // within_embedding_limit); a source that keeps embeddings may remember the answers.
    virtual bool stays(const SharedEmbedding& keeper, const SharedEmbedding& member);
};

// A member stays with its keeper up to this distance.
inline constexpr float kEmbeddingDistanceLimit = 0.13f;

// 1 - (a . b) over the shorter length, summed in order in 32-bit floats.
float embedding_distance(std::span<const float> a, std::span<const float> b);

// Exactly embedding_distance(a, b) <= kEmbeddingDistanceLimit, mostly without the slow ordered
// sum (see review.cpp).
bool within_embedding_limit(std::span<const float> a, std::span<const float> b);

// The file whose picture stands for a photo: its thumbnail, else its preview.
const std::string& embedding_image(const photo::Photo& photo);

// Adds to `embeddings` the unturned embeddings that the members of non-exact groups lack: those
// the source kept from before, then the rest computed on the TBB pool with "scan-progress" phase
// 3 events. Then replaces the result's groups by the reviewed ones, ordered by reclaimable bytes,
// and its reclaimable bytes. With `previews`, a photo without a thumbnail is compared by the one
// a scan makes of it (review_images.hpp).
void review_groups(EmbeddingSource& source, EmbeddingMap& embeddings, std::span<const photo::Record> records,
                   ScanResult& result, Emitter& events,
                   const std::optional<std::filesystem::path>& previews = std::nullopt);

}  // namespace pelvor::grouping
