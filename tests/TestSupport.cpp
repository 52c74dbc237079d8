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

namespace {
CapturedLog *g_capture = nullptr;
} // namespace

CapturedLog::CapturedLog()
{
    g_capture = this;
    m_previous = qInstallMessageHandler(&CapturedLog::Handler);
}

CapturedLog::~CapturedLog()
{
    qInstallMessageHandler(m_previous);
    g_capture = nullptr;
}

void CapturedLog::Handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_capture && type == QtWarningMsg && context.category && qstrcmp(context.category, "quorvane.ostrelink") == 0)
        g_capture->m_warnings << text;
    else if (g_capture && g_capture->m_previous)
        g_capture->m_previous(type, context, text);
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
