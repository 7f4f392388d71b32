/*
 * Shows a check box and a state label with a button, and passes the user's clicks on as signals
 * without acting on them. The owner answers through the setters: the label and button text change
 * in setActivated() alone, so a click on the button leaves them as they are until the owner calls
 * back.
 */
#include "ui/ScheduleSwitches.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ScheduleSwitches::ScheduleSwitches(QWidget *parent)
    : QWidget(parent), chkCatchUp(new QCheckBox(QStringLiteral("Catch up missed runs"), this)),
      lblActivation(new QLabel(this)), cmdActivation(new QPushButton(this))
{
    setObjectName(QStringLiteral("wdgSwitches"));
    chkCatchUp->setObjectName(QStringLiteral("chkCatchUp"));
    lblActivation->setObjectName(QStringLiteral("lblActivation"));
    cmdActivation->setObjectName(QStringLiteral("cmdActivation"));
    chkCatchUp->setToolTip(QStringLiteral("A batch whose latest due day was missed runs once"));
    chkCatchUp->hide();

    auto *activation = new QHBoxLayout;
    activation->addWidget(lblActivation);
    activation->addWidget(cmdActivation);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(QMargins());
    layout->addWidget(chkCatchUp);
    layout->addLayout(activation);
    layout->addStretch();
    // Label and button have no text before this call.
    setActivated(true);

    // clicked, unlike toggled, is not emitted by setChecked(), so setCatchUp() sends no
    // catchUpChosen back to its caller.
    connect(chkCatchUp, &QCheckBox::clicked, this, &ScheduleSwitches::catchUpChosen);
    connect(cmdActivation, &QPushButton::clicked, this, &ScheduleSwitches::activationToggled);
}

void ScheduleSwitches::setCatchUp(bool on)
{
    chkCatchUp->setChecked(on);
    chkCatchUp->show();
}

void ScheduleSwitches::setActivated(bool activated)
{
    lblActivation->setText(activated ? QStringLiteral("Scheduler: active")
                                     : QStringLiteral("Scheduler: DEACTIVATED"));
    lblActivation->setStyleSheet(activated ? QString() : QStringLiteral("color: #c00000"));
    cmdActivation->setText(activated ? QStringLiteral("&Deactivate") : QStringLiteral("&Activate"));
}
