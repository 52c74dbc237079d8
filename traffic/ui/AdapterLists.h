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
// for appears later, the list selects it unless setByHand says the user set
// the list himself; without setByHand, a list that selects any entry was set
// by hand (nothing else selects one while the adapter asked for is not
// listed). None of this counts as the user's pick: no `activated`.
void ShowAdapterChoice(QComboBox *box, const AdapterChoice &choice, std::function<bool()> setByHand = {});

// Adds name at its sorted place (letter case ignored, equal names side by
// side in the order they came). What the list shows and which entry is
// selected stay as they were, and no change of the selection is signalled:
// an empty list does not select its first entry, and a typed text stays.
void InsertAdapterItem(QComboBox *box, const QString &name);

// Selects the first entry equal to name without regard to letter case;
// without one the list has no selection and shows no text.
void SelectAdapterItem(QComboBox *box, const QString &name);

} // namespace qvol::ui
