// FIFOs put where the program reads a file, and a watch that lets go of any reader left
// waiting in the open of one of them (a writer's open releases it): code that waits on a
// FIFO then fails its test instead of holding it for ever.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

class fifo_watch {
public:
    // Makes a FIFO at each path (what was there is removed first) and watches them.
    explicit fifo_watch(std::vector<std::filesystem::path> fifos) : fifos_(std::move(fifos))
    {
        for (const std::filesystem::path& p : fifos_) {
            std::filesystem::remove_all(p);
            made_ = ::mkfifo(p.c_str(), 0600) == 0 && made_;
        }
        thread_ = std::thread([this] {
            while (!done_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                for (const std::filesystem::path& p : fifos_)
                    if (const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) {
                        waited_ = true;
                        ::close(fd);
                    }
            }
        });
    }
    ~fifo_watch() { stop(); }
    fifo_watch(const fifo_watch&) = delete;
    fifo_watch& operator=(const fifo_watch&) = delete;

    bool made() const { return made_; }
    // Ends the watch; true when some reader had opened one of the FIFOs (and waited there).
    bool reader_waited()
    {
        stop();
        return waited_;
    }

private:
    void stop()
    {
        done_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<std::filesystem::path> fifos_;
    bool made_ = true;
    std::atomic<bool> done_{false}, waited_{false};
    std::thread thread_;
};
