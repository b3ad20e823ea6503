-- The empty snapshot every scan starts from.
CREATE TABLE FILELIST (
    FILEID       INTEGER PRIMARY KEY,
    PARENTID     INTEGER,
    FILENAME     TEXT,
    DIRCOUNT     INTEGER,
    FILECOUNT    INTEGER,
    FILESIZE     INTEGER,
    ERRORCOUNT   INTEGER,
    FILEDATETIME INTEGER
);
-- Showing a folder reads only its children.
CREATE INDEX FILELIST_PARENTID ON FILELIST (PARENTID);
-- What the snapshot is: which folder, which machine, when, with which options, and
-- whether the scan went to its end (complete = 1).
CREATE TABLE SNAPSHOTINFO (
    NAME  TEXT PRIMARY KEY,
    VALUE TEXT
);
