// A second process for the support-services tests: the user defaults and the update check are shared
// between processes through the user's files, and the update check runs once per process.
//
//   support_services_peer write-keys PREFIX COUNT START_NS
//       waits until the monotonic clock reads START_NS, then stores PREFIX0 .. PREFIX<COUNT-1>, one write
//       each
//   support_services_peer update-check [DEFAULT_URL]
//       opens "two editors" (two checks) and prints what it saw as one JSON line

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/foundation/MainQueue.h"
#include "platform/foundation/URLSession.h"
#include "platform/foundation/UserDefaults.h"
#include "ui/support/UpdateCheck.h"

namespace {

using zur::foundation::MainQueue;
using zur::foundation::URLSession;
using zur::foundation::UserDefaults;

// Longer than any fetch may take (15 s time-out), so a finished wait means the task really ended.
constexpr std::chrono::seconds kFetchBound(40);

int writeKeys(const std::string& prefix, int count, long long startNs) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(startNs)));
    for (int i = 0; i < count; ++i)
        if (!UserDefaults::standard().set(prefix + std::to_string(i), static_cast<double>(i))) return 1;
    return 0;
}

int updateCheck(int argc, char** argv) {
    if (argc > 2) zur::ui::update::detail::setDefaultAddress(argv[2]);
    nlohmann::json report;
    zur::ui::update::check();
    report["idle"] = URLSession::shared().waitUntilIdle(kFetchBound);
    report["generationBeforeDrain"] = zur::ui::update::generation();
    report["latestBeforeDrain"] = UserDefaults::standard().object("ZURANO.update.latest").has_value();
    MainQueue::drain();
    report["generation"] = zur::ui::update::generation();

    zur::ui::update::check();  // a second editor in the same process
    URLSession::shared().waitUntilIdle(kFetchBound);
    MainQueue::drain();
    report["generationAfterSecondCheck"] = zur::ui::update::generation();
    report["tasks"] = URLSession::shared().tasksStarted();
    std::cout << report.dump() << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write-keys" && argc == 5) return writeKeys(argv[2], std::atoi(argv[3]), std::atoll(argv[4]));
    if (mode == "update-check") return updateCheck(argc, argv);
    std::fprintf(stderr,
                 "usage: support_services_peer write-keys PREFIX COUNT START_NS | update-check [URL]\n");
    return 2;
}
