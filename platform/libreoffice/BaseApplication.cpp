/*
 * Refuses each request for a Base application by throwing Failure.
 */
#include "platform/libreoffice/BaseApplication.h"

#include "platform/Failure.h"

ObjectRef CreateBaseApplication(std::shared_ptr<LibreOfficeProcess>)
{
    throw Failure(QStringLiteral("LibreOffice Base is not available"));
}
