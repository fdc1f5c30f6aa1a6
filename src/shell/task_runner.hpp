// The task runtime of the long commands: each task gets its own thread, which is also where its
// blocking work runs. Nothing waits for a task except wait_idle() and the destructor.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace pelvor::shell {

class TaskRunner {
public:
    TaskRunner() = default;
    ~TaskRunner();  // waits for running tasks
    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

    // Starts the task at once on a new thread. The task must not throw; spawn throws
    // std::system_error when no thread can be created.
    void spawn(std::function<void()> task);
    void wait_idle();

private:
    std::mutex mutex_;
    std::condition_variable done_;
    std::size_t running_ = 0;
};

}  // namespace pelvor::shell
