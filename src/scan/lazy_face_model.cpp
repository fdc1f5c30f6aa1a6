/*
 * start() runs once, through call_once, from whichever of expected() or wait() comes first; it
 * checks for the model file, then loads it on a thread or inline. Every wait() blocks on the
 * shared future until done_ is set.
 */
#include "scan/lazy_face_model.hpp"

#include <system_error>

namespace pelvor::scan {

LazyFaceModel::~LazyFaceModel() {
    if (loader_.joinable()) loader_.join();
}

void LazyFaceModel::start() const {
    std::call_once(started_, [&] {
        std::error_code ec;
        expected_ = std::filesystem::is_regular_file(resources_ / "models" / photo::kFaceModelFile, ec);
        // The future is taken before any set_value, so with no file wait() returns the default
        // model at once.
        loaded_ = done_.get_future().share();
        if (!expected_) {
            done_.set_value();
            return;
        }
        const auto load = [this] {
            model_ = photo::FaceModel::load(resources_);
            done_.set_value();
        };
        try {
            loader_ = std::thread(load);
        } catch (const std::system_error&) {
            // No thread to be had: the first photo loads it itself.
            load();
        }
    });
}

bool LazyFaceModel::expected() const {
    start();
    return expected_;
}

const photo::FaceModel& LazyFaceModel::wait() const {
    start();
    loaded_.wait();
    return model_;
}

}  // namespace pelvor::scan
