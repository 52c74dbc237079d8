#include "platform/Log.h"

Q_LOGGING_CATEGORY(lcQvol, "quorvane.ostrelink")
