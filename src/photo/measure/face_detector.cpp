/*
 * Runs the face-detector network on a photo letterboxed into a 640 x 640 input and maps its
 * outputs back to boxes and landmarks in photo pixels. detector_fit picks the scale and the
 * centring padding, and detect_faces resizes by it before calling detect_faces_in_fit. That
 * function fills the blue, green and red planes, runs the session, decodes the three output
 * strides and thins the candidates with face_nms. The same fit must build the input and map the
 * boxes back. measure_face_sharpness scores the crop of the largest kept face.
 */
#include "photo/measure/face_detector.hpp"

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "photo/measure/grey_regions.hpp"
#include "photo/measure/grey_view.hpp"
#include "photo/measure/measure_math.hpp"
#include "photo/measure/sharpness.hpp"
#include "photo/resize.hpp"
#include "util/huge_pages.hpp"

namespace pelvor::photo {
namespace {

constexpr std::uint32_t kSide = 640;
constexpr std::size_t kPlane = std::size_t{kSide} * kSide;

// One stride's outputs per cell: class and objectness scores, four box values and ten landmark
// values.
struct StrideOutputs {
    const float* cls = nullptr;
    const float* obj = nullptr;
    const float* bbox = nullptr;
    const float* kps = nullptr;
};

// The flat float data of an output holding at least `need` values, or null.
const float* read_output(const Ort::Value& v, std::size_t need) {
    // Refuses a non-tensor, a non-float tensor or one holding too few values, so decode_stride
    // never reads past an output.
    if (!v.IsTensor()) return nullptr;
    const auto info = v.GetTensorTypeAndShapeInfo();
    if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return nullptr;
    if (info.GetElementCount() < need) return nullptr;
    return v.GetTensorData<float>();
}

void decode_stride(const StrideOutputs& out, int stride, const DetectorFit& fit,
                   std::vector<FaceCandidate>& found) {
    // Cells per side: 80, 40 and 20 for strides 8, 16 and 32.
    const int n = static_cast<int>(kSide) / stride;
    const float st = static_cast<float>(stride);
    const float s = fit.scale;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            const int i = r * n + c;
            // The geometric mean of the clamped class and objectness values; 0.95 and 0.9 give
            // about 0.925, which passes the 0.9 cut.
            const float score = std::sqrt(clamp01(out.cls[i]) * clamp01(out.obj[i]));
            if (score < 0.9f) continue;
            const float* box = out.bbox + 4 * i;
            // The centre is the cell index plus the predicted offset, in input pixels; the sides
            // are the exponent of the prediction times the stride.
            const float cx = (box[0] + static_cast<float>(c)) * st;
            const float cy = (box[1] + static_cast<float>(r)) * st;
            const float hw = std::exp(box[2]) * st * 0.5f;
            const float hh = std::exp(box[3]) * st * 0.5f;
            // Back to photo pixels by removing the padding and dividing by the scale. For a 4000 x
            // 3000 photo, scale 0.16 and pad_y 80 map input point (320, 320) to (2000, 1500).
            const float x1 = (cx - hw - fit.pad_x) / s;
            const float y1 = (cy - hh - fit.pad_y) / s;
            const float x2 = (cx + hw - fit.pad_x) / s;
            const float y2 = (cy + hh - fit.pad_y) / s;
            FaceCandidate f;
            f.x = x1;
            f.y = y1;
            f.width = x2 - x1;
            f.height = y2 - y1;
            const float* kp = out.kps + 10 * i;
            for (int k = 0; k < 5; ++k) {
                // Landmarks decode like the centre, with no exponent, and map back the same way.
                f.landmarks[2 * k] = ((kp[2 * k] + static_cast<float>(c)) * st - fit.pad_x) / s;
                f.landmarks[2 * k + 1] = ((kp[2 * k + 1] + static_cast<float>(r)) * st - fit.pad_y) / s;
            }
            f.score = score;
            found.push_back(f);
        }
    }
}

float box_area(const FaceCandidate& f) { return nan_max(0.0f, f.width * f.height); }

}  // namespace

DetectorFit detector_fit(std::uint32_t width, std::uint32_t height) {
    DetectorFit fit;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // The smaller ratio lets the longer side fill 640 and keeps the other within it.
    fit.scale = nan_min(640.0f / w, 640.0f / h);
    // At least one pixel per side, so a very thin photo still has a resize target.
    fit.width = std::max<std::uint32_t>(1, round_saturate<std::uint32_t>(w * fit.scale));
    fit.height = std::max<std::uint32_t>(1, round_saturate<std::uint32_t>(h * fit.scale));
    // Half the unused space goes on each side. The unrounded pad maps detections back, and the
    // rounded offset places the pixels.
    fit.pad_x = (640.0f - w * fit.scale) * 0.5f;
    fit.pad_y = (640.0f - h * fit.scale) * 0.5f;
    fit.offset_x = round_saturate<std::uint32_t>(fit.pad_x);
    fit.offset_y = round_saturate<std::uint32_t>(fit.pad_y);
    return fit;
}

std::optional<std::vector<FaceCandidate>> detect_faces(const Picture& rgb, const FaceModel& model) {
    if (!model || rgb.empty()) return std::nullopt;
    const DetectorFit fit = detector_fit(rgb.width, rgb.height);
    return detect_faces_in_fit(resize_triangle(rgb, fit.width, fit.height), fit, model);
}

std::optional<std::vector<FaceCandidate>> detect_faces_in_fit(const Picture& small, const DetectorFit& fit,
                                                              const FaceModel& model,
                                                              std::vector<float>* lent) {
    if (!model || small.empty()) return std::nullopt;

    // Planes blue, green, red of plain 0..255 values; what the photo does not cover stays 0.
    std::vector<float> own;
    std::vector<float>& input = lent ? *lent : own;
    // The rows and columns of the fitted photo that land inside the input; none when the offset
    // already reaches the edge.
    const std::uint32_t rows = fit.offset_y >= kSide ? 0 : std::min(small.height, kSide - fit.offset_y);
    const std::uint32_t cols = fit.offset_x >= kSide ? 0 : std::min(small.width, kSide - fit.offset_x);
    // A wrong-sized or new buffer is dropped and reserved afresh, and huge pages are advised
    // before any page is touched by the zero fill.
    if (input.size() != 3 * kPlane) {
        input = {};
        input.reserve(3 * kPlane);
        util::advise_huge_pages(input.data(), input.capacity() * sizeof(float));
        input.assign(3 * kPlane, 0.0f);
    } else {
        // Memory that held another photo's input: only what this photo leaves uncovered is cleared.
        for (std::size_t plane = 0; plane < 3; ++plane) {
            float* p = input.data() + plane * kPlane;
            for (std::uint32_t y = 0; y < kSide; ++y) {
                float* row = p + std::size_t{y} * kSide;
                if (y < fit.offset_y || y >= fit.offset_y + rows || cols == 0) {
                    std::fill(row, row + kSide, 0.0f);
                } else {
                    std::fill(row, row + fit.offset_x, 0.0f);
                    std::fill(row + fit.offset_x + cols, row + kSide, 0.0f);
                }
            }
        }
    }
    for (std::uint32_t y = 0; y < rows && cols > 0; ++y) {
        const std::uint8_t* src = small.px8.data() + std::size_t{y} * small.width * 3;
        const std::size_t row = std::size_t{fit.offset_y + y} * kSide + fit.offset_x;
        float* b = input.data() + row;
        float* g = b + kPlane;
        float* r = g + kPlane;
        for (std::uint32_t x = 0; x < cols; ++x) {
            r[x] = src[3 * x];
            g[x] = src[3 * x + 1];
            b[x] = src[3 * x + 2];
        }
    }

    try {
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        const std::array<std::int64_t, 4> shape{1, 3, kSide, kSide};
        const Ort::Value tensor =
            Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
        // Built once, for each stride in the order class, objectness, box, landmarks, which is the
        // order the decoding loop steps through four at a time.
        static const std::array<std::string, 12> names = [] {
            std::array<std::string, 12> n;
            int k = 0;
            for (int stride : {8, 16, 32})
                for (const char* prefix : {"cls_", "obj_", "bbox_", "kps_"})
                    n[k++] = prefix + std::to_string(stride);
            return n;
        }();
        std::array<const char*, 12> output_names{};
        for (int k = 0; k < 12; ++k) output_names[k] = names[k].c_str();
        const char* input_name = model.input_name().c_str();
        auto outputs = model.session()->Run(Ort::RunOptions{nullptr}, &input_name, &tensor, 1,
                                            output_names.data(), output_names.size());
        // Any count but twelve fails the detection.
        if (outputs.size() != 12) return std::nullopt;

        std::vector<FaceCandidate> candidates;
        int k = 0;
        for (int stride : {8, 16, 32}) {
            const std::size_t cells = static_cast<std::size_t>(kSide / stride) * (kSide / stride);
            StrideOutputs o;
            o.cls = read_output(outputs[k], cells);
            o.obj = read_output(outputs[k + 1], cells);
            o.bbox = read_output(outputs[k + 2], 4 * cells);
            o.kps = read_output(outputs[k + 3], 10 * cells);
            // One missing or short output fails the whole detection, rather than decoding part of
            // it.
            if (!o.cls || !o.obj || !o.bbox || !o.kps) return std::nullopt;
            decode_stride(o, stride, fit, candidates);
            k += 4;
        }
        return face_nms(std::move(candidates));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<FaceCandidate> face_nms(std::vector<FaceCandidate> candidates) {
    // Best score first; ties keep their decode order, stride 8 before 16 before 32.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const FaceCandidate& a, const FaceCandidate& b) { return a.score > b.score; });
    std::vector<FaceCandidate> kept;
    for (const FaceCandidate& cand : candidates) {
        bool dropped = false;
        for (const FaceCandidate& k : kept) {
            const float iw =
                nan_max(0.0f, nan_min(k.x + k.width, cand.x + cand.width) - nan_max(k.x, cand.x));
            const float ih =
                nan_max(0.0f, nan_min(k.y + k.height, cand.y + cand.height) - nan_max(k.y, cand.y));
            const float inter = iw * ih;
            const float uni = box_area(k) + box_area(cand) - inter;
            // Two 10 x 10 boxes 5 pixels apart share 50 of a 150 union, an IoU of 0.33, so the
            // lower-scored one is dropped. The union check passes over boxes with no area.
            if (uni > 0.0f && inter / uni >= 0.3f) {
                dropped = true;
                break;
            }
        }
        if (!dropped) kept.push_back(cand);
    }
    return kept;
}

std::optional<double> measure_face_sharpness(const std::vector<FaceCandidate>& faces, const Picture& grey) {
    return measure_face_sharpness(faces, GreyRegions(grey));
}

std::optional<double> measure_face_sharpness(const std::vector<FaceCandidate>& faces,
                                             const GreyRegions& grey) {
    if (faces.empty()) return std::nullopt;
    const FaceCandidate* largest = &faces.front();
    for (const FaceCandidate& f : faces)
        if (box_area(f) >= box_area(*largest)) largest = &f;  // a later face of equal area wins
    // The box start is clamped to the top-left of the picture before it becomes a pixel index.
    const std::uint32_t x0 = saturate_cast<std::uint32_t>(nan_max(largest->x, 0.0f));
    const std::uint32_t y0 = saturate_cast<std::uint32_t>(nan_max(largest->y, 0.0f));
    const std::uint32_t bw = saturate_cast<std::uint32_t>(largest->width);
    const std::uint32_t bh = saturate_cast<std::uint32_t>(largest->height);
    // Cut short at the right and bottom edges: a 100-wide box at x0 960 in a 1000-wide picture
    // keeps 40 columns and is refused.
    const std::uint32_t cw = std::min(grey.width() > x0 ? grey.width() - x0 : 0, bw);
    const std::uint32_t ch = std::min(grey.height() > y0 ? grey.height() - y0 : 0, bh);
    if (cw < 64 || ch < 64) return std::nullopt;
    // Holds the pixels worked out from RGB, and must live until sharpness_score returns.
    Picture storage;
    return sharpness_score(grey.region(x0, y0, cw, ch, storage));
}

}  // namespace pelvor::photo
