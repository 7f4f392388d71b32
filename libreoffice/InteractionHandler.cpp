/*
 * Turns the questions the office raises during a call into short texts and answers them at once.
 * handleInteractionRequest() first records the text from describeInteractionRequest(), then looks
 * for a refusing continuation to select. The texts gather in m_requests under m_mutex until
 * takeRequests() empties it, so a caller takes them once before its call, to drop old ones, and
 * once after.
 */
#include "libreoffice/InteractionHandler.h"

#include "libreoffice/LibreOfficeText.h"
#include "libreoffice/UnoText.h"

#include <com/sun/star/document/BrokenPackageRequest.hpp>
#include <com/sun/star/document/LockedDocumentRequest.hpp>
#include <com/sun/star/document/NoSuchFilterRequest.hpp>
#include <com/sun/star/task/DocumentMacroConfirmationRequest.hpp>
#include <com/sun/star/task/DocumentPasswordRequest.hpp>
#include <com/sun/star/task/DocumentPasswordRequest2.hpp>
#include <com/sun/star/task/ErrorCodeRequest.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionDisapprove.hpp>
#include <com/sun/star/ucb/InteractiveAugmentedIOException.hpp>
#include <com/sun/star/ucb/InteractiveIOException.hpp>

using namespace css;

namespace {

QString describeIoError(ucb::IOErrorCode code)
{
    switch (code) {
    case ucb::IOErrorCode_NOT_EXISTING:
    case ucb::IOErrorCode_NOT_EXISTING_PATH:
        return LibreOfficeText::FileDoesNotExist;
    case ucb::IOErrorCode_ACCESS_DENIED:
        return QStringLiteral("Access to the file was denied");
    case ucb::IOErrorCode_LOCKING_VIOLATION:
        return QStringLiteral("The file is locked");
    case ucb::IOErrorCode_WRONG_FORMAT:
        return QStringLiteral("The file has a format that LibreOffice cannot read");
    case ucb::IOErrorCode_CANT_READ:
        return QStringLiteral("The file cannot be read");
    case ucb::IOErrorCode_NO_FILE:
        return QStringLiteral("The path names no file");
    default:
        return QStringLiteral("Input/output error %1").arg(int(code));
    }
}

} // namespace

// The order of the tests matters: UNO requests are mostly exceptions, and extracting a base type
// also accepts its derived types. The specific kinds therefore come first and the plain
// uno::Exception near the end, where it cannot hide them.
QString describeInteractionRequest(const uno::Any &request)
{
    if (ucb::InteractiveIOException io; request >>= io)
        return describeIoError(io.Code);
    if (request.isExtractableTo(cppu::UnoType<task::DocumentPasswordRequest>::get()) ||
        request.isExtractableTo(cppu::UnoType<task::DocumentPasswordRequest2>::get()))
        return QStringLiteral("The document is protected by a password");
    if (request.isExtractableTo(cppu::UnoType<task::DocumentMacroConfirmationRequest>::get()))
        return QStringLiteral("The document's macros are blocked by the macro security");
    if (request.isExtractableTo(cppu::UnoType<document::LockedDocumentRequest>::get()))
        return QStringLiteral("The document is locked by another user");
    if (request.isExtractableTo(cppu::UnoType<document::BrokenPackageRequest>::get()))
        return QStringLiteral("The document is damaged and would need a repair");
    if (request.isExtractableTo(cppu::UnoType<document::NoSuchFilterRequest>::get()))
        return QStringLiteral("LibreOffice has no filter for the file");
    // The unsigned cast keeps a code with the top bit set from printing as a negative number; 525
    // gives "0x20d".
    if (task::ErrorCodeRequest code; request >>= code)
        return QStringLiteral("LibreOffice error 0x%1").arg(quint32(code.ErrCode), 0, 16);
    // error holds only the base part of the exception, so request goes along with its full type.
    if (uno::Exception error; request >>= error)
        return describeUnoException(error, request);
    return QStringLiteral("LibreOffice asked a question (%1)")
        .arg(toQString(request.getValueTypeName()));
}

QStringList AnsweringInteractionHandler::takeRequests()
{
    // The office can raise requests on a thread of the bridge while the caller collects them here.
    std::lock_guard lock(m_mutex);
    return std::exchange(m_requests, {});
}

void AnsweringInteractionHandler::handle(const uno::Reference<task::XInteractionRequest> &request)
{
    handleInteractionRequest(request);
}

sal_Bool AnsweringInteractionHandler::handleInteractionRequest(
    const uno::Reference<task::XInteractionRequest> &request)
{
    if (!request.is())
        return false;
    {
        // The lock ends with this block, before a continuation is selected, so that call into the
        // office runs without it.
        std::lock_guard lock(m_mutex);
        m_requests.append(describeInteractionRequest(request->getRequest()));
    }
    const auto continuations = request->getContinuations();
    // All continuations are searched for Abort before Disapprove is considered: with Disapprove
    // listed first and Abort second, Abort is still chosen.
    for (const auto &continuation : continuations) {
        if (uno::Reference<task::XInteractionAbort> abort(continuation, uno::UNO_QUERY);
            abort.is()) {
            abort->select();
            return true;
        }
    }
    for (const auto &continuation : continuations) {
        if (uno::Reference<task::XInteractionDisapprove> no(continuation, uno::UNO_QUERY);
            no.is()) {
            no->select();
            return true;
        }
    }
    // Neither answer was offered; the text stays recorded although the request counts as not
    // handled.
    return false;
}
