// The network adapters that own an IPv4 address, with their names and the
// words that describe their first address, and the default adapter.
#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace qvol {

struct AdapterEntry {
    QString name;         // the kernel's interface name ("enp3s0", "wlan0", "lo")
    QString addressWords; // "primary dynamic " ... or "unknown "
    int ifIndex = 0;
    quint64 inOctets = 0; // 64-bit octet counters
    quint64 outOctets = 0;
};

// One pass over the system's interfaces, in interface-index order; empty
// when the system cannot be asked.
std::vector<AdapterEntry> EnumerateAdapters();

// The last entry whose words are exactly "primary dynamic ", else the last
// entry, else empty.
QString DefaultAdapter(const std::vector<AdapterEntry> &entries);

// Replaces the system as the source of EnumerateAdapters (tests). An empty
// function restores the system.
void SetAdapterSource(std::function<std::vector<AdapterEntry>()> source);

} // namespace qvol
