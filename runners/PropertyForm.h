#pragma once

#include "platform/Automation.h"

#include <QString>

class ProfileStore;

// The hidden form "frmProperty" of an Access database, filled from the batch's
// "PropertyValue 1", "PropertyValue 2", ... keys.

namespace PropertyFormNames {
inline const QString Form = QStringLiteral("frmProperty");
// Values 1 to 20 have a place; only 1 to 3 have a text box ("txtProperty1" ...).
constexpr int LastValue = 20;
constexpr int LastTextBox = 3;
} // namespace PropertyFormNames

// Opens the form hidden through DoCmd of accessApp, then reads the keys of the batch file in
// store in order up to and
// including the first empty one. Values 1 to 3 go into their text boxes: a value whose first
// character is the lower-case "i" is a counter, put as a 32-bit number and written back to
// the batch file advanced by one; any other non-empty value is put as text.
// Throws Failure on the first failure: an automation call, "Subscript out of range" when
// values 1 to 20 are all set, "Overflow" for a counter outside the 32-bit range or at its
// largest value, and a description naming the key when a counter cannot be written back.
void FillPropertyForm(AutomationObject &accessApp, ProfileStore &store,
                      const QString &batchSection);
