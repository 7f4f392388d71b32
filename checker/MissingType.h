#pragma once

#include "checker/BatchBlocks.h"

#include <QString>

// The warning for a [Batch N] section that the scan reaches without a Type key, which ends
// the list of batches there: "[Batch 2] has no Type (line 3 has Typ=Shell): the scan stops
// here: this batch and every later one never run", naming a key spelled like Type (one
// letter off or two swapped) or a commented-out Type, with the way to switch one batch off
// for the latter. Empty for a section that reads as a deliberate end: nothing under its
// header, or a Type that stands there empty.
QString MissingTypeWarning(const Block &block);
