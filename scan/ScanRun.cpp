#include "scan/ScanRun.h"

#include "store/SnapshotWriter.h"

namespace tarnwick {

void runScan(Connection& connection, Statement& insert, Statement& update,
             const std::string& folder, ScanObserver& observer, ScanOutcome& outcome,
             const CommitPolicy& policy, bool readAhead) {
    SnapshotWriter writer(connection, insert, update, policy);
    Scanner scanner(writer, observer, readAhead);
    auto settle = [&] {
        writer.finish();
        outcome.counters = scanner.counters();
        outcome.lastId = scanner.LAstFileID;
        outcome.failedWrites = writer.failedWrites();
        outcome.firstWriteError = writer.firstError();
    };
    try {
        scanner.ScanFolder(folder, 0, outcome.root);
    } catch (...) {
        settle();
        throw;
    }
    settle();
}

} // namespace tarnwick
