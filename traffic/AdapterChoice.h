// The adapter lists and the adapter whose traffic is counted, held in one
// place: the settings dialog, the statistics window and the rules editor
// show it, the sampler measures it, the report names it.
#pragma once

#include "traffic/Adapters.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace qvol {

// The adapter a stored "CurrentAdapter" asks for: the stored name, or the
// default adapter when the value is absent or empty (an OK pressed while
// nothing was listed stores an empty one).
QString ChooseAdapter(const QString &stored, const QString &defaultAdapter);

// Adapter lists are sorted without regard to letter case; equal names are
// kept side by side in the order they came. The index at which name joins.
int SortedInsertIndex(const QStringList &items, const QString &name);
// The first entry equal to name without regard to letter case, or -1.
int FindAdapterIndex(const QStringList &items, const QString &name);

// The adapters known since start (nothing is removed until the next start)
// and the choice among them.
//
// The choice has three layers. The load asks for an adapter: the stored
// name, else the default adapter (ChooseAdapter); where nothing is stored
// and no default existed at the load, the first default found later takes
// its place. The adapter picked in the settings dialog, not yet saved, goes
// before it. Without either, the default adapter of now is counted.
//
// Lives on the user-interface thread: every member but Published() is
// called there, and the signals are emitted there.
class AdapterChoice : public QObject {
    Q_OBJECT
public:
    explicit AdapterChoice(QObject *parent = nullptr);

    // Asks the system (EnumerateAdaptersWithRoutes): at the first call every
    // adapter is listed in enumeration order, equal names included; later
    // only names not listed yet join. The default adapter is decided again.
    void Enumerate();
    // An interface that appeared: listed unless a name exactly equal is.
    void AddAdapter(const QString &name);
    // The default adapter was decided anew (Enumerate does this itself).
    void SetDefault(const QString &name);
    // The settings were loaded with this "CurrentAdapter" (empty when absent
    // or unreadable): loaded() asks the lists to select the adapter.
    void Load(const QString &stored);
    // The settings dialog's list selects this adapter, empty for none.
    void Pick(const QString &name);

    // The names listed, in the order they came.
    QStringList Adapters() const { return m_names; }
    // Whether a name exactly equal is listed.
    bool Lists(const QString &name) const { return m_names.contains(name); }
    QString DefaultAdapter() const { return m_default; }
    // What the last load asked for; it may not be listed (yet).
    QString Loaded() const { return m_loaded; }
    // The adapter counted: the pick, else the listed adapter equal to the
    // loaded one (letter case ignored), else the loaded one, else the
    // default adapter.
    QString Chosen() const;
    // The listed adapter equal to Chosen() without regard to letter case,
    // empty when there is none (what the lists show).
    QString ListedChosen() const;

    // Chosen() as of its last change. Safe from any thread: the sampler asks
    // at every cycle.
    QString Published() const;

Q_SIGNALS:
    // A name joined the list.
    void adapterAdded(const QString &name);
    // A load asks for this adapter: each list selects it (none when it is
    // not listed).
    void loaded(const QString &name);
    // The adapter the last load asked for is listed now: it appeared, or the
    // default adapter was found after a load that had none. Lists that the
    // user did not set by hand select it, as the load would have.
    void chosenAppeared(const QString &name);
    // Chosen() changed.
    void chosenChanged(const QString &name);

private:
    void publish();

    QStringList m_names;
    QString m_default;
    QString m_loaded; // ChooseAdapter of the last load
    QString m_picked; // the settings dialog's selection
    bool m_enumerated = false;

    mutable QMutex m_publishedMutex;
    QString m_published; // guarded by m_publishedMutex
};

} // namespace qvol
