/*
 * Turns pictures into unit-length embedding vectors with an ONNX network. A picture is turned,
 * stretched to 224 by 224, laid out as planar normalised floats, run through the model's first
 * input and first output, then divided by its Euclidean length. load_embedding_model keeps the
 * session together with its first input's name. compute_embedding decodes a file by its extension
 * or else by its content, then hands the picture to embed_picture. Every failure, runtime
 * exceptions included, ends as an empty optional.
 */
#include "grouping/embedding.hpp"

#include <onnxruntime_cxx_api.h>

#include <array>
#include <cmath>

#include "photo/formats/reader.hpp"
#include "photo/measure/onnx_model.hpp"
#include "photo/resize.hpp"

namespace pelvor::grouping {
namespace {

constexpr std::uint32_t kSide = 224;
constexpr std::size_t kPlane = std::size_t{kSide} * kSide;
constexpr std::array<float, 3> kChannelMean = {0.485f, 0.456f, 0.406f};
constexpr std::array<float, 3> kChannelStd = {0.229f, 0.224f, 0.225f};
constexpr float kSmallestNorm = 1e-9f;

photo::Picture turned(photo::Picture p, unsigned quarter_turns) {
    // Turns are taken modulo 4, so 5 acts as 1 and 4 leaves the picture as it is.
    switch (quarter_turns % 4) {
        case 1:
            return photo::rotate90(p);
        case 2:
            return photo::rotate180(p);
        case 3:
            return photo::rotate270(p);
        default:
            return p;
    }
}

// Planar RGB, ImageNet normalisation, computed in this order in 32-bit floats.
std::vector<float> input_tensor(const photo::Picture& rgb) {
    std::vector<float> t(3 * kPlane);
    for (std::uint32_t y = 0; y < kSide; ++y)
        for (std::uint32_t x = 0; x < kSide; ++x) {
            // Three bytes per pixel, in rows of kSide pixels: pixel x=2, y=1 starts at byte (224 +
            // 2) * 3 = 678.
            const auto* px = &rgb.px8[(std::size_t{y} * kSide + x) * 3];
            for (std::size_t c = 0; c < 3; ++c) {
                const float v = static_cast<float>(px[c]) / 255.0f;
                // Channel c fills the plane starting at c * kPlane. For example, a red byte of 255
                // becomes (1 - 0.485) / 0.229, about 2.249.
                t[c * kPlane + std::size_t{y} * kSide + x] = (v - kChannelMean[c]) / kChannelStd[c];
            }
        }
    return t;
}

void normalise(std::vector<float>& v) {
    float sum = 0.0f;
    for (const float x : v) sum += x * x;
    const float n = std::sqrt(sum);
    // An all-zero output divided by this floor stays zero instead of becoming NaN.
    const float divisor = n > kSmallestNorm ? n : kSmallestNorm;  // a NaN norm fails the test too
    for (auto& x : v) x /= divisor;
}

}  // namespace

std::optional<EmbeddingModel> load_embedding_model(const std::filesystem::path& file) {
    auto session = photo::load_onnx_model(file);
    if (!session) return std::nullopt;
    try {
        // A model without inputs could never be fed, so it is refused once here rather than at
        // every run.
        if (session->GetInputCount() == 0) return std::nullopt;
        Ort::AllocatorWithDefaultOptions allocator;
        const auto name = session->GetInputNameAllocated(0, allocator);
        return EmbeddingModel{std::move(session), name.get()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::vector<float>> embed_picture(const EmbeddingModel& model, photo::Picture picture,
                                                unsigned quarter_turns) {
    if (picture.empty()) return std::nullopt;
    picture = turned(std::move(picture), quarter_turns);
    // Resizing is skipped only for a picture that is already 224 square after turning.
    if (picture.width != kSide || picture.height != kSide)
        picture = photo::resize_triangle(picture, kSide, kSide);
    auto tensor = input_tensor(photo::to_rgb8(picture));
    try {
        // The input tensor wraps the vector's memory, so `tensor` must stay alive until Run
        // returns.
        const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
        const std::array<std::int64_t, 4> shape = {1, 3, kSide, kSide};
        const auto input =
            Ort::Value::CreateTensor<float>(memory, tensor.data(), tensor.size(), shape.data(), shape.size());
        Ort::AllocatorWithDefaultOptions allocator;
        const std::size_t outputs = model.session->GetOutputCount();
        if (outputs == 0) return std::nullopt;
        const auto output_name = model.session->GetOutputNameAllocated(0, allocator);
        const char* input_names[] = {model.input_name.c_str()};
        const char* output_names[] = {output_name.get()};
        // Only the first declared output is asked for; its element count, not its shape, sets the
        // vector's length.
        auto result = model.session->Run(Ort::RunOptions{nullptr}, input_names, &input, 1, output_names, 1);
        if (result.empty() || !result[0].IsTensor()) return std::nullopt;
        const auto info = result[0].GetTensorTypeAndShapeInfo();
        if (info.GetElementType() != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) return std::nullopt;
        const auto* values = result[0].GetTensorData<float>();
        std::vector<float> out(values, values + info.GetElementCount());
        normalise(out);
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// A file whose name tells no format (a thumbnail a project carried, kept as ".bin") is decoded by
// what its first bytes show it to be.
std::optional<photo::Picture> decode_by_content(const std::filesystem::path& file) {
    const auto bytes = photo::read_file_bytes(file);
    if (!bytes) return std::nullopt;
    const photo::PhotoFormat* format = photo::sniff_format(*bytes);
    if (!format || format->kind != photo::PhotoKind::Other) return std::nullopt;
    // A codec with neither decode nor decode_file gives an error value, which the check below
    // turns into none.
    auto picture = format->codec->decode        ? format->codec->decode(*bytes)
                   : format->codec->decode_file ? format->codec->decode_file(file)
                                                : photo::Decoded(std::unexpected(std::string()));
    if (!picture) return std::nullopt;
    return std::move(*picture);
}

}  // namespace

std::optional<std::vector<float>> compute_embedding(const EmbeddingModel& model,
                                                    const std::filesystem::path& file,
                                                    unsigned quarter_turns) {
    // A path whose extension names a format is never sniffed, even when decoding it as that format
    // fails.
    auto picture = photo::format_for_path(file) ? photo::decode_as_stored(file) : decode_by_content(file);
    if (!picture) return std::nullopt;
    return embed_picture(model, std::move(*picture), quarter_turns);
}

}  // namespace pelvor::grouping
