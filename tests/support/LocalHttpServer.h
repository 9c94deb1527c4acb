#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace testing_support {

// An HTTP server on 127.0.0.1 for tests. It answers every request with one fixed response, or holds the
// connection open without a word when `silent`. It is bounded: it stops by itself after `lifetime` or
// after a fixed number of requests, and at destruction at the latest.
class LocalHttpServer {
  public:
    struct Response {
        int status = 200;
        std::string body;
        bool silent = false;
    };

    explicit LocalHttpServer(Response response, std::chrono::seconds lifetime = std::chrono::seconds(40));
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/zurano_sound_plugins/version.json") const;
    // Requests received so far (a request line and headers read).
    int requests() const { return requests_.load(); }

    // A loopback port that nothing listens on (bound, then released).
    static int closedPort();

  private:
    void serve(std::chrono::steady_clock::time_point deadline);

    Response response_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace testing_support
