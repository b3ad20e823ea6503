// Where snapshots live: beside the program (a build, a copied folder) or, installed, in the
// user's data folder with the installed template.
#include "TestSupport.h"

#include "platform/DataFolder.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "scan/SnapshotFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Each row sets the two program-folder flags and the two environment values. Only a folder that
// both holds the template and is writable is used as it stands, and it is not installed. Every
// other row ends in the data folder, with the template from the installed share unless the program
// folder holds its own.
TEST(SnapshotPlace, FollowsTheProgramsFolderAndTheEnvironment) {
    struct Case {
        const char* what;
        bool holdsTemplate;
        bool writable;
        const char* xdg;
        const char* home;
        const char* folder;
        const char* templatePath;
        bool installed;
    };
    // Both prefixes end in a slash, and the expected paths show one slash at each join; the tidied
    // and trailing-slash rows check this with "/x/data//" and "/home/ann/".
    const std::string prog = "/opt/tw/bin/";
    const std::string share = "/opt/tw/share/tarnwick/";
    // An XDG_DATA_HOME that is empty or relative falls back to home plus .local/share, so
    // "rel/data" with home "/home/ann" gives "/home/ann/.local/share/tarnwick/".
    const std::vector<Case> cases = {
        {"build or copied folder", true, true, "/x/data", "/home/ann", "/opt/tw/bin/",
         "/opt/tw/bin/Tarnwick.empty.sqlite3", false},
        {"portable, no home at all", true, true, "", "", "/opt/tw/bin/",
         "/opt/tw/bin/Tarnwick.empty.sqlite3", false},
        {"installed, XDG_DATA_HOME set", false, false, "/x/data", "/home/ann", "/x/data/tarnwick/",
         "/opt/tw/share/tarnwick/Tarnwick.empty.sqlite3", true},
        {"installed, XDG_DATA_HOME unset", false, false, "", "/home/ann",
         "/home/ann/.local/share/tarnwick/", "/opt/tw/share/tarnwick/Tarnwick.empty.sqlite3", true},
        {"installed, relative XDG_DATA_HOME is ignored", false, false, "rel/data", "/home/ann",
         "/home/ann/.local/share/tarnwick/", "/opt/tw/share/tarnwick/Tarnwick.empty.sqlite3", true},
        {"installed, slashes tidied", false, false, "/x/data//", "/home/ann", "/x/data/tarnwick/",
         "/opt/tw/share/tarnwick/Tarnwick.empty.sqlite3", true},
        {"home with a trailing slash", false, true, "", "/home/ann/",
         "/home/ann/.local/share/tarnwick/", "/opt/tw/share/tarnwick/Tarnwick.empty.sqlite3", true},
        {"writable folder without template (prefix in the home)", false, true, "", "/home/ann",
         "/home/ann/.local/share/tarnwick/", "/opt/tw/share/tarnwick/Tarnwick.empty.sqlite3", true},
        {"read-only copy keeps its own template", true, false, "", "/home/ann",
         "/home/ann/.local/share/tarnwick/", "/opt/tw/bin/Tarnwick.empty.sqlite3", true},
    };
    // Only the two flags and the two environment values change from row to row, so any difference
    // in the result comes from the row alone.
    for (const Case& c : cases) {
        PlaceInputs in;
        in.programFolder = prog;
        in.programHoldsTemplate = c.holdsTemplate;
        in.programFolderWritable = c.writable;
        in.xdgDataHome = c.xdg;
        in.home = c.home;
        in.installedShare = share;
        SnapshotPlace place = chooseSnapshotPlace(in);
        // Streaming c.what names the failing row, since every row runs inside one test.
        EXPECT_EQ(place.folder, c.folder) << c.what;
        EXPECT_EQ(place.templatePath, c.templatePath) << c.what;
        EXPECT_EQ(place.installed, c.installed) << c.what;
    }
}

// A writable program folder that holds the template needs no home or share. The installed share is
// then given without a trailing slash, and the result still has exactly one slash before the file
// name.
TEST(SnapshotPlace, TheTemplateKeepsItsName) {
    PlaceInputs in;
    in.programFolder = "/p/";
    in.programHoldsTemplate = true;
    in.programFolderWritable = true;
    EXPECT_EQ(chooseSnapshotPlace(in).templatePath, std::string("/p/") + kTemplateFileName);
    in.programHoldsTemplate = false;
    in.home = "/h";
    in.installedShare = "/usr/share/tarnwick";
    EXPECT_EQ(chooseSnapshotPlace(in).templatePath,
              std::string("/usr/share/tarnwick/") + kTemplateFileName);
}

// An empty home and a relative one, each with a relative XDG_DATA_HOME, leave no absolute data
// folder. The error must name XDG_DATA_HOME, and returning normally counts as a failure.
TEST(SnapshotPlace, InstalledWithoutAnyHomeIsAClearError) {
    for (const char* home : {"", "relative/home"}) {
        PlaceInputs in;
        in.programFolder = "/usr/bin/";
        in.xdgDataHome = "also/relative";
        in.home = home;
        in.installedShare = "/usr/share/tarnwick/";
        try {
            chooseSnapshotPlace(in);
            ADD_FAILURE() << "no error for home \"" << home << "\"";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("XDG_DATA_HOME"), std::string::npos) << e.what();
        }
    }
}

// New levels made by createFolders get mode 0700, while a level that already existed keeps its own
// mode.
TEST(CreateFolders, MakesMissingLevelsForTheOwnerOnly) {
    TempDir dir;
    makeFolder(dir / "old");
    ::chmod((dir / "old").c_str(), 0755);
    // The trailing slash is accepted; the next check looks the folder up without it.
    createFolders(dir / "old/new/deeper/");
    ASSERT_TRUE(folderExists(dir / "old/new/deeper"));
    struct stat st {};
    ASSERT_EQ(::stat((dir / "old/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((dir / "old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "an existing level keeps its mode";

    // Again: nothing to do, no error.
    createFolders(dir / "old/new/deeper");

    // A plain file where a folder is needed must end in SystemError naming that file rather than
    // the deeper path, with the reason for ENOTDIR.
    writeFile(dir / "file", "x");
    try {
        createFolders(dir / "file/below");
        ADD_FAILURE() << "a file in the way went unnoticed";
    } catch (const SystemError& e) {
        EXPECT_EQ(e.path(), dir / "file");
        EXPECT_EQ(e.reason(), systemReason(ENOTDIR));
    }
}

} // namespace
