/*
 * Runs the checks on the editor's text and turns their findings into messages and a selection.
 * Both functions rebuild the file's text with lineEnd, hand it to the checker and get back
 * positions in that file text. SelectFileRange must therefore be given the same lineEnd, or the
 * selection could land on other characters. Neither function keeps anything between calls.
 */
#include "editor/CheckScriptSyntax.h"

#include "checker/BatchWarnings.h"
#include "checker/iniParse.h"
#include "editor/TextEdit.h"
#include "platform/MessageSink.h"

#include <QCursor>
#include <QPlainTextEdit>
#include <QStringList>

namespace {

// The hourglass over the whole editor window: the text area's own I-beam would
// otherwise show over most of it.
class WaitCursor {
public:
    explicit WaitCursor(QPlainTextEdit &txtEditor)
        : m_window(*txtEditor.window()), m_area(*txtEditor.viewport()),
          m_areaCursor(m_area.cursor())
    {
        m_window.setCursor(Qt::WaitCursor);
        m_area.setCursor(Qt::WaitCursor);
    }
    ~WaitCursor()
    {
        m_area.setCursor(m_areaCursor);
        m_window.unsetCursor();
    }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;

private:
    // m_areaCursor is initialised from m_area, so it must stay declared after it.
    QWidget &m_window;
    QWidget &m_area;
    QCursor m_areaCursor;
};

} // namespace

bool CheckScriptSyntax(QPlainTextEdit &txtEditor, QStringView lineEnd, MessageSink &messages)
{
    // A named object, so that it lasts until the function returns, past the messages; an unnamed
    // temporary would put the cursor back at once.
    const WaitCursor hourglass(txtEditor);
    const SyntaxCheckReport report = CheckScriptText(ScriptFileText(txtEditor, lineEnd));
    for (const QString &notice : report.Notices)
        messages.show(notice, MessageSink::Information);
    messages.show(report.FinalMessage, MessageSink::Information);
    if (!report.HasSelection)
        return false;
    SelectFileRange(txtEditor, lineEnd, report.SelectionStart, report.SelectionLength);
    txtEditor.setFocus();
    return true;
}

int ShowScriptWarnings(QPlainTextEdit &txtEditor, QStringView lineEnd, const CheckContext &context,
                       MessageSink &messages, bool selectFirst)
{
    const WaitCursor hourglass(txtEditor);
    const std::vector<CheckWarning> warnings =
        BatchFileWarnings(ScriptFileText(txtEditor, lineEnd), context);
    if (warnings.empty())
        return 0;
    QStringList lines;
    for (const CheckWarning &warning : warnings) {
        if (lines.size() == MaxListedWarnings)
            break;
        lines.append(QStringLiteral("Warning: ") + warning.Message);
    }
    // With 23 warnings the loop stops at 20 lines and this adds "and 3 more"; with exactly 20 it
    // adds nothing.
    if (warnings.size() > size_t(MaxListedWarnings))
        lines.append(
            QStringLiteral("and %1 more").arg(warnings.size() - size_t(MaxListedWarnings)));
    messages.show(lines.join(u'\n'), MessageSink::Exclamation);
    if (selectFirst) {
        SelectFileRange(txtEditor, lineEnd, warnings.front().SelectionStart,
                        warnings.front().SelectionLength);
        txtEditor.setFocus();
    }
    // Counts the unlisted ones too.
    return int(warnings.size());
}
