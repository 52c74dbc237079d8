#include "store/ReadOnlyOpen.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace qvol {

namespace {

// The file name as a "file:" URI: every byte but the unreserved ones and the
// slashes percent-encoded, so that "?", "#" and "%" in a name stay part of it.
QByteArray fileUri(const QString &path)
{
    const QByteArray native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    QByteArray uri("file:");
    for (const char byte : native) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '.' || c == '_' || c == '~')
            uri += char(c);
        else
            uri += '%' + QByteArray::number(c, 16).rightJustified(2, '0').toUpper();
    }
    return uri;
}

} // namespace

ReadOnlyWay ChooseReadOnlyWay(const QString &path)
{
    if (!QFileInfo::exists(path + QStringLiteral("-wal")))
        return ReadOnlyWay::Immutable;
    return QFileInfo::exists(path + QStringLiteral("-shm")) ? ReadOnlyWay::Shared : ReadOnlyWay::Private;
}

int OpenSqliteReadOnly(const QString &path, sqlite3 **db)
{
    *db = nullptr;
    const ReadOnlyWay way = ChooseReadOnlyWay(path);
    QByteArray uri = fileUri(path) + "?mode=ro";
    // Without locks ("unix-none") the log's index cannot be shared, so it is
    // kept in the connection's memory: SQLite does so in the exclusive
    // locking mode, set before the first read.
    const char *vfs = nullptr;
    if (way == ReadOnlyWay::Immutable)
        uri += "&immutable=1";
    else if (way == ReadOnlyWay::Private)
        vfs = "unix-none";
    int rc = sqlite3_open_v2(uri.constData(), db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, vfs);
    if (rc == SQLITE_OK)
        sqlite3_extended_result_codes(*db, 1);
    if (rc == SQLITE_OK && way == ReadOnlyWay::Private)
        rc = sqlite3_exec(*db, "PRAGMA locking_mode=EXCLUSIVE", nullptr, nullptr, nullptr);
    return rc;
}

} // namespace qvol
