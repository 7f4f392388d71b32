#pragma once

#include <QString>
#include <QStringList>
#include <com/sun/star/task/XInteractionHandler2.hpp>
#include <cppuhelper/implbase1.hxx>
#include <mutex>

// Answers every interaction request of the office at once, so that no dialog can ever
// hold a run: it chooses Abort, else Disapprove, else leaves the request unanswered (the
// office then takes its default). The text of each request is kept for the failure
// description of the call that raised it.
class AnsweringInteractionHandler final
    : public cppu::WeakImplHelper1<css::task::XInteractionHandler2> {
public:
    // Returns the texts recorded since the last call and forgets them.
    QStringList takeRequests();

    void SAL_CALL
    handle(const css::uno::Reference<css::task::XInteractionRequest> &request) override;
    sal_Bool SAL_CALL handleInteractionRequest(
        const css::uno::Reference<css::task::XInteractionRequest> &request) override;

private:
    std::mutex m_mutex;
    QStringList m_requests;
};

// The text that describes one request (an exception or other value the office raised).
QString describeInteractionRequest(const css::uno::Any &request);
