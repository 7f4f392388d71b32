#pragma once

#include <QWidget>

#include <array>

class QFrame;
class QLabel;

// The About box: product name, version, the platform this build runs on and two pictures.
// A fixed dialog frame with only a close box, no taskbar button, no buttons of its own.
// Its parts carry their own names as objectName: Frame1, Picture2 (holding the three
// Label1 texts in reading order: name, version, platform) and the two Picture1 boxes
// (beside the text, then along the bottom).
class frmAbout final : public QWidget {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *parent = nullptr);

    // Centres the box on the screen when it is not yet shown, shows it and brings it to
    // the front.
    void showCentred();

    // "<bits> bit <system>", for example "64 bit Linux".
    static QString PlatformText();

private:
    QFrame *Frame1 = nullptr;
    QWidget *Picture2 = nullptr;
    std::array<QLabel *, 2> Picture1{};
    std::array<QLabel *, 3> Label1{};
};
