#include "photo/measure/onnx_model.hpp"

#include <system_error>

namespace pelvor::photo {

Ort::Env& onnx_env() {
    static Ort::Env env(ORT_LOGGING_LEVEL_FATAL, "pelvor");
    return env;
}

std::shared_ptr<Ort::Session> load_onnx_model(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return nullptr;
    try {
        Ort::SessionOptions options;
        options.SetIntraOpNumThreads(1);
        options.SetInterOpNumThreads(1);
        options.SetLogSeverityLevel(ORT_LOGGING_LEVEL_FATAL);
        return std::make_shared<Ort::Session>(onnx_env(), file.c_str(), options);
    } catch (const std::exception&) {
        return nullptr;
    }
}

}  // namespace pelvor::photo
