// The texts of the shell's free functions that a user reads, in the
// "qvol::ShellTexts" translation context (the windows translate their own).
#pragma once

#include <QString>

namespace qvol::ui {

// "Вы действительно хотите закрыть программу?"
QString ExitQuestionText();

} // namespace qvol::ui
