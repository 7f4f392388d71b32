#include "runners/OfficeRunners.h"

#include "platform/Failure.h"

// Until the macro runners are built, every Office batch fails at CreateObject, which is
// exactly what a machine without the application would report.
QString OfficeRunners::runPlaceholder(ObjectRef &slot, const QString &progId)
{
    m_status.setMousePointer(StatusDisplay::Hourglass);
    QString result;
    try {
        if (!slot)
            slot = CreateObject(progId);
    } catch (const Failure &failure) {
        result = failure.description();
    }
    m_status.setMousePointer(StatusDisplay::DefaultPointer);
    return result;
}

QString OfficeRunners::RunAccessMacro(ObjectRef &accessApp, const QString &, const QString &,
                                      const QString &)
{
    return runPlaceholder(accessApp, QStringLiteral("Access.Application"));
}

QString OfficeRunners::RunWordMacro(ObjectRef &wordApp, const QString &, const QString &,
                                    const QString &)
{
    return runPlaceholder(wordApp, QStringLiteral("Word.Application"));
}

QString OfficeRunners::RunExcelMacro(ObjectRef &excelApp, const QString &, const QString &,
                                     const QString &)
{
    return runPlaceholder(excelApp, QStringLiteral("Excel.Application"));
}
