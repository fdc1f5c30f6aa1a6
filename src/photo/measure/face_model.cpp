/*
 * Loads the detector session and reads the name of its first input; the model stays empty unless
 * both succeed.
 */
#include "photo/measure/face_model.hpp"

#include "photo/measure/onnx_model.hpp"

namespace pelvor::photo {

FaceModel FaceModel::load(const std::filesystem::path& resources) {
    return load_file(resources / "models" / kFaceModelFile);
}

FaceModel FaceModel::load_file(const std::filesystem::path& file) {
    FaceModel model;
    auto session = load_onnx_model(file);
    if (!session) return model;
    try {
        if (session->GetInputCount() == 0) return model;
        Ort::AllocatorWithDefaultOptions alloc;
        model.input_name_ = session->GetInputNameAllocated(0, alloc).get();
    } catch (const std::exception&) {
        return model;
    }
    // The session is stored last, so a failed name read leaves the model false.
    model.session_ = std::move(session);
    return model;
}

}  // namespace pelvor::photo
