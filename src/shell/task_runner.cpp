#include "shell/task_runner.hpp"

#include <thread>

namespace pelvor::shell {

TaskRunner::~TaskRunner() { wait_idle(); }

void TaskRunner::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    try {
        std::thread([this, task = std::move(task)]() mutable {
            task();
            task = nullptr;  // release what the task captured before the runner may go away
            std::lock_guard lock(mutex_);
            --running_;
            done_.notify_all();  // under the lock: the waiter cannot return before we let go
        }).detach();
    } catch (...) {
        std::lock_guard lock(mutex_);
        --running_;
        done_.notify_all();
        throw;
    }
}

void TaskRunner::wait_idle() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace pelvor::shell
