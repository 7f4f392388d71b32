#pragma once

#include <QString>

// The private office profiles of this program: directories profile-N in
// SchedulerPlaces::officeProfileDirectory, one per running office and reused by later ones,
// so that their starts stay quick.

// Locks the first profile directory that no other running office holds, whichever program
// instance started it, creating the directory as needed. Stores its path in *profileDir
// and returns the descriptor that holds the lock (flock on instance.lock); the lock ends
// when the descriptor is closed. Throws Failure when a directory cannot be created or
// when all 1000 are held.
int LockFreeProfile(QString *profileDir);

// Adds to the profile's user settings (user/registrymodifications.xcu) what an unattended
// office needs: the installed version as the last one run, no document lock files, and
// small caches of laid-out text (Common/Cache/Font: GlyphsCacheSize 50000,
// TextRunsCacheSize 100), each kept when the file has it already; and the VBA projects of
// Calc's and Writer's Office files imported as code that runs (Filter/Import/VBA: Load and
// Executable true, whatever the file held). Never throws; a file it cannot read or write
// leaves the profile as it was.
void SeedProfile(const QString &profileDir);
