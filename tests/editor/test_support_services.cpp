/*
 * Exercises the settings store, the update check that caches its answer in that store, the
 * registration of a bundle's fonts and the redirect rule for fetches. The fixtures share one
 * scratch folder; the environment points the settings path into it, so this process and the child
 * processes it starts work on the same defaults.plist. Behaviour that happens once per process is
 * repeated by starting a peer program, or by loading a new copy of a probe module. An update test
 * seeds the store, starts a local server, runs the peer, and then compares the server's request
 * count, the peer's JSON report and the file left behind.
 */
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/cf/CoreFoundation.h"
#include "platform/foundation/URLSession.h"
#include "platform/foundation/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/CommandRun.h"
#include "support/DeepPropertyList.h"
#include "support/LocalHttpServer.h"
#include "support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::LocalHttpServer;
using zur::foundation::PropertyArray;
using zur::foundation::PropertyDictionary;
using zur::foundation::PropertyValue;
using zur::foundation::UserDefaults;

// The seeds write these keys and the assertions read them back, so their spelling must match what
// the update check itself uses.
constexpr const char* kLatest = "ZURANO.update.latest";
constexpr const char* kUrl = "ZURANO.update.url";
constexpr const char* kPlugins = "ZURANO.update.plugins";
// Holds seconds on the CFAbsoluteTime scale, which is why a test can age a cache by subtracting
// hours times kHour from the current time.
constexpr const char* kCheckedAt = "ZURANO.update.checkedAt";
constexpr double kHour = 3600.0;

using testing_support::slurp;

// The stream is a temporary: it truncates the file, and closes it at the end of the statement, so
// the next reader sees all the bytes. The parent folder must already exist, which is why some
// tests store a throwaway key first.
void writeFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Every test works in its own scratch folder, and the user's settings live there: the real user's
// configuration is never touched, and no proxy stands between the checks and the local servers.
class SupportServices : public ::testing::Test {
  protected:
    // An update address inherited from the shell would override the one a test passes to its peer,
    // so it is cleared. The proxy exemption is set in both spellings because HTTP clients differ
    // in which one they read.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
        ::unsetenv("ZUR_UPDATE_URL");
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    }

    // The path is worked out from the environment at each call, so this is only meaningful once
    // SetUp has redirected XDG_CONFIG_HOME.
    UserDefaults store() const { return UserDefaults(UserDefaults::standardPath()); }

    // Must stay declared before scratch: members are initialized in declaration order, and scratch
    // is read from this folder.
    testing_support::TemporaryFolder folder{"support-services"};
    const fs::path scratch = folder.path();
};

// ---------------------------------------------------------------------------------------------------------
// User defaults

using UserDefaultsStore = SupportServices;

// XDG_CONFIG_HOME counts only when it is an absolute path. Unset, empty and relative values all
// fall back to .config under HOME, and with neither variable there is no path at all.
TEST_F(UserDefaultsStore, LivesUnderTheUsersConfigFolder) {
    const char* home = std::getenv("HOME");
    // Copied into a string because the setenv calls below may invalidate the pointer getenv
    // returned. HOME needs saving by hand, as SetUp renews XDG_CONFIG_HOME for each test but
    // leaves HOME alone.
    const std::string savedHome = home ? home : "";
    struct Case {
        const char* xdg;  // nullptr: unset
        const char* home;
        const char* expected;
    } cases[] = {
        {"/cfg", "/home/u", "/cfg/zurano/defaults.plist"},
        {nullptr, "/home/u", "/home/u/.config/zurano/defaults.plist"},
        {"", "/home/u", "/home/u/.config/zurano/defaults.plist"},
        {"relative/cfg", "/home/u", "/home/u/.config/zurano/defaults.plist"},
        {nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        c.xdg ? ::setenv("XDG_CONFIG_HOME", c.xdg, 1) : ::unsetenv("XDG_CONFIG_HOME");
        c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
        EXPECT_EQ(UserDefaults::standardPath(), fs::path(c.expected)) << (c.xdg ? c.xdg : "(unset)");
    }
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(UserDefaultsStore, ValuesRoundTripByType) {
    const PropertyDictionary nested{{"name", "Vostral"},
                                    {"gain", -0.1},
                                    {"beta", true},
                                    {"list", PropertyArray{1.5, "x", false, PropertyArray{}}},
                                    {"inner", PropertyDictionary{{"deep", 1e-300}}}};
    // The numbers are ones a careless text form would damage: 0.1 has no exact binary value, the
    // largest is the finite limit of a double, and 5e-324 is the smallest subnormal. The whole 2.0
    // must not come back as another type.
    const std::vector<std::pair<std::string, PropertyValue>> values = {
        {"string", "1.2"},
        {"empty string", ""},
        {"unicode", "Gr\u00f6\u00dfe \u2713"},
        {"double", 0.1},
        {"largest", -1.7976931348623157e308},
        {"smallest", 5e-324},
        {"whole", 2.0},
        {"bool", false},
        {"dictionary", nested},
        {"empty dictionary", PropertyDictionary{}},
    };
    UserDefaults writer = store();
    for (const auto& [key, value] : values) ASSERT_TRUE(writer.set(key, value)) << key;

    const UserDefaults reader = store();  // a fresh view of the same file
    for (const auto& [key, value] : values) {
        const auto read = reader.object(key);
        ASSERT_TRUE(read.has_value()) << key;
        // Compares which alternative is held, apart from its value, so a change of type is
        // reported as such before the values are compared.
        EXPECT_EQ(read->value.index(), value.value.index()) << key;
        EXPECT_EQ(*read, value) << key;
    }
    EXPECT_EQ(reader.doubleForKey("double"), 0.1);
    // The stored text is "1.2", yet the answer is 0.0: strings are not parsed as numbers. A
    // missing key gives the same 0.0, so a caller who must tell the two apart has to use object().
    EXPECT_EQ(reader.doubleForKey("string"), 0.0);
    EXPECT_EQ(reader.doubleForKey("missing"), 0.0);

    ASSERT_TRUE(writer.remove("string"));
    // The reader was built before the removal and still notices it, so a store object must not
    // answer from a snapshot taken at construction.
    EXPECT_FALSE(reader.object("string").has_value());
    EXPECT_EQ(reader.dictionaryRepresentation().size(), values.size() - 1);
}

TEST_F(UserDefaultsStore, CorruptFileReadsAsEmptyAndStaysUntilTheNextWrite) {
    UserDefaults defaults = store();
    ASSERT_TRUE(defaults.set("a", "kept"));
    // Taken from a real write, so the "cut binary" case begins with genuine bytes and breaks off
    // halfway. The "array root" case is different again: it is a well-formed list whose root is
    // not a dictionary.
    const std::string valid = slurp(defaults.path());
    const std::vector<std::pair<const char*, std::string>> corrupt = {
        {"text", "this is not a property list"},
        {"cut binary", valid.substr(0, valid.size() / 2)},
        {"cut XML", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>x"},
        {"array root",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>"},
        {"empty", ""},
    };
    for (const auto& [name, bytes] : corrupt) {
        writeFile(defaults.path(), bytes);
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty()) << name;
        EXPECT_FALSE(defaults.object("a").has_value()) << name;
        EXPECT_EQ(defaults.doubleForKey("a"), 0.0) << name;
        EXPECT_EQ(slurp(defaults.path()), bytes) << name << ": reading must not rewrite the file";

        ASSERT_TRUE(defaults.set("fresh", 1.0)) << name;
        // The write starts from an empty dictionary, so "a" does not return and "fresh" stands
        // alone. The next round overwrites this file with its own damaged bytes.
        EXPECT_EQ(defaults.dictionaryRepresentation(), (PropertyDictionary{{"fresh", 1.0}})) << name;
    }
}

// What another program wrote stays as it wrote it: types this store does not offer (data, dates), the
// integer/real distinction, and nested containers, after we write one key of our own.
TEST_F(UserDefaultsStore, WritingOneKeyKeepsEveryOtherEntryAsAnotherToolWroteIt) {
    UserDefaults defaults = store();
    ASSERT_TRUE(defaults.set("seed", "x"));  // makes the folder
    const std::string other = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>data</key><data>AAECAwT/</data>
<key>date</key><date>2024-05-17T08:30:00Z</date>
<key>integer</key><integer>42</integer>
<key>real</key><real>0.25</real>
<key>string</key><string>hello</string>
<key>array</key><array><integer>1</integer><string>two</string><data>AQ==</data></array>
<key>nested</key><dict><key>inner</key><dict><key>blob</key><data>AAA=</data><key>n</key><integer>-7</integer></dict></dict>
</dict></plist>
)";
    writeFile(defaults.path(), other);
    // Storing one key means reading the whole file, changing it and writing it back, which is
    // where foreign types could be lost.
    ASSERT_TRUE(defaults.set("ZURANO.VOSTRAL.uiScale", 1.25));

    // The caller owns the returned tree and must free it. It stays null when the bytes cannot be
    // parsed.
    const auto tree = [](const std::string& bytes) {
        plist_t root = nullptr;
        plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
        return root;
    };
    // The library allocates the text, so it is copied into a string and then freed here. A null
    // text becomes an empty string.
    const auto xml = [](plist_t root) {
        char* text = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &text, &length);
        std::string out(text ? text : "", length);
        std::free(text);
        return out;
    };
    // Both sides are parsed and printed by the same library, so the comparison ignores the file's
    // own format and spacing but still shows a changed type, such as an integer 42 turned into a
    // real.
    plist_t before = tree(other);
    plist_t after = tree(slurp(defaults.path()));
    ASSERT_NE(after, nullptr);
    // This node belongs to the tree and is not freed separately. Its value must be read before the
    // key is removed below, since removal destroys it.
    plist_t added = plist_dict_get_item(after, "ZURANO.VOSTRAL.uiScale");
    ASSERT_NE(added, nullptr);
    double scale = 0.0;
    plist_get_real_val(added, &scale);
    EXPECT_EQ(scale, 1.25);
    plist_dict_remove_item(after, "ZURANO.VOSTRAL.uiScale");
    EXPECT_EQ(xml(after), xml(before));
    plist_free(before);
    plist_free(after);
    EXPECT_EQ(defaults.doubleForKey("integer"), 42.0) << "readers still see the integer as a number";
}

// Nesting far beyond anything real (a damaged or hostile file) reads as unreadable, never crashes the
// reader, and the next write moves the file aside instead of overwriting it.
TEST_F(UserDefaultsStore, FileNestedTooDeeplyIsRefusedAndMovedAside) {
    UserDefaults defaults = store();
    ASSERT_TRUE(defaults.set("seed", "x"));
    const std::vector<std::pair<const char*, std::string>> files = {
        {"XML", testing_support::DeepPropertyList::xml(100000)},
        {"binary", testing_support::DeepPropertyList::binary(100000)},
    };
    for (const auto& [name, bytes] : files) {
        // Clears what the previous round moved aside, so the count below covers this round alone.
        for (const auto& entry : fs::directory_iterator(defaults.path().parent_path()))
            if (entry.path().filename().string().find(".unreadable.") != std::string::npos)
                fs::remove(entry.path());
        writeFile(defaults.path(), bytes);
        EXPECT_TRUE(defaults.dictionaryRepresentation().empty()) << name;
        EXPECT_EQ(defaults.doubleForKey("deep"), 0.0) << name;

        ASSERT_TRUE(defaults.set("fresh", 1.0)) << name;
        EXPECT_EQ(defaults.dictionaryRepresentation(), (PropertyDictionary{{"fresh", 1.0}})) << name;
        // Exactly one file must appear, byte for byte the unreadable one: the write may start
        // afresh, but the old contents have to survive beside it.
        int aside = 0;
        for (const auto& entry : fs::directory_iterator(defaults.path().parent_path()))
            if (entry.path().filename().string().find(".unreadable.") != std::string::npos) {
                ++aside;
                EXPECT_EQ(slurp(entry.path()), bytes) << name << ": moved aside unchanged";
            }
        EXPECT_EQ(aside, 1) << name;
    }
    // The other side of the limit: 100 levels must be accepted while 100000 are refused, so the
    // bound has to lie between the two.
    const std::string deepButReal = testing_support::DeepPropertyList::xml(100);
    writeFile(defaults.path(), deepButReal);
    EXPECT_EQ(defaults.dictionaryRepresentation().count("deep"), 1u) << "a hundred levels are read";
}

// Each set rewrites the whole file, so without a lock held from read to write, one process could
// write back a dictionary that lacks the key the other has just added.
TEST_F(UserDefaultsStore, TwoProcessesWritingDifferentKeysAtOnceBothKeepTheirKeys) {
    constexpr int kRounds = 8;
    constexpr int kKeysEach = 20;
    const fs::path file = UserDefaults::standardPath();
    for (int round = 0; round < kRounds; ++round) {
        // Starting without a file keeps keys from an earlier round from hiding a loss, and makes
        // both processes compete over creating it too.
        fs::remove(file);
        // Both start writing at the same instant of the shared monotonic clock.
        const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        // The 100 ms head start gives both children time to launch. The instant travels as a plain
        // nanosecond count, which the peer can compare with its own monotonic clock.
        const std::string startNs = std::to_string(
            std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count());
        // Both children are created before either is waited for; waiting in between would run them
        // one after the other and test nothing.
        ChildProcess a({SUPPORT_SERVICES_PEER, "write-keys", "a", std::to_string(kKeysEach), startNs});
        ChildProcess b({SUPPORT_SERVICES_PEER, "write-keys", "b", std::to_string(kKeysEach), startNs});
        ASSERT_EQ(a.wait(), 0);
        ASSERT_EQ(b.wait(), 0);

        const PropertyDictionary all = store().dictionaryRepresentation();
        int lost = 0;
        for (const char* prefix : {"a", "b"})
            for (int i = 0; i < kKeysEach; ++i)
                if (all.find(prefix + std::to_string(i)) == all.end()) ++lost;
        ASSERT_EQ(lost, 0) << "round " << round;
        // Twice 20 keys makes 40 entries. Together with the loss count, this also rules out stray
        // entries.
        ASSERT_EQ(all.size(), 2u * kKeysEach) << "round " << round;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Update check. Each check runs in a fresh process, since a process checks only once.

class UpdateCheck : public SupportServices {
  protected:
    // One process opening two editors; `defaultAddress` stands in for the built-in address.
    nlohmann::json runProcess(const std::string& defaultAddress) {
        // The peer's exit is awaited before its output is read as the report.
        ChildProcess peer({SUPPORT_SERVICES_PEER, "update-check", defaultAddress});
        EXPECT_EQ(peer.wait(), 0);
        // Parsing with exceptions off turns malformed output into a discarded value, which fails
        // the is_object check and prints the raw output instead of throwing out of the test.
        auto report = nlohmann::json::parse(peer.output(), nullptr, false);
        EXPECT_TRUE(report.is_object()) << peer.output();
        return report.is_object() ? report : nlohmann::json::object();
    }

    // Assigns the whole dictionary rather than merging, so nothing stored by an earlier case in a
    // loop carries over.
    void seed(const PropertyDictionary& contents) {
        ASSERT_TRUE(store().update([&](PropertyDictionary& all) { all = contents; }));
    }
};

TEST_F(UpdateCheck, AcceptedAnswerIsCachedOnTheMainQueueAndBumpsTheCounterOnce) {
    // The answer below names neither a url nor plugins, so these two entries show what happens to
    // cached values that a new answer leaves out.
    seed({{kUrl, "https://zurano.example/old"}, {kPlugins, PropertyDictionary{{"Vostral", "1.0"}}}});
    LocalHttpServer server({200, R"({"version": "1.2"})"});
    // The two readings bracket the peer's whole life, so the time it stores must fall between them
    // whatever the speed of the machine.
    const double before = CFAbsoluteTimeGetCurrent();
    const auto report = runProcess(server.url());
    const double after = CFAbsoluteTimeGetCurrent();

    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(report["tasks"], 1) << "a second editor in the same process fetches nothing";
    EXPECT_EQ(report["idle"], true);
    // The fetch is over, but its result waits for the main queue: until that is drained the
    // counter stays at 0. Draining raises it to 1, and the second check leaves it there.
    EXPECT_EQ(report["generationBeforeDrain"], 0);
    EXPECT_EQ(report["latestBeforeDrain"], false);
    EXPECT_EQ(report["generation"], 1);
    EXPECT_EQ(report["generationAfterSecondCheck"], 1);

    const PropertyDictionary cached = store().dictionaryRepresentation();
    EXPECT_EQ(cached.at(kLatest), PropertyValue("1.2"));
    // The two omissions are treated differently: missing plugins erase the old entry, while a
    // missing url leaves the old address in place.
    EXPECT_EQ(cached.count(kPlugins), 0u);
    EXPECT_EQ(cached.at(kUrl), PropertyValue("https://zurano.example/old"));
    // number() gives a null pointer for a value that is not a number, so this has to pass before
    // the pointer is followed below.
    ASSERT_NE(cached.at(kCheckedAt).number(), nullptr);
    EXPECT_GE(*cached.at(kCheckedAt).number(), before);
    EXPECT_LE(*cached.at(kCheckedAt).number(), after);
}

TEST_F(UpdateCheck, FullAnswerCachesUrlAndPluginsWithTheirTypes) {
    LocalHttpServer server({200, R"({"version": "2.0", "url": "https://zurano.example/get", "other": 1,
        "plugins": {"Vostral": {"version": "2.0", "beta": true, "builds": [1, 2.5, null]}, "gone": null}})"});
    const auto report = runProcess(server.url());
    EXPECT_EQ(report["generation"], 1);

    const PropertyDictionary cached = store().dictionaryRepresentation();
    EXPECT_EQ(cached.at(kLatest), PropertyValue("2.0"));
    EXPECT_EQ(cached.at(kUrl), PropertyValue("https://zurano.example/get"));
    // JSON null has no counterpart here and is dropped: "gone" disappears and [1, 2.5, null]
    // becomes two elements. The integer 1 is stored as the double 1.0, while true remains a bool.
    const PropertyDictionary plugins{
        {"Vostral",
         PropertyDictionary{{"version", "2.0"}, {"beta", true}, {"builds", PropertyArray{1.0, 2.5}}}}};
    EXPECT_EQ(cached.at(kPlugins), PropertyValue(plugins));
    EXPECT_EQ(cached.count("other"), 0u);
}

// An answer whose "plugins" nests deeper than the converter's bound is still an answer: it is cached,
// with what lies beyond the bound left out.
TEST_F(UpdateCheck, DeeplyNestedPluginsAreKeptAsFarAsTheBoundReaches) {
    // A hundred arrays, one inside the other with the innermost empty, followed by the braces that
    // close "plugins" and the document.
    const std::string body = std::string(R"({"version": "1.3", "plugins": {"Vostral": "1.3", "deep": )") +
                             std::string(100, '[') + std::string(100, ']') + "}}";
    LocalHttpServer server({200, body});
    const auto report = runProcess(server.url());
    EXPECT_EQ(report["generation"], 1);
    const PropertyDictionary cached = store().dictionaryRepresentation();
    EXPECT_EQ(cached.at(kLatest), PropertyValue("1.3"));
    ASSERT_EQ(cached.count(kPlugins), 1u);
    const PropertyDictionary* plugins = cached.at(kPlugins).dictionary();
    ASSERT_NE(plugins, nullptr);
    EXPECT_EQ(plugins->at("Vostral"), PropertyValue("1.3"));
    int levels = 0;
    // Steps into the first element of each array and counts it. An empty array is still counted
    // before the walk ends, so an uncut answer would give exactly 100.
    for (const PropertyValue* v = &plugins->at("deep"); v && v->array(); ++levels)
        v = v->array()->empty() ? nullptr : &v->array()->front();
    // Leaves the exact bound open: at least 60 levels must survive, and fewer than 100 shows that
    // something was cut.
    EXPECT_GE(levels, 60);
    EXPECT_LT(levels, 100);
}

TEST_F(UpdateCheck, RejectedAnswersChangeNothing) {
    struct Case {
        const char* name;
        int status;
        const char* body;
    } cases[] = {
        {"version is a number", 200, R"({"version": 1.2})"},
        {"JSON array", 200, R"(["1.2"])"},
        {"broken JSON", 200, R"({"version": "1.2")"},
        {"404 carrying a valid document", 404, R"({"version": "1.2"})"},
        {"empty body", 200, ""},
    };
    // Without a plugins entry the throttle does not hold a check back, so each case really reaches
    // its server.
    const PropertyDictionary seeded{{kLatest, "1.0"}, {kUrl, "https://zurano.example/old"}};
    for (const auto& c : cases) {
        seed(seeded);
        LocalHttpServer server({c.status, c.body});
        const auto report = runProcess(server.url());
        EXPECT_EQ(server.requests(), 1) << c.name;
        EXPECT_EQ(report["generation"], 0) << c.name;
        // Comparing the whole dictionary also proves that no check time was stored, so a rejected
        // answer does not delay the next process's attempt.
        EXPECT_EQ(store().dictionaryRepresentation(), seeded) << c.name;
    }

    seed(seeded);
    // No server exists here to count requests, so the peer's own task count has to show that a
    // fetch was attempted.
    const auto report =
        runProcess("http://127.0.0.1:" + std::to_string(LocalHttpServer::closedPort()) + "/v.json");
    EXPECT_EQ(report["tasks"], 1) << "closed port";
    EXPECT_EQ(report["generation"], 0) << "closed port";
    EXPECT_EQ(store().dictionaryRepresentation(), seeded) << "closed port";
}

// Waits out the real 15 s time-out; ctest runs it beside the other cases.
TEST_F(UpdateCheck, ServerThatNeverAnswersChangesNothing) {
    const PropertyDictionary seeded{{kLatest, "1.0"}};
    seed(seeded);
    LocalHttpServer server({200, "", /*silent=*/true});
    const auto report = runProcess(server.url());
    // The request did arrive, so what is tested is the wait for an answer and not a failed
    // connection.
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(report["idle"], true) << "the fetch gave up by itself";
    EXPECT_EQ(report["generation"], 0);
    EXPECT_EQ(store().dictionaryRepresentation(), seeded);
}

// Without an override a process skips the fetch only if a plugins entry exists and the stored time
// is less than 12 hours old. An override, when set, takes the place of both the default address
// and this throttle.
TEST_F(UpdateCheck, ThrottleAndOverrideDecideWhetherAProcessFetches) {
    enum class Override { None, Server, Empty, File };
    struct Case {
        const char* name;
        bool pluginsCached;
        double checkedHoursAgo;  // negative: no time stored
        Override override;
        int defaultRequests;
        int overrideRequests;
    } cases[] = {
        {"plugins cached 11 h ago", true, 11, Override::None, 0, 0},
        {"plugins cached 12 h ago", true, 12, Override::None, 1, 0},
        {"plugins cached, no time stored", true, -1, Override::None, 1, 0},
        {"no plugins entry, checked just now", false, 0, Override::None, 1, 0},
        {"override ignores a fresh cache", true, 0, Override::Server, 0, 1},
        {"empty override", false, -1, Override::Empty, 0, 0},
        {"file override", false, -1, Override::File, 0, 0},
    };
    const fs::path localDocument = scratch / "version.json";
    writeFile(localDocument, R"({"version": "9.9"})");
    for (const auto& c : cases) {
        PropertyDictionary seeded{{kLatest, "1.0"}};
        // An empty dictionary is enough, because the presence of the entry counts and not its
        // contents.
        if (c.pluginsCached) seeded[kPlugins] = PropertyDictionary{};
        // The age can only grow before the peer reads it, so the case seeded at 12 hours is at or
        // past the limit by then.
        if (c.checkedHoursAgo >= 0)
            seeded[kCheckedAt] = CFAbsoluteTimeGetCurrent() - c.checkedHoursAgo * kHour;
        seed(seeded);

        // The two servers announce different versions, so the cached version tells which of them
        // was heard.
        LocalHttpServer defaultServer({200, R"({"version": "1.2"})"});
        LocalHttpServer overrideServer({200, R"({"version": "1.3"})"});
        switch (c.override) {
            case Override::None:
                ::unsetenv("ZUR_UPDATE_URL");
                break;
            case Override::Server:
                ::setenv("ZUR_UPDATE_URL", overrideServer.url().c_str(), 1);
                break;
            // Set but empty is not the same as unset: it switches the check off instead of falling
            // back to the default address.
            case Override::Empty:
                ::setenv("ZUR_UPDATE_URL", "", 1);
                break;
            // The file exists and holds a valid document, so a cache still at 1.0 shows that the
            // scheme was refused, not that reading failed.
            case Override::File:
                ::setenv("ZUR_UPDATE_URL", ("file://" + localDocument.string()).c_str(), 1);
                break;
        }
        const auto report = runProcess(defaultServer.url());
        const int fetches = c.defaultRequests + c.overrideRequests;
        EXPECT_EQ(defaultServer.requests(), c.defaultRequests) << c.name;
        EXPECT_EQ(overrideServer.requests(), c.overrideRequests) << c.name;
        EXPECT_EQ(report["tasks"], fetches) << c.name;
        EXPECT_EQ(report["generationAfterSecondCheck"], fetches) << c.name;
        const auto latest = store().object(kLatest);
        // For the 12-hour case only defaultRequests is 1, giving "1.2". Where nobody is asked, the
        // seeded "1.0" must still be there.
        const char* expected = c.overrideRequests ? "1.3" : c.defaultRequests ? "1.2" : "1.0";
        EXPECT_EQ(latest, std::optional<PropertyValue>(expected)) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Bundle fonts. A copy of a small module plays the plug-in's executable inside a scratch bundle; each copy is
// a separate loaded image with its own once-per-process state.

class BundleFonts : public SupportServices {
  protected:
    // The base version must run first, since this one hides it. Installing a new configuration for
    // each test also drops the application fonts an earlier test registered.
    void SetUp() override {
        SupportServices::SetUp();
        // A fontconfig set-up that knows no system fonts, so whatever resolves came from the bundle.
        FcConfig* empty = FcConfigCreate();
        ASSERT_TRUE(FcConfigSetCurrent(empty));
        // The current configuration holds its own reference, so this gives up only the one from
        // creation.
        FcConfigDestroy(empty);
    }

    // <scratch>/<name>.component/Contents/MacOS/<name>; the Resources folder is left to the test.
    fs::path makeBundle(const std::string& name) {
        const fs::path contents = scratch / (name + ".component") / "Contents";
        fs::create_directories(contents / "MacOS");
        // A real copy is needed: the loader recognizes a file it has already loaded, even through
        // a link, and would hand back the same image with its once-only state used up.
        fs::copy_file(FONTS_PROBE, contents / "MacOS" / name);
        return contents;
    }

    using Register = void (*)();
    // RTLD_LOCAL keeps the equal symbol names of several copies apart. The image is never closed,
    // so the returned function stays valid for the rest of the process. The result is null if
    // loading or the symbol lookup fails.
    Register load(const fs::path& contents, const std::string& name) {
        void* image = ::dlopen((contents / "MacOS" / name).c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(image, nullptr) << ::dlerror();
        return image ? reinterpret_cast<Register>(::dlsym(image, "zurProbeRegisterBundleFonts")) : nullptr;
    }

    static std::set<std::string> registeredFiles() {
        std::set<std::string> files;
        // The set belongs to the configuration and is not freed here. It can be null when no
        // application font was added, which the loop condition covers.
        FcFontSet* fonts = FcConfigGetFonts(FcConfigGetCurrent(), FcSetApplication);
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch)
                files.insert(fs::path(reinterpret_cast<const char*>(file)).filename().string());
        }
        return files;
    }

    // Returns the file fontconfig picks for a family name, or an empty path if there is no match.
    // Both substitution steps must precede the match, as they apply the configuration's rules and
    // fill in defaults.
    static fs::path resolve(const char* name) {
        // Built by hand as a text layout library would: the name syntax would read "-Bold" as a size.
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        fs::path file;
        FcChar8* path = nullptr;
        // The string belongs to the match, so it is copied into the path before the match is
        // destroyed.
        if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
            file = reinterpret_cast<const char*>(path);
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
        return file;
    }

    const fs::path sampleFace = fs::path(BUNDLE_RESOURCES) / "texgyreheros-regular.otf";
};

TEST_F(BundleFonts, RegistersOnlyOtfAndTtfFilesOncePerProcess) {
    const fs::path contents = makeBundle("Probe");
    fs::create_directories(contents / "Resources");
    // All four hold a real face, so a file that slipped through the filter would show up.
    for (const char* file : {"A.OTF", "b.ttf", "c.woff", "d"})
        fs::copy_file(sampleFace, contents / "Resources" / file);
    const Register registerFonts = load(contents, "Probe");
    ASSERT_NE(registerFonts, nullptr);

    registerFonts();
    // The extension is compared without regard to case, so "A.OTF" is taken, while the .woff file
    // and the one without an extension are left out.
    EXPECT_EQ(registeredFiles(), (std::set<std::string>{"A.OTF", "b.ttf"}));

    fs::copy_file(sampleFace, contents / "Resources" / "e.ttf");
    registerFonts();
    EXPECT_EQ(registeredFiles(), (std::set<std::string>{"A.OTF", "b.ttf"}))
        << "the second call registers nothing";
}

TEST_F(BundleFonts, SecondCallRegistersNothingEvenAfterAFirstCallFoundNoFolder) {
    const fs::path contents = makeBundle("Bare");
    const Register registerFonts = load(contents, "Bare");
    ASSERT_NE(registerFonts, nullptr);
    // There is no Resources folder yet, but this call still uses up the single attempt, so the
    // valid font added below is ignored.
    registerFonts();
    EXPECT_TRUE(registeredFiles().empty());

    fs::create_directories(contents / "Resources");
    fs::copy_file(sampleFace, contents / "Resources" / "a.ttf");
    registerFonts();
    EXPECT_TRUE(registeredFiles().empty());
}

TEST_F(BundleFonts, PanelTypefaceNamesResolveToTheShippedFaces) {
    const fs::path contents = makeBundle("Vostral");
    fs::copy(BUNDLE_RESOURCES, contents / "Resources", fs::copy_options::recursive);
    const Register registerFonts = load(contents, "Vostral");
    ASSERT_NE(registerFonts, nullptr);

    EXPECT_EQ(resolve("HelveticaNeue-Bold"), fs::path()) << "nothing resolves before registration";
    registerFonts();
    EXPECT_EQ(registeredFiles().size(), 5u);
    // Five names for five files, each file once. With several faces registered, fontconfig would
    // offer some face even for an unknown name, so only the exact path proves that the name was
    // mapped.
    const std::pair<const char*, const char*> expected[] = {
        {"HelveticaNeue-Bold", "texgyreheros-bold.otf"},
        {"HelveticaNeue-Medium", "texgyreheros-regular.otf"},
        {"Futura-Bold", "LeagueSpartan-Bold.otf"},
        {"AvenirNext-DemiBold", "LeagueSpartan-SemiBold.otf"},
        {"AvenirNext-Regular", "LeagueSpartan-Regular.otf"},
    };
    for (const auto& [name, file] : expected) EXPECT_EQ(resolve(name), contents / "Resources" / file) << name;
}

}  // namespace

// A fetch that starts on https is redirected only to https; a plain http fetch may move to either.
TEST(URLSessionRedirects, HttpsStaysOnHttps) {
    using zur::foundation::URLSession;
    const struct {
        const char* url;
        const char* schemes;
    } cases[] = {
        {"https://zurano.example/v.json", "https"},
        {"HTTPS://zurano.example/v.json", "https"},
        {"http://127.0.0.1:8080/v.json", "http,https"},
    };
    for (const auto& c : cases) EXPECT_STREQ(URLSession::redirectSchemes(c.url), c.schemes) << c.url;
}
