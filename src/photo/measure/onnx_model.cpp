#include "photo/measure/onnx_model.hpp"

#include <cstdlib>
#include <system_error>

namespace pelvor::photo {

namespace {

// The runtime's telemetry writes a device id and an event store under the user's cache folder
// (to be sent later) the moment its environment is created, unless this variable says no. It is
// set before main, while the process has a single thread and nothing can be reading the
// environment at the same time.
[[maybe_unused]] const bool kTelemetryOff = ::setenv("ORT_DISABLE_TELEMETRY", "1", 1) == 0;

}  // namespace

Ort::Env& onnx_env() {
    static Ort::Env env = [] {
        Ort::Env created(ORT_LOGGING_LEVEL_FATAL, "pelvor");
        created.DisableTelemetryEvents();
        return created;
    }();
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
