// The embedding review of the hash groups: every member of a "pair" or "similar" group is
// compared with the group's keeper by the distance of their image embeddings; members too far
// from it leave and are examined again among themselves.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "grouping/scan_result.hpp"
#include "photo/record.hpp"
#include "util/emitter.hpp"

namespace pelvor::grouping {

using Embedding = std::vector<float>;
// The embedding of an image file turned by 0-3 quarter turns clockwise, or none. Called from
// several threads at once.
using Embedder =
    std::function<std::optional<Embedding>(const std::string& image_file, unsigned quarter_turns)>;

// A member stays with its keeper up to this distance.
inline constexpr float embedding_distance_limit = 0.13f;

// 1 - (a . b) over the shorter length, summed in order in 32-bit floats.
float embedding_distance(std::span<const float> a, std::span<const float> b);

// The file whose picture stands for a photo: its thumbnail, else its preview.
const std::string& embedding_image(const photo::Photo& photo);

// Computes the missing unturned embeddings of the members of non-exact groups on the TBB pool
// (with "scan-progress" phase 3 events), adds them to `embeddings`, then replaces the result's
// groups by the reviewed ones, ordered by reclaimable bytes, and its reclaimable bytes.
void review_groups(const Embedder& embed, std::map<std::string, Embedding>& embeddings,
                   std::span<const photo::Record> records, ScanResult& result, Emitter& events);

}  // namespace pelvor::grouping
