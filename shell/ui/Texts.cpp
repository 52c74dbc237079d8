/*
 * Supplies the question asked before closing, translated in the qvol::ShellTexts context.
 */
#include "shell/ui/Texts.h"

#include <QCoreApplication>

namespace qvol::ui {

QString ExitQuestionText()
{
    return QCoreApplication::translate("qvol::ShellTexts", "Вы действительно хотите закрыть программу?");
}

} // namespace qvol::ui
