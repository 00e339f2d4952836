// One-shot generator of the bitmap resources (application icons, check-box marks, the icon theme's
// sizes that the package installs).
// Build and run from the project root when the pictures need to change:
//   g++ -std=c++17 -fPIC resources/generator/make_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_icons
//   QT_QPA_PLATFORM=offscreen /tmp/make_icons .
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

QImage transparentImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// A rounded blue square with a white sail over two waves.
QImage appIcon(int size)
{
    QImage image = transparentImage(size);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    QLinearGradient fill(0, 0, 64, 64);
    fill.setColorAt(0, QColor(0x3A, 0x8D, 0xDE));
    fill.setColorAt(1, QColor(0x1D, 0x5A, 0x9C));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 14, 14);

    QPainterPath sail;
    sail.moveTo(33, 12);
    sail.lineTo(33, 38);
    sail.lineTo(16, 38);
    sail.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(sail);
    QPainterPath jib;
    jib.moveTo(36, 18);
    jib.lineTo(36, 38);
    jib.lineTo(47, 38);
    jib.closeSubpath();
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawPath(jib);

    QPen wave(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    for (int row = 0; row < 2; ++row) {
        const qreal y = 45 + row * 7;
        QPainterPath path;
        path.moveTo(13, y);
        path.cubicTo(19, y - 4, 25, y + 4, 32, y);
        path.cubicTo(39, y - 4, 45, y + 4, 51, y);
        p.drawPath(path);
    }
    return image;
}

QImage checkMark()
{
    QImage image = transparentImage(18);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF points[] = {{4.0, 9.5}, {7.5, 13.0}, {14.0, 5.5}};
    p.drawPolyline(points, 3);
    return image;
}

QImage indeterminateBar()
{
    QImage image = transparentImage(18);
    QPainter p(&image);
    p.fillRect(QRect(4, 7, 11, 5), Qt::white);
    return image;
}

bool save(const QImage &image, const QString &path, const char *format)
{
    const bool ok = image.save(path, format);
    std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QDir root(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("."));
    bool ok = save(appIcon(128), root.filePath("resources/icons/app_icon.png"), "PNG");
    ok = save(appIcon(48), root.filePath("resources/Quillmarsh.ico"), "ICO") && ok;
    ok = save(checkMark(), root.filePath("toolkitui/icons/checkbox_check.png"), "PNG") && ok;
    ok = save(indeterminateBar(), root.filePath("toolkitui/icons/checkbox_indeterminate.png"), "PNG") && ok;
    // The desktop's icon theme picks the size nearest to what it shows; each is drawn at its size.
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("resources/icons/hicolor/%1x%1/apps").arg(size);
        ok = root.mkpath(folder) && save(appIcon(size), root.filePath(folder + "/quillmarsh.png"), "PNG") && ok;
    }
    return ok ? 0 : 1;
}
