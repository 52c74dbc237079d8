// Plays the embedded sounds by name without holding up the caller: the
// sound is handed to a thread of its own and the call returns at once. A
// system without a sound device stays silent.
#pragma once

#include <QString>

#include <functional>

namespace qvol {

// Plays the embedded sound of that name ("QVOL_SOUND_1"); unknown names and
// missing devices are silent.
void PlaySoundAsync(const QString &assetName);

// Receives the names instead of playing them (tests). An empty hook plays
// again.
void SetSoundHook(std::function<void(const QString &)> hook);

// The file a sound is written to before playing, in the user's runtime
// folder (UserRuntimeDir): quorvane-ostrelink/sounds/<name>.wav; empty when
// that folder cannot be used.
QString SoundCacheFile(const QString &assetName);

} // namespace qvol
