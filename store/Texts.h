// The texts of the store that a user reads: made here from the problem and
// the values the store hands over, in the "qvol::StoreTexts" translation
// context.
#pragma once

#include "platform/WriteBlock.h"

#include <QString>
#include <QStringList>

namespace qvol {

class HistoryError;

// Why a write to the store file `hivePath` was refused, with the operation
// that met it and the store's own words: "Хранилище настроек «…»: на диске
// нет свободного места (commit: …)". Empty for WriteBlock::Unknown.
QString WriteBlockText(WriteBlock block, const QString &hivePath, const QString &operation, const QString &detail);

// What went wrong in the store; the values each text names, in order,
// follow its name.
enum class StoreProblem {
    BadKeyPath,           // path
    FileDamagedOrForeign, // file, operation, detail
    Busy,                 // file, operation, detail
    NoAccess,             // file, operation, detail
    Failed,               // file, operation, detail
    CannotMakeFolder,     // folder, reason
    CannotMakeFile,       // file, reason
    NotAStore,            // file
    FileDamaged,          // file (SQLite's verdict goes to the log)
    WriteAborted,         // file
    KeyDeleted,           // key
    ThreadAlreadyWriting, // file
    TransactionOver,      // -
    NoOpenKey,            // operation
    WrongType,            // value, key, type found, type wanted
    MissingValue,         // value, key
    NotAFloat,            // value, key, size found, type found
    NotAWholeNumber,      // value, key (a Float beyond the 64-bit integers, or not finite)
    DwordSize,            // value, key, size given
    RootKeyNotDeletable,  // -
};
QString StoreProblemText(StoreProblem problem, const QStringList &values = {});

// What an SQLite result code means, in the user's words ("файл базы данных
// повреждён"), with the system's error behind it when there is one
// (systemErrno, worded by platform/Texts). Every SQLite error a user reads
// is worded here, never in SQLite's English.
QString SqliteResultText(int resultCode, int systemErrno = 0);

// Why the connection history could not be used, from what its error
// carries: "файл «…» (prepare): файл базы данных повреждён".
QString HistoryErrorText(const HistoryError &error);

// The operation an error names, with the key and value it worked on.
enum class StoreOperation {
    Key,         // key
    Value,       // value, key
    CreateKey,   // key
    WriteValue,  // value, key
    DeleteValue, // value, key
    DeleteKey,   // key
};
QString StoreOperationText(StoreOperation operation, const QString &key, const QString &value = QString());

} // namespace qvol
