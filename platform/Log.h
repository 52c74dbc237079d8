// The program's one logging category. Errors that are caught while the work
// goes on (a cycle of a worker thread, a value that cannot be read) are
// written here, so none of them vanishes.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQvol)
