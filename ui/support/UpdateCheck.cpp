/*
 * Fetches an update document at most once per process and caches its version, address and plugin
 * list in the user defaults. check() decides whether a fetch is due, complete() reads the reply in
 * the background, and cache() stores it on the main queue and raises the generation count. A
 * failed fetch or a refused document changes nothing, so the previous answer stays.
 */
#include "ui/support/UpdateCheck.h"

#include <atomic>
#include <cstdlib>
#include <optional>

#include "platform/cf/CoreFoundation.h"
#include "platform/foundation/JSONSerialization.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/URLSession.h"
#include "platform/foundation/UserDefaults.h"

#ifndef ZUR_UPDATE_DEFAULT_URL
#error "ZUR_UPDATE_DEFAULT_URL must name the update document (a build setting)"
#endif

namespace zur::ui::update {
namespace {

using foundation::PropertyDictionary;
using foundation::PropertyValue;

constexpr const char* kOverrideVariable = "ZUR_UPDATE_URL";
constexpr const char* kLatestKey = "ZURANO.update.latest";
constexpr const char* kUrlKey = "ZURANO.update.url";
constexpr const char* kPluginsKey = "ZURANO.update.plugins";
constexpr const char* kCheckedAtKey = "ZURANO.update.checkedAt";
constexpr double kThrottleSeconds = 12.0 * 60.0 * 60.0;
constexpr double kTimeoutSeconds = 15.0;

std::atomic<int32_t> gGeneration{0};

std::string& defaultAddress() {
    // Never deleted, so it stays valid while other static objects are destroyed at exit.
    static std::string* address = new std::string(ZUR_UPDATE_DEFAULT_URL);
    return *address;
}

struct Answer {
    std::string version;
    std::optional<std::string> url;
    std::optional<PropertyDictionary> plugins;
};

bool checkedRecently(const PropertyDictionary& cached) {
    const auto it = cached.find(kCheckedAtKey);
    const double* checkedAt = it == cached.end() ? nullptr : it->second.number();
    // A missing time counts as 0, long past, so a fetch is due. The limit is 12 hours, or 43200
    // seconds, so a check made 11 hours ago is still recent.
    return CFAbsoluteTimeGetCurrent() - (checkedAt ? *checkedAt : 0.0) < kThrottleSeconds;
}

// Empty when the document is not one we accept; nothing is cached then.
std::optional<Answer> readAnswer(const foundation::URLResult& result) {
    // A server error page is no answer, whatever its body says.
    if (result.error || result.statusCode < 200 || result.statusCode > 299 || result.data.empty())
        return std::nullopt;
    const auto json = foundation::JSONSerialization::parse(result.data);
    if (!json || !json->is_object()) return std::nullopt;
    const auto version = json->find("version");
    if (version == json->end() || !version->is_string()) return std::nullopt;

    // Only the version is required; a url or plugins entry of the wrong type is treated as absent.
    Answer answer{version->get<std::string>(), std::nullopt, std::nullopt};
    if (const auto url = json->find("url"); url != json->end() && url->is_string())
        answer.url = url->get<std::string>();
    if (const auto plugins = json->find("plugins"); plugins != json->end() && plugins->is_object()) {
        // Kept as far as the converter's depth bound reaches; what lies deeper is left out.
        auto value = foundation::JSONSerialization::propertyValue(*plugins);
        // A plugins object that cannot be converted becomes an empty dictionary, so its key is
        // still stored and the throttle in check() can still apply.
        answer.plugins = value && value->dictionary() ? std::get<PropertyDictionary>(std::move(value->value))
                                                      : PropertyDictionary{};
    }
    return answer;
}

// Main queue.
void cache(const Answer& answer) {
    const bool stored = foundation::UserDefaults::standard().update([&](PropertyDictionary& all) {
        all[kLatestKey] = PropertyValue(answer.version);
        if (answer.url) all[kUrlKey] = PropertyValue(*answer.url);
        if (answer.plugins)
            all[kPluginsKey] = PropertyValue(*answer.plugins);
        else
            all.erase(kPluginsKey);
        all[kCheckedAtKey] = PropertyValue(CFAbsoluteTimeGetCurrent());
    });
    // Raised only after a successful store, so a changed number means there are new values to
    // read.
    if (stored) gGeneration.fetch_add(1);
}

// Runs on the fetch's background thread and touches nothing shared.
void complete(foundation::URLResult result) {
    auto answer = readAnswer(result);
    if (!answer) return;
    // The task owns the answer, because this function may have returned by the time it runs.
    foundation::MainQueue::async([answer = std::move(*answer)] { cache(answer); });
}

}  // namespace

void check() {
    static bool started = false;
    if (started) return;
    // Set before the tests below, so a call that ends early also uses up the one attempt of this
    // process.
    started = true;

    const char* override = std::getenv(kOverrideVariable);
    if (!override) {
        const PropertyDictionary cached = foundation::UserDefaults::standard().dictionaryRepresentation();
        // The stored time counts only together with a plugin list; without one a fetch follows
        // even minutes after the last. An override skips this test entirely.
        if (cached.contains(kPluginsKey) && checkedRecently(cached)) return;
    }
    const std::string address = override ? override : defaultAddress();
    if (!foundation::URLSession::isFetchable(address)) return;
    foundation::URLSession::shared().dataTask({address, kTimeoutSeconds}, &complete);
}

int32_t generation() {
    return gGeneration.load();
}

namespace detail {
// Has an effect only before the first check(), which reads the address once.
void setDefaultAddress(std::string url) {
    defaultAddress() = std::move(url);
}
}  // namespace detail

}  // namespace zur::ui::update
