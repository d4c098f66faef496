/*
 * Builds and paints the key of base colours and feature kinds. A caller can ask kindsThatFit how
 * many kinds the picture's height allows and hand the answer to paint as most; paint gets its rows
 * from entries, adds the note, measures the labels and draws the panel. An entry with an invalid
 * colour is a row of text alone, which is how the count of left-out kinds and the note travel in
 * the same list. Nothing is kept between calls.
 */
#include "view3d/legend.h"

#include "curve/basecolours.h"
#include "curve/viewkinds.h"
#include "view3d/featurestyle.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace legend {

namespace {

// A vertex colour in 8 bits a component (the gap's 0.5 rounds to 128).
QColor colourOf(NucleotideClass c) {
    const BaseColour& b = baseColours[c];
    return QColor(qRound(b.r * 255.0f), qRound(b.g * 255.0f), qRound(b.b * 255.0f));
}

} // namespace

// Zero, negative and non-finite scales give no note, just as equal axes do.
QString aspectNote(double zScale) {
    if (zScale == 1.0 || !std::isfinite(zScale) || zScale <= 0)
        return {};
    return QStringLiteral("axes scaled apart: z x %1").arg(zScale, 0, 'g', 2);
}

// An unknown view, or one whose kind has no rule to make, counts as having no gaps; otherwise a
// rule is made just to be asked.
bool showsGap(ViewID view) {
    const ViewKind* kind = findViewKind(view);
    return kind != nullptr && kind->makeRule != nullptr && kind->makeRule()->placesGaps();
}

namespace {

// The key's lengths at scale 1.
constexpr double margin = 8;
constexpr double pad = 6;
constexpr double swatch = 12;
constexpr double rowGap = 2;

} // namespace

// The row height must follow the same formula as paint's at scale 1, or the count would not match
// what is drawn. With room for 15 rows and the gap shown, 10 kinds all fit (5 + 10); of 11, 9 are
// listed and the last row reads "2 more kinds".
int kindsThatFit(bool withGap, qsizetype kinds, double height) {
    QFont font;
    font.setPixelSize(12);
    const double row = qMax(swatch, QFontMetricsF(font).height()) + rowGap;
    const int rows = static_cast<int>((height - 2 * margin - 2 * pad) / row);
    const int bases = withGap ? 5 : 4;
    if (bases + kinds <= rows)
        return static_cast<int>(std::min<qsizetype>(kinds, mostKinds));
    // One row is kept for the count of the kinds left out.
    return std::clamp(rows - bases - 1, 0, mostKinds);
}

std::vector<Entry> entries(bool withGap, const QStringList& kinds, int most) {
    std::vector<Entry> list{{QStringLiteral("A"), colourOf(NucleotideA)},
                            {QStringLiteral("C"), colourOf(NucleotideC)},
                            {QStringLiteral("G"), colourOf(NucleotideG)},
                            {QStringLiteral("T"), colourOf(NucleotideT)}};
    if (withGap)
        list.push_back({QStringLiteral("gap"), colourOf(NucleotideGap)});
    // A negative most lists no kind, leaving only the row that counts them.
    most = std::clamp(most, 0, mostKinds);
    for (qsizetype i = 0; i < kinds.size() && i < most; ++i)
        list.push_back({featurestyle::legendName(kinds[i]), featurestyle::colour(kinds[i])});
    if (kinds.size() > most) {
        const qsizetype more = kinds.size() - most;
        list.push_back(
            {more == 1 ? QStringLiteral("1 more kind") : QStringLiteral("%1 more kinds").arg(more),
             QColor()});
    }
    return list;
}

QRectF paint(QPainter& painter, const QRectF& area, bool withGap, const QColor& background,
             double scale, const QStringList& kinds, int most, const QString& note) {
    std::vector<Entry> list = entries(withGap, kinds, most);
    if (!note.isEmpty())
        list.push_back({note, QColor()});
    // The panel takes the background's side of grey, the text the other: blue on black and
    // green on white both stay legible on it.
    const bool dark = background.lightnessF() < 0.5;
    const QColor panel = dark ? QColor(48, 48, 48, 220) : QColor(240, 240, 240, 220);
    const QColor text = dark ? QColor(240, 240, 240) : QColor(16, 16, 16);
    const QColor border = dark ? QColor(192, 192, 192) : QColor(96, 96, 96);

    QFont font = painter.font();
    // A pixel size must be above zero, and a small scale would round to 0.
    font.setPixelSize(qMax(1, qRound(12 * scale)));
    // Measured for the painter's own device, so that the widths match the text drawn there.
    const QFontMetricsF metrics(font, painter.device());
    const double gap = 6 * scale;
    const double row = qMax(swatch * scale, metrics.height()) + rowGap * scale;
    double labelWidth = 0;
    for (const Entry& e : list)
        labelWidth = qMax(labelWidth, metrics.horizontalAdvance(e.label));

    const QRectF box(area.left() + margin * scale, area.top() + margin * scale,
                     2 * pad * scale + swatch * scale + gap + labelWidth,
                     2 * pad * scale + row * list.size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(border, qMax(1.0, scale)));
    painter.setBrush(panel);
    painter.drawRect(box);
    painter.setFont(font);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const double top = box.top() + pad * scale + row * i;
        const QRectF sw(box.left() + pad * scale, top + (row - swatch * scale) / 2, swatch * scale,
                        swatch * scale);
        painter.setPen(Qt::NoPen);
        // Rows without a colour skip the swatch but keep its space, so all labels line up.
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
