#pragma once

#include <QString>

// Where the scan shows what it is doing: the three status captions and the mouse
// pointer of the main window. The window implements it with labels and a wait cursor;
// the command-line modes print the captions as lines.
class StatusDisplay {
public:
    enum class Label { StartTime, EndTime, UsedTime };
    // Mouse pointer values as the runners set them.
    static constexpr int DefaultPointer = 0;
    static constexpr int Hourglass = 11;

    virtual ~StatusDisplay() = default;
    virtual void setCaption(Label label, const QString &caption) = 0;
    virtual void setMousePointer(int pointer) = 0;
};

// Prints each caption as one line on stdout, flushed at once; ignores the pointer.
class ConsoleStatusDisplay final : public StatusDisplay {
public:
    void setCaption(Label label, const QString &caption) override;
    void setMousePointer(int) override {}
};
