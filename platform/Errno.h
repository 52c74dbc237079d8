// The text of an errno value, for error messages. Thread-safe (the workers
// report socket errors from their own threads).
#pragma once

#include <QString>

namespace qvol {

inline QString ErrnoText(int err)
{
    return qt_error_string(err);
}

} // namespace qvol
