#pragma once

#include <QStringView>

class MessageSink;
class QPlainTextEdit;
struct CheckContext;

// Checks the text of txtEditor as the file holds it (each line break as lineEnd) and
// shows every notice and then the final message with the information icon. For an error
// it selects the offending characters in txtEditor and gives it the keyboard focus. The
// editor window shows the wait cursor until all of that is done. Changes nothing else.
// Returns whether it selected an error.
bool CheckScriptSyntax(QPlainTextEdit &txtEditor, QStringView lineEnd, MessageSink &messages);

// The most warnings ShowScriptWarnings lists by name; it counts the rest.
inline constexpr int MaxListedWarnings = 20;

// The warnings of BatchFileWarnings for the text of txtEditor as the file holds it, in one
// message with the exclamation icon: a line "Warning: " and the warning's message for each
// of the first MaxListedWarnings, then "and K more" for the rest. When selectFirst is set
// it selects the first warning's text in txtEditor and gives it the keyboard focus. Shows
// nothing and changes nothing when there are none. The editor window shows the wait cursor
// while it works. Returns how many warnings it found.
int ShowScriptWarnings(QPlainTextEdit &txtEditor, QStringView lineEnd, const CheckContext &context,
                       MessageSink &messages, bool selectFirst);
