#pragma once

#include "platform/StatusDisplay.h"
#include "schedule/RunnerContract.h"

#include <functional>

class ProfileStore;

// The Access, Word and Excel runners over the automation layer.
//
// Each shows the hourglass on the status display while it works, creates its application
// in the slot when the slot is empty (and stores it there at once, so that a later failure
// never leads to a second instance), never clears the slot, and turns every failure into
// the returned description. The pointer is always set back to the default.
class OfficeRunners final : public BatchRunners {
public:
    // The batch file is read and its counters written through store.
    OfficeRunners(StatusDisplay &status, ProfileStore &store) : m_status(status), m_store(store) {}

    // Creates "Access.Application" and opens pathAndDB in it on the first run only; fills
    // the hidden form "frmProperty" from the keys "PropertyValue 1", "PropertyValue 2", ...
    // of batchSection when its "PropertyForm" is a non-zero number, advancing counters
    // ("i41") in the batch file before the macro runs; then runs executeMacro with Access's
    // warnings off. A counter that cannot be written back fails the run before the macro.
    QString RunAccessMacro(ObjectRef &accessApp, const QString &pathAndDB,
                           const QString &executeMacro, const QString &batchSection) override;

    // Create "Word.Application" / "Excel.Application" and open a non-empty pathAndDB through
    // Documents / workbooks on the first run only; then run executeMacro with alerts off
    // and make the application visible. batchSection is not used.
    QString RunWordMacro(ObjectRef &wordApp, const QString &pathAndDB, const QString &executeMacro,
                         const QString &batchSection) override;
    QString RunExcelMacro(ObjectRef &excelApp, const QString &pathAndDB,
                          const QString &executeMacro, const QString &batchSection) override;

private:
    QString runDocumentMacro(ObjectRef &slot, const QString &progId, const QString &collection,
                             const QString &pathAndDB, const QString &executeMacro);
    QString runWithHourglass(const std::function<void()> &work);

    StatusDisplay &m_status;
    ProfileStore &m_store;
};
