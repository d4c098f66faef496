#include "view3d/legend.h"

#include "curve/basecolours.h"
#include "curve/viewkinds.h"
#include "view3d/featurestyle.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace legend {

namespace {

// A vertex colour in 8 bits a component (the gap's 0.5 rounds to 128).
QColor colourOf(NucleotideClass c) {
    const BaseColour& b = baseColours[c];
    return QColor(qRound(b.r * 255.0f), qRound(b.g * 255.0f), qRound(b.b * 255.0f));
}

} // namespace

bool showsGap(ViewID view) {
    const ViewKind* kind = findViewKind(view);
    return kind != nullptr && kind->makeRule != nullptr && kind->makeRule()->placesGaps();
}

std::vector<Entry> entries(bool withGap, const QStringList& kinds) {
    std::vector<Entry> list{{QStringLiteral("A"), colourOf(NucleotideA)},
                            {QStringLiteral("C"), colourOf(NucleotideC)},
                            {QStringLiteral("G"), colourOf(NucleotideG)},
                            {QStringLiteral("T"), colourOf(NucleotideT)}};
    if (withGap)
        list.push_back({QStringLiteral("gap"), colourOf(NucleotideGap)});
    for (qsizetype i = 0; i < kinds.size() && i < mostKinds; ++i)
        list.push_back({featurestyle::legendName(kinds[i]), featurestyle::colour(kinds[i])});
    if (kinds.size() > mostKinds)
        list.push_back({QStringLiteral("%1 more kinds").arg(kinds.size() - mostKinds), QColor()});
    return list;
}

QRectF paint(QPainter& painter, const QRectF& area, bool withGap, const QColor& background,
             double scale, const QStringList& kinds) {
    const std::vector<Entry> list = entries(withGap, kinds);
    // The panel takes the background's side of grey, the text the other: blue on black and
    // green on white both stay legible on it.
    const bool dark = background.lightnessF() < 0.5;
    const QColor panel = dark ? QColor(48, 48, 48, 220) : QColor(240, 240, 240, 220);
    const QColor text = dark ? QColor(240, 240, 240) : QColor(16, 16, 16);
    const QColor border = dark ? QColor(192, 192, 192) : QColor(96, 96, 96);

    QFont font = painter.font();
    font.setPixelSize(qMax(1, qRound(12 * scale)));
    const QFontMetricsF metrics(font, painter.device());
    const double margin = 8 * scale;
    const double pad = 6 * scale;
    const double swatch = 12 * scale;
    const double gap = 6 * scale;
    const double row = qMax(swatch, metrics.height()) + 2 * scale;
    double labelWidth = 0;
    for (const Entry& e : list)
        labelWidth = qMax(labelWidth, metrics.horizontalAdvance(e.label));

    const QRectF box(area.left() + margin, area.top() + margin, 2 * pad + swatch + gap + labelWidth,
                     2 * pad + row * list.size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(border, qMax(1.0, scale)));
    painter.setBrush(panel);
    painter.drawRect(box);
    painter.setFont(font);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const double top = box.top() + pad + row * i;
        const QRectF sw(box.left() + pad, top + (row - swatch) / 2, swatch, swatch);
        painter.setPen(Qt::NoPen);
        if (list[i].colour.isValid())
            painter.fillRect(sw, list[i].colour);
        painter.setPen(text);
        const QRectF label(sw.right() + gap, top, labelWidth, row);
        painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, list[i].label);
    }
    painter.restore();
    return box;
}

} // namespace legend
