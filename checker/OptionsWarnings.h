#pragma once

#include "checker/ValueWarnings.h"

#include <QStringView>
#include <vector>

// What in the options file beside a batch file (store/BatchOptions.h) is not read as it
// seems to say, one warning per finding, ordered by line, each named by the options file's
// line ("Quorvandelith.options, line 4: ...") with File set and its text selected there: a
// section for no batch the scan reaches in batchFile (nor [Defaults]), a key that is none of
// Enabled, TimeLimit, Retries and RetryDelay, a value that cannot be read (the batch, or every
// batch for [Defaults], is not run until it is mended).
std::vector<CheckWarning> OptionsFileWarnings(QStringView options, QStringView batchFile);
