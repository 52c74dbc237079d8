// The system's English text of an errno value, for the log. Thread-safe
// (the workers report socket errors from their own threads). A text a user
// reads words the errno with SystemErrorText (platform/Texts).
#pragma once

#include <QString>

namespace qvol {

inline QString ErrnoText(int err)
{
    return qt_error_string(err);
}

} // namespace qvol
