#pragma once

#include "platform/Automation.h"

#include <QString>
#include <memory>

class LibreOfficeProcess;

// The "Word.Application" (Writer) or "Excel.Application" (Calc) object in the given
// office process (started already; the object keeps it, starts it again with the first
// document when it has died, and ends it when the object ends or quits). collection is
// the member that gives the document collection ("Documents" or "Workbooks"; matched
// without regard to case).
//
// Members: Run(macro), Quit, the collection's Open(path), and DisplayAlerts and Visible,
// kept without effect (the office is headless and its questions are answered for it). A
// document that cannot be opened fails with LibreOfficeText::cannotOpen.
ObjectRef CreateDocumentApplication(std::shared_ptr<LibreOfficeProcess> process,
                                    const QString &collection);
