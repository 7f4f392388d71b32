// Renders resources/icons/quorvandelith-<size>.png from quorvandelith.svg after the SVG has
// changed: cmake --build <build> --target qv_render_icons
#include "resources/RenderIcon.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: render_icons ICON_DIR SIZE...\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        // Text that is not a number converts to 0, and the size check below then ends the run.
        const int size = QByteArray(argv[i]).toInt();
        const QString png = dir + QStringLiteral("/quorvandelith-%1.png").arg(size);
        const QImage image = renderIcon(dir + QStringLiteral("/quorvandelith.svg"), size);
        // The first size that fails ends the run with exit code 1; pictures already saved for
        // earlier sizes stay on disk, and later sizes are not tried.
        if (size <= 0 || image.isNull() || !image.save(png)) {
            std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(png));
            return 1;
        }
    }
    return 0;
}
