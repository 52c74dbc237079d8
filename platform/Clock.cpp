/*
 * Fills a Clock with system readings; monotonicMs counts from its first call, through one static
 * timer shared by every such Clock.
 */
#include "platform/Clock.h"

#include <QElapsedTimer>

namespace qvol {

Clock Clock::System()
{
    Clock c;
    c.monotonicMs = [] {
        static const QElapsedTimer origin = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return origin.elapsed();
    };
    c.localNow = [] { return QDateTime::currentDateTime(); };
    return c;
}

} // namespace qvol
