#include "TestSupport.h"

#include "store/Registry.h"

#include <QDir>

namespace qvol::test {

namespace {
const char *const kVars[3] = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"};
const char *const kSub[3] = {"data", "config", "runtime"};
} // namespace

ScopedUserDirs::ScopedUserDirs()
{
    for (int i = 0; i < 3; ++i) {
        m_had[i] = qEnvironmentVariableIsSet(kVars[i]);
        m_old[i] = qgetenv(kVars[i]);
        const QString dir = m_dir.path() + u'/' + QLatin1String(kSub[i]);
        QDir().mkpath(dir);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(kVars[i], QFile::encodeName(dir));
    }
}

ScopedUserDirs::~ScopedUserDirs()
{
    for (int i = 0; i < 3; ++i) {
        if (m_had[i])
            qputenv(kVars[i], m_old[i]);
        else
            qunsetenv(kVars[i]);
    }
}

QString ScopedUserDirs::hivePath() const
{
    return TRegistry::DefaultHivePath();
}

QString TestDataDir()
{
    return QStringLiteral(QVOL_TEST_DATA_DIR);
}
QString BinaryDir()
{
    return QStringLiteral(QVOL_BINARY_DIR);
}

} // namespace qvol::test
