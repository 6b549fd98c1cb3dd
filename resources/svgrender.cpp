// Build-time helper: renders one SVG drawing to a PNG of the given width
// (height from the drawing's aspect ratio), with a transparent background.
// The drawings carry no text, so no font and no application object is needed.
//
// Usage: vx4_svgrender input.svg output.png width
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cmath>
#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s input.svg output.png width\n", argv[0]);
        return 2;
    }
    const QString input = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    bool ok = false;
    const int width = QString::fromLocal8Bit(argv[3]).toInt(&ok);
    if (!ok || width <= 0 || width > 8192) {
        std::fprintf(stderr, "invalid width: %s\n", argv[3]);
        return 2;
    }

    QSvgRenderer renderer(input);
    const QSizeF box = renderer.viewBoxF().size();
    if (!renderer.isValid() || box.width() <= 0.0 || box.height() <= 0.0) {
        std::fprintf(stderr, "cannot read drawing: %s\n", argv[1]);
        return 1;
    }
    const int height = std::max(1, static_cast<int>(std::lround(width * box.height() / box.width())));

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();

    if (!image.save(output, "PNG")) {
        std::fprintf(stderr, "cannot write image: %s\n", argv[2]);
        return 1;
    }
    return 0;
}
