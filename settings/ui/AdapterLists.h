// The adapter lists of the settings dialog, the statistics window and the
// rules editor share one way of taking in an adapter.
#pragma once

#include <QString>

class QComboBox;

namespace qvol::ui {

// Adds name at its sorted place (letter case ignored, equal names side by
// side in the order they came). What the list shows and which entry is
// selected stay as they were, and no change of the selection is signalled:
// an empty list does not select its first entry, and a typed text stays.
void InsertAdapterItem(QComboBox *box, const QString &name);

// Selects the first entry equal to name without regard to letter case;
// without one the list has no selection and shows no text.
void SelectAdapterItem(QComboBox *box, const QString &name);

// Whether the list holds exactly this name.
bool ListsAdapterItem(const QComboBox *box, const QString &name);

} // namespace qvol::ui
