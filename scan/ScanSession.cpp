/*
 * Owns or borrows the connection and two statements a scan writes through, points the connection
 * in write mode at a freshly made snapshot file, and runs runScan into it. path_ follows the rows,
 * moving to the recovered copy after a run. release acts only while the connection is still on
 * path_ in write mode, so a second call does nothing.
 */
#include "scan/ScanSession.h"

#include "platform/FileSystem.h"
#include "scan/SnapshotFile.h"
#include "store/SnapshotStatements.h"

namespace tarnwick {

// Member order matters: the connection is built before the statements that take it and destroyed
// after them.
struct ScanSession::Owned {
    Connection connection;
    Statement insert{connection, kInsertToFilelistSql};
    Statement update{connection, kUpdateFileSizeSql};
};

// The pointers are taken from owned_, which is initialized first because it is declared first.
ScanSession::ScanSession()
    : owned_(std::make_unique<Owned>()), connection_(&owned_->connection), insert_(&owned_->insert),
      update_(&owned_->update) {}

ScanSession::ScanSession(Connection& connection, Statement& insert, Statement& update)
    : connection_(&connection), insert_(&insert), update_(&update) {}

ScanSession::~ScanSession() {
    try {
        release();
    } catch (...) {
        // A destructor reports nothing; release() said it where it was called.
    }
}

void ScanSession::pointAt(const std::string& path) {
    connection_->close();
    connection_->setDatabase(path, Connection::Mode::Write);
    path_ = path;
}

void ScanSession::create(const std::string& templatePath, const std::string& target) {
    createSnapshotFile(templatePath, target);
    pointAt(target);
}

std::string ScanSession::createTimed(const std::string& templatePath, const std::string& folder,
                                     const LocalTime& t) {
    std::string name = createTimedSnapshot(templatePath, folder, t);
    pointAt(childPath(folder, name));
    return name;
}

const ScanOutcome& ScanSession::run(const std::string& folder, ScanObserver& observer,
                                    const CommitPolicy& policy, bool readAhead,
                                    const ScanControl& control) {
    outcome_ = ScanOutcome();
    // Done in a destructor so the path moves to the recovered copy even when runScan throws after
    // recovering the snapshot.
    struct Settle {
        ScanSession& session;
        ~Settle() {
            if (!session.outcome_.recoveredTo.empty()) {
                session.path_ = session.outcome_.recoveredTo;
            }
        }
    } settle{*this};
    runScan(*connection_, *insert_, *update_, folder, observer, outcome_, policy, readAhead,
            control);
    return outcome_;
}

void ScanSession::release() {
    if (path_.empty() || connection_->database() != path_ ||
        connection_->mode() != Connection::Mode::Write) {
        return; // never made, released already, or the connection went elsewhere
    }
    // Pending rows are committed before the close, and only when a transaction is open.
    if (connection_->connected() && connection_->inTransaction()) {
        connection_->execute("COMMIT");
    }
    connection_->close();
    connection_->setDatabase(path_, Connection::Mode::ReadOnly);
}

} // namespace tarnwick
