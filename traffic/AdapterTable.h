// Builds the adapter list from the kernel's interface and IPv4 address
// tables: a pure function, so it is tested over made-up tables.
#pragma once

#include "platform/Netlink.h"
#include "traffic/Adapters.h"

namespace qvol {

// The words that describe an address, each followed by one blank, in this
// order: "primary " (not a secondary address), "dynamic " (finite lifetime),
// "disabled " (the interface is not running), "transient " (deprecated,
// tentative, optimistic or failed duplicate detection); "unknown " when none
// applies. Linux removes addresses at once, so "deleted " never appears.
QString AddressWords(quint32 addressFlags, unsigned linkFlags);

// One entry per interface, in interface-index order, described by its
// first address in the address table. An interface without an IPv4 address
// is listed as a disconnected one: "disabled ".
std::vector<AdapterEntry> BuildAdapterEntries(const platform::InterfaceTables &tables);

// Marks the entries that an IPv4 default route leaves by, with the lowest
// metric of their routes.
void MarkDefaultRoutes(std::vector<AdapterEntry> &entries, const std::vector<platform::DefaultRouteRow> &routes);

} // namespace qvol
