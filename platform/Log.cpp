#include "platform/Log.h"

// Debug lines (which way the pointer over the tray icon is seen) only when
// asked for: QT_LOGGING_RULES="quorvane.ostrelink.debug=true".
Q_LOGGING_CATEGORY(lcQvol, "quorvane.ostrelink", QtInfoMsg)
