#pragma once

namespace tarnwick {

// The texts of the statements all snapshot data passes through.

// One row per entry. FILEDATETIME is the entry's last-write time as seconds counted on the
// local clock of the scanning machine (NULL when unknown), the number that
// strftime('%s', 'YYYY-MM-DD hh:nn:ss') gives for its local date text. DISKSIZE is the space
// allocated on disk, LINKS a hard-linked file's link count (NULL for one link).
extern const char* const kInsertToFilelistSql;

// A folder's totals, written when its walk ends, DISKSIZE among them.
extern const char* const kUpdateFileSizeSql;

// The same two for a FILELIST of an older kind, without DISKSIZE and LINKS.
extern const char* const kInsertWithoutDiskSizeSql;
extern const char* const kUpdateWithoutDiskSizeSql;

// One row by FILEID.
extern const char* const kSelectByIdSql;

// The children of PARENTID with FILEDATE (the stored seconds written back as
// "YYYY-MM-DD HH:MM:SS", no time-zone conversion) and FIXEDNAME (FILENAME less a leading
// TRIMPATH and one following "/", cut to 30 characters).
extern const char* const kChildrenSql;

} // namespace tarnwick
