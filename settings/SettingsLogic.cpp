#include "settings/SettingsLogic.h"

#include "platform/Autostart.h"
#include "platform/Log.h"
#include "store/Layout.h"
#include "store/Registry.h"
#include "store/Settings.h"

namespace qvol::settings {

namespace {

// Runs one read through its own handle; a failing read leaves the default
// and records why.
template <typename Fn> void ReadOne(const QString &key, StoredSettings &out, Fn &&read)
{
    try {
        TRegistry reg;
        reg.OpenKey(key, true);
        read(reg);
        reg.CloseKey();
    } catch (const RegistryError &e) {
        qCWarning(lcQvol) << "settings: unreadable, default shown:" << e.message();
        if (!out.errors.contains(e.message()))
            out.errors << e.message();
    }
}

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

StoredSettings LoadStoredSettings(const QString &defaultAdapter)
{
    using namespace qvol::layout;
    StoredSettings s;
    // On only while the login entry that makes it real is there too: the
    // desktop's own settings may have removed or disabled it.
    ReadOne(kRunKey, s, [&](TRegistry &r) { s.startWithSystem = r.ValueExists(kRunValue) && AutostartEntryEnabled(); });

    const ProductSettings stored = ReadProductSettings();
    // Every load is the user's look at the settings: what cannot be read is
    // logged each time, and shown.
    SettingsLog(QStringLiteral("settings")).Report(stored);
    for (const QString &e : stored.Unreadable())
        if (!s.errors.contains(e))
            s.errors << e;
    s.host = stored.host.value;
    // The field shows a stored time-out even where the probe does not use
    // it (see TimeoutFieldText).
    s.timeout = stored.timeout.stored.value_or(stored.timeout.value);
    s.sounds = stored.sounds.value;
    // An empty name names no adapter (an OK pressed while nothing was
    // listed stores one): the default stands in for it, as for none.
    s.adapter = stored.currentAdapter.value.isEmpty() ? defaultAdapter : stored.currentAdapter.value;
    return s;
}

QString TimeoutFieldText(qint32 timeout)
{
    const qint32 shown = qBound(0, timeout, setting::kTimeout.max);
    return QStringLiteral("%1").arg(shown, TimeoutFieldDigits(), 10, QLatin1Char('0'));
}

QString TimeoutFieldMask()
{
    return QString(TimeoutFieldDigits(), u'0') + QStringLiteral(";_");
}

bool ParseTimeoutField(const QString &text, qint32 *value)
{
    if (text.isEmpty() || text.size() > 9)
        return false;
    qint32 v = 0;
    for (QChar c : text) {
        if (!IsAsciiDigit(c))
            return false;
        v = v * 10 + (c.unicode() - '0');
    }
    if (value)
        *value = v;
    return true;
}

Notice SaveNotice::kind() const
{
    return code == Code::HostMissing || code == Code::TimeoutTooSmall ? Notice::Warning : Notice::Error;
}

bool SaveSettings(const SettingsInput &input, const NoticeFn &notify)
{
    using namespace qvol::layout;
    auto report = [&](SaveNotice::Code code, const QString &detail = QString()) {
        if (notify)
            notify(SaveNotice{code, detail});
    };
    try {
        {
            TRegistry r;
            r.OpenKey(kRunKey, true);
            if (input.startWithSystem)
                r.WriteString(kRunValue, input.executable);
            else
                r.DeleteValue(kRunValue);
            r.CloseKey();
        }
        QString entryError;
        const bool entryDone = input.startWithSystem ? WriteAutostartEntry(input.executable, &entryError)
                                                     : RemoveAutostartEntry(&entryError);
        if (!entryDone)
            report(SaveNotice::Code::AutostartFailed, entryError);

        WriteSetting(setting::kSounds, input.sounds);
        WriteSetting(setting::kCurrentAdapter, input.adapter);

        if (input.host.isEmpty())
            report(SaveNotice::Code::HostMissing);
        else
            WriteSetting(setting::kHost, input.host);

        qint32 timeout = 0;
        if (!ParseTimeoutField(input.timeoutText, &timeout)) {
            report(SaveNotice::Code::TimeoutNotANumber, input.timeoutText);
            return false;
        }
        if (timeout >= setting::kTimeout.dialogMin)
            WriteSetting(setting::kTimeout, timeout);
        else
            report(SaveNotice::Code::TimeoutTooSmall);
    } catch (const RegistryError &e) {
        report(SaveNotice::Code::StoreFailed, e.message());
        return false;
    }
    return true;
}

bool ServerCharAllowed(QChar c)
{
    return IsAsciiDigit(c) || c == u'.';
}

QString FilterServerEdit(const QString &before, const QString &after, int *cursor)
{
    // The unchanged head and tail of the text; what lies between them in
    // `after` is what the edit put in.
    qsizetype head = 0;
    const qsizetype maxHead = qMin(before.size(), after.size());
    while (head < maxHead && before[head] == after[head])
        ++head;
    qsizetype tail = 0;
    const qsizetype maxTail = qMin(before.size(), after.size()) - head;
    while (tail < maxTail && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
        ++tail;
    QString inserted;
    for (QChar c : QStringView(after).mid(head, after.size() - head - tail))
        if (ServerCharAllowed(c))
            inserted += c;
    if (cursor)
        *cursor = int(head + inserted.size());
    return after.left(head) + inserted + after.right(tail);
}

} // namespace qvol::settings
