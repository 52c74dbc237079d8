// The product's settings: the one table of the values under the product key
// (name, type, default, the values the program can use, the least the
// settings dialog saves) and the one way to read and write them. Nothing
// else in the program reads or writes these values.
//
// One policy for every reader: a value that is missing, or stored with
// another type, counts as absent and the default is used; so does one
// outside the values the program can use. Whatever was there but is not
// used is described, and logged once by a SettingsLog.
#pragma once

#include "store/Layout.h"
#include "store/Registry.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace qvol {

// What a REG_DWORD switch means. One stored value may have more than one
// reading: each is an entry of its own in the table below.
enum class FlagReading {
    NonZero,    // on when the stored number is not 0
    ExactlyOne, // on only when the stored number is 1
    Present,    // on when the value exists, whatever its type or data
};

// One setting of the product key. The type follows from T: QString is a
// REG_SZ, qint32 a REG_DWORD, bool a REG_DWORD read as `reading` says.
template <typename T> struct Setting {
    const QString &name;
    T defaultValue{};
    qint32 min = 0; // for qint32: the range the program can use
    qint32 max = 0;
    qint32 dialogMin = 0;                       // for qint32: the least the settings dialog saves
    FlagReading reading = FlagReading::NonZero; // for bool
};

namespace setting {
inline const Setting<QString> kHost{.name = layout::kHost, .defaultValue = QStringLiteral("8.8.8.8")};
// The range the settings dialog can save (four digits): 0 would make every
// echo count as unanswered, 0x7FFFFFFF would hold one probe cycle for weeks.
// The dialog itself saves nothing below one second.
inline const Setting<qint32> kTimeout{
    .name = layout::kTimeout, .defaultValue = 1024, .min = 1, .max = 9999, .dialogMin = 1000};
// "Sounds" as the probe and the settings dialog's switch read it.
inline const Setting<bool> kSounds{.name = layout::kSounds, .defaultValue = false, .reading = FlagReading::NonZero};
// "Sounds" as the notification window reads it: it plays only for a 1.
inline const Setting<bool> kNotificationSound{
    .name = layout::kSounds, .defaultValue = false, .reading = FlagReading::ExactlyOne};
// Empty: no adapter chosen, the default adapter is measured.
inline const Setting<QString> kCurrentAdapter{.name = layout::kCurrentAdapter, .defaultValue = QString()};
// The first-run marks and the banner's "never again": their presence counts.
inline const Setting<bool> kFirstStart{.name = layout::kFirstStart, .reading = FlagReading::Present};
inline const Setting<bool> kFirstStartEx{.name = layout::kFirstStartEx, .reading = FlagReading::Present};
inline const Setting<bool> kNeverShowBanner{.name = layout::kNeverShowBanner, .reading = FlagReading::Present};
} // namespace setting

// The number of digits the time-out field holds: as many as the highest
// value the program can use has.
int TimeoutFieldDigits();

// What one setting reads as.
template <typename T> struct SettingValue {
    T value{};               // what the program uses: the stored value, else the default
    std::optional<T> stored; // the stored value when it has the setting's type (in range or not)
    // Why a stored value is not used: unreadable (another type, a damaged
    // store) in `unreadable`, outside the setting's range in `outOfRange`.
    QString unreadable;
    QString outOfRange;
};

// The store file the settings are read from. A read-only file is never
// created or changed by a read: a file or product key that is not there
// reads as every default, and reports nothing.
struct SettingsFile {
    QString hivePath; // empty: the default store file
    bool readOnly = false;

    static SettingsFile ReadOnly(const QString &hivePath) { return {hivePath, true}; }
    QString Path() const; // hivePath, or the default store file's
};

// Reads one setting from the open product key of `reg`. Never throws: a
// value the store cannot give counts as absent and says why.
template <typename T> SettingValue<T> ReadSetting(TRegistry &reg, const Setting<T> &s);
// Reads one setting through a handle of its own; a store that cannot be
// opened gives the default, with the reason in `unreadable`. Never throws.
template <typename T> SettingValue<T> ReadSetting(const Setting<T> &s, const SettingsFile &file = {});

// Writes one setting into the open product key of `reg`, as its type and
// reading store it (a Present switch that is off is deleted). Throws
// RegistryError as the store's writes do.
template <typename T> void WriteSetting(TRegistry &reg, const Setting<T> &s, const T &value);
// The same through a handle of its own on the default store file,
// committed when it returns.
template <typename T> void WriteSetting(const Setting<T> &s, const T &value);
// Deletes the stored value, so that the setting reads as its default.
// Throws RegistryError.
template <typename T> void ForgetSetting(TRegistry &reg, const Setting<T> &s);

struct ProductSettings {
    SettingValue<QString> host;
    SettingValue<qint32> timeout;
    SettingValue<bool> sounds;
    SettingValue<QString> currentAdapter;
    // The store could not be opened: every setting has its default.
    QString storeError;

    // The texts of the values that could not be read (the store's error
    // first), in the order above.
    QStringList Unreadable() const;
};

// Reads the four settings through one handle; of the default store file the
// product key is created when it is missing. Never throws.
ProductSettings ReadProductSettings(const SettingsFile &file = {});

// ReadProductSettings for a reader that polls the default store file on one
// thread: while nothing was committed to the store since its last read
// (TRegistry::StoreStamp), it answers what that read found instead of
// reading again. A value edited by the settings dialog, another thread or
// another process is read at the next call after the commit. Never throws.
class PolledProductSettings {
public:
    ProductSettings Read();

private:
    std::optional<TRegistry::Stamp> m_stamp; // of the store that m_last was read from
    ProductSettings m_last;
};

// Logs what a reader met, through the program's logging category: each
// unreadable or out-of-range value once, and again only after it changed or
// was fine in between. `who` starts each line ("probe", "settings").
class SettingsLog {
public:
    explicit SettingsLog(QString who) : m_who(std::move(who)) {}
    void Report(const ProductSettings &settings);

private:
    void report(const QString &name, const QString &text, bool outOfRange);

    QString m_who;
    QHash<QString, QString> m_logged; // value name -> its last text logged
};

} // namespace qvol
