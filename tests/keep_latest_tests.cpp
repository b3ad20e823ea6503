// Which snapshots tarnwick-scan --keep erases: the oldest of the scanned folder, by scan time,
// never the new one, another folder's, a file that is no snapshot or one without a time.
#include "compare/KeepLatest.h"

#include "store/SnapshotInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace tarnwick;

namespace {

KeepCandidate named(const std::string& name, std::optional<std::string> root = "/data") {
    return {"/s/" + name, std::move(root), parseSnapshotName(name), std::nullopt};
}

KeepCandidate started(const std::string& name, const std::string& when,
                      std::optional<std::string> root = "/data") {
    KeepCandidate c = named(name, std::move(root));
    c.started = when;
    return c;
}

TEST(KeepLatest, ErasesTheOldestOfTheSameFolderOnly) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::vector<KeepCandidate> folder = {
        named("2026-12-03 02-00-00.sqlite3"),
        named("2026-12-01 02-00-00.sqlite3"),
        named("2026-12-02 02-00-00 (2).sqlite3"),
        named("2026-12-02 02-00-00.sqlite3"),
        named("2026-11-01 02-00-00.sqlite3", "/other"),
        named("2026-11-02 02-00-00.sqlite3", std::nullopt), // no snapshot
        named("notes.sqlite3"),                             // no time at all
        started("renamed.sqlite3", "2026-12-01T12:00:00+00:00"),
        started("zoned.sqlite3", "2026-12-02T03:30:00+02:00"), // 01:30 here
        named("2026-12-04 02-00-00.sqlite3", "/data/"),
        named("2026-12-05 02-00-00.sqlite3"), // the new one
    };
    const std::string kept = "/s/2026-12-05 02-00-00.sqlite3";
    struct Case {
        std::size_t keep;
        std::vector<std::string> erased;
    };
    const std::vector<Case> cases = {
        {100, {}},
        {8, {}},
        {7, {"2026-12-01 02-00-00.sqlite3"}},
        {5, {"2026-12-01 02-00-00.sqlite3", "renamed.sqlite3", "zoned.sqlite3"}},
        {1,
         {"2026-12-01 02-00-00.sqlite3", "renamed.sqlite3", "zoned.sqlite3",
          "2026-12-02 02-00-00.sqlite3", "2026-12-02 02-00-00 (2).sqlite3",
          "2026-12-03 02-00-00.sqlite3", "2026-12-04 02-00-00.sqlite3"}},
        {0,
         {"2026-12-01 02-00-00.sqlite3", "renamed.sqlite3", "zoned.sqlite3",
          "2026-12-02 02-00-00.sqlite3", "2026-12-02 02-00-00 (2).sqlite3",
          "2026-12-03 02-00-00.sqlite3", "2026-12-04 02-00-00.sqlite3"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected;
        for (const std::string& name : c.erased) {
            expected.push_back("/s/" + name);
        }
        EXPECT_EQ(snapshotsToErase(folder, "/data", kept, c.keep), expected) << c.keep;
    }
}

// The new snapshot stays whatever its time says (a clock set back); the rest go oldest first.
TEST(KeepLatest, TheNewSnapshotAlwaysStays) {
    const std::vector<KeepCandidate> folder = {
        named("2026-12-01 02-00-00.sqlite3"),
        named("2026-12-03 02-00-00.sqlite3"),
        named("2026-12-02 02-00-00.sqlite3"),
    };
    EXPECT_EQ(snapshotsToErase(folder, "/data", "/s/2026-12-01 02-00-00.sqlite3", 2),
              std::vector<std::string>{"/s/2026-12-02 02-00-00.sqlite3"});
    EXPECT_EQ(snapshotsToErase(folder, "/data", "/s/2026-12-01 02-00-00.sqlite3", 1),
              (std::vector<std::string>{"/s/2026-12-02 02-00-00.sqlite3",
                                        "/s/2026-12-03 02-00-00.sqlite3"}));
    // A root of "/" is the root's own folder, not every folder.
    EXPECT_EQ(snapshotsToErase(folder, "/", "/s/x.sqlite3", 1), std::vector<std::string>{});
}

} // namespace
