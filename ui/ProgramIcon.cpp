#include "ui/ProgramIcon.h"

QIcon ProgramIcon()
{
    return QIcon(QStringLiteral(":/icons/quorvandelith-32.png"));
}
