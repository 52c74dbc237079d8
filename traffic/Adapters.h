// The system's network adapters, with their names and the words that
// describe their first IPv4 address, and the default adapter.
#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace qvol {

struct AdapterEntry {
    QString name;         // the kernel's interface name ("enp3s0", "wlan0", "lo")
    QString addressWords; // "primary dynamic " ... or "unknown "; "disabled " without an IPv4 address
    int ifIndex = 0;
    quint64 inOctets = 0; // 64-bit octet counters
    quint64 outOctets = 0;
    bool loopback = false;     // the loopback interface
    bool up = false;           // switched on (IFF_UP)
    bool hasAddress = false;   // owns an IPv4 address
    bool defaultRoute = false; // an IPv4 default route leaves by it
    quint32 routeMetric = 0;   // of its best default route
};

// One pass over the system's interfaces, in interface-index order: every
// interface, also one without an IPv4 address (a cable unplugged, a Wi-Fi
// without a lease yet); empty when the system cannot be asked.
std::vector<AdapterEntry> EnumerateAdapters();
// The same without asking for the addresses: names, indexes, flags and
// octet counters only (addressWords empty, hasAddress false). What the
// sampler needs every cycle.
std::vector<AdapterEntry> EnumerateAdapterCounters();
// The same, with the interfaces that carry a default route marked (one
// more question to the kernel; the sampler does without it).
std::vector<AdapterEntry> EnumerateAdaptersWithRoutes();

// The adapter that most likely carries the Internet traffic: never the
// loopback interface. In this order: the one with the default route of the
// lowest metric; one with an address lease ("primary dynamic "); one
// connected with an address; one switched on; any other. Among equals the
// first in interface order. Empty when there is no such adapter.
QString DefaultAdapter(const std::vector<AdapterEntry> &entries);

// Replaces the system as the source of EnumerateAdapters,
// EnumerateAdapterCounters and EnumerateAdaptersWithRoutes (tests). An
// empty function restores the system.
void SetAdapterSource(std::function<std::vector<AdapterEntry>()> source);

} // namespace qvol
