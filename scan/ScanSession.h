#pragma once

#include "platform/LocalTime.h"
#include "scan/ScanRun.h"
#include "store/Connection.h"
#include "store/Statement.h"

#include <memory>
#include <string>

namespace tarnwick {

// One scan into a new snapshot, as the window, tarnwick-scan and the benchmarks make it: the
// file made from the template, the walk written through one connection and its two
// statements, the snapshot's information before and after, and the outcome to report. When
// the session is released (or destroyed) the writing connection has committed and closed,
// so nothing is left open on the file or beside it.
class ScanSession {
public:
    // Writes through a connection and statements of its own.
    ScanSession();
    // Writes through the caller's connection and its insert and update statements, which
    // must outlive the session.
    ScanSession(Connection& connection, Statement& insert, Statement& update);
    ~ScanSession();
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    // Makes target a fresh copy of the template and points the connection at it. Never
    // overwrites; throws as createSnapshotFile does.
    void create(const std::string& templatePath, const std::string& target);
    // Makes the snapshot in folder under the name of the scan time t (or its first free
    // " (N)"), points the connection at it and returns the bare name. Throws SystemError as
    // createTimedSnapshot does.
    std::string createTimed(const std::string& templatePath, const std::string& folder,
                            const LocalTime& t);

    // Walks folder into the snapshot (see runScan). The outcome is filled however the walk
    // ends; throws Error when the root's totals cannot be written.
    const ScanOutcome& run(const std::string& folder, ScanObserver& observer,
                           const CommitPolicy& policy = CommitPolicy(), bool readAhead = true,
                           const ScanControl& control = ScanControl());

    // Commits what is pending and closes the writing connection. The connection then points
    // at path() for reading only; any later statement connects that way.
    void release();

    // The snapshot written: the file made, or the copy the rows were saved to when the file
    // was lost during the scan.
    const std::string& path() const { return path_; }
    const ScanOutcome& outcome() const { return outcome_; }
    ScanOutcome& outcome() { return outcome_; }

    Connection& connection() { return *connection_; }
    Statement& insert() { return *insert_; }
    Statement& update() { return *update_; }

private:
    struct Owned;
    void pointAt(const std::string& path);

    std::unique_ptr<Owned> owned_;
    Connection* connection_;
    Statement* insert_;
    Statement* update_;
    std::string path_;
    ScanOutcome outcome_;
};

} // namespace tarnwick
