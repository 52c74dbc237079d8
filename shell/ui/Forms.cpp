/*
 * Holds the global window references and the adapter choice, each null until something assigns it.
 */
#include "shell/ui/Forms.h"

TForm1 *Form1 = nullptr;
TForm2 *Form2 = nullptr;
TForm3 *Form3 = nullptr;
TForm4 *Form4 = nullptr;
TForm5 *Form5 = nullptr;
TForm6 *Form6 = nullptr;
TForm7 *Form7 = nullptr;
TForm8 *Form8 = nullptr;
TFormChart *FormChart = nullptr;
TQualityForm *FormQuality = nullptr;

qvol::AdapterChoice *Adapters = nullptr;
