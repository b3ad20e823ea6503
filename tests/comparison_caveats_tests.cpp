// What a comparison says about its two sides: a scan that stopped or lost rows, and options
// that differ, in the window's words and in tarnwick-diff's.
#include "compare/ComparisonCaveats.h"

#include <gtest/gtest.h>

using namespace tarnwick;

namespace {

// Builds a SnapshotInfo as a finished scan records it: complete, 10 entries, 0 lost rows, so a
// case passes only what differs. Options must be given; "" means recorded with no options, which
// still yields a caveat against "-x", while a default SnapshotInfo{} leaves options unrecorded and
// yields none.
SnapshotInfo scanned(std::optional<std::string> options, std::optional<bool> complete = true,
                     std::optional<std::int64_t> entries = 10,
                     std::optional<std::int64_t> lost = 0) {
    SnapshotInfo info;
    info.options = std::move(options);
    info.complete = complete;
    info.entries = entries;
    info.lost = lost;
    return info;
}

// Each case gives the lines expected in old-and-new wording, in a fixed order: the old side's
// incompleteness, then the new side's, then one options line ("both stopped" and "stopped and
// other options" show it). Counts are grouped by thousands, so 52113 reads "52,113", and a count
// of 1 takes the singular "entry" or "row".
TEST(ComparisonCaveats, SayWhichSideIsIncompleteAndWhichOptionsDiffer) {
    const SnapshotInfo plain = scanned("");
    struct Case {
        const char* what;
        SnapshotInfo first, second;
        std::vector<std::string> oldAndNew;
    };
    // A side with lost rows counts as incomplete even when marked complete, and its line then
    // gives the lost and held counts instead of "stopped after". A missing entry count drops
    // everything after the colon. Options that match, or that either side does not record, give no
    // line.
    const std::vector<Case> cases = {
        {"alike", plain, plain, {}},
        {"neither records anything", SnapshotInfo{}, SnapshotInfo{}, {}},
        {"the old one stopped",
         scanned("", false, 52113),
         plain,
         {"The old snapshot is incomplete: it stopped after 52,113 entries."}},
        {"the new one stopped after one entry",
         plain,
         scanned("", false, 1),
         {"The new snapshot is incomplete: it stopped after 1 entry."}},
        {"without a count",
         plain,
         scanned("", false, std::nullopt),
         {"The new snapshot is incomplete."}},
        {"rows lost",
         plain,
         scanned("", false, 6006, 4195),
         {"The new snapshot is incomplete: 4,195 rows could not be written; it holds 6,006 "
          "entries."}},
        {"rows lost though marked complete (an older scanner)",
         scanned("", true, 5, 1),
         plain,
         {"The old snapshot is incomplete: 1 row could not be written; it holds 5 entries."}},
        {"both stopped",
         scanned("", false, 3),
         scanned("", false, 4),
         {"The old snapshot is incomplete: it stopped after 3 entries.",
          "The new snapshot is incomplete: it stopped after 4 entries."}},
        {"an exclude on the new side",
         plain,
         scanned("--exclude media"),
         {"Scanned with other options: --exclude media (the new snapshot; the old one with "
          "none)."}},
        {"-x on the old side",
         scanned("-x"),
         plain,
         {"Scanned with other options: -x (the old snapshot; the new one with none)."}},
        {"options on both sides",
         scanned("-x"),
         scanned("--exclude media"),
         {"Scanned with other options: -x (the old snapshot); --exclude media (the new one)."}},
        {"the same options", scanned("-x --exclude '*.o'"), scanned("-x --exclude '*.o'"), {}},
        {"options not recorded on one side", SnapshotInfo{}, scanned("-x"), {}},
        {"stopped and other options",
         scanned("", false, 7),
         scanned("-x"),
         {"The old snapshot is incomplete: it stopped after 7 entries.",
          "Scanned with other options: -x (the new snapshot; the old one with none)."}},
    };
    // c.what is streamed into the failure message, so a failing case is named even though the loop
    // makes one EXPECT per case.
    for (const Case& c : cases) {
        EXPECT_EQ(comparisonCaveats(c.first, c.second, CaveatSides::oldAndNew()), c.oldAndNew)
            << c.what;
    }
}

// The window speaks of the snapshot it shows and the other one.
TEST(ComparisonCaveats, TheWindowsWords) {
    // Without a CaveatSides argument the window's wording is used: the first argument is "this"
    // snapshot and the second "the other", so a stop on the second side reads "The other
    // snapshot".
    EXPECT_EQ(comparisonCaveats(scanned(""), scanned("", false, 52113)),
              std::vector<std::string>{
                  "The other snapshot is incomplete: it stopped after 52,113 entries."});
    EXPECT_EQ(comparisonCaveats(scanned(""), scanned("--exclude media")),
              std::vector<std::string>{"Scanned with other options: --exclude media (the other "
                                       "snapshot; this one with none)."});
    // With the sides swapped, the stopped snapshot is the first argument and so becomes "This
    // snapshot".
    EXPECT_EQ(comparisonCaveats(scanned("", false, 2), scanned("")),
              std::vector<std::string>{"This snapshot is incomplete: it stopped after 2 entries."});
}

} // namespace
