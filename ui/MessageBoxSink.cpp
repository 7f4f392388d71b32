/*
 * Turns a numeric style into a QMessageBox and the button pressed back into a number. All three
 * ways of asking go through build() and resultFor(), so they differ only in how they wait: show()
 * and showWithDetail() block in exec(), while ask() returns at once and reports through its
 * callback.
 */
#include "ui/MessageBoxSink.h"

#include <QApplication>
#include <QPushButton>

namespace {

QMessageBox::Icon iconFor(int style)
{
    // Each part of the style has its own four bits. For example 292 = 256 + 32 + 4: the low bits
    // give 4 (Yes and No), these give 32 (the question icon), and 292 >> 8 gives 1, which makes No
    // the default.
    switch (style & 0xF0) {
    case 16:
        return QMessageBox::Critical;
    case MessageSink::Question:
        return QMessageBox::Question;
    case MessageSink::Exclamation:
        return QMessageBox::Warning;
    case MessageSink::Information:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The buttons of a classic box in the order it shows them.
QList<QMessageBox::StandardButton> orderOf(int style)
{
    switch (style & 0xF) {
    case 1:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case 2:
        return {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    case 3:
        return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case MessageSink::YesNo:
        return {QMessageBox::Yes, QMessageBox::No};
    case 5:
        return {QMessageBox::Retry, QMessageBox::Cancel};
    default:
        return {QMessageBox::Ok};
    }
}

} // namespace

std::unique_ptr<QMessageBox> MessageBoxSink::build(const QString &prompt, int style,
                                                   const QString &detail)
{
    // Kept as a list besides the flags, because flags have no order and the default button is
    // chosen by its position.
    const auto order = orderOf(style);
    QMessageBox::StandardButtons buttons;
    for (const auto button : order)
        buttons |= button;
    auto box = std::make_unique<QMessageBox>(iconFor(style), QStringLiteral("Quorvandelith"),
                                             prompt, buttons);
    // ask() depends on this: show() alone would leave the program's other windows open to input.
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowIcon(QApplication::windowIcon());
    const int defaultIndex = (style >> 8) & 0xF;
    // A position past the last button falls back to the first, as with 256 on a box that has only
    // OK.
    box->setDefaultButton(order.value(defaultIndex, order.first()));
    box->setInformativeText(detail);
    return box;
}

// Any value without a case of its own, NoButton included, gives Cancel.
int MessageBoxSink::resultFor(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Ok:
        return Ok;
    case QMessageBox::Abort:
        return Abort;
    case QMessageBox::Retry:
        return Retry;
    case QMessageBox::Ignore:
        return Ignore;
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    default:
        return Cancel;
    }
}

int MessageBoxSink::show(const QString &prompt, int style)
{
    return showWithDetail(prompt, style, QString());
}

int MessageBoxSink::showWithDetail(const QString &prompt, int style, const QString &detail)
{
    const auto box = build(prompt, style, detail);
    box->exec();
    return resultFor(box->standardButton(box->clickedButton()));
}

void MessageBoxSink::ask(const QString &prompt, int style, const QString &detail,
                         const std::function<void(int)> &answered)
{
    // Ownership passes from the unique_ptr to the box itself, which has no parent and is deleted
    // through WA_DeleteOnClose.
    QMessageBox *box = build(prompt, style, detail).release();
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The lambda copies answered, since the caller's reference may be gone when the user replies.
    // The box is still alive here, because its deletion on closing is deferred to the event loop.
    QObject::connect(box, &QDialog::finished, box, [box, answered] {
        answered(resultFor(box->standardButton(box->clickedButton())));
    });
    box->show();
}
