/*
 * Writes captions to standard output and prompts to standard error, flushing each line at once,
 * and answers prompts itself without waiting for input.
 */
#include "platform/MessageSink.h"
#include "platform/StatusDisplay.h"

#include <cstdio>

void ConsoleStatusDisplay::setCaption(Label, const QString &caption)
{
    std::fputs(caption.toLocal8Bit().append('\n').constData(), stdout);
    std::fflush(stdout);
}

int ConsoleMessageSink::show(const QString &prompt, int style)
{
    ++m_shown;
    std::fputs(prompt.toLocal8Bit().append('\n').constData(), stderr);
    std::fflush(stderr);
    // The low four bits of style pick the question: yes/no gets No, anything else Ok.
    return (style & 0xF) == YesNo ? No : Ok;
}

int ConsoleMessageSink::showWithDetail(const QString &prompt, int style, const QString &detail)
{
    const int result = show(prompt, style);
    if (!detail.isEmpty()) {
        std::fputs(detail.toLocal8Bit().append('\n').constData(), stderr);
        std::fflush(stderr);
    }
    return result;
}
