// A small HTTP/1.0 server for tests, on 127.0.0.1 at a free port, serving fixed responses by
// path from its own thread until it is destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace klxtest {

struct HttpResponse {
    int status = 200;
    std::string contentType = "text/html";
    std::string body;
    std::string location;  // for a redirect
    int delayMs = 0;       // waits this long before answering (a slow server)
    int stallMs = 0;       // sends the head and half the body, then waits this long (a stall)
};

// The type a web server gives a file of the kinds a site of animations holds, by its name's
// extension: pages, GIF images, MIDI music and wave sounds; anything else (the animations, which
// the browser types by their extension) as application/octet-stream.
const char* ContentTypeFor(const std::string& name);

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Serves `response` at `path` ("/index.html"); any other path gets 404.
    void Serve(const std::string& path, HttpResponse response);
    // "http://127.0.0.1:PORT" + path.
    std::string Url(const std::string& path) const;
    uint16_t Port() const { return port_; }
    // The paths requested so far, in order.
    std::vector<std::string> Requests();

private:
    void Accept();
    void Answer(int fd);

    int listen_ = -1;
    int wake_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::map<std::string, HttpResponse> routes_;
    std::vector<std::string> requests_;
    std::thread thread_;
    std::vector<std::thread> answers_;
};

}  // namespace klxtest
