// The ONNX Runtime pieces shared by the face detector and the image embedder: one environment per
// process, one session per model file shared by all threads (Run is thread-safe).
#pragma once

#include <onnxruntime_cxx_api.h>

#include <filesystem>
#include <memory>

namespace pelvor::photo {

Ort::Env& onnx_env();

// A session with one intra-op thread; null when the file is missing, unreadable or not a model.
// Never throws and never reports anything: a missing model only turns its measures off.
std::shared_ptr<Ort::Session> load_onnx_model(const std::filesystem::path& file);

}  // namespace pelvor::photo
