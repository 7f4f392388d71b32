#include "editor/CheckScriptSyntax.h"

#include "checker/iniParse.h"
#include "editor/ScriptText.h"
#include "editor/TextEdit.h"
#include "platform/MessageSink.h"

#include <QCursor>
#include <QPlainTextEdit>
#include <QTextCursor>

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
    QWidget &m_window;
    QWidget &m_area;
    QCursor m_areaCursor;
};

} // namespace

void CheckScriptSyntax(QPlainTextEdit &txtEditor, QStringView lineEnd, MessageSink &messages)
{
    const WaitCursor hourglass(txtEditor);
    const QString areaText = AreaText(txtEditor);
    const SyntaxCheckReport report = CheckScriptText(ScriptText::toFileText(areaText, lineEnd));
    for (const QString &notice : report.Notices)
        messages.show(notice, MessageSink::Information);
    messages.show(report.FinalMessage, MessageSink::Information);
    if (!report.HasSelection)
        return;
    const qsizetype start =
        ScriptText::areaPosition(areaText, lineEnd.size(), report.SelectionStart, false);
    const qsizetype end = ScriptText::areaPosition(
        areaText, lineEnd.size(), report.SelectionStart + report.SelectionLength, true);
    QTextCursor selection = txtEditor.textCursor();
    selection.setPosition(int(start));
    selection.setPosition(int(end), QTextCursor::KeepAnchor);
    txtEditor.setTextCursor(selection);
    txtEditor.setFocus();
}
