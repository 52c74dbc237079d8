// The eight windows, created once at start-up and alive until the process
// ends, each reached through one global reference, and the adapter choice
// that three of them show and the sampler measures.
#pragma once

namespace qvol {
class AdapterChoice;
}

class TForm1; // main window
class TForm2; // event log
class TForm3; // welcome and notification window
class TForm4; // settings dialog
class TForm5; // About window
class TForm6; // statistics window
class TForm7; // pop-up hint
class TForm8; // notification rules editor

class TFormChart; // traffic chart, made at its first use

// connection quality
class TQualityForm;

extern TForm1 *Form1;
extern TForm2 *Form2;
extern TForm3 *Form3;
extern TForm4 *Form4;
extern TForm5 *Form5;
extern TForm6 *Form6;
extern TForm7 *Form7;
extern TForm8 *Form8;
extern TFormChart *FormChart;
extern TQualityForm *FormQuality;

// Made before the windows, on the user-interface thread.
extern qvol::AdapterChoice *Adapters;
