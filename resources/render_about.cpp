// Renders the About box's pictures, ui/resources/<name>.gif, from <name>.svg beside them
// after an SVG has changed: cmake --build <build> --target qv_render_about
// Each picture is opaque, on the picture boxes' grey, at the SVG's own size.
#include "resources/GifWriter.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: render_about DIR NAME...\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const QString name = dir + u'/' + QString::fromLocal8Bit(argv[i]);
        QSvgRenderer renderer(name + QStringLiteral(".svg"));
        if (!renderer.isValid()) {
            std::fprintf(stderr, "render_about: cannot read %s.svg\n", qPrintable(name));
            return 1;
        }
        QImage image(renderer.defaultSize(), QImage::Format_RGB32);
        image.fill(QColor(192, 192, 192));
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            renderer.render(&painter);
        }
        const QByteArray gif = GifWriter::encode(image);
        QFile out(name + QStringLiteral(".gif"));
        if (gif.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(gif) != gif.size() ||
            !out.flush()) {
            std::fprintf(stderr, "render_about: cannot write %s.gif\n", qPrintable(name));
            return 1;
        }
        out.close();
        // The encoder is ours: what Qt reads back must be what was drawn, in the kept colours.
        const QImage back =
            QImage(name + QStringLiteral(".gif")).convertToFormat(QImage::Format_RGB32);
        if (back != GifWriter::stored(image)) {
            std::fprintf(stderr, "render_about: %s.gif does not read back\n", qPrintable(name));
            return 1;
        }
    }
    return 0;
}
