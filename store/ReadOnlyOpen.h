// Opening an SQLite file of the program (the store, the connection history)
// for reading only, creating nothing beside it: no "-wal" or "-shm" file, no
// lock file, no change to the bytes of any file. What works on a backup, on
// read-only media and beside the running program alike.
#pragma once

#include <QString>

struct sqlite3;

namespace qvol {

// How a file is opened, chosen by the files beside it.
enum class ReadOnlyWay {
    // A "-wal" and a "-shm" beside it: the file is in use, or was left so by
    // a program that stopped. Read as the program's other readers read it,
    // sharing its index of the log: the live data, the last commit included.
    // On read-only media SQLite builds that index in its own memory.
    Shared,
    // A "-wal" without its "-shm" (a copy of the two files): the log is
    // read into memory of this connection alone, without locks: a program
    // that used the file would have made the "-shm".
    Private,
    // No "-wal": the file holds everything; read as a file that does not
    // change (SQLite's "immutable"), which needs no lock and no other file.
    Immutable,
};
ReadOnlyWay ChooseReadOnlyWay(const QString &path);

// sqlite3_open_v2 for reading only, the way chosen as above. Returns
// SQLite's result code; *db is set as sqlite3_open_v2 sets it (close it
// whatever the result). The file must exist: a missing one is an error, not
// made.
int OpenSqliteReadOnly(const QString &path, sqlite3 **db);

} // namespace qvol
