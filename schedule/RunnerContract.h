#pragma once

#include "platform/Automation.h"

#include <QString>

// The runners that ExecuteBatch chooses among by Type. Each takes the application slot
// (created in it when empty, never cleared), PathAndDB, ExecuteMacro and BatchSection,
// and returns the empty text on success or the description of the first failure. None
// lets a failure out.
class BatchRunners {
public:
    virtual ~BatchRunners() = default;
    virtual QString RunAccessMacro(ObjectRef &accessApp, const QString &pathAndDB,
                                   const QString &executeMacro, const QString &batchSection) = 0;
    virtual QString RunWordMacro(ObjectRef &wordApp, const QString &pathAndDB,
                                 const QString &executeMacro, const QString &batchSection) = 0;
    virtual QString RunExcelMacro(ObjectRef &excelApp, const QString &pathAndDB,
                                  const QString &executeMacro, const QString &batchSection) = 0;
};
