/*
 * Copies a combo box's item texts into a list so that SortedInsertIndex and FindAdapterIndex pick
 * the position, then applies that position to the box.
 */
#include "settings/ui/AdapterLists.h"

#include "settings/SettingsLogic.h"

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

} // namespace

void InsertAdapterItem(QComboBox *box, const QString &name)
{
    if (!box)
        return;
    const QStringList items = ItemTexts(box);
    const int selected = box->currentIndex();
    const QString shown = box->currentText();
    // The selection and the shown text are taken before the insertion. The blocker keeps the box
    // from signalling any change until the function returns.
    const QSignalBlocker quiet(box);
    box->insertItem(qvol::settings::SortedInsertIndex(items, name), name);
    // A list without a selection selects its first entry by itself.
    if (selected < 0 && box->currentIndex() >= 0)
        box->setCurrentIndex(-1);
    if (box->isEditable() && box->currentText() != shown)
        box->setEditText(shown);
}

void SelectAdapterItem(QComboBox *box, const QString &name)
{
    if (!box)
        return;
    const QStringList items = ItemTexts(box);
    const int index = qvol::settings::FindAdapterIndex(items, name);
    box->setCurrentIndex(index);
    // In an editable box, clearing the selection leaves the old text, so it is emptied here.
    if (index < 0 && box->isEditable())
        box->setEditText(QString());
}

bool ListsAdapterItem(const QComboBox *box, const QString &name)
{
    // Unlike in SelectAdapterItem, letter case counts here.
    return box && box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0;
}

} // namespace qvol::ui
