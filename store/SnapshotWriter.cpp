#include "store/SnapshotWriter.h"

#include "platform/Error.h"

namespace tarnwick {

SnapshotWriter::SnapshotWriter(Connection& connection, Statement& insert, Statement& update)
    : connection_(connection), insert_(insert), update_(update) {}

SnapshotWriter::~SnapshotWriter() {
    finish();
}

void SnapshotWriter::insertEntry(const EntryRow& row) {
    Op op;
    op.isInsert = true;
    op.id = row.id;
    op.parentId = row.parentId;
    op.fileCount = row.fileCount;
    op.size = row.size;
    op.name.assign(row.name);
    op.dateText.assign(row.dateText);
    write(op);
}

void SnapshotWriter::updateTotals(const FolderTotalsRow& row) {
    Op op;
    op.isInsert = false;
    op.id = row.id;
    op.size = row.size;
    op.dirCount = row.dirCount;
    op.fileCount = row.fileCount;
    op.errorCount = row.errorCount;
    write(op);
}

void SnapshotWriter::run(const Op& op) {
    if (op.isInsert) {
        insert_.setInt32("FILEID", op.id);
        insert_.setInt32("PARENTID", op.parentId);
        insert_.setText("FILENAME", op.name);
        insert_.setInt32("FILECOUNT", op.fileCount);
        insert_.setInt32("DIRCOUNT", 0);
        insert_.setInt32("ERRORCOUNT", 0);
        insert_.setInt64("FILESIZE", op.size);
        if (op.dateText.empty()) {
            insert_.setNull("MYDATE");
        } else {
            insert_.setText("MYDATE", op.dateText);
        }
        insert_.execute();
    } else {
        update_.setInt32("FILEID", op.id);
        update_.setInt64("FILESIZE", op.size);
        update_.setInt32("DIRCOUNT", op.dirCount);
        update_.setInt32("FILECOUNT", op.fileCount);
        update_.setInt32("ERRORCOUNT", op.errorCount);
        update_.execute();
    }
}

void SnapshotWriter::begin() {
    try {
        connection_.execute("BEGIN");
        batching_ = true;
    } catch (const Error&) {
        // Written row by row instead; the row's own write reports what is wrong.
        batching_ = false;
    }
}

void SnapshotWriter::write(const Op& op) {
    if (!batching_) {
        begin();
    }
    if (!batching_ || !connection_.inTransaction()) {
        batching_ = false;
        try {
            run(op);
        } catch (const Error& e) {
            if (op.isInsert) {
                noteFailure(e.what());
            }
            throw;
        }
        return;
    }
    try {
        run(op);
    } catch (const Error& e) {
        if (connection_.inTransaction()) {
            // Only this statement failed; the batch stands.
            if (op.isInsert) {
                noteFailure(e.what());
            }
            throw;
        }
        // The failure took the whole batch with it: write it again, then this one.
        replay();
        try {
            run(op);
        } catch (const Error& again) {
            if (op.isInsert) {
                noteFailure(again.what());
            }
            throw;
        }
        return;
    }
    batch_.push_back(op);
    if (batch_.size() >= kMaxBatch) {
        commit();
    }
}

void SnapshotWriter::commit() {
    if (!batching_) {
        return;
    }
    if (!connection_.inTransaction()) {
        replay();
        return;
    }
    try {
        connection_.execute("COMMIT");
        batch_.clear();
        batching_ = false;
    } catch (const Error&) {
        if (connection_.inTransaction()) {
            try {
                connection_.execute("ROLLBACK");
            } catch (const Error&) {
                // Nothing more to undo; the rows are written again below.
            }
        }
        replay();
    }
}

void SnapshotWriter::replay() {
    std::vector<Op> ops;
    ops.swap(batch_);
    batching_ = false;
    for (const Op& op : ops) {
        try {
            run(op);
        } catch (const Error& e) {
            noteFailure(e.what());
        }
    }
}

void SnapshotWriter::checkpoint() {
    commit();
}

void SnapshotWriter::finish() {
    commit();
}

void SnapshotWriter::noteFailure(const std::string& message) {
    if (failedWrites_ == 0) {
        firstError_ = message;
    }
    ++failedWrites_;
}

} // namespace tarnwick
