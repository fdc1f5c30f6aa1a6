// The face model of one scan, loaded on a thread of its own from the moment the first photo is to
// be measured: that photo and the first ones of every other thread are read, decoded and reduced
// meanwhile, and wait for the model only when they come to their faces. A scan that reuses every
// record never loads it.
#pragma once

#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "photo/measure/face_model.hpp"

namespace pelvor::scan {

class LazyFaceModel final : public photo::FaceModelSource {
public:
    explicit LazyFaceModel(std::filesystem::path resources) : resources_(std::move(resources)) {}
    LazyFaceModel(const LazyFaceModel&) = delete;
    LazyFaceModel& operator=(const LazyFaceModel&) = delete;
    ~LazyFaceModel() override;

    // Both start the loading when it has not started yet.
    bool expected() const override;
    const photo::FaceModel& wait() const override;

private:
    void start() const;

    std::filesystem::path resources_;
    mutable std::once_flag started_;
    mutable bool expected_ = false;  // the model file is there
    mutable std::thread loader_;
    mutable std::promise<void> done_;
    mutable std::shared_future<void> loaded_;
    mutable photo::FaceModel model_;
};

}  // namespace pelvor::scan
