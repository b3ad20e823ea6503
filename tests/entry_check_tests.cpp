// Whether an action may touch a recorded entry now: the snapshot's machine, the entry's path
// built from its names, and what lies at that path today.
#include "TestSupport.h"

#include "platform/EntryCheck.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::test;

// Builds a root with every kind of entry and link, then runs each case through checkEntry with
// here as this machine; an empty refusal means allowed, and only then is the path compared.
TEST(EntryCheck, SaysWhyAnActionMayNotRun) {
    TempDir dir;
    const std::string root = dir / "root";
    makeFolder(root);
    writeFile(root + "/file.txt", "x");
    makeFolder(root + "/folder");
    makeFolder(root + "/was a file");
    writeFile(root + "/was a folder", "x");
    // A link to a folder, recorded as a file in one case and as a folder in another.
    ASSERT_EQ(::symlink((root + "/folder").c_str(), (root + "/link").c_str()), 0);
    // A link to the root itself, used as a recorded root.
    ASSERT_EQ(::symlink(root.c_str(), (dir / "root link").c_str()), 0);
    const std::string odd = std::string("tab\there\nline \xff\xfe");
    writeFile(root + "/" + odd, "x");

    const std::string here = "this-machine";
    // Both fields of SnapshotOrigin can be nullopt, as the cases show; ours names here and points
    // at root.
    const SnapshotOrigin ours{here, root};
    const struct {
        const char* what;
        SnapshotOrigin origin;
        std::vector<std::string> names;
        bool wasFolder;
        std::string refusal; // empty: allowed
        std::string path;    // expected when allowed
    } cases[] = {
        {"a file", ours, {"file.txt"}, false, "", root + "/file.txt"},
        {"a folder", ours, {"folder"}, true, "", root + "/folder"},
        {"the root", ours, {}, true, "", root},
        {"a name of any bytes", ours, {odd}, false, "", root + "/" + odd},
        {"a link, recorded as a file", ours, {"link"}, false, "", root + "/link"},
        {"a root reached through a link",
         {here, dir / "root link"},
         {},
         true,
         "",
         dir / "root link"},
        {"no machine recorded",
         {std::nullopt, root},
         {"file.txt"},
         false,
         "the snapshot does not say which machine made it",
         ""},
        {"another machine",
         {std::string("elsewhere"), root},
         {"file.txt"},
         false,
         "made on another machine (elsewhere)",
         ""},
        {"no root recorded",
         {here, std::nullopt},
         {"file.txt"},
         false,
         "the snapshot does not record where its folder was",
         ""},
        {"a relative root",
         {here, std::string("root")},
         {"file.txt"},
         false,
         "the snapshot does not name it by a path this system can hold",
         ""},
        {"a name that climbs",
         ours,
         {"..", "root", "file.txt"},
         false,
         "the snapshot does not name it by a path this system can hold",
         ""},
        {"a name holding a slash",
         ours,
         {"folder/../file.txt"},
         false,
         "the snapshot does not name it by a path this system can hold",
         ""},
        {"an empty name",
         ours,
         {""},
         true,
         "the snapshot does not name it by a path this system can hold",
         ""},
        {"gone", ours, {"gone.txt"}, false, "no longer there", ""},
        {"below a file now", ours, {"file.txt", "inner"}, false, "no longer there", ""},
        {"a file become a folder", ours, {"was a file"}, false, "now a folder, was a file", ""},
        {"a folder become a file", ours, {"was a folder"}, true, "now a file, was a folder", ""},
        {"a folder become a link to one", ours, {"link"}, true, "now a file, was a folder", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Worked case: "a folder become a link to one" names link with wasFolder true; link counts
        // as a file, so the refusal is "now a file, was a folder", while a root reached through a
        // link is allowed.
        const EntryCheck check = checkEntry(c.origin, c.names, c.wasFolder, here);
        EXPECT_EQ(check.refusal, c.refusal);
        // allowed() must agree with the refusal being empty.
        EXPECT_EQ(check.allowed(), c.refusal.empty());
        if (c.refusal.empty()) {
            EXPECT_EQ(check.path, c.path);
        }
    }
}

// recordedPath joins names below the root with single slashes and gives nullopt for an empty root,
// a NUL byte in root or name, or a name of ".".
TEST(EntryCheck, PathsJoinBelowTheRootByteForByte) {
    // Root "/" gives "/etc/...", not "//etc/...", and the newline in the name is kept as it is.
    EXPECT_EQ(recordedPath("/", {"etc", "a\nb"}), std::optional<std::string>("/etc/a\nb"));
    EXPECT_EQ(recordedPath("/srv/data", {}), std::optional<std::string>("/srv/data"));
    // A trailing slash on the root is not doubled.
    EXPECT_EQ(recordedPath("/srv/data/", {"x"}), std::optional<std::string>("/srv/data/x"));
    EXPECT_EQ(recordedPath("", {"x"}), std::nullopt);
    // The explicit length 4 keeps the NUL inside the string instead of ending it there.
    EXPECT_EQ(recordedPath(std::string("/a\0b", 4), {"x"}), std::nullopt);
    EXPECT_EQ(recordedPath("/a", {std::string("x\0y", 3)}), std::nullopt);
    EXPECT_EQ(recordedPath("/a", {"."}), std::nullopt);
}
