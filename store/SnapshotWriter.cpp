#include "store/SnapshotWriter.h"

#include "platform/Error.h"
#include "store/SnapshotStatements.h"

#include <algorithm>
#include <utility>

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
    I_FILEDATETIME,
    I_DISKSIZE,
    I_LINKS
};
enum UpdateSlot { U_FILEID, U_FILESIZE, U_DIRCOUNT, U_FILECOUNT, U_ERRORCOUNT, U_DISKSIZE };

// Ops keep their names' storage from batch to batch, but not a long path's: in a deep tree
// every slot would end up holding one.
constexpr std::size_t kKeptNameCapacity = 1024;

void releaseLongName(std::string& name) {
    if (name.capacity() > kKeptNameCapacity) {
        std::string().swap(name);
    }
}

} // namespace

SnapshotWriter::SnapshotWriter(Connection& connection, Statement& insert, Statement& update,
                               CommitPolicy policy)
    : connection_(connection), insert_(insert), update_(update), policy_(policy) {}

SnapshotWriter::~SnapshotWriter() {
    try {
        finish();
    } catch (...) {
        // Only an allocation can fail here; the rows it could not write are gone either way.
    }
}

SnapshotWriter::Op& SnapshotWriter::nextOp() {
    if (batchSize_ == batch_.size()) {
        batch_.emplace_back();
    }
    return batch_[batchSize_];
}

void SnapshotWriter::insertEntry(const EntryRow& row) {
    if (pendingSize_ == pending_.size()) {
        pending_.emplace_back();
    }
    Op& op = pending_[pendingSize_++];
    op.isInsert = true;
    op.id = row.id;
    op.parentId = row.parentId;
    op.fileCount = row.fileCount;
    op.dirCount = 0;
    op.errorCount = 0;
    op.size = row.size;
    op.hasDate = row.hasDate;
    op.localSeconds = row.localSeconds;
    op.diskSize = row.diskSize;
    op.links = row.links;
    op.name.assign(row.name);
    pendingBytes_ += op.name.size();
    if (pendingSize_ == kGroup || pendingBytes_ >= policy_.maxBatchBytes) {
        flushPending();
    }
}

Statement& SnapshotWriter::groupStatement(std::size_t count, bool filesOfOneFolder,
                                          bool appending) {
    std::size_t slot = 0;
    while ((std::size_t{2} << slot) < count) {
        ++slot;
    }
    const bool disk = diskColumns();
    auto& groups = groups_[(filesOfOneFolder ? 1 : 0) + (appending ? 2 : 0)];
    if (groups.size() <= slot) {
        groups.resize(slot + 1);
    }
    if (!groups[slot]) {
        // Appending, FILEID is left to SQLite, which then takes the last row's id plus one
        // without seeking it in the table.
        // Left out, LINKS is NULL at no cost per row: grouped rows have no hard links.
        std::string sql = "insert into FILELIST (FILEID, PARENTID, FILENAME, DIRCOUNT, FILECOUNT, "
                          "FILESIZE, ERRORCOUNT, FILEDATETIME";
        sql += disk ? ", DISKSIZE) values " : ") values ";
        const int columns = disk ? 9 : 8;
        int next = filesOfOneFolder ? 2 : 1;
        auto param = [&] {
            sql += '?';
            sql += std::to_string(next++);
        };
        for (std::size_t i = 0; i < count; ++i) {
            sql += i == 0 ? "(" : ",(";
            if (appending) {
                sql += "NULL";
            } else {
                param();
            }
            if (filesOfOneFolder) {
                // A file's counts are constants and its folder is shared.
                sql += ",?1,";
                param();
                sql += ",0,1,";
                param();
                sql += ",0,";
                param();
                for (int column = 8; column < columns; ++column) {
                    sql += ',';
                    param();
                }
            } else {
                for (int column = 1; column < columns; ++column) {
                    sql += ',';
                    param();
                }
            }
            sql += ')';
        }
        groups[slot] = std::make_unique<Statement>(connection_, std::move(sql));
    }
    return *groups[slot];
}

std::int64_t SnapshotWriter::nextRowId() {
    if (nextRowId_ == 0) {
        if (!maxId_) {
            maxId_ = std::make_unique<Statement>(connection_, "select max(FILEID) from FILELIST");
        }
        maxId_->open();
        nextRowId_ = (maxId_->isNull(0) ? 0 : maxId_->asInt64(0)) + 1;
        maxId_->close();
    }
    return nextRowId_;
}

void SnapshotWriter::runGroup(std::size_t first, std::size_t count) {
    const std::int64_t parentId = pending_[first].parentId;
    const std::int64_t firstId = pending_[first].id;
    bool filesOfOneFolder = true;
    bool consecutive = true;
    std::int64_t lastId = firstId;
    for (std::size_t i = first; i < first + count; ++i) {
        const Op& op = pending_[i];
        filesOfOneFolder = filesOfOneFolder && op.parentId == parentId && op.dirCount == 0 &&
                           op.fileCount == 1 && op.errorCount == 0;
        consecutive = consecutive && op.id == firstId + static_cast<std::int64_t>(i - first);
        lastId = std::max<std::int64_t>(lastId, op.id);
    }
    // Forgotten until the group is in: a failure may leave any part of it written.
    const std::int64_t expectedNext = consecutive ? nextRowId() : 0;
    nextRowId_ = 0;
    const bool appending = consecutive && firstId == expectedNext;
    const bool disk = diskColumns();
    Statement& group = groupStatement(count, filesOfOneFolder, appending);
    int next = 1;
    if (filesOfOneFolder) {
        group.bindInt64(next++, parentId);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Op& op = pending_[first + i];
        if (!appending) {
            group.bindInt64(next++, op.id);
        }
        if (!filesOfOneFolder) {
            group.bindInt64(next++, op.parentId);
        }
        group.bindText(next++, op.name);
        if (!filesOfOneFolder) {
            group.bindInt64(next++, op.dirCount);
            group.bindInt64(next++, op.fileCount);
        }
        group.bindInt64(next++, op.size);
        if (!filesOfOneFolder) {
            group.bindInt64(next++, op.errorCount);
        }
        if (op.hasDate) {
            group.bindInt64(next++, op.localSeconds);
        } else {
            group.bindNull(next++);
        }
        if (disk) {
            group.bindInt64(next++, op.diskSize);
        }
    }
    group.runBound();
    if (consecutive) {
        nextRowId_ = std::max(expectedNext, lastId + 1);
    }
}

void SnapshotWriter::flushPending() {
    if (pendingSize_ == 0) {
        return;
    }
    resumeBatch();
    // Rows as they were written in the transaction, kept for a replay.
    auto keep = [&](Op& op) {
        if (batching_) {
            std::swap(nextOp(), op);
            ++batchSize_;
            kept(batch_[batchSize_ - 1]);
        }
    };
    for (std::size_t done = 0; done < pendingSize_;) {
        // A hard-linked file's row, rare, goes in on its own: the group statements then need
        // no LINKS column, which would cost every other row.
        std::size_t plain = 0;
        while (plain < std::min(pendingSize_ - done, kGroup) && pending_[done + plain].links <= 1) {
            ++plain;
        }
        std::size_t count = 1;
        while (count * 2 <= plain) {
            count *= 2;
        }
        bool grouped = false;
        if (count > 1) {
            try {
                runGroup(done, count);
                grouped = true;
            } catch (const Error&) {
                if (batching_ && !connection_.inTransaction()) {
                    // The failure took the whole batch with it: write that again first.
                    replay();
                }
            }
        }
        for (std::size_t i = done; i < done + count; ++i) {
            if (grouped) {
                keep(pending_[i]);
                continue;
            }
            // One by one, so that only the rows that cannot be written are lost.
            try {
                write(pending_[i]);
            } catch (const Error&) {
                // Counted by write().
            }
        }
        done += count;
    }
    pendingSize_ = 0;
    pendingBytes_ = 0;
    if (batchSize_ >= policy_.maxBatch || batchBytes_ >= policy_.maxBatchBytes) {
        commit();
    }
}

void SnapshotWriter::updateTotals(const FolderTotalsRow& row) {
    // A folder whose row still waits for its group goes in with its totals: one write.
    for (std::size_t i = pendingSize_; i-- > 0;) {
        Op& waiting = pending_[i];
        if (waiting.id == row.id) {
            waiting.size = row.size;
            waiting.dirCount = row.dirCount;
            waiting.fileCount = row.fileCount;
            waiting.errorCount = row.errorCount;
            waiting.diskSize = row.diskSize;
            return;
        }
    }
    Op& op = single_;
    op.isInsert = false;
    op.id = row.id;
    op.size = row.size;
    op.dirCount = row.dirCount;
    op.fileCount = row.fileCount;
    op.errorCount = row.errorCount;
    op.diskSize = row.diskSize;
    write(op);
}

bool SnapshotWriter::diskColumns() {
    if (diskColumns_ < 0) {
        Statement columns(connection_, "select count(*) from pragma_table_info('FILELIST') "
                                       "where upper(name) in ('DISKSIZE', 'LINKS')");
        columns.open();
        diskColumns_ = columns.asInt64(0) == 2 ? 1 : 0;
    }
    return diskColumns_ == 1;
}

Statement& SnapshotWriter::insertStatement() {
    if (diskColumns()) {
        return insert_;
    }
    if (!olderInsert_) {
        olderInsert_ = std::make_unique<Statement>(connection_, kInsertWithoutDiskSizeSql);
    }
    return *olderInsert_;
}

Statement& SnapshotWriter::updateStatement() {
    if (diskColumns()) {
        return update_;
    }
    if (!olderUpdate_) {
        olderUpdate_ = std::make_unique<Statement>(connection_, kUpdateWithoutDiskSizeSql);
    }
    return *olderUpdate_;
}

void SnapshotWriter::run(const Op& op) {
    // A row written one by one, or again after a rollback, moves the table's last id.
    nextRowId_ = 0;
    Statement& insert = insertStatement();
    Statement& update = updateStatement();
    if (!slotsReady_) {
        // Looked up once: positions do not change when the statements are prepared again.
        const char* insertNames[] = {"FILEID",    "PARENTID", "FILENAME",   "DIRCOUNT",
                                     "FILECOUNT", "FILESIZE", "ERRORCOUNT", "FILEDATETIME",
                                     "DISKSIZE",  "LINKS"};
        const int insertColumns = diskColumns() ? 10 : 8;
        for (int i = 0; i < insertColumns; ++i) {
            insertSlot_[i] = insert.parameterIndex(insertNames[i]);
        }
        const char* updateNames[] = {"FILEID",    "FILESIZE",   "DIRCOUNT",
                                     "FILECOUNT", "ERRORCOUNT", "DISKSIZE"};
        const int updateColumns = diskColumns() ? 6 : 5;
        for (int i = 0; i < updateColumns; ++i) {
            updateSlot_[i] = update.parameterIndex(updateNames[i]);
        }
        slotsReady_ = true;
    }
    if (op.isInsert) {
        insert.bindInt64(insertSlot_[I_FILEID], op.id);
        insert.bindInt64(insertSlot_[I_PARENTID], op.parentId);
        insert.bindText(insertSlot_[I_FILENAME], op.name);
        insert.bindInt64(insertSlot_[I_FILECOUNT], op.fileCount);
        insert.bindInt64(insertSlot_[I_DIRCOUNT], op.dirCount);
        insert.bindInt64(insertSlot_[I_ERRORCOUNT], op.errorCount);
        insert.bindInt64(insertSlot_[I_FILESIZE], op.size);
        if (op.hasDate) {
            insert.bindInt64(insertSlot_[I_FILEDATETIME], op.localSeconds);
        } else {
            insert.bindNull(insertSlot_[I_FILEDATETIME]);
        }
        if (insertSlot_[I_DISKSIZE] != 0) {
            insert.bindInt64(insertSlot_[I_DISKSIZE], op.diskSize);
            if (op.links > 1) {
                insert.bindInt64(insertSlot_[I_LINKS], op.links);
            } else {
                insert.bindNull(insertSlot_[I_LINKS]);
            }
        }
        insert.runBound();
    } else {
        update.bindInt64(updateSlot_[U_FILEID], op.id);
        update.bindInt64(updateSlot_[U_FILESIZE], op.size);
        update.bindInt64(updateSlot_[U_DIRCOUNT], op.dirCount);
        update.bindInt64(updateSlot_[U_FILECOUNT], op.fileCount);
        update.bindInt64(updateSlot_[U_ERRORCOUNT], op.errorCount);
        if (updateSlot_[U_DISKSIZE] != 0) {
            update.bindInt64(updateSlot_[U_DISKSIZE], op.diskSize);
        }
        update.runBound();
    }
}

void SnapshotWriter::begin() {
    // What an earlier transaction left is looked up again: it may have been rolled back.
    nextRowId_ = 0;
    try {
        connection_.execute("BEGIN");
        batching_ = true;
        batchStart_ = std::chrono::steady_clock::now();
    } catch (const Error&) {
        // Written row by row instead; the row's own write reports what is wrong.
        batching_ = false;
    }
}

void SnapshotWriter::resumeBatch() {
    if (batching_ && !connection_.inTransaction()) {
        // Rolled back behind our back: what the batch held is written again first.
        replay();
    }
    if (!batching_) {
        begin();
    }
}

void SnapshotWriter::write(Op& op) {
    resumeBatch();
    if (!batching_) {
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
    // Kept for a replay only once written: a replay before that neither sees it nor
    // releases its name.
    Op& slot = nextOp();
    std::swap(slot, op);
    ++batchSize_;
    kept(slot);
    if (batchSize_ >= policy_.maxBatch || batchBytes_ >= policy_.maxBatchBytes) {
        commit();
    }
}

void SnapshotWriter::kept(const Op& op) {
    batchBytes_ += op.name.size();
    if (!op.isInsert) {
        ++batchTotals_;
    }
}

void SnapshotWriter::batchDone() {
    batchSize_ = 0;
    batchBytes_ = 0;
    batchTotals_ = 0;
    batching_ = false;
    for (Op& op : batch_) {
        releaseLongName(op.name);
    }
    for (std::size_t i = pendingSize_; i < pending_.size(); ++i) {
        releaseLongName(pending_[i].name);
    }
    releaseLongName(single_.name);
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
        batchDone();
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
    nextRowId_ = 0;
    const std::size_t count = batchSize_;
    batchSize_ = 0;
    batching_ = false;
    for (std::size_t i = 0; i < count; ++i) {
        const Op& op = batch_[i];
        try {
            run(op);
        } catch (const Error& e) {
            if (op.isInsert) {
                noteFailure(e.what());
            } else {
                // Not a lost row: the walk counts it as failed totals.
                lateFailures_.push_back(LateTotalsFailure{op.id, e.what()});
            }
        }
    }
    batchDone();
}

std::vector<LateTotalsFailure> SnapshotWriter::takeLateFailures() {
    return std::exchange(lateFailures_, {});
}

void SnapshotWriter::checkpoint() {
    // A batch's age counts from its start; with none open there is nothing old to commit.
    const bool commitNow =
        policy_.atCheckpoints ||
        (batching_ && std::chrono::steady_clock::now() - batchStart_ >= policy_.maxAge);
    if (commitNow || policy_.flushAtCheckpoints) {
        flushPending();
    }
    if (commitNow) {
        commit();
    }
}

void SnapshotWriter::finish() {
    // Rows still waiting for their group go in first: a walk that ended early loses none.
    flushPending();
    commit();
}

void SnapshotWriter::noteFailure(const std::string& message) {
    if (failedWrites_ == 0) {
        firstError_ = message;
    }
    ++failedWrites_;
}

} // namespace tarnwick
