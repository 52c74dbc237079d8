#include "traffic/ui/AdapterLists.h"

#include "traffic/AdapterChoice.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace qvol::ui {

namespace {

QStringList ItemTexts(const QComboBox *box)
{
    QStringList items;
    items.reserve(box->count());
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Adds name at its sorted place (letter case ignored, equal names side by
// side in the order they came). What the list shows and which entry is
// selected stay as they were, and no change of the selection is signalled:
// an empty list does not select its first entry, and a typed text stays.
void InsertAdapterItem(QComboBox *box, const QString &name)
{
    if (!box)
        return;
    const QStringList items = ItemTexts(box);
    const int selected = box->currentIndex();
    const QString shown = box->currentText();
    const QSignalBlocker quiet(box);
    box->insertItem(qvol::SortedInsertIndex(items, name), name);
    // A list without a selection selects its first entry by itself.
    if (selected < 0 && box->currentIndex() >= 0)
        box->setCurrentIndex(-1);
    if (box->isEditable() && box->currentText() != shown)
        box->setEditText(shown);
}

// Selects the first entry equal to name without regard to letter case;
// without one the list has no selection and shows no text.
void SelectAdapterItem(QComboBox *box, const QString &name)
{
    if (!box)
        return;
    const QStringList items = ItemTexts(box);
    const int index = qvol::FindAdapterIndex(items, name);
    box->setCurrentIndex(index);
    if (index < 0 && box->isEditable())
        box->setEditText(QString());
}

} // namespace

void ShowAdapterChoice(QComboBox *box, const AdapterChoice &choice, std::function<bool()> setByHand)
{
    for (const QString &name : choice.Adapters())
        InsertAdapterItem(box, name);
    SelectAdapterItem(box, choice.Loaded());
    QObject::connect(&choice, &AdapterChoice::adapterAdded, box,
                     [box](const QString &name) { InsertAdapterItem(box, name); });
    QObject::connect(&choice, &AdapterChoice::loaded, box,
                     [box](const QString &name) { SelectAdapterItem(box, name); });
    if (!setByHand)
        setByHand = [box] { return box->currentIndex() >= 0; };
    QObject::connect(&choice, &AdapterChoice::chosenAppeared, box,
                     [box, setByHand = std::move(setByHand)](const QString &name) {
                         if (!setByHand())
                             SelectAdapterItem(box, name);
                     });
}

} // namespace qvol::ui
