#pragma once

#include "scan/ScanControl.h"
#include "scan/Scanner.h"
#include "store/Connection.h"
#include "store/SnapshotWriter.h"
#include "store/Statement.h"

#include <cstdint>
#include <string>

namespace tarnwick {

struct ScanOutcome {
    ScanCounters counters;
    std::int32_t lastId = 0;
    FolderTotals root;
    // Writes that did not reach the snapshot, and the first one's reason.
    std::int64_t failedWrites = 0;
    std::string firstWriteError;
    // The snapshot's file was erased or replaced by someone else while the walk wrote it.
    // Its rows are then saved to recoveredTo (empty when that failed too, see
    // recoveryError), and the connection is pointed there.
    bool snapshotLost = false;
    std::string recoveredTo;
    std::string recoveryError;
    // A stop cut the walk short: the snapshot holds what was read until then.
    bool stopped = false;
};

// What to tell the user about a lost snapshot; empty when it was not lost.
std::string lostSnapshotMessage(const std::string& path, const ScanOutcome& outcome);

// Walks folder into the snapshot the connection is set to, through the insert and update
// statements, committing as policy says (by default at every yield point) and at the end.
// Fills outcome however the walk ends. Throws Error when the folder's own totals cannot be
// written; everything written before stays committed. The snapshot's information
// (SNAPSHOTINFO) is written before the first row and after the last; control shapes and
// stops the walk.
void runScan(Connection& connection, Statement& insert, Statement& update,
             const std::string& folder, ScanObserver& observer, ScanOutcome& outcome,
             const CommitPolicy& policy = CommitPolicy(), bool readAhead = true,
             const ScanControl& control = ScanControl());

} // namespace tarnwick
