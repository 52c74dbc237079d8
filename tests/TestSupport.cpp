#include "TestSupport.h"

#include "platform/Log.h"
#include "store/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QMutex>

namespace qvol::test {

namespace {
struct CapturedLine {
    QtMsgType type;
    QString text;
};
QMutex g_logMutex;
QList<CapturedLine> *g_logLines = nullptr;
QtMessageHandler g_previousHandler = nullptr;

void CaptureLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&g_logMutex);
        if (g_logLines && context.category && qstrcmp(context.category, lcQvol().categoryName()) == 0) {
            g_logLines->append({type, text});
            return;
        }
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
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

CapturedLog::CapturedLog()
{
    QMutexLocker lock(&g_logMutex);
    g_logLines = new QList<CapturedLine>;
    m_previous = qInstallMessageHandler(&CaptureLine);
    g_previousHandler = m_previous;
}

CapturedLog::~CapturedLog()
{
    qInstallMessageHandler(m_previous);
    QMutexLocker lock(&g_logMutex);
    delete g_logLines;
    g_logLines = nullptr;
    g_previousHandler = nullptr;
}

QStringList CapturedLog::lines() const
{
    QMutexLocker lock(&g_logMutex);
    QStringList out;
    for (const CapturedLine &l : std::as_const(*g_logLines))
        out << l.text;
    return out;
}

QStringList CapturedLog::warnings() const
{
    QMutexLocker lock(&g_logMutex);
    QStringList out;
    for (const CapturedLine &l : std::as_const(*g_logLines))
        if (l.type == QtWarningMsg)
            out << l.text;
    return out;
}

QStringList CapturedLog::Take()
{
    const QStringList out = lines();
    QMutexLocker lock(&g_logMutex);
    g_logLines->clear();
    return out;
}

bool FireTimer(QTimer *timer)
{
    if (!timer || !timer->isActive())
        return false;
    QTimerEvent expiry(timer->timerId());
    QCoreApplication::sendEvent(timer, &expiry);
    return true;
}

} // namespace qvol::test
