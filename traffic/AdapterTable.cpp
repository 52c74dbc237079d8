/*
 * Turns the kernel's link and address rows into AdapterEntry values and marks the entries that
 * carry default routes. BuildAdapterEntries sorts pointers to the link rows by index and pairs
 * each row with the first address row of the same index. It then fills in the entry's words,
 * counters and flags. MarkDefaultRoutes adds route data to entries that are already built, and
 * AddressWords maps netlink address and link flags to words.
 */
#include "traffic/AdapterTable.h"

#include <linux/if_addr.h>
#include <net/if.h>

#include <algorithm>

namespace qvol {

QString AddressWords(quint32 addressFlags, unsigned linkFlags)
{
    QString words;
    if (!(addressFlags & IFA_F_SECONDARY))
        words += QLatin1String("primary ");
    if (!(addressFlags & IFA_F_PERMANENT))
        words += QLatin1String("dynamic ");
    if (!(linkFlags & IFF_RUNNING))
        words += QLatin1String("disabled ");
    // Any of the four address states adds "transient " once.
    if (addressFlags & (IFA_F_DEPRECATED | IFA_F_TENTATIVE | IFA_F_OPTIMISTIC | IFA_F_DADFAILED))
        words += QLatin1String("transient ");
    // Example: a secondary, permanent address on a running link with none of the four states sets
    // no word, so it reads "unknown ".
    if (words.isEmpty())
        words = QStringLiteral("unknown ");
    return words;
}

std::vector<AdapterEntry> BuildAdapterEntries(const platform::InterfaceTables &tables)
{
    std::vector<const platform::LinkRow *> links;
    links.reserve(tables.links.size());
    for (const platform::LinkRow &l : tables.links)
        links.push_back(&l);
    // stable_sort keeps rows with equal indexes in table order.
    std::stable_sort(links.begin(), links.end(),
                     [](const platform::LinkRow *a, const platform::LinkRow *b) { return a->index < b->index; });

    std::vector<AdapterEntry> entries;
    for (const platform::LinkRow *link : links) {
        // Only the first address row with this index is used; each link searches the whole address
        // table.
        const auto addr = std::find_if(tables.addresses.begin(), tables.addresses.end(),
                                       [link](const platform::AddressRow &a) { return a.index == link->index; });
        AdapterEntry e;
        e.name = link->name;
        e.hasAddress = addr != tables.addresses.end();
        // Without an address the interface is configured but not connected.
        e.addressWords = e.hasAddress ? AddressWords(addr->flags, link->flags) : QStringLiteral("disabled ");
        e.ifIndex = link->index;
        e.inOctets = link->rxBytes;
        e.outOctets = link->txBytes;
        e.loopback = (link->flags & IFF_LOOPBACK) != 0;
        e.up = (link->flags & IFF_UP) != 0;
        entries.push_back(std::move(e));
    }
    return entries;
}

void MarkDefaultRoutes(std::vector<AdapterEntry> &entries, const std::vector<platform::DefaultRouteRow> &routes)
{
    for (AdapterEntry &e : entries) {
        for (const platform::DefaultRouteRow &r : routes) {
            if (r.index != e.ifIndex)
                continue;
            // The first matching route sets the metric whatever its value; later routes only lower
            // it. Routes with metrics 600 then 100 leave 100.
            if (!e.defaultRoute || r.metric < e.routeMetric)
                e.routeMetric = r.metric;
            e.defaultRoute = true;
        }
    }
}

} // namespace qvol
