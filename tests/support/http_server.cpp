/*
 * Runs one accept thread that gives each connection a thread of its own, which reads the request
 * head, logs the path, copies the response set for it and sends that back. The routes and the
 * request log are shared with the test's thread, so they are touched only under mutex_. The byte
 * written to the wake pipe on destruction is never read, so the pipe stays readable and ends each
 * poll in all the threads, not just the first to see it.
 */
#include "tests/support/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

namespace klxtest {

namespace {

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a client that has gone
// away into an error return instead of a SIGPIPE that would end the test process; the rest of the
// data is then dropped.
void SendAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

const char* ContentTypeFor(const std::string& name) {
    // Only the text after the last dot counts, and case matters. A name with no dot gets an empty
    // extension and so the default type.
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (ext == "html" || ext == "htm")
        return "text/html";
    if (ext == "gif")
        return "image/gif";
    if (ext == "mid")
        return "audio/midi";
    if (ext == "wav")
        return "audio/wav";
    return "application/octet-stream";
}

HttpServer::HttpServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0 || ::pipe(wake_) != 0)
        throw std::runtime_error("cannot make the test server's sockets");
    const int one = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below finds out which one.
    addr.sin_port = 0;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, 16) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, since the thread uses the listening socket and the pipe made above.
    thread_ = std::thread([this] { Accept(); });
}

HttpServer::~HttpServer() {
    stopping_ = true;
    const char byte = 0;
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &byte, 1);
    // The accept thread is joined first because it alone adds to answers_; after that the list can
    // be walked without a lock. The descriptors are closed only once no thread can still be
    // polling them.
    thread_.join();
    for (std::thread& t : answers_)
        t.join();
    ::close(listen_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void HttpServer::Serve(const std::string& path, HttpResponse response) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(response);
}

std::string HttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> HttpServer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void HttpServer::Accept() {
    while (!stopping_) {
        pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The wake pipe is looked at before the listening socket, so a stop wins over a connection
        // that is waiting.
        if (fds[1].revents)
            break;
        if (!(fds[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        answers_.emplace_back([this, fd] { Answer(fd); });
    }
}

void HttpServer::Answer(int fd) {
    std::string request;
    char buf[4096];
    // Reads up to the blank line that ends the head, or about 64 KB; a request body is not waited
    // for. Searching the whole text so far finds a blank line split between two reads. Five
    // seconds of silence, a closed connection or a stop ends the loop, and what has arrived is
    // answered.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        pollfd w{wake_[0], POLLIN, 0};
        pollfd both[2] = {p, w};
        if (::poll(both, 2, 5000) <= 0 || both[1].revents)
            break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        request.append(buf, static_cast<size_t>(n));
    }
    std::string path = "/";
    const size_t sp = request.find(' ');
    if (sp != std::string::npos) {
        const size_t end = request.find(' ', sp + 1);
        // For "GET /a.html HTTP/1.0" sp is 3 and end is 11, so 7 characters from position 4 are
        // taken: "/a.html". A query string stays part of the path.
        path = request.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1);
    }
    HttpResponse response;
    response.status = 404;
    response.body = "<html><body>Not found</body></html>";
    {
        // The lock covers only the log and the copy of the response, so a delayed or stalled
        // answer doesn't hold up Serve, Requests or other connections.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(path);
        auto it = routes_.find(path);
        if (it != routes_.end())
            response = it->second;
    }
    if (response.delayMs > 0) {
        // Waits, but gives up at once when the server stops.
        pollfd w{wake_[0], POLLIN, 0};
        ::poll(&w, 1, response.delayMs);
    }
    std::string head =
        "HTTP/1.0 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
    if (!response.contentType.empty())
        head += "Content-Type: " + response.contentType + "\r\n";
    if (!response.location.empty())
        head += "Location: " + response.location + "\r\n";
    // Gives the size of the whole body even when a stall follows, so the client knows that more is
    // due.
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    head += "Last-Modified: Fri, 01 Mar 1996 12:00:00 GMT\r\nConnection: close\r\n\r\n";
    if (response.stallMs > 0) {
        const size_t half = response.body.size() / 2;
        SendAll(fd, head + response.body.substr(0, half));
        pollfd w{wake_[0], POLLIN, 0};
        ::poll(&w, 1, response.stallMs);
        SendAll(fd, response.body.substr(half));
    } else {
        SendAll(fd, head + response.body);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

}  // namespace klxtest
