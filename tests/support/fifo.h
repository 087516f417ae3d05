// A named pipe for one test, and a guard that turns a call that waits on it into a failure
// instead of a test that never ends.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace klx_test {

struct TempFifo {
    std::string path;
    bool made = false;

    explicit TempFifo(std::string at) : path(std::move(at)) {
        ::unlink(path.c_str());
        made = ::mkfifo(path.c_str(), 0600) == 0;
    }
    ~TempFifo() { ::unlink(path.c_str()); }
    TempFifo(const TempFifo&) = delete;
    TempFifo& operator=(const TempFifo&) = delete;

    // Runs `call` on a thread of its own and returns whether it came back by itself. A call that
    // is still waiting after a generous while (for a writer that never comes) is released by
    // opening the pipe for writing and closing it again; it then returns, and the result is false.
    template <typename Call>
    bool ReturnsWithoutAWriter(Call call) const {
        std::future<void> done = std::async(std::launch::async, std::move(call));
        if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
            return true;
        while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0)
                ::close(writer);
        }
        return false;
    }
};

}  // namespace klx_test
