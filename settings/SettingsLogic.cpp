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
    const qint32 shown = qBound(0, timeout, layout::kMaxStoredTimeout);
    return QStringLiteral("%1").arg(shown, 4, 10, QLatin1Char('0'));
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

QString TimeoutConversionError(const QString &text)
{
    return QStringLiteral("«%1» не является целым числом. Введите время ожидания четырьмя цифрами.").arg(text);
}

bool SaveSettings(const SettingsInput &input, const NoticeFn &notify)
{
    using namespace qvol::layout;
    auto report = [&](const QString &text, Notice kind) {
        if (notify)
            notify(text, kind);
    };
    auto write = [&](const QString &key, auto &&fn) {
        TRegistry reg;
        reg.OpenKey(key, true);
        fn(reg);
        reg.CloseKey();
    };
    try {
        write(kRunKey, [&](TRegistry &r) {
            if (input.startWithSystem)
                r.WriteString(kRunValue, input.executable);
            else
                r.DeleteValue(kRunValue);
        });
        QString entryError;
        const bool entryDone = input.startWithSystem ? WriteAutostartEntry(input.executable, &entryError)
                                                     : RemoveAutostartEntry(&entryError);
        if (!entryDone)
            report(entryError, Notice::Error);

        write(kProductKey, [&](TRegistry &r) { r.WriteBool(kSounds, input.sounds); });
        write(kProductKey, [&](TRegistry &r) { r.WriteString(kCurrentAdapter, input.adapter); });

        if (input.host.isEmpty())
            report(kHostMissingWarning, Notice::Warning);
        else
            write(kProductKey, [&](TRegistry &r) { r.WriteString(kHost, input.host); });

        qint32 timeout = 0;
        if (!ParseTimeoutField(input.timeoutText, &timeout)) {
            report(TimeoutConversionError(input.timeoutText), Notice::Error);
            return false;
        }
        if (timeout >= kMinTimeout)
            write(kProductKey, [&](TRegistry &r) { r.WriteInteger(kTimeout, timeout); });
        else
            report(kTimeoutTooSmallWarning, Notice::Warning);
    } catch (const RegistryError &e) {
        report(e.message(), Notice::Error);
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
