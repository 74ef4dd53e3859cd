// A simulated power loss for the crash driver. A SQLite VFS over the default one keeps, for each file,
// what its writes since its last sync replaced; files replaced whole outside the store are watched
// through core::setFileReplaceObserver. At the chosen moment the power is cut: each file's unsynced
// writes are dropped, kept, or torn at sector boundaries (a seeded choice per file and sector), a whole
// file renamed into place but whose folder was not yet synced is old or new, and the process stops
// with SIGKILL.
#pragma once

#include <QtGlobal>

namespace tolvu::reliability {

// Registers the VFS as the default one and watches file replacements. The power goes at the cutAt-th
// write, sync, truncation, deletion or file replacement of the process (from 1; 0: never).
void installPowerLoss(quint64 seed, qint64 cutAt);
// The events counted so far.
qint64 powerLossEvents();

} // namespace tolvu::reliability
