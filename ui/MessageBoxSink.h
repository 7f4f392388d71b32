#pragma once

#include "platform/MessageSink.h"

#include <QMessageBox>

#include <memory>

// Application-modal message boxes captioned "Quorvandelith". The style's low nibble picks
// the buttons (0 OK, 1 OK Cancel, 2 Abort Retry Ignore, 3 Yes No Cancel, 4 Yes No,
// 5 Retry Cancel), 16/32/48/64 the icon (critical, question, exclamation, information;
// none otherwise) and 256/512 make the second or third button the default.
class MessageBoxSink final : public MessageSink {
public:
    // Results beyond the ones MessageSink names.
    static constexpr int Cancel = 2;
    static constexpr int Abort = 3;
    static constexpr int Retry = 4;
    static constexpr int Ignore = 5;

    int show(const QString &prompt, int style) override;
    // The detail goes below the prompt, as the box's informative text.
    int showWithDetail(const QString &prompt, int style, const QString &detail) override;
    // The same modal box, shown without a nested event loop, so the caller goes on at once;
    // answered hears its button as it closes (Cancel when closed otherwise), and it goes then.
    void ask(const QString &prompt, int style, const QString &detail,
             const std::function<void(int)> &answered) override;

    // The box show() and showWithDetail() run, not yet shown.
    static std::unique_ptr<QMessageBox> build(const QString &prompt, int style,
                                              const QString &detail = QString());
    // The result for the button a box was closed with; Cancel for none (closed otherwise).
    static int resultFor(QMessageBox::StandardButton button);
};
