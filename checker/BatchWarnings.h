#pragma once

#include "checker/ValueWarnings.h"

#include <QString>
#include <QStringView>
#include <vector>

// What the warnings beyond the syntax check look up outside the text.
struct CheckContext {
    // Whether the documents and programs the batches name are looked for on this machine.
    bool lookOnDisk = true;
    // Whether the batch file can be written (a counter of a read-only file never advances).
    bool batchFileWritable = true;

    // The context of the batch file at path on this machine: writable unless the store
    // would refuse to write it (a file without write bits, even for root, or one this
    // process may not write); a file not there yet is writable.
    static CheckContext forBatchFile(const QString &path);
};

// Everything in a batch-file text that the scan reads otherwise than its author likely
// meant, one warning per finding, ordered by line; the value-limit warnings among them.
// Each names its line, selects its text and, when it concerns a batch the scan reaches,
// names that batch in Section ("Batch 3"):
// - sections the scan never reaches (misspelled or zero-padded names, beyond a gap or an
//   empty Type, a repeated section), and the section without a Type that ends the list of
//   batches (MissingType.h);
// - in reached batches: a Type none of the known ones (runs as a command line), a key
//   spelled in another letter case than the syntax check takes, a key the scan never reads,
//   a repeated key, day values outside 1-7 and day keys past the end of the day list, a
//   StartTime or LastBatch that does not convert (it stops every scan there), a missing
//   document or program (explained when it is a Windows name: FromWindows.h), a Microsoft
//   Access database in an MSAccess batch (told by its content), a counter that can never
//   be written.
std::vector<CheckWarning> BatchFileWarnings(QStringView text, const CheckContext &context = {});
