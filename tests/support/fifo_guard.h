#pragma once
// A FIFO nobody writes to, for checks that opening or reading it never
// waits. Should the code under test wait for good anyway, the guard opens
// the writing end after a long while (30 s) and closes it at once, so the
// waiting reader reads the end of the data and the check ends and fails
// (`came` is then true) instead of hanging the tests:
//
//   FifoGuard pipe(dir + "pipe.rec");
//   ... read it ...
//   EXPECT_FALSE(pipe.came);

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

struct FifoGuard {
    std::string path;
    std::atomic<bool> came{false};

    explicit FifoGuard(const std::string &p) : path(p)
    {
        if (mkfifo(p.c_str(), 0644) != 0) throw std::runtime_error("cannot make the FIFO " + p);
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_);
            while (!cv_.wait_for(lock, std::chrono::seconds(30), [this] { return done_; })) {
                // Succeeds only while a reader has the FIFO open (or waits to).
                int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    came = true;
                    close(fd);
                }
            }
        });
    }
    ~FifoGuard()
    {
        {
            std::lock_guard<std::mutex> lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    FifoGuard(const FifoGuard &) = delete;
    FifoGuard &operator=(const FifoGuard &) = delete;

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};
