/*
 * Serves canned HTTP replies from one background thread that takes a single connection at a time.
 * The constructor binds and listens before it starts the thread, so port() and url() hold at once
 * and early clients queue in the backlog. The thread polls in short steps to notice the stop flag,
 * the deadline and the request limit. The flag and the request count are atomics, since the test's
 * thread uses them too.
 */
#include "support/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

namespace testing_support {
namespace {

constexpr int kMaxRequests = 64;
// Also bounds how long the destructor waits for an idle thread.
constexpr int kPollMs = 50;
constexpr int kReadTimeoutMs = 2000;
constexpr std::size_t kMaxRequestBytes = 64 * 1024;

int bindLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, and getsockname then reads back which one it was,
    // so parallel tests don't collide.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// Reads until the blank line that ends the headers; false on time-out, close or an over-long request.
bool readRequest(int fd) {
    std::string request;
    char buffer[4096];
    // The whole text is searched after each read, so a blank line split between two reads is still
    // found.
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, kReadTimeoutMs) <= 0) return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        request.append(buffer, static_cast<std::size_t>(n));
        if (request.size() > kMaxRequestBytes) return false;
    }
    return true;
}

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a client that hung up into an error return; SIGPIPE would by default
        // end the test process. A partial send continues from where it stopped.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

LocalHttpServer::LocalHttpServer(Response response, std::chrono::seconds lifetime)
    : response_(std::move(response)) {
    listener_ = bindLoopback(port_);
    if (::listen(listener_, 8) != 0) {
        ::close(listener_);
        throw std::runtime_error("listen");
    }
    thread_ = std::thread(&LocalHttpServer::serve, this, std::chrono::steady_clock::now() + lifetime);
}

LocalHttpServer::~LocalHttpServer() {
    stop_ = true;
    // The join comes before the close, so the thread never polls a descriptor that is closed or
    // already reused.
    thread_.join();
    ::close(listener_);
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LocalHttpServer::closedPort() {
    int port = 0;
    ::close(bindLoopback(port));
    return port;
}

void LocalHttpServer::serve(std::chrono::steady_clock::time_point deadline) {
    std::vector<int> heldOpen;  // connections a silent server never answers
    while (!stop_ && std::chrono::steady_clock::now() < deadline && requests_ < kMaxRequests) {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        if (!readRequest(client)) {
            ::close(client);
            continue;
        }
        // Counted before the reply goes out, so a client that has its answer finds its request
        // included. Silent requests count too; incomplete ones do not.
        ++requests_;
        if (response_.silent) {
            heldOpen.push_back(client);
            continue;
        }
        writeAll(client, "HTTP/1.1 " + std::to_string(response_.status) + " " + reason(response_.status) +
                             "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(response_.body.size()) + "\r\nConnection: close\r\n\r\n" +
                             response_.body);
        ::close(client);
    }
    // Silent clients stay connected until the loop ends, so what they meet is a time-out of their
    // own or this close.
    for (int fd : heldOpen) ::close(fd);
}

}  // namespace testing_support
