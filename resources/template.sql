-- The empty snapshot every scan starts from.
-- DISKSIZE: bytes allocated on disk, each inode counted once per scan (at its first row); a
-- folder's own and everything below it. LINKS: the link count of a file with hard links,
-- NULL for one link. Older snapshots have neither column.
CREATE TABLE FILELIST (
    FILEID       INTEGER PRIMARY KEY,
    PARENTID     INTEGER,
    FILENAME     TEXT,
    DIRCOUNT     INTEGER,
    FILECOUNT    INTEGER,
    FILESIZE     INTEGER,
    ERRORCOUNT   INTEGER,
    FILEDATETIME INTEGER,
    DISKSIZE     INTEGER,
    LINKS        INTEGER
);
-- Showing a folder reads only its children.
CREATE INDEX FILELIST_PARENTID ON FILELIST (PARENTID);
-- What the snapshot is: which folder, which machine, when, with which options, and
-- whether the scan went to its end (complete = 1).
CREATE TABLE SNAPSHOTINFO (
    NAME  TEXT PRIMARY KEY,
    VALUE TEXT
);
