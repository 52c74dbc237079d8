#include "store/Settings.h"

#include "platform/Log.h"
#include "store/Registry.h"

namespace qvol {

namespace {

QString TypedRead(TRegistry &reg, const Setting<QString> &s)
{
    return reg.ReadString(s.name);
}

qint32 TypedRead(TRegistry &reg, const Setting<qint32> &s)
{
    return reg.ReadInteger(s.name);
}

bool TypedRead(TRegistry &reg, const Setting<bool> &s)
{
    return reg.ReadBool(s.name);
}

template <typename T> bool InRange(const Setting<T> &, const T &)
{
    return true;
}

bool InRange(const Setting<qint32> &s, const qint32 &v)
{
    return v >= s.min && v <= s.max;
}

template <typename T> QString OutOfRangeText(const Setting<T> &, const T &)
{
    return QString();
}

QString OutOfRangeText(const Setting<qint32> &s, const qint32 &v)
{
    return QStringLiteral("Stored \"%1\" = %2 is outside %3..%4; the default %5 is used")
        .arg(s.name)
        .arg(v)
        .arg(s.min)
        .arg(s.max)
        .arg(s.defaultValue);
}

// One value of the open key; a value the store cannot give counts as
// absent and says why.
template <typename T> SettingValue<T> ReadOne(TRegistry &reg, const Setting<T> &s)
{
    SettingValue<T> v;
    v.value = s.defaultValue;
    try {
        if (!reg.ValueExists(s.name))
            return v;
        v.stored = TypedRead(reg, s);
    } catch (const RegistryError &e) {
        v.unreadable = e.message();
        return v;
    }
    if (InRange(s, *v.stored))
        v.value = *v.stored;
    else
        v.outOfRange = OutOfRangeText(s, *v.stored);
    return v;
}

template <typename T> SettingValue<T> Defaulted(const Setting<T> &s)
{
    SettingValue<T> v;
    v.value = s.defaultValue;
    return v;
}

} // namespace

QStringList ProductSettings::Unreadable() const
{
    QStringList texts;
    for (const QString *t :
         {&storeError, &host.unreadable, &timeout.unreadable, &sounds.unreadable, &currentAdapter.unreadable})
        if (!t->isEmpty() && !texts.contains(*t))
            texts << *t;
    return texts;
}

ProductSettings ReadProductSettings()
{
    ProductSettings s;
    s.host = Defaulted(setting::kHost);
    s.timeout = Defaulted(setting::kTimeout);
    s.sounds = Defaulted(setting::kSounds);
    s.currentAdapter = Defaulted(setting::kCurrentAdapter);
    try {
        TRegistry reg;
        reg.OpenKey(layout::kProductKey, true);
        s.host = ReadOne(reg, setting::kHost);
        s.timeout = ReadOne(reg, setting::kTimeout);
        s.sounds = ReadOne(reg, setting::kSounds);
        s.currentAdapter = ReadOne(reg, setting::kCurrentAdapter);
        // What was read stays good if the key made for it cannot be kept.
        reg.CloseKey();
    } catch (const RegistryError &e) {
        s.storeError = e.message();
    }
    return s;
}

ProductSettings PolledProductSettings::Read()
{
    // When the store cannot be opened, ReadProductSettings meets the same
    // and describes it.
    const std::optional<TRegistry::Stamp> before = DefaultStoreStamp();
    if (before && m_stamp && *before == *m_stamp)
        return m_last;
    m_last = ReadProductSettings();
    // A commit during the read (or the key it made) moves the stamp on, so
    // the next call reads once more.
    m_stamp = m_last.storeError.isEmpty() ? before : std::nullopt;
    return m_last;
}

void SettingsLog::report(const QString &name, const QString &text, bool outOfRange)
{
    QString &last = m_logged[name];
    if (text == last)
        return;
    last = text;
    if (text.isEmpty())
        return;
    if (outOfRange)
        qCWarning(lcQvol, "%s: %s", qUtf8Printable(m_who), qUtf8Printable(text));
    else
        qCWarning(lcQvol, "%s: setting unreadable, default used: %s", qUtf8Printable(m_who), qUtf8Printable(text));
}

void SettingsLog::Report(const ProductSettings &s)
{
    // The store as a whole under an empty name: no value is called that.
    report(QString(), s.storeError, false);
    report(setting::kHost.name, s.host.unreadable, false);
    report(setting::kTimeout.name, s.timeout.unreadable, false);
    report(setting::kTimeout.name + QStringLiteral(" range"), s.timeout.outOfRange, true);
    report(setting::kSounds.name, s.sounds.unreadable, false);
    report(setting::kCurrentAdapter.name, s.currentAdapter.unreadable, false);
}

} // namespace qvol
