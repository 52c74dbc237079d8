#include "traffic/Adapters.h"

#include "platform/Netlink.h"
#include "traffic/AdapterTable.h"

namespace qvol {

namespace {
std::function<std::vector<AdapterEntry>()> &source()
{
    static std::function<std::vector<AdapterEntry>()> s;
    return s;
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
    if (!tables)
        return {};
    return BuildAdapterEntries(*tables);
}

QString DefaultAdapter(const std::vector<AdapterEntry> &entries)
{
    QString primaryDynamic, other;
    for (const AdapterEntry &e : entries) {
        if (e.addressWords == QLatin1String("primary dynamic "))
            primaryDynamic = e.name;
        else
            other = e.name;
    }
    return primaryDynamic.isEmpty() ? other : primaryDynamic;
}

} // namespace qvol
