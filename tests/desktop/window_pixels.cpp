// Looks at the pixels of an X window as the screen shows them, for whole-program tests: the
// window's size, then the box (x y width height, or "none") of its pixels of the program
// icon's blue and of the failure mark's red, one line each:
//   size 22 22
//   blue 3 3 17 17
//   red 11 11 11 11
// and, with OUT.png, the picture itself.
// Usage: window_pixels WINDOW-ID [OUT.png]
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

namespace {

// The clock face's ring (#2f6db5) and the mark's dot (#d01010), with room for smoothing.
bool isBlue(QRgb c)
{
    return qBlue(c) > 140 && qRed(c) < 110 && qGreen(c) > 70 && qGreen(c) < 150;
}
bool isRed(QRgb c)
{
    return qRed(c) > 160 && qGreen(c) < 80 && qBlue(c) < 80;
}

void printBox(const char *name, const QImage &image, bool (*matches)(QRgb))
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (matches(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    if (box.isNull())
        std::printf("%s none\n", name);
    else
        std::printf("%s %d %d %d %d\n", name, box.x(), box.y(), box.width(), box.height());
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    bool ok = false;
    const WId window = argc >= 2 ? WId(QByteArray(argv[1]).toULongLong(&ok, 0)) : 0;
    if (!ok || argc > 3) {
        std::fputs("usage: window_pixels WINDOW-ID [OUT.png]\n", stderr);
        return 2;
    }
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(window).toImage().convertToFormat(
            QImage::Format_RGB32);
    if (image.isNull()) {
        std::fprintf(stderr, "window_pixels: cannot read window %s\n", argv[1]);
        return 1;
    }
    std::printf("size %d %d\n", image.width(), image.height());
    printBox("blue", image, isBlue);
    printBox("red", image, isRed);
    if (argc == 3 && !image.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "window_pixels: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
