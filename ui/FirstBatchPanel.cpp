/*
 * Builds a panel with a text, a button and a read-only example of a batch file. The panel creates
 * and writes nothing itself: a click on the button only goes out as newBatchRequested. The label
 * stays empty until setBatchFile() is called with the path to name.
 */
#include "ui/FirstBatchPanel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The days are weekday numbers with 1 for Sunday, so 2 to 6 are Monday to Friday. The text in
// setBatchFile() describes this example's time and days, so the two must change together.
const QString FirstBatchPanel::Example =
    QStringLiteral("[Batch 1]\n"
                   "Type=Shell\n"
                   "ExecuteMacro=sh -c \"date >> $HOME/quorvandelith-test.txt\"\n"
                   "StartTime=08:00\n"
                   "ExecuteDay 1=2\n"
                   "ExecuteDay 2=3\n"
                   "ExecuteDay 3=4\n"
                   "ExecuteDay 4=5\n"
                   "ExecuteDay 5=6\n");

FirstBatchPanel::FirstBatchPanel(QWidget *parent)
    : QFrame(parent), lblNoFile(new QLabel(this)),
      cmdNewBatch(new QPushButton(QStringLiteral("&New batch…"), this)),
      txtExample(new QPlainTextEdit(Example, this))
{
    setObjectName(QStringLiteral("fraNoFile"));
    lblNoFile->setObjectName(QStringLiteral("lblNoFile"));
    cmdNewBatch->setObjectName(QStringLiteral("cmdNewBatch"));
    txtExample->setObjectName(QStringLiteral("txtExample"));
    setFrameShape(QFrame::StyledPanel);
    lblNoFile->setWordWrap(true);
    lblNoFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    txtExample->setReadOnly(true);
    txtExample->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Set before the heights below, which are worked out from this font's metrics.
    txtExample->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The example whole while the window has the room; it scrolls where it has not.
    const int lines = int(Example.count(u'\n')) + 1;
    txtExample->setMinimumHeight(txtExample->fontMetrics().lineSpacing() * 3);
    // The example's nine newlines give ten lines, since the editor shows an empty line after the
    // last newline. The frame and the document margin count twice, for top and bottom.
    txtExample->setMaximumHeight(
        txtExample->fontMetrics().lineSpacing() * lines +
        2 * (txtExample->frameWidth() + int(txtExample->document()->documentMargin())));

    auto *top = new QHBoxLayout;
    top->addWidget(lblNoFile, 1);
    // Stays level with the label's first line when the label wraps over several.
    top->addWidget(cmdNewBatch, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(txtExample);
    connect(cmdNewBatch, &QPushButton::clicked, this, &FirstBatchPanel::newBatchRequested);
}

void FirstBatchPanel::setBatchFile(const QString &batchFile)
{
    lblNoFile->setText(
        QStringLiteral("There is no batch file yet, so nothing is scheduled. Make your first "
                       "batch with New batch…, or write the file %1 yourself; this one runs a "
                       "command line at 08:00 from Monday to Friday:")
            .arg(batchFile));
}
