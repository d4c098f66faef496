// Writes the program's icon for the desktop: korvia.svg and one korvia.png per size, drawn
// from the same shapes so that the scalable and the pixel icons never differ.
//   iconmaker DIR SIZE... -> DIR/korvia.svg, DIR/SIZExSIZE/korvia.png

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QString>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr double side = 256; // the drawing's own units
constexpr double corner = 40;
// The rim's stroke is centred on the rectangle's edge, so it reaches 2 units further out and ends
// 6 units from the border.
constexpr double inset = 8;
const QColor paper(0x14, 0x14, 0x1c);
const QColor rim(0x3a, 0x3a, 0x4a);
constexpr double rimWidth = 4;
constexpr double strokeWidth = 15;

// One single-coloured stretch of the curve, which both writers draw as a polyline of its own.
struct Run {
    QColor colour;
    QPolygonF points;
};

// A curve rising in two turns round its axis, seen a little from above, in the base
// colours of the 3D view (A, C, G, T), a quarter of its length each.
std::vector<Run> curve() {
    const QColor colours[] = {QColor(0xff, 0x30, 0x30), QColor(0x30, 0x70, 0xff),
                              QColor(0x30, 0xd0, 0x40), QColor(0xff, 0x40, 0xff)};
    // A multiple of 4, so that each of the four runs spans the same 24 steps.
    constexpr int steps = 96;
    constexpr double pi = 3.14159265358979323846;
    std::vector<Run> runs;
    for (int r = 0; r < 4; ++r) {
        Run run{colours[r], {}};
        // The end point is included, so neighbouring runs share it and the curve has no break: run
        // 0 covers 0 to 24 and run 1 starts again at 24.
        for (int i = r * steps / 4; i <= (r + 1) * steps / 4; ++i) {
            const double t = double(i) / steps;
            const double angle = t * 4 * pi;
            // y grows downward in both outputs, so falling from 206 at t = 0 to 50 at t = 1 makes
            // the curve rise. x swings between 48 and 208, while the smaller factor 24 flattens
            // each turn into an ellipse.
            run.points << QPointF(128 + 80 * std::cos(angle), 206 - 156 * t + 24 * std::sin(angle));
        }
        runs.push_back(run);
    }
    return runs;
}

bool writeSvg(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << side << "\" height=\"" << side
        << "\" viewBox=\"0 0 " << side << ' ' << side << "\">\n"
        << "  <rect x=\"" << inset << "\" y=\"" << inset << "\" width=\"" << side - 2 * inset
        << "\" height=\"" << side - 2 * inset << "\" rx=\"" << corner << "\" fill=\""
        << paper.name() << "\" stroke=\"" << rim.name() << "\" stroke-width=\"" << rimWidth
        << "\"/>\n";
    for (const Run& run : curve()) {
        out << "  <polyline fill=\"none\" stroke=\"" << run.colour.name() << "\" stroke-width=\""
            << strokeWidth << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" points=\"";
        for (const QPointF& p : run.points)
            out << QString::number(p.x(), 'f', 2) << ',' << QString::number(p.y(), 'f', 2) << ' ';
        out << "\"/>\n";
    }
    out << "</svg>\n";
    // The stream buffers its text, so it is flushed before the error is read; a failed write would
    // otherwise go unnoticed here.
    out.flush();
    return file.error() == QFileDevice::NoError;
}

// Repeats the shapes of writeSvg in the same order, so a change to the drawing steps in one has to
// be made in the other too.
bool writePng(const QString& path, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels; clearing it keeps the area outside the rounded corners
    // transparent.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // side is a double, so the quotient keeps its fraction: size 48 gives 0.1875. Everything below
    // can then use the drawing's units.
    painter.scale(size / side, size / side);
    painter.setPen(QPen(rim, rimWidth));
    painter.setBrush(paper);
    painter.drawRoundedRect(QRectF(inset, inset, side - 2 * inset, side - 2 * inset), corner,
                            corner);
    painter.setBrush(Qt::NoBrush);
    for (const Run& run : curve()) {
        painter.setPen(QPen(run.colour, strokeWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(run.points);
    }
    // Painting ends here so that it is finished before save() reads the image.
    painter.end();
    return image.save(path, "PNG");
}

} // namespace

int main(int argc, char** argv) {
    // DIR alone is enough: the SVG is then written and the loop over sizes does nothing.
    if (argc < 2) {
        std::fputs("usage: iconmaker DIR SIZE...\n", stderr);
        return 1;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    // The directory is made first, since opening a file for writing does not create its folder.
    if (!QDir().mkpath(dir.path()) || !writeSvg(dir.filePath(QStringLiteral("korvia.svg")))) {
        std::fprintf(stderr, "iconmaker: cannot write %s\n", argv[1]);
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        // Text that is no number gives 0, which the size check below rejects.
        const int size = QString::fromLatin1(argv[i]).toInt();
        const QString sub = QStringLiteral("%1x%1").arg(size);
        // The order matters: the size is checked before a folder is made for it, and the folder
        // exists before the PNG is saved. The first failure ends the program, leaving the icons
        // already written in place.
        if (size <= 0 || !QDir().mkpath(dir.filePath(sub)) ||
            !writePng(dir.filePath(sub + QStringLiteral("/korvia.png")), size)) {
            std::fprintf(stderr, "iconmaker: cannot write the %s icon\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
