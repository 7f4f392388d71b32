#pragma once

#include <QWidget>

#include <array>

class QFrame;
class QLabel;

// The About box: product name, version, the platform this build runs on and two pictures.
// A fixed dialog frame with only a close box, no taskbar button, no buttons of its own.
class frmAbout final : public QWidget {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

    // Centres the box on the screen when it is not yet shown, shows it and brings it to
    // the front.
    void showCentred();

    // "<bits> bit <system>", for example "64 bit Linux".
    static QString PlatformText();

    QFrame *Frame1 = nullptr;
    QWidget *Picture2 = nullptr;
    std::array<QLabel *, 2> Picture1{};
    std::array<QLabel *, 3> Label1{};
};
