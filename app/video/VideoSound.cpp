#include "app/video/VideoSound.hpp"

namespace zendry {

struct VideoSound::State {
    std::filesystem::path files[2];
};

VideoSound::VideoSound(std::filesystem::path original, std::filesystem::path copy)
    : state_(std::make_unique<State>()) {
    state_->files[0] = std::move(original);
    state_->files[1] = std::move(copy);
}

VideoSound::~VideoSound() = default;

void VideoSound::play(bool, double, Clock::time_point, double) {}

void VideoSound::halt() {}

}  // namespace zendry
