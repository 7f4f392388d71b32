/*
 * Lays out a fixed-size window once, in its constructor, from absolute positions in twips: a
 * sunken frame holds a text area and two picture boxes. Qt's parent ownership frees these parts
 * with the window. Showing is a separate step, showCentred(), which can be repeated on the same
 * object.
 */
#include "ui/frmAbout.h"

#include "platform/Twips.h"
#include "platform/Version.h"
#include "ui/ProgramIcon.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QSysInfo>

// The pictures live in a static library; nothing else would pull them into the program.
static void initPictures()
{
    // The macro declares a function of its own, so it must be expanded outside any namespace. It
    // has to run before the first ":/about/" picture is loaded.
    Q_INIT_RESOURCE(about);
}

namespace {

QLabel *picture(QWidget *parent, const QString &resource, const QRect &place)
{
    auto *box = new QLabel(parent);
    box->setObjectName(QStringLiteral("Picture1"));
    box->setGeometry(place);
    box->setFrameShape(QFrame::NoFrame);
    box->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A QLabel leaves its background unfilled by default. The pixmap is not scaled, so this grey
    // shows wherever a picture is smaller than its box or transparent.
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    box->setPalette(palette);
    box->setPixmap(QPixmap(resource));
    return box;
}

} // namespace

frmAbout::frmAbout(QWidget *parent) : QWidget(parent)
{
    initPictures();
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setWindowIcon(ProgramIcon());
    setWindowFlags(Qt::Tool | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    const QSize client = TwipsSize(5904, 4380);
    setFixedSize(client);

    // The frame's top edge sits just above the client area: only its sides and bottom show.
    const int hidden = 2;
    Frame1 = new QFrame(this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setFrameShape(QFrame::Box);
    Frame1->setFrameShadow(QFrame::Sunken);
    Frame1->setGeometry(0, -hidden, client.width(), client.height() + hidden);
    // Children are placed relative to Frame1, whose origin lies 2 pixels above the window's.
    // Adding them back keeps positions true to the client area: a child meant for y = 10 gets 12.
    const auto inFrame = [hidden](int left, int top, int width, int height) {
        return TwipsRect(left, top, width, height).translated(0, hidden);
    };

    Picture2 = new QWidget(Frame1);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->setGeometry(inFrame(72, 168, 2964, 2796));

    QFont bold = font();
    bold.setBold(true);
    Label1[0] = new QLabel(QStringLiteral("Quorvandelith"), Picture2);
    Label1[0]->setFont(bold);
    Label1[0]->adjustSize();
    Label1[0]->move(0, 0);
    Label1[1] = new QLabel(QStringLiteral("Version ") + Version::Text, Picture2);
    Label1[1]->adjustSize();
    // Needs the bold name measured by adjustSize() first, since the version follows its right
    // edge.
    Label1[1]->move(Label1[0]->width() + Twips(120), 0);
    Label1[2] = new QLabel(PlatformText(), Picture2);
    Label1[2]->adjustSize();
    Label1[2]->move(0, Label1[0]->height() + Twips(60));
    for (QLabel *label : Label1)
        label->setObjectName(QStringLiteral("Label1"));

    Picture1[0] =
        picture(Frame1, QStringLiteral(":/about/emblem.gif"), inFrame(3288, 168, 2508, 3204));
    Picture1[1] =
        picture(Frame1, QStringLiteral(":/about/banner.gif"), inFrame(12, 3312, 5700, 1068));
}

void frmAbout::showCentred()
{
    // A box that is already open stays where the user moved it.
    if (!isVisible()) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    show();
    raise();
    activateWindow();
}

QString frmAbout::PlatformText()
{
    QString system = QSysInfo::kernelType();
    if (system == QLatin1String("linux"))
        system = QStringLiteral("Linux");
    else if (!system.isEmpty())
        system[0] = system[0].toUpper();
    // WordSize is that of the build: a 32-bit program on a 64-bit system reports 32.
    return QStringLiteral("%1 bit %2").arg(QSysInfo::WordSize).arg(system);
}
