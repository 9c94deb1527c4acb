#include "platform/foundation/URLSession.h"

#include <curl/curl.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace zur::foundation {
namespace {

constexpr const char* kAllowedProtocols = "http,https";
constexpr const char* kSecureProtocols = "https";
constexpr long kMaxRedirects = 10;
// An answer beyond this is not the small document anyone here asks for; stop before it eats the host's
// memory.
constexpr std::size_t kMaxBodyBytes = 8u << 20;

struct Activity {
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t running = 0;
    std::size_t started = 0;
};

// Never destroyed: a task may still be finishing while the process exits.
Activity& activity() {
    static Activity* a = new Activity;
    return *a;
}

size_t appendBody(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<std::string*>(user);
    const size_t bytes = size * count;
    if (body->size() + bytes > kMaxBodyBytes) return 0;  // makes curl fail the transfer
    body->append(data, bytes);
    return bytes;
}

URLResult perform(const URLRequest& request) {
    URLResult result;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return result;
    CURL* h = curl.get();
    // Nothing is cached locally; ask any cache on the way not to answer from its store either.
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> ownedHeaders(headers, &curl_slist_free_all);

    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, URLSession::redirectSchemes(request.url));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutSeconds * 1000.0));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // signals would reach the host's threads
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &result.data);

    if (curl_easy_perform(h) != CURLE_OK) {
        result.data.clear();
        return result;
    }
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.statusCode);
    result.error = false;
    return result;
}

}  // namespace

URLSession::URLSession() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

URLSession& URLSession::shared() {
    static URLSession* session = new URLSession;
    return *session;
}

bool URLSession::isFetchable(const std::string& text) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url || text.empty()) return false;
    // Only an absolute URL parses here: no default scheme is guessed.
    if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) return false;
    const std::string s = scheme;  // curl hands it back lower-cased
    curl_free(scheme);
    return s == "http" || s == "https";
}

const char* URLSession::redirectSchemes(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    char* scheme = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK)
        return kSecureProtocols;  // nothing we could read is fetched anyway; stay strict
    const bool secure = std::string(scheme) == "https";  // curl hands the scheme back lower-cased
    curl_free(scheme);
    return secure ? kSecureProtocols : kAllowedProtocols;
}

bool URLSession::dataTask(const URLRequest& request, std::function<void(URLResult)> completion) {
    if (!isFetchable(request.url)) return false;
    Activity& a = activity();
    {
        std::lock_guard lock(a.mutex);
        ++a.running;
        ++a.started;
    }
    auto finished = [&a] {
        std::lock_guard lock(a.mutex);
        --a.running;
        a.idle.notify_all();
    };
    try {
        std::thread([request, completion = std::move(completion), finished] {
            completion(perform(request));
            finished();
        }).detach();
    } catch (...) {  // no thread to be had: the task never started
        finished();
        return false;
    }
    return true;
}

bool URLSession::waitUntilIdle(std::chrono::milliseconds limit) {
    Activity& a = activity();
    std::unique_lock lock(a.mutex);
    return a.idle.wait_for(lock, limit, [&] { return a.running == 0; });
}

std::size_t URLSession::tasksStarted() {
    Activity& a = activity();
    std::lock_guard lock(a.mutex);
    return a.started;
}

}  // namespace zur::foundation
