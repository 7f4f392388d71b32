#pragma once

#include "platform/StatusDisplay.h"
#include "schedule/RunnerContract.h"

// The Access, Word and Excel runners over the automation layer.
class OfficeRunners final : public BatchRunners {
public:
    explicit OfficeRunners(StatusDisplay &status) : m_status(status) {}
    QString RunAccessMacro(ObjectRef &accessApp, const QString &pathAndDB,
                           const QString &executeMacro, const QString &batchSection) override;
    QString RunWordMacro(ObjectRef &wordApp, const QString &pathAndDB, const QString &executeMacro,
                         const QString &batchSection) override;
    QString RunExcelMacro(ObjectRef &excelApp, const QString &pathAndDB,
                          const QString &executeMacro, const QString &batchSection) override;

private:
    QString runPlaceholder(ObjectRef &slot, const QString &progId);
    StatusDisplay &m_status;
};
