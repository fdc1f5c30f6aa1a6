// Image embeddings: a unit vector per picture from the image-recognition network in
// "models/mobilenetv2.onnx"; pictures that look alike give vectors whose dot product is near 1.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "photo/picture.hpp"

namespace Ort {
struct Session;
}

namespace pelvor::grouping {

// The parsed model with the name of its first declared input; shared read-only by all threads.
struct EmbeddingModel {
    std::shared_ptr<Ort::Session> session;
    std::string input_name;
};

// None when the file is missing or unreadable, is no model, or declares no input.
std::optional<EmbeddingModel> load_embedding_model(const std::filesystem::path& file);

// The embedding of a decoded picture turned by `quarter_turns` (0-3) clockwise: stretched to
// 224 x 224, normalised per channel, evaluated, scaled to unit length. None when the network
// fails or gives no 32-bit float output.
std::optional<std::vector<float>> embed_picture(const EmbeddingModel& model, photo::Picture picture,
                                                unsigned quarter_turns);

// The same for an image file, decoded by its extension as stored (no EXIF turn), or by its content
// when its extension names no format; none when it cannot be read or decoded.
std::optional<std::vector<float>> compute_embedding(const EmbeddingModel& model,
                                                    const std::filesystem::path& file,
                                                    unsigned quarter_turns);

}  // namespace pelvor::grouping
