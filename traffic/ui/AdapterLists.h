// The adapter lists of the settings dialog, the statistics window and the
// rules editor: each shows the adapter choice (traffic/AdapterChoice.h) the
// same way.
#pragma once

#include <QString>

#include <functional>

class QComboBox;

namespace qvol {
class AdapterChoice;
}

namespace qvol::ui {

// Makes box show choice for as long as both live: the names listed now and
// each one that joins, at its sorted place; the adapter each load asks for
// selected (the one asked for now at once). When the adapter the load asked
// for appears later, the list selects it unless setByHand says that the
// list was set by hand; without setByHand, a list that selects any entry
// was (nothing else selects one while the adapter asked for is not
// listed). None of this counts as the user's pick: no `activated`.
void ShowAdapterChoice(QComboBox *box, const AdapterChoice &choice, std::function<bool()> setByHand = {});

} // namespace qvol::ui
