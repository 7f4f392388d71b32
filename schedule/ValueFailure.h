#pragma once

#include "platform/Failure.h"

#include <utility>

// A failure that ends the scan at a value that does not convert: the runtime's text, and
// where it stood.
class ValueFailure final : public Failure {
public:
    ValueFailure(const QString &description, QString detail)
        : Failure(description), m_detail(std::move(detail))
    {
    }
    const QString &detail() const { return m_detail; }

private:
    QString m_detail;
};
