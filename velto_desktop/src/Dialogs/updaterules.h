#pragma once
// Rules of the update dialog that need no widget. QtCore only.

#include <QString>

namespace updaterules {

// The manifest names the version to run, so any other version is offered,
// older or decorated ("v1.1.0", "1.1.0-beta") alike: true when `latest` is not
// empty and differs from `current`, compared as exact text.
bool offersVersion(const QString& current, const QString& latest);

// At start-up a version meant for testers ("test_" anywhere in it) is not
// offered either.
bool offersVersionAtStartup(const QString& current, const QString& latest);

// True for a name that is safe to join to the downloads folder: not empty, not
// ".", no folder separator, no "..", no control character.
bool isPlainFileName(const QString& name);

// True when both are the same 32-digit hexadecimal MD5, in any letter case.
bool sameDigest(const QString& computed, const QString& expected);

}  // namespace updaterules
