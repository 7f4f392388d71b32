#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

// The tray menu's switches as the schedule window shows them, for a desktop without a
// notification area: "Catch up missed runs" (chkCatchUp, hidden until setCatchUp() is first
// called) and the scheduler's state with a button that flips it (lblActivation,
// cmdActivation). They show what they are told; a click asks, and the state comes back
// through the setters, so the window and the tray never disagree.
class ScheduleSwitches final : public QWidget {
    Q_OBJECT
public:
    explicit ScheduleSwitches(QWidget *parent = nullptr);

    void setCatchUp(bool on);
    void setActivated(bool activated);

signals:
    // The user (un)checked "Catch up missed runs".
    void catchUpChosen(bool on);
    // Deactivate or Activate was clicked.
    void activationToggled();

private:
    QCheckBox *chkCatchUp;
    QLabel *lblActivation;
    QPushButton *cmdActivation;
};
