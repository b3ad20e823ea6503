// The hostile files against every reader below the window: the store's reader, browsing's
// connection, the Changes view's session, the list's information look and tarnwick-diff.
// Each opens the file or refuses it as browsing does, in browsing's words, without waiting,
// without leaving a file beside it and within a bounded memory.
#include "HostileFiles.h"
#include "ScannerProcess.h"

#include "compare/Catalogue.h"
#include "compare/ChangesSession.h"
#include "compare/PreviousScan.h"
#include "store/SnapshotReader.h"
#include "store/SnapshotStatements.h"
#include "store/SubtreeLoader.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace tarnwick;
using namespace tarnwick::test;

namespace {

// What went wrong, in the words of the one who refused; empty when all went well.
std::string messageOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

std::string readWhole(const std::string& path, std::uint64_t* work = nullptr) {
    return messageOf([&] {
        SnapshotReader reader(path);
        const StoredEntry root = reader.root();
        std::vector<StoredEntry> children;
        reader.children(root.id, children);
        LoadedTree tree = loadSubtree(reader, root);
        reader.info();
        if (work != nullptr) {
            *work = reader.connection().workDone();
        }
    });
}

std::string browse(const std::string& path) {
    return messageOf([&] {
        Connection connection;
        connection.setDatabase(path, Connection::Mode::ReadOnly);
        Statement byId(connection, kSelectByIdSql);
        byId.setInt32("FILEID", 1);
        byId.open();
        const std::string trim = byId.eof() ? std::string() : byId.asText("FILENAME");
        Statement children(connection, kChildrenSql);
        children.setInt32("PARENTID", 1);
        children.setText("TRIMPATH", trim);
        for (children.open(); !children.eof(); children.next()) {
            children.asText("FILENAME");
        }
    });
}

std::string compareWith(const std::string& good, const std::string& path, bool subtree,
                        bool onDisk = false) {
    return messageOf([&] {
        ChangesSession session;
        ChangesSession::Request request;
        request.openFile = good;
        request.entryId = 1;
        request.catalogue = {good, path};
        request.compareFile = path;
        request.subtree = subtree;
        request.onDisk = onDisk;
        session.view(request);
    });
}

// Runs body in the file's own setting: from its folder where it is named relatively, as
// an unprivileged user where it says so (in a child process then). False when that user
// cannot be had here.
bool inSetting(const HostileFile& file, const std::string& folder,
               const std::function<void()>& body) {
    if (file.unprivileged) {
        const int code = inChild([&] {
            dropToNobody();
            body();
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_NE(code, 1);
        return code != 89;
    }
    const auto cwd = std::filesystem::current_path();
    if (file.relative) {
        std::filesystem::current_path(folder);
    }
    body();
    std::filesystem::current_path(cwd);
    return true;
}

// The message with every mention of path made "{}", to hold messages about two copies side
// by side.
std::string normalized(std::string message, const std::string& path) {
    for (std::size_t at = 0; (at = message.find(path, at)) != std::string::npos;) {
        message.replace(at, path.size(), "{}");
        at += 2;
    }
    return message;
}

void expectOutcome(const HostileFile& file, const std::string& path, const std::string& said) {
    if (file.refusal.empty()) {
        EXPECT_EQ(said, "");
    } else {
        EXPECT_NE(said.find(expectedRefusal(file, path)), std::string::npos) << said;
    }
}

struct Made {
    TempDir dir;
    std::string path; // as given to the reader
    std::string full;
    std::map<std::string, std::string> before;

    explicit Made(const HostileFile& file) {
        ::chmod(dir.path().c_str(), 0755);
        full = file.make(dir.path());
        path = file.relative ? std::filesystem::path(full).filename().string() : full;
        before = folderContent(dir.path());
    }
    ~Made() { ::chmod(dir.path().c_str(), 0755); }
};

} // namespace

TEST(HostileFiles, TheReaderOpensOrRefusesAsBrowsingDoes) {
    for (const HostileFile& file : hostileFiles()) {
        SCOPED_TRACE(file.name);
        Made made(file);
        std::string read;
        std::uint64_t work = 0;
        if (!inSetting(file, made.dir.path(), [&] {
                read = readWhole(made.path, &work);
                expectOutcome(file, made.path, read);
                if (file.manyFolders) {
                    // One pass over the table, not one per folder.
                    EXPECT_LT(work, 20'000'000u);
                }
            })) {
            continue;
        }
        EXPECT_TRUE(nothingLeftBeside(file, made.before, made.dir.path()));

        // Browsing says the same, in the same words where the file is refused at once.
        Made again(file);
        inSetting(file, again.dir.path(), [&] {
            const std::string browsed = browse(again.path);
            expectOutcome(file, again.path, browsed);
            if (!file.unprivileged && !read.empty() && read.rfind(made.path, 0) != 0) {
                EXPECT_EQ(normalized(browsed, again.full), normalized(read, made.full))
                    << "one wording per failure";
            }
        });
        EXPECT_TRUE(nothingLeftBeside(file, again.before, again.dir.path()));
    }
}

TEST(HostileFiles, TheChangesViewAndTheListReadThemAsBrowsingDoes) {
    TempDir goodDir;
    ::chmod(goodDir.path().c_str(), 0755);
    const std::string good = scannedSnapshot(goodDir.path(), "good.sqlite3");
    for (const HostileFile& file : hostileFiles()) {
        SCOPED_TRACE(file.name);
        for (const bool subtree : {false, true}) {
            Made made(file);
            inSetting(file, made.dir.path(), [&] {
                const std::string said = compareWith(good, made.path, subtree);
                expectOutcome(file, made.path, said);
                // The list's information and choice of a default never fail, nor wait.
                readSnapshotInfo(made.path);
                readCatalogueEntry(made.path);
            });
            EXPECT_TRUE(nothingLeftBeside(file, made.before, made.dir.path()));
        }
    }
}

TEST(HostileFiles, TheLastScanLookupPassesOverThemWithoutWaitingOrWriting) {
    for (const HostileFile& file : hostileFiles()) {
        SCOPED_TRACE(file.name);
        Made made(file);
        inSetting(file, made.dir.path(), [&] {
            // Whatever the file is, the lookup before a scan neither throws nor waits; a file
            // refused at once gives no figures to measure against.
            const PastScan said = readPastScan(made.path);
            const bool opens = messageOf([&] { SnapshotReader reader(made.path); }).empty();
            if (!opens) {
                EXPECT_FALSE(said.root.has_value());
            }
            const std::optional<ScanBaseline> found =
                previousScanOf(made.dir.path(), said.root.value_or("/"), said.options.value_or(""));
            if (file.name == "regular") {
                EXPECT_TRUE(found.has_value());
            }
        });
        EXPECT_TRUE(nothingLeftBeside(file, made.before, made.dir.path()));
    }
}

TEST(HostileFiles, TarnwickDiffRefusesInBrowsingsWordsAndStaysSmall) {
    TempDir goodDir;
    ::chmod(goodDir.path().c_str(), 0755);
    const std::string good = scannedSnapshot(goodDir.path(), "good.sqlite3");
    for (const HostileFile& file : hostileFiles()) {
        SCOPED_TRACE(file.name);
        Made made(file);
        Made forReader(file);
        std::string read;
        inSetting(file, forReader.dir.path(), [&] { read = readWhole(forReader.path); });
        const std::string folder = made.dir.path();
        const bool relative = file.relative;
        const bool unprivileged = file.unprivileged;
        TempDir out;
        ::chmod(out.path().c_str(), 0777);
        const ProgramResult r = runProgram(DIFF_EXE, {good, made.path}, out, [&] {
            if (relative && ::chdir(folder.c_str()) != 0) {
                ::_exit(126);
            }
            if (unprivileged) {
                dropToNobody();
            }
        });
        if (r.code == 89) {
            continue; // no unprivileged user here
        }
        if (file.refusal.empty()) {
            EXPECT_EQ(r.code, 0) << r.err;
        } else {
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.err.find(expectedRefusal(file, made.path)), std::string::npos) << r.err;
            // The reader's message word for word, whoever opened.
            EXPECT_EQ(normalized(r.err, made.full),
                      "tarnwick-diff: " + normalized(read, forReader.full) + "\n");
        }
        EXPECT_TRUE(nothingLeftBeside(file, made.before, folder));
    }
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    EXPECT_LT(usage.ru_maxrss, 400 * 1024) << "KiB at the peak of a child";
}

// Sizes on disk read: the Changes view and the size chart by them, and tarnwick-diff
// --on-disk, take each file as browsing does; one that opens without them is refused by
// --on-disk with exit 2.
TEST(HostileFiles, ComparingBySizeOnDiskReadsThemAsBrowsingDoes) {
    TempDir goodDir;
    ::chmod(goodDir.path().c_str(), 0755);
    const std::string good = scannedSnapshot(goodDir.path(), "good.sqlite3");
    if (readRows(good, "select 1 from pragma_table_info('FILELIST') where name = 'DISKSIZE'")
            .empty()) {
        runSql(good, "alter table FILELIST add column DISKSIZE INTEGER;"
                     "alter table FILELIST add column LINKS INTEGER;");
    }
    runSql(good, "update FILELIST set DISKSIZE = 4096 * FILECOUNT");
    for (const HostileFile& file : hostileFiles()) {
        SCOPED_TRACE(file.name);
        for (const bool subtree : {false, true}) {
            Made made(file);
            inSetting(file, made.dir.path(), [&] {
                expectOutcome(file, made.path, compareWith(good, made.path, subtree, true));
                const CatalogueEntry entry = readCatalogueEntry(made.path);
                if (entry.root) {
                    sizeHistoryOf({entry}, *entry.root, {}, EntryKind::Folder, {}, true);
                }
            });
            EXPECT_TRUE(nothingLeftBeside(file, made.before, made.dir.path()));
        }

        // Whether the file records sizes on disk, where its root can be read: asked first,
        // a missing column refuses the comparison before any row is read.
        std::optional<bool> hasDiskSize;
        {
            Made probe(file);
            messageOf([&] {
                SnapshotReader reader(probe.full);
                reader.root();
                hasDiskSize = reader.hasDiskSize();
            });
        }
        Made made(file);
        const std::string folder = made.dir.path();
        const bool relative = file.relative;
        const bool unprivileged = file.unprivileged;
        TempDir out;
        ::chmod(out.path().c_str(), 0777);
        const ProgramResult r = runProgram(DIFF_EXE, {"--on-disk", good, made.path}, out, [&] {
            if (relative && ::chdir(folder.c_str()) != 0) {
                ::_exit(126);
            }
            if (unprivileged) {
                dropToNobody();
            }
        });
        if (r.code == 89) {
            continue; // no unprivileged user here
        }
        if (hasDiskSize == false) {
            EXPECT_EQ(r.code, 2) << r.err;
            EXPECT_NE(r.err.find("does not record sizes on disk"), std::string::npos) << r.err;
        } else if (!file.refusal.empty()) {
            EXPECT_EQ(r.code, 1) << r.err;
            EXPECT_NE(r.err.find(expectedRefusal(file, made.path)), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(hasDiskSize, true);
            EXPECT_EQ(r.code, 0) << r.err;
        }
        EXPECT_TRUE(nothingLeftBeside(file, made.before, folder));
    }
}
