#pragma once

#include <QString>
#include <stdexcept>

// The one failure type that travels through the core. OS, Qt and UNO errors are
// translated into it at the platform edge; everything above only reads description().
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString &description)
        : std::runtime_error(description.toStdString()), m_description(description)
    {
    }
    const QString &description() const noexcept { return m_description; }

private:
    QString m_description;
};

// Descriptions of the runtime's own failures, compared exactly by callers and tests.
namespace FailureText {
inline const QString Overflow = QStringLiteral("Overflow");
inline const QString TypeMismatch = QStringLiteral("Type mismatch");
inline const QString SubscriptOutOfRange = QStringLiteral("Subscript out of range");
} // namespace FailureText
