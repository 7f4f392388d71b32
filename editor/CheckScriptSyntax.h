#pragma once

#include <QStringView>

class MessageSink;
class QPlainTextEdit;

// Checks the text of txtEditor as the file holds it (each line break as lineEnd) and
// shows every notice and then the final message with the information icon. For an error
// it selects the offending characters in txtEditor and gives it the keyboard focus. The
// editor window shows the wait cursor until all of that is done. Changes nothing else.
void CheckScriptSyntax(QPlainTextEdit &txtEditor, QStringView lineEnd, MessageSink &messages);
