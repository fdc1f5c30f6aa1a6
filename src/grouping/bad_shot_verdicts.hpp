// The bad-shot verdicts of a photo list: the blur verdict is judged against the list's own
// sharpness statistics; the other findings are copied from the photo's measures.
#pragma once

#include <span>
#include <vector>

#include "photo/record.hpp"

namespace pelvor::grouping {

// The element at floor(q * (n - 1)) of the sorted values; 0 for an empty list.
double percentile(std::vector<double> values, double q);

struct BlurStats {
    double score_low = 0;  // 5th percentile of the sharpness scores
    double score_median = 0;
    double face_low = 0;  // 5th percentile of the face sharpness measures
    double face_median = 0;
};

BlurStats blur_stats(std::span<const photo::Record> records);
photo::BadShot judge_bad_shot(const BlurStats& stats, const photo::Photo& photo);

// The verdict of every record, judged against the list's own statistics, on all cores.
std::vector<photo::BadShot> judge_bad_shots(std::span<const photo::Record> records);

}  // namespace pelvor::grouping
