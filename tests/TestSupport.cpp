#include "TestSupport.h"

#include "platform/Log.h"
#include "store/Registry.h"

#include <QDir>
#include <QMutex>

namespace qvol::test {

namespace {
QMutex g_logMutex;
QStringList *g_logLines = nullptr;

void captureLine(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    QMutexLocker lock(&g_logMutex);
    if (g_logLines && context.category && qstrcmp(context.category, lcQvol().categoryName()) == 0)
        g_logLines->append(text);
}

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

LogCapture::LogCapture()
{
    QMutexLocker lock(&g_logMutex);
    g_logLines = new QStringList;
    m_previous = qInstallMessageHandler(&captureLine);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&g_logMutex);
    delete g_logLines;
    g_logLines = nullptr;
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&g_logMutex);
    return g_logLines ? *g_logLines : QStringList();
}

} // namespace qvol::test
