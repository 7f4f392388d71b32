#pragma once

#include <QString>

#include <functional>

// Modal messages to the user, with the style bits of a classic message box.
class MessageSink {
public:
    // Style bits: buttons in the low nibble, icon above.
    static constexpr int OkOnly = 0;
    static constexpr int YesNo = 4;
    static constexpr int Question = 32;
    static constexpr int Exclamation = 48;
    static constexpr int Information = 64;
    // Results.
    static constexpr int Ok = 1;
    static constexpr int Yes = 6;
    static constexpr int No = 7;

    virtual ~MessageSink() = default;
    // Shows the prompt and returns the button chosen; blocks until then.
    virtual int show(const QString &prompt, int style) = 0;
    // The same prompt with a detail that helps to find the cause (a message box shows it as
    // its informative text). Sinks that know no such place show the prompt alone.
    virtual int showWithDetail(const QString &prompt, int style, const QString &detail)
    {
        (void)detail;
        return show(prompt, style);
    }
    // The same without holding the caller: answered hears the button chosen, perhaps after
    // the call has come back. Sinks that cannot do so show it as showWithDetail does.
    virtual void ask(const QString &prompt, int style, const QString &detail,
                     const std::function<void(int)> &answered)
    {
        answered(showWithDetail(prompt, style, detail));
    }
};

// Writes each prompt as one line on stderr and answers Ok (No for a Yes/No question,
// so that nothing is written on a user's behalf). Counts what it has shown.
class ConsoleMessageSink final : public MessageSink {
public:
    int show(const QString &prompt, int style) override;
    // The prompt's line, then the detail on a line of its own.
    int showWithDetail(const QString &prompt, int style, const QString &detail) override;
    int shownCount() const { return m_shown; }

private:
    int m_shown = 0;
};
