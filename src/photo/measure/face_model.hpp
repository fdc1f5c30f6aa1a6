// The face detector model: loaded once per scan, one session shared read-only by every thread
// (evaluation is thread-safe). An empty handle means no face measures.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace Ort {
struct Session;
}

namespace pelvor::photo {

inline constexpr const char* kFaceModelFile = "face_detection_yunet_2023mar.onnx";

class FaceModel {
public:
    FaceModel() = default;

    // resources / "models" / kFaceModelFile; empty when missing, unreadable or not a usable model.
    static FaceModel load(const std::filesystem::path& resources);
    static FaceModel load_file(const std::filesystem::path& file);

    explicit operator bool() const { return session_ != nullptr; }
    Ort::Session* session() const { return session_.get(); }
    const std::string& input_name() const { return input_name_; }

private:
    std::shared_ptr<Ort::Session> session_;
    std::string input_name_;  // the first declared input
};

}  // namespace pelvor::photo
