#pragma once

#include "platform/Automation.h"

#include <QString>
#include <memory>

class LibreOfficeProcess;

// The "Word.Application" (Writer) or "Excel.Application" (Calc) object, a tenant of the
// given office process (started already or not; see OfficeApplication.h: the office is
// started again with the first document when it has died). collection is the member that
// gives the document collection ("Documents" or "Workbooks"; matched without regard to
// case).
//
// Members: Run(macro), run in the document opened last; Quit, which closes the documents
// the object opened without saving and leaves the office (it ends when no other object
// holds it), as the object's release does; the collection's Open(path); and DisplayAlerts
// and Visible, kept without effect (the office is headless and its questions are answered
// for it). A document that cannot be opened fails with LibreOfficeText::cannotOpen.
ObjectRef CreateDocumentApplication(std::shared_ptr<LibreOfficeProcess> process,
                                    const QString &collection);
