/*
 * Holds the adapter names and works out the counted adapter from three inputs: the pick, the
 * loaded name and the default. Enumerate, AddAdapter, SetDefault, Load and Pick each change one
 * input and then call publish. publish recomputes Chosen() and emits chosenChanged only when the
 * result differs from the published copy. That copy is kept under a mutex so Published() can read
 * it while publish() writes it.
 */
#include "traffic/AdapterChoice.h"

#include <QMutexLocker>

namespace qvol {

QString ChooseAdapter(const QString &stored, const QString &defaultAdapter)
{
    return stored.isEmpty() ? defaultAdapter : stored;
}

int SortedInsertIndex(const QStringList &items, const QString &name)
{
    // after every entry that does not sort after `name`
    int i = int(items.size());
    // Walks back from the end while entries sort after name; an equal entry compares 0 and stops
    // the walk. Example: {"eth0", "wlan0"} with "Eth0": "wlan0" sorts after, i becomes 1; "eth0"
    // ties, so 1 is returned.
    while (i > 0 && QString::compare(items[i - 1], name, Qt::CaseInsensitive) > 0)
        --i;
    return i;
}

int FindAdapterIndex(const QStringList &items, const QString &name)
{
    for (int i = 0; i < items.size(); ++i)
        if (QString::compare(items[i], name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

AdapterChoice::AdapterChoice(QObject *parent) : QObject(parent) {}

void AdapterChoice::Enumerate()
{
    const std::vector<AdapterEntry> entries = EnumerateAdaptersWithRoutes();
    // The first call appends without AddAdapter's duplicate check, so equal names from one
    // enumeration are all kept; later calls skip exact matches.
    if (!m_enumerated) {
        m_enumerated = true;
        for (const AdapterEntry &e : entries) {
            m_names << e.name;
            Q_EMIT adapterAdded(e.name);
        }
    } else {
        for (const AdapterEntry &e : entries)
            AddAdapter(e.name);
    }
    SetDefault(qvol::DefaultAdapter(entries));
}

void AdapterChoice::AddAdapter(const QString &name)
{
    if (Lists(name))
        return;
    // Read before the append: chosenAppeared fires only when the loaded name was not yet listed
    // and this name matches it ignoring case.
    const bool loadedWasListed = FindAdapterIndex(m_names, m_loaded) >= 0;
    m_names << name;
    Q_EMIT adapterAdded(name);
    if (!loadedWasListed && !m_loaded.isEmpty() && QString::compare(name, m_loaded, Qt::CaseInsensitive) == 0)
        Q_EMIT chosenAppeared(m_loaded);
    publish();
}

void AdapterChoice::SetDefault(const QString &name)
{
    m_default = name;
    // A load that found nothing stored and no default: the first default
    // found stands in for it.
    if (m_loaded.isEmpty() && !name.isEmpty()) {
        m_loaded = name;
        if (FindAdapterIndex(m_names, m_loaded) >= 0)
            Q_EMIT chosenAppeared(m_loaded);
    }
    publish();
}

void AdapterChoice::Load(const QString &stored)
{
    m_loaded = ChooseAdapter(stored, m_default);
    Q_EMIT loaded(m_loaded);
    publish();
}

void AdapterChoice::Pick(const QString &name)
{
    m_picked = name;
    publish();
}

QString AdapterChoice::Chosen() const
{
    if (!m_picked.isEmpty())
        return m_picked;
    if (m_loaded.isEmpty())
        return m_default;
    const int index = FindAdapterIndex(m_names, m_loaded);
    // Answers the listed spelling, so a loaded "ETH0" counts as the listed "eth0".
    return index < 0 ? m_loaded : m_names[index];
}

QString AdapterChoice::ListedChosen() const
{
    const int index = FindAdapterIndex(m_names, Chosen());
    return index < 0 ? QString() : m_names[index];
}

QString AdapterChoice::Published() const
{
    QMutexLocker lock(&m_publishedMutex);
    return m_published;
}

void AdapterChoice::publish()
{
    const QString chosen = Chosen();
    {
        QMutexLocker lock(&m_publishedMutex);
        // An update that leaves the choice unchanged emits nothing.
        if (m_published == chosen)
            return;
        m_published = chosen;
    }
    // Emitted after the lock is released; QMutex is not recursive, so a directly connected slot
    // calling Published() would block if the lock were still held.
    Q_EMIT chosenChanged(chosen);
}

} // namespace qvol
