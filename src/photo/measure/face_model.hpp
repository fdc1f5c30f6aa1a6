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

// A face model that may still be loading when a photo starts to be measured: the photo is
// decoded and reduced as for the model it expects, and waits for the model only at its faces.
class FaceModelSource {
public:
    virtual ~FaceModelSource() = default;
    // Whether a model is to be expected. When the loading fails after all, the photo's faces are
    // left out exactly as without a model; the pass only made a reduction that goes unused.
    virtual bool expected() const = 0;
    virtual const FaceModel& wait() const = 0;
};

// A model that is there already (or is not to be had).
class LoadedFaceModel final : public FaceModelSource {
public:
    explicit LoadedFaceModel(const FaceModel& model) : model_(model) {}
    bool expected() const override { return static_cast<bool>(model_); }
    const FaceModel& wait() const override { return model_; }

private:
    const FaceModel& model_;
};

}  // namespace pelvor::photo
