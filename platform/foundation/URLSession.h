#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

namespace zur::foundation {

struct URLRequest {
    std::string url;
    double timeoutSeconds = 60.0;  // for the whole exchange
};

// What a finished task hands to its completion. `error` covers every transport failure: refused
// connection, name lookup, TLS verification, time-out, an over-long answer. An HTTP status of any kind is
// not an error here; callers decide what a 404 means to them.
struct URLResult {
    bool error = true;
    long statusCode = 0;
    std::string data;
};

// Background fetching of http and https URLs. Nothing is cached: every task goes to the network. TLS
// certificates and host names are always verified; redirects are followed only to http and https, and
// a fetch that starts on https follows redirects only to https.
class URLSession {
  public:
    static URLSession& shared();

    // Any thread. True when `text` is an absolute http or https URL; no other scheme is ever fetched.
    static bool isFetchable(const std::string& text);
    // Any thread. The schemes a fetch of `url` may be redirected to: only "https" once on https (a
    // redirect must not take the request, or its answer, off the encrypted channel), else "http,https".
    static const char* redirectSchemes(const std::string& url);

    // Any thread. Starts the fetch on a background thread and returns at once; `completion` then runs on
    // that thread. Returns false, and never calls `completion`, when the URL is not fetchable.
    bool dataTask(const URLRequest& request, std::function<void(URLResult)> completion);

    // Any thread. Waits until no task is running (completions included); false when `limit` ran out.
    bool waitUntilIdle(std::chrono::milliseconds limit);
    // Tasks started by this process so far.
    std::size_t tasksStarted();

  private:
    URLSession();
};

}  // namespace zur::foundation
