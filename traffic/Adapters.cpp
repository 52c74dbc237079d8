/*
 * Three enumerations, each answering the injected source's result when one is set and otherwise
 * reading the netlink tables. The function sits in one function-local static that all three share.
 * DefaultAdapter picks a non-loopback entry by rank and then by route metric.
 */
#include "traffic/Adapters.h"

#include "platform/Netlink.h"
#include "traffic/AdapterTable.h"

#include <tuple>

namespace qvol {

namespace {
std::function<std::vector<AdapterEntry>()> &source()
{
    static std::function<std::vector<AdapterEntry>()> s;
    return s;
}

int Rank(const AdapterEntry &e)
{
    if (e.defaultRoute)
        return 4;
    // Compares the whole string: "primary dynamic transient " misses rank 3 and gets rank 2.
    if (e.addressWords == QLatin1String("primary dynamic "))
        return 3;
    if (e.hasAddress && !e.addressWords.contains(QLatin1String("disabled ")))
        return 2;
    return e.up ? 1 : 0;
}
} // namespace

void SetAdapterSource(std::function<std::vector<AdapterEntry>()> s)
{
    source() = std::move(s);
}

std::vector<AdapterEntry> EnumerateAdapters()
{
    if (source())
        return source()();
    const auto tables = platform::ReadInterfaceTables();
    // A failed read gives an empty list, not an error.
    if (!tables)
        return {};
    return BuildAdapterEntries(*tables);
}

std::vector<AdapterEntry> EnumerateAdapterCounters()
{
    if (source())
        return source()();
    auto links = platform::ReadLinkTable();
    if (!links)
        return {};
    platform::InterfaceTables tables;
    tables.links = std::move(*links);
    std::vector<AdapterEntry> entries = BuildAdapterEntries(tables);
    for (AdapterEntry &e : entries)
        e.addressWords.clear(); // not asked for
    return entries;
}

std::vector<AdapterEntry> EnumerateAdaptersWithRoutes()
{
    if (source())
        return source()();
    std::vector<AdapterEntry> entries = EnumerateAdapters();
    // When the routes cannot be read, the entries come back unmarked.
    if (const auto routes = platform::ReadDefaultRoutes())
        MarkDefaultRoutes(entries, *routes);
    return entries;
}

QString DefaultAdapter(const std::vector<AdapterEntry> &entries)
{
    const AdapterEntry *best = nullptr;
    for (const AdapterEntry &e : entries) {
        if (e.loopback)
            continue;
        if (!best) {
            best = &e;
            continue;
        }
        // Higher rank first, then the lower metric (routes only), then the
        // earlier entry.
        const auto key = [](const AdapterEntry &a) {
            // The metric is negated so that a lower metric compares greater: metrics 100 and 600
            // give keys (4,-100) > (4,-600). Entries without a route get 0.
            return std::make_tuple(Rank(a), a.defaultRoute ? -qint64(a.routeMetric) : 0);
        };
        // Strict comparison keeps the earlier entry on ties.
        if (key(e) > key(*best))
            best = &e;
    }
    return best ? best->name : QString();
}

} // namespace qvol
