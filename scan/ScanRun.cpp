#include "scan/ScanRun.h"

#include "store/SnapshotInfo.h"
#include "store/SnapshotWriter.h"

#include "platform/FileSystem.h"

namespace tarnwick {

namespace {

// The rows live on in the file the connection still holds: they go to the old name when it
// is free again, else beside it.
void recoverSnapshot(Connection& connection, const std::string& path, ScanOutcome& outcome) {
    outcome.snapshotLost = true;
    std::string target = path;
    if (fileIdentity(path)) {
        const std::string stem =
            path.size() > 8 && path.ends_with(".sqlite3") ? path.substr(0, path.size() - 8) : path;
        target = stem + " (recovered).sqlite3";
    }
    try {
        connection.backupTo(target);
        connection.close();
        connection.setDatabase(target);
        outcome.recoveredTo = target;
    } catch (const std::exception& e) {
        outcome.recoveryError = e.what();
    }
}

// Passes every call on, and keeps the folders a scan that stays on one file system did not
// enter, for the snapshot's information.
class OtherFileSystems : public ScanObserver {
public:
    explicit OtherFileSystems(ScanObserver& next) : next_(next) {}
    void rowWritten(const ScanCounters& c) override { next_.rowWritten(c); }
    void yieldPoint(const ScanCounters& c) override { next_.yieldPoint(c); }
    void folderEntered(std::string_view path) override { next_.folderEntered(path); }
    void folderNotRead(std::int32_t id, const std::string& path,
                       FolderRecord::State state) override {
        if (state == FolderRecord::State::OtherFileSystem &&
            ids.size() < SnapshotInfoWriter::kMostOtherFileSystems) {
            ids.push_back(id);
        }
        next_.folderNotRead(id, path, state);
    }
    std::vector<std::int64_t> ids;

private:
    ScanObserver& next_;
};

} // namespace

std::string lostSnapshotMessage(const std::string& path, const ScanOutcome& outcome) {
    if (!outcome.snapshotLost) {
        return std::string();
    }
    std::string message = path + " was erased or replaced by another program during the scan.";
    if (!outcome.recoveredTo.empty()) {
        message += " Its rows were saved to " + outcome.recoveredTo + ".";
    } else {
        message += " Its rows could not be saved: " + outcome.recoveryError;
    }
    return message;
}

void runScan(Connection& connection, Statement& insert, Statement& update,
             const std::string& folder, ScanObserver& observer, ScanOutcome& outcome,
             const CommitPolicy& policy, bool readAhead, const ScanControl& control) {
    SnapshotInfoWriter info(connection);
    info.start(absoluteFolder(folder), control.optionsText);
    SnapshotWriter writer(connection, insert, update, policy);
    OtherFileSystems others(observer);
    Scanner scanner(writer, others, readAhead, &control);
    const std::string path = connection.database();
    const auto identity = fileIdentity(path);
    bool walked = false;
    auto settle = [&] {
        writer.finish();
        outcome.stopped = scanner.stopped();
        info.otherFileSystems(others.ids);
        // Without a failed write every id handed out is a row; else they are counted. A scan
        // that lost rows is not complete, however far its walk went.
        info.finish(scanner.counters().errors, walked && !scanner.stopped(),
                    writer.failedWrites() == 0 ? std::optional<std::int64_t>(scanner.LAstFileID)
                                               : std::nullopt,
                    writer.failedWrites());
        if (identity && connection.connected() && fileIdentity(path) != identity) {
            recoverSnapshot(connection, path, outcome);
        }
        outcome.counters = scanner.counters();
        outcome.lastId = scanner.LAstFileID;
        outcome.failedWrites = writer.failedWrites();
        outcome.firstWriteError = writer.firstError();
    };
    try {
        scanner.ScanFolder(folder, 0, outcome.root);
        walked = true;
    } catch (...) {
        settle();
        throw;
    }
    settle();
}

} // namespace tarnwick
