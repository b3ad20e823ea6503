/*
 * Holds the SQL texts through which FILELIST rows are written and read. Each parameter is named
 * with a leading colon, so Statement can find it by name or turn the name into an index with
 * parameterIndex(). Inserts and updates come in two shapes, with and without DISKSIZE and LINKS,
 * and the writer picks one set by the columns the table has.
 */
#include "store/SnapshotStatements.h"

namespace tarnwick {

// Ten parameters, one per column. A row with one link gets NULL in LINKS.
const char* const kInsertToFilelistSql =
    "insert into FILELIST (FILEID, PARENTID, FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, "
    "ERRORCOUNT, FILEDATETIME, DISKSIZE, LINKS) \n"
    "values (:FILEID, :PARENTID, :FILENAME, :DIRCOUNT, :FILECOUNT, :FILESIZE, :ERRORCOUNT, "
    ":FILEDATETIME, :DISKSIZE, :LINKS);\n"
    "\n";

// Touches only the counts and sizes. A FILEID with no row updates nothing and raises no error.
const char* const kUpdateFileSizeSql = "update FILELIST\n"
                                       "set FILESIZE = :FILESIZE,\n"
                                       " FILECOUNT = :FILECOUNT,\n"
                                       " DIRCOUNT = :DIRCOUNT,\n"
                                       " ERRORCOUNT = :ERRORCOUNT,\n"
                                       " DISKSIZE = :DISKSIZE\n"
                                       "where FILEID = :FILEID;\n";

// Uses the same parameter names as the full insert, less the last two, so lookups by name still
// find each of them.
const char* const kInsertWithoutDiskSizeSql =
    "insert into FILELIST (FILEID, PARENTID, FILENAME, DIRCOUNT, FILECOUNT, FILESIZE, "
    "ERRORCOUNT, FILEDATETIME) \n"
    "values (:FILEID, :PARENTID, :FILENAME, :DIRCOUNT, :FILECOUNT, :FILESIZE, :ERRORCOUNT, "
    ":FILEDATETIME);\n";

const char* const kUpdateWithoutDiskSizeSql = "update FILELIST\n"
                                              "set FILESIZE = :FILESIZE,\n"
                                              " FILECOUNT = :FILECOUNT,\n"
                                              " DIRCOUNT = :DIRCOUNT,\n"
                                              " ERRORCOUNT = :ERRORCOUNT\n"
                                              "where FILEID = :FILEID;\n";

// Select * gives the table's own column order, so readers find columns by name.
const char* const kSelectByIdSql = "Select * \n"
                                   "From FILELIST\n"
                                   "Where \n"
                                   "  FILEID = :FILEID;\n";

// length() and substr() count characters, so a cut never splits a multi-byte character.
// The comparison adds 1 to the start when a "/" follows the trimmed prefix.
const char* const kChildrenSql =
    "select FILELIST.*,\n"
    "  datetime(FILEDATETIME, 'unixepoch') as FILEDATE,\n"
    "  case when substr(FILENAME, 1, length(:TRIMPATH)) = :TRIMPATH\n"
    "    then substr(FILENAME, length(:TRIMPATH) + 1 +\n"
    "                (substr(FILENAME, length(:TRIMPATH) + 1, 1) = '/'), 30)\n"
    "    else substr(FILENAME, 1, 30) end as FIXEDNAME\n"
    "from FILELIST\n"
    "where PARENTID = :PARENTID;\n";

} // namespace tarnwick
