// Paints the batch form of the README's picture into OUTPUT-FILE: a Calc macro of an example
// directory, with a time limit and retries; at the scale QT_SCALE_FACTOR gives.
// Usage: form_screenshot DIRECTORY OUTPUT-FILE (DIRECTORY is made afresh).
#include "platform/MessageSink.h"
#include "store/BatchFileEdit.h"
#include "store/FileNames.h"
#include "ui/BatchForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Answers each message at once with Ok, so no dialog can hold up a run that nobody watches.
class NoMessages final : public MessageSink {
public:
    int show(const QString &, int) override { return Ok; }
};

// True only if the file opens and takes every byte. Empty content counts as success, since write
// then returns 0 and the size is 0.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before the count of arguments because QApplication takes Qt's own options, such as
    // -platform, out of argc and argv.
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: form_screenshot DIRECTORY OUTPUT-FILE\n", stderr);
        return 2;
    }
    // Made absolute because the same string also goes into the batch file as the start of
    // PathAndDB.
    const QString directory = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir(directory).removeRecursively();
    QDir().mkpath(directory + QStringLiteral("/Reports"));
    writeFile(directory + QStringLiteral("/Reports/sales.ods"), "");
    writeFile(directory + u'/' + FileNames::BatchFile,
              QStringLiteral("[Batch 1]\r\nType=MSExcelVBA\r\nPathAndDB=%1/Reports/sales.ods\r\n"
                             "ExecuteMacro=Standard.Sales.Refresh\r\nStartTime=17:00\r\n"
                             "ExecuteDay 1=2\r\nExecuteDay 2=3\r\nExecuteDay 3=4\r\n"
                             "ExecuteDay 4=5\r\nExecuteDay 5=6\r\n")
                  .arg(directory)
                  .toLocal8Bit());
    writeFile(directory + u'/' + FileNames::OptionsFile,
              "[Batch 1]\nTimeLimit=600\nRetries=2\nRetryDelay=10\n");
    // The two files must be written by now: edit reads them from disk, and the form shows Batch 1
    // out of what edit has read.
    BatchFileEdit edit(directory + u'/');
    QString error;
    if (!edit.read(&error)) {
        std::fprintf(stderr, "form_screenshot: %s\n", qPrintable(error));
        return 1;
    }
    NoMessages messages;
    frmBatch form(edit, 1, messages);
    form.show();
    // Lets the pending layout and show events run before the form is grabbed.
    QApplication::processEvents();
    if (!form.grab().save(QString::fromLocal8Bit(argv[2]))) {
        std::fputs("form_screenshot: could not write the picture\n", stderr);
        return 1;
    }
    return 0;
}
