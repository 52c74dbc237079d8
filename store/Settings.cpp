/*
 * Reads and writes the product key's settings through TRegistry, turning store failures into
 * defaults that carry a text saying why. Overloads of TypedRead, TypedWrite, InRange and
 * OutOfRangeText are picked by the Setting's T, so the ReadSetting and WriteSetting templates stay
 * generic; they are instantiated here for QString, qint32 and bool. ReadSetting checks that the
 * value exists, reads it, then range-checks it into a SettingValue. ReadProductSettings runs
 * ReadSetting for four settings over one handle opened by OpenProductKey, and
 * PolledProductSettings reuses that result while the store's stamp stays the same. SettingsLog
 * turns a ProductSettings' texts into log lines, keeping the last text for each name.
 */
#include "store/Settings.h"

#include "platform/Log.h"
#include "store/Registry.h"

#include <QFileInfo>

namespace qvol {

namespace {

// The Setting's T picks the overload at compile time; a missing value never gets here, because
// ReadSetting returns the default first.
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
    switch (s.reading) {
    case FlagReading::NonZero: return reg.ReadBool(s.name);
    // ReadInteger throws for a value of another type, and ReadSetting turns that into unreadable;
    // a stored 2 reads as off here but as on under NonZero.
    case FlagReading::ExactlyOne: return reg.ReadInteger(s.name) == 1;
    case FlagReading::Present: return true; // it exists: ReadSetting asked
    }
    // Reached only for a reading outside the three listed.
    return s.defaultValue;
}

void TypedWrite(TRegistry &reg, const Setting<QString> &s, const QString &value)
{
    reg.WriteString(s.name, value);
}

void TypedWrite(TRegistry &reg, const Setting<qint32> &s, const qint32 &value)
{
    reg.WriteInteger(s.name, value);
}

void TypedWrite(TRegistry &reg, const Setting<bool> &s, const bool &value)
{
    // Under Present an off switch is the value's absence, so it is deleted rather than written as
    // 0, which would still exist and read as on.
    if (s.reading == FlagReading::Present && !value)
        reg.DeleteValue(s.name);
    else
        reg.WriteBool(s.name, value);
}

template <typename T> bool InRange(const Setting<T> &, const T &)
{
    return true;
}

// This non-template overload is an exact match, so it wins over the template for qint32; the
// bounds are inclusive: kTimeout takes 1 and 9999, while a stored 0 or 10000 falls back to 1024.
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

// stored stays nullopt and both texts stay empty, so a defaulted value reads as absent, not as
// unreadable.
template <typename T> SettingValue<T> Defaulted(const Setting<T> &s)
{
    SettingValue<T> v;
    v.value = s.defaultValue;
    return v;
}

// Opens the product key of `file` for reading: false when a read-only file
// or its key is not there (everything then reads as its default). Throws
// RegistryError when the store cannot be opened.
bool OpenProductKey(std::optional<TRegistry> &reg, const SettingsFile &file)
{
    const QString path = file.Path();
    // Checked before the handle is built, so a read-only file that is not there is never touched
    // by TRegistry.
    if (file.readOnly && !QFileInfo::exists(path))
        return false;
    reg.emplace(path);
    // canCreate is !readOnly: a writable file gets its product key on the first read, while a
    // read-only file without the key returns false.
    return reg->OpenKey(layout::kProductKey, !file.readOnly);
}

} // namespace

int TimeoutFieldDigits()
{
    // kTimeout.max 9999 prints as "9999", so the field holds 4 digits.
    return int(QString::number(setting::kTimeout.max).size());
}

QString SettingsFile::Path() const
{
    return hivePath.isEmpty() ? TRegistry::DefaultHivePath() : hivePath;
}

template <typename T> SettingValue<T> ReadSetting(TRegistry &reg, const Setting<T> &s)
{
    SettingValue<T> v = Defaulted(s);
    try {
        // Existence is checked first so that a missing value gives the default with no text; the
        // Present case of TypedRead relies on this.
        if (!reg.ValueExists(s.name))
            return v;
        // stored is set before the range check, so an out-of-range number is still kept in stored.
        v.stored = TypedRead(reg, s);
    } catch (const RegistryError &e) {
        v.unreadable = e.message();
        return v;
    }
    // For types without a range InRange is always true, and the stored value is used.
    if (InRange(s, *v.stored))
        v.value = *v.stored;
    else
        v.outOfRange = OutOfRangeText(s, *v.stored);
    return v;
}

template <typename T> SettingValue<T> ReadSetting(const Setting<T> &s, const SettingsFile &file)
{
    try {
        std::optional<TRegistry> reg;
        // A missing read-only file or product key gives plain defaults with no text.
        if (!OpenProductKey(reg, file))
            return Defaulted(s);
        SettingValue<T> v = ReadSetting(*reg, s);
        // What was read stays good if the key made for it cannot be kept.
        reg->CloseKey();
        return v;
    } catch (const RegistryError &e) {
        SettingValue<T> v = Defaulted(s);
        v.unreadable = e.message();
        return v;
    }
}

template <typename T> void WriteSetting(TRegistry &reg, const Setting<T> &s, const T &value)
{
    TypedWrite(reg, s, value);
}

template <typename T> void WriteSetting(const Setting<T> &s, const T &value)
{
    TRegistry reg;
    // With canCreate the key and its parents are made if missing; the write commits at CloseKey.
    reg.OpenKey(layout::kProductKey, true);
    TypedWrite(reg, s, value);
    reg.CloseKey();
}

template <typename T> void ForgetSetting(TRegistry &reg, const Setting<T> &s)
{
    // The result is not needed: a value that was already missing reads as its default anyway.
    reg.DeleteValue(s.name);
}

// The templates are defined only in this file, so these explicit instantiations are what other
// files link against; QString, qint32 and bool are the only usable T.
#define QVOL_SETTING_TYPE(T)                                                                                           \
    template SettingValue<T> ReadSetting(TRegistry &, const Setting<T> &);                                             \
    template SettingValue<T> ReadSetting(const Setting<T> &, const SettingsFile &);                                    \
    template void WriteSetting(TRegistry &, const Setting<T> &, const T &);                                            \
    template void WriteSetting(const Setting<T> &, const T &);                                                         \
    template void ForgetSetting(TRegistry &, const Setting<T> &);
QVOL_SETTING_TYPE(QString)
QVOL_SETTING_TYPE(qint32)
QVOL_SETTING_TYPE(bool)
#undef QVOL_SETTING_TYPE

QStringList ProductSettings::Unreadable() const
{
    QStringList texts;
    // The five texts in a fixed order; identical texts are listed once.
    for (const QString *t :
         {&storeError, &host.unreadable, &timeout.unreadable, &sounds.unreadable, &currentAdapter.unreadable})
        if (!t->isEmpty() && !texts.contains(*t))
            texts << *t;
    return texts;
}

ProductSettings ReadProductSettings(const SettingsFile &file)
{
    ProductSettings s;
    // Defaults are filled first, so an early return for a missing read-only file or key, or a
    // throw, leaves every field at its default.
    s.host = Defaulted(setting::kHost);
    s.timeout = Defaulted(setting::kTimeout);
    s.sounds = Defaulted(setting::kSounds);
    s.currentAdapter = Defaulted(setting::kCurrentAdapter);
    try {
        std::optional<TRegistry> reg;
        if (!OpenProductKey(reg, file))
            return s;
        // Each ReadSetting catches its own RegistryError, so one unreadable value does not stop
        // the others.
        s.host = ReadSetting(*reg, setting::kHost);
        s.timeout = ReadSetting(*reg, setting::kTimeout);
        s.sounds = ReadSetting(*reg, setting::kSounds);
        s.currentAdapter = ReadSetting(*reg, setting::kCurrentAdapter);
        // What was read stays good if the key made for it cannot be kept.
        reg->CloseKey();
    } catch (const RegistryError &e) {
        // Only opening or closing can land here; values already read keep what was read.
        s.storeError = e.message();
    }
    return s;
}

ProductSettings PolledProductSettings::Read()
{
    // When the store cannot be opened, ReadProductSettings meets the same
    // and describes it.
    const std::optional<TRegistry::Stamp> before = DefaultStoreStamp();
    // All three conditions must hold: a store that cannot be opened (no stamp now) or a failed
    // last read (no m_stamp) always reads again.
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
    // operator[] inserts an empty text for a name seen for the first time, so a first report of ""
    // does nothing.
    QString &last = m_logged[name];
    if (text == last)
        return;
    // "" is stored too, so a problem that clears and then comes back is logged again: "x", "", "x"
    // logs twice.
    last = text;
    if (text.isEmpty())
        return;
    // An out-of-range text is already a full sentence naming the default; an unreadable one gets
    // the prefix.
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
    // The range text has a name of its own, so it and Timeout's unreadable text are remembered
    // apart.
    report(setting::kTimeout.name + QStringLiteral(" range"), s.timeout.outOfRange, true);
    report(setting::kSounds.name, s.sounds.unreadable, false);
    report(setting::kCurrentAdapter.name, s.currentAdapter.unreadable, false);
}

} // namespace qvol
