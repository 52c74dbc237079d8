// The built qvol-reg, as the tests that start the whole program use it to
// write the settings before the start.
#pragma once

#include "NetFixture.h"
#include "TestSupport.h"

#include <QFile>
#include <QString>

namespace qvol::test {

// The built qvol-reg, or an empty text when it is not built.
inline QString RegTool()
{
    for (const char *path : {"/tools/qvol-reg", "/qvol-reg"})
        if (QFile::exists(BinaryDir() + QLatin1String(path)))
            return BinaryDir() + QLatin1String(path);
    return QString();
}

// "qvol-reg add" of one value below HKLM; says what went wrong.
inline bool RegAdd(const QString &key, const QString &name, const QString &type, const QString &data)
{
    QByteArray out;
    const int rc = Run(RegTool(),
                       {QStringLiteral("add"), QStringLiteral("HKLM\\") + key, QStringLiteral("/v"), name,
                        QStringLiteral("/t"), type, QStringLiteral("/d"), data, QStringLiteral("/f")},
                       &out);
    if (rc != 0)
        qWarning("qvol-reg add %s: %s", qPrintable(name), out.constData());
    return rc == 0;
}

} // namespace qvol::test
