// The product's settings as the probe, the sampler and the settings dialog
// read them: for each its value name under the product key, its type, its
// default and the values it may take. One policy for all of them: a value
// that is missing, or stored with another type, counts as absent and the
// default is used; so does one outside the values the program can use.
// Whatever was there but is not used is described, and logged once by a
// SettingsLog.
#pragma once

#include "store/Layout.h"
#include "store/Registry.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace qvol {

// One setting of the product key. The type follows from T: QString is a
// REG_SZ, qint32 a REG_DWORD, bool a REG_DWORD that is on when non-zero.
template <typename T> struct Setting {
    const QString &name;
    T defaultValue;
    qint32 min = 0; // for qint32: the range the program can use
    qint32 max = 0;
};

namespace setting {
inline const Setting<QString> kHost{layout::kHost, layout::kDefaultHost};
// The range the settings dialog can save (four digits): 0 would make every
// echo count as unanswered, 0x7FFFFFFF would hold one probe cycle for weeks.
inline const Setting<qint32> kTimeout{layout::kTimeout, layout::kDefaultTimeout, layout::kMinStoredTimeout,
                                      layout::kMaxStoredTimeout};
inline const Setting<bool> kSounds{layout::kSounds, false};
// Empty: no adapter chosen, the default adapter is measured.
inline const Setting<QString> kCurrentAdapter{layout::kCurrentAdapter, QString()};
} // namespace setting

// What one setting reads as.
template <typename T> struct SettingValue {
    T value{};               // what the program uses: the stored value, else the default
    std::optional<T> stored; // the stored value when it has the setting's type (in range or not)
    // Why a stored value is not used: unreadable (another type, a damaged
    // store) in `unreadable`, outside the setting's range in `outOfRange`.
    QString unreadable;
    QString outOfRange;
};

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

// Reads the four settings through one handle of the default store file;
// the product key is created when it is missing. Never throws.
ProductSettings ReadProductSettings();

// ReadProductSettings for a reader that polls on one thread: while nothing
// was committed to the store since its last read (TRegistry::StoreStamp),
// it answers what that read found instead of reading again. A value edited
// by the settings dialog, another thread or another process is read at the
// next call after the commit. Never throws.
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
