#pragma once

#include <QString>

// Whether the desktop has somewhere to send sound: a sound server that takes
// connections (PulseAudio, or PipeWire with its PulseAudio socket) or a sound
// card the kernel lists. Speech to a desktop with neither is spoken into
// nothing while the speech service reports success, so Read Aloud asks first.
//
// Reads only small files and looks at sockets: it never connects and never
// waits on a service.
namespace SoundOutput {

// The desktop this process runs in.
bool available();

// The same question with the places to look given: the kernel's list of sound
// cards (normally /proc/asound/cards), the user's runtime folder (where the
// sound servers put their sockets; may be empty) and the PULSE_SERVER value
// (a server named there counts as one).
bool availableIn(const QString& cardsFile, const QString& runtimeDir, const QString& pulseServer);

} // namespace SoundOutput
