/*
 * Checks how a numeric message style becomes a message box and how the user's click becomes a
 * numeric answer. styleBits reads the properties of a box from build() without showing it. One
 * answers table then feeds both ways of asking: show(), which blocks until the box closes, and
 * ask(), which returns at once and passes the answer to a callback.
 */
#include "ui/MessageBoxSink.h"

#include "TestSupport.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <optional>

using Buttons = QList<int>;

class TestMessageBoxSink : public QObject {
    Q_OBJECT

private slots:
    // A style is a sum of independent parts: buttons, icon and default button. 292 is 4 + 32 +
    // 256: Yes and No, the question icon, and the second button, No, as default. 2 + 512 makes the
    // third button the default.
    void styleBits_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<Buttons>("buttons");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("defaultButton");
        const int ok = QMessageBox::Ok, cancel = QMessageBox::Cancel, yes = QMessageBox::Yes,
                  no = QMessageBox::No, abort = QMessageBox::Abort, retry = QMessageBox::Retry,
                  ignore = QMessageBox::Ignore;
        QTest::newRow("0: scan failure, OK, no icon")
            << 0 << Buttons{ok} << int(QMessageBox::NoIcon) << ok;
        QTest::newRow("48: file message") << 48 << Buttons{ok} << int(QMessageBox::Warning) << ok;
        QTest::newRow("64: syntax finding")
            << 64 << Buttons{ok} << int(QMessageBox::Information) << ok;
        QTest::newRow("16: critical") << 16 << Buttons{ok} << int(QMessageBox::Critical) << ok;
        QTest::newRow("4: yes no") << 4 << Buttons{yes, no} << int(QMessageBox::NoIcon) << yes;
        QTest::newRow("36: yes no question")
            << 36 << Buttons{yes, no} << int(QMessageBox::Question) << yes;
        QTest::newRow("292: yes no, No default")
            << 292 << Buttons{yes, no} << int(QMessageBox::Question) << no;
        QTest::newRow("1: ok cancel") << 1 << Buttons{ok, cancel} << int(QMessageBox::NoIcon) << ok;
        QTest::newRow("2: abort retry ignore, third default")
            << 2 + 512 << Buttons{abort, retry, ignore} << int(QMessageBox::NoIcon) << ignore;
        QTest::newRow("3: yes no cancel")
            << 3 + 48 << Buttons{yes, no, cancel} << int(QMessageBox::Warning) << yes;
        QTest::newRow("5: retry cancel")
            << 5 << Buttons{retry, cancel} << int(QMessageBox::NoIcon) << retry;
        // 768 asks for a fourth button where there are two; the default then falls back to the
        // first, Yes.
        QTest::newRow("768: no such default button")
            << 4 + 768 << Buttons{yes, no} << int(QMessageBox::NoIcon) << yes;
    }
    void styleBits()
    {
        QFETCH(int, style);
        QFETCH(Buttons, buttons);
        QFETCH(int, icon);
        QFETCH(int, defaultButton);
        const auto box = MessageBoxSink::build(QStringLiteral("Overflow"), style);
        QCOMPARE(box->windowTitle(), QStringLiteral("Quorvandelith"));
        QCOMPARE(box->text(), QStringLiteral("Overflow"));
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        QCOMPARE(int(box->icon()), icon);
        Buttons shown;
        for (QAbstractButton *button : box->buttons())
            shown << int(box->standardButton(button));
        // buttons() follows the platform's layout order, which can differ from the table's, so
        // both lists are sorted and just the set is compared.
        std::sort(shown.begin(), shown.end());
        std::sort(buttons.begin(), buttons.end());
        QCOMPARE(shown, buttons);
        QCOMPARE(int(box->standardButton(box->defaultButton())), defaultButton);
    }

    // Answers are numbered OK 1, Cancel 2, Abort 3, Retry 4, Ignore 5, Yes 6, No 7, unlike Qt's
    // own button values. Escape counts as Cancel where there is one, and as OK on a box with OK
    // alone.
    void answers_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("click"); // a standard button, or 0 for Escape
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << 0 << int(QMessageBox::Ok) << 1;
        QTest::newRow("Escape on an OK box") << 0 << 0 << 1;
        QTest::newRow("Yes") << 4 + 32 << int(QMessageBox::Yes) << 6;
        QTest::newRow("No") << 4 + 32 << int(QMessageBox::No) << 7;
        QTest::newRow("Cancel") << 1 << int(QMessageBox::Cancel) << 2;
        QTest::newRow("Escape on OK Cancel") << 1 << 0 << 2;
        QTest::newRow("Abort") << 2 << int(QMessageBox::Abort) << 3;
        QTest::newRow("Retry") << 5 << int(QMessageBox::Retry) << 4;
        QTest::newRow("Ignore") << 2 << int(QMessageBox::Ignore) << 5;
    }
    void answers()
    {
        QFETCH(int, style);
        QFETCH(int, click);
        QFETCH(int, result);
        bool seen = false;
        // show() runs its own event loop and holds this method, so the click must be queued
        // beforehand; the zero timer fires once that loop is running. seen catches a handler that
        // returned early or never ran, since a failed QVERIFY leaves only the lambda.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            seen = box->isVisible();
            if (click)
                box->button(QMessageBox::StandardButton(click))->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        MessageBoxSink sink;
        QCOMPARE(sink.show(QStringLiteral("Save changes?"), style), result);
        QVERIFY(seen);
    }

    // A box asked for is modal as every box, but holds no caller: the answer comes as it
    // closes.
    void asks_data() { answers_data(); }
    void asks()
    {
        QFETCH(int, style);
        QFETCH(int, click);
        QFETCH(int, result);
        MessageBoxSink sink;
        // Empty until the callback runs, so the first check proves that ask() returned before
        // there was an answer.
        std::optional<int> answer;
        sink.ask(QStringLiteral("Save changes?"), style, QStringLiteral("Batch 1"),
                 [&](int button) { answer = button; });
        QVERIFY(!answer);
        QMessageBox *box = nullptr;
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *shown = qobject_cast<QMessageBox *>(window); shown && shown->isVisible())
                box = shown;
        QVERIFY(box);
        QCOMPARE(box->windowModality(), Qt::ApplicationModal);
        QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget *>(box));
        QCOMPARE(box->informativeText(), QStringLiteral("Batch 1"));
        const QPointer<QMessageBox> gone(box);
        if (click)
            box->button(QMessageBox::StandardButton(click))->click();
        else
            QTest::keyClick(box, Qt::Key_Escape);
        // The answer arrives within the click or key press itself, while deletion of the box comes
        // later and is awaited through the QPointer.
        QCOMPARE(answer, std::optional<int>(result));
        QTRY_VERIFY(!gone);
    }
};

QTEST_MAIN(TestMessageBoxSink)
#include "tst_messageboxsink.moc"
