// An installed window: snapshots in the user's data folder, the template from share/.
#include "WindowFixture.h"

#include <filesystem>
#include <regex>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// Fixture for a window laid out as when installed: snapshots go in the data temp folder and the
// empty template sits alone in a separate share temp folder.
class InstalledWindow : public WindowTest {
protected:
    // The data folder is passed with a trailing slash and the template by its full path. The form
    // gets a FakeDialogs built from the fixture's dialogs, so a test sets dialogs->folder and
    // reads dialogs->messages.
    std::unique_ptr<TForm1> openInstalled() {
        auto form = std::make_unique<TForm1>(data.path() + "/", share / "Tarnwick.empty.sqlite3",
                                             std::make_unique<FakeDialogs>(dialogs));
        form->show();
        return form;
    }
    // Returns bare file names in directory order. The tests compare against at most one name, so
    // that order does not matter here.
    std::vector<std::string> namesIn(const TempDir& dir) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    TempDir data;
    TempDir share;
};

TEST_F(InstalledWindow, ScansIntoTheDataFolderFromTheSharedTemplate) {
    installTemplate(share);
    makeFolder(trees / "R/S");
    writeFile(trees / "R/a", "abc");
    makeSnapshot(data, "2020-01-01 00-00-00.sqlite3", trees / "R");
    auto form = openInstalled();
    // The pre-made snapshot must already be listed before the scan, which is why the new one is
    // expected at index 1.
    ASSERT_EQ(listEntries(*form), std::vector<QString>{"2020-01-01 00-00-00.sqlite3"});
    dialogs->folder = QString::fromStdString(trees / "R");
    QTest::mouseClick(form->Button1, Qt::LeftButton);

    EXPECT_TRUE(dialogs->messages.empty());
    ASSERT_EQ(form->ListBox1->count(), 2);
    const std::string name = form->ListBox1->item(1)->text().toStdString();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.sqlite3)")));
    EXPECT_TRUE(fileExists(data / name));
    // lastId 3 matches the tree's three entries: R, R/S and R/a.
    EXPECT_EQ(form->lastScan().lastId, 3);
    // The template stays where it is and is not copied beside the snapshots.
    EXPECT_EQ(namesIn(share), std::vector<std::string>{"Tarnwick.empty.sqlite3"});
    EXPECT_FALSE(fileExists(data / "Tarnwick.empty.sqlite3"));
}

TEST_F(InstalledWindow, AMissingSharedTemplateIsNamedInTheMessage) {
    auto form = openInstalled();
    // The window opens and shows the startup hint even though the template is missing; the failure
    // only appears once a scan is asked for.
    EXPECT_EQ(form->statusText(2), TForm1::startupHint());
    makeFolder(trees / "R");
    dialogs->folder = QString::fromStdString(trees / "R");
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(dialogs->messages[0].second,
              QString::fromStdString(share / "Tarnwick.empty.sqlite3") +
                  "\r\nDo not exist, stopping scan");
    // The stopped scan writes nothing to the data folder and lists no snapshot.
    EXPECT_TRUE(namesIn(data).empty());
    EXPECT_EQ(form->ListBox1->count(), 0);
}

} // namespace
