#include "store/SnapshotWriter.h"

#include "platform/Error.h"

namespace tarnwick {

namespace {

enum InsertSlot {
    I_FILEID,
    I_PARENTID,
    I_FILENAME,
    I_DIRCOUNT,
    I_FILECOUNT,
    I_FILESIZE,
    I_ERRORCOUNT,
    I_FILEDATETIME
};
enum UpdateSlot { U_FILEID, U_FILESIZE, U_DIRCOUNT, U_FILECOUNT, U_ERRORCOUNT };

} // namespace

SnapshotWriter::SnapshotWriter(Connection& connection, Statement& insert, Statement& update,
                               CommitPolicy policy)
    : connection_(connection), insert_(insert), update_(update), policy_(policy) {}

SnapshotWriter::~SnapshotWriter() {
    finish();
}

SnapshotWriter::Op& SnapshotWriter::nextOp() {
    if (batchSize_ == batch_.size()) {
        batch_.emplace_back();
    }
    return batch_[batchSize_];
}

void SnapshotWriter::insertEntry(const EntryRow& row) {
    Op& op = nextOp();
    op.isInsert = true;
    op.id = row.id;
    op.parentId = row.parentId;
    op.fileCount = row.fileCount;
    op.size = row.size;
    op.hasDate = row.hasDate;
    op.localSeconds = row.localSeconds;
    op.name.assign(row.name);
    write(op);
}

void SnapshotWriter::updateTotals(const FolderTotalsRow& row) {
    Op& op = nextOp();
    op.isInsert = false;
    op.id = row.id;
    op.size = row.size;
    op.dirCount = row.dirCount;
    op.fileCount = row.fileCount;
    op.errorCount = row.errorCount;
    write(op);
}

void SnapshotWriter::run(const Op& op) {
    if (!slotsReady_) {
        // Looked up once: positions do not change when the statements are prepared again.
        const char* insertNames[] = {"FILEID",    "PARENTID", "FILENAME",   "DIRCOUNT",
                                     "FILECOUNT", "FILESIZE", "ERRORCOUNT", "FILEDATETIME"};
        for (int i = 0; i < 8; ++i) {
            insertSlot_[i] = insert_.parameterIndex(insertNames[i]);
        }
        const char* updateNames[] = {"FILEID", "FILESIZE", "DIRCOUNT", "FILECOUNT", "ERRORCOUNT"};
        for (int i = 0; i < 5; ++i) {
            updateSlot_[i] = update_.parameterIndex(updateNames[i]);
        }
        slotsReady_ = true;
    }
    if (op.isInsert) {
        insert_.bindInt64(insertSlot_[I_FILEID], op.id);
        insert_.bindInt64(insertSlot_[I_PARENTID], op.parentId);
        insert_.bindText(insertSlot_[I_FILENAME], op.name);
        insert_.bindInt64(insertSlot_[I_FILECOUNT], op.fileCount);
        insert_.bindInt64(insertSlot_[I_DIRCOUNT], 0);
        insert_.bindInt64(insertSlot_[I_ERRORCOUNT], 0);
        insert_.bindInt64(insertSlot_[I_FILESIZE], op.size);
        if (op.hasDate) {
            insert_.bindInt64(insertSlot_[I_FILEDATETIME], op.localSeconds);
        } else {
            insert_.bindNull(insertSlot_[I_FILEDATETIME]);
        }
        insert_.runBound();
    } else {
        update_.bindInt64(updateSlot_[U_FILEID], op.id);
        update_.bindInt64(updateSlot_[U_FILESIZE], op.size);
        update_.bindInt64(updateSlot_[U_DIRCOUNT], op.dirCount);
        update_.bindInt64(updateSlot_[U_FILECOUNT], op.fileCount);
        update_.bindInt64(updateSlot_[U_ERRORCOUNT], op.errorCount);
        update_.runBound();
    }
}

void SnapshotWriter::begin() {
    try {
        connection_.execute("BEGIN");
        batching_ = true;
        batchStart_ = std::chrono::steady_clock::now();
    } catch (const Error&) {
        // Written row by row instead; the row's own write reports what is wrong.
        batching_ = false;
    }
}

void SnapshotWriter::write(Op& op) {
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
        Op failed = op;
        replay();
        try {
            run(failed);
        } catch (const Error& again) {
            if (failed.isInsert) {
                noteFailure(again.what());
            }
            throw;
        }
        return;
    }
    ++batchSize_;
    if (batchSize_ >= policy_.maxBatch) {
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
        batchSize_ = 0;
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
    const std::size_t count = batchSize_;
    batchSize_ = 0;
    batching_ = false;
    for (std::size_t i = 0; i < count; ++i) {
        try {
            run(batch_[i]);
        } catch (const Error& e) {
            noteFailure(e.what());
        }
    }
}

void SnapshotWriter::checkpoint() {
    if (policy_.atCheckpoints || std::chrono::steady_clock::now() - batchStart_ >= policy_.maxAge) {
        commit();
    }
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
