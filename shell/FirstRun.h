// The first-run flags of the settings key, applied once per start.
//
// "FirstStart" and "FirstStartEx" count by their presence alone:
//   neither            very first start: write both, show the welcome window;
//   "FirstStart" only  an installation from before "FirstStartEx": forget the
//                      saved probe host once and write "FirstStartEx";
//   both               nothing.
// The very first start writes "FirstStartEx" too, so that a host the user
// saves during the first run survives the second start.
#pragma once

namespace qvol {

class TRegistry;

enum class FirstRunStep {
    Welcome,    // very first start
    ForgetHost, // older installation, first start of this version
    Nothing,
};

FirstRunStep DecideFirstRun(bool hasFirstStart, bool hasFirstStartEx);

// Opens the settings key in `reg`, applies the decision and closes the key.
// Store failures travel as RegistryError; nothing is half-applied beyond
// what the store committed.
FirstRunStep ApplyFirstRunFlags(TRegistry &reg);
// The same on a fresh handle of the default store.
FirstRunStep ApplyFirstRunFlags();

} // namespace qvol
