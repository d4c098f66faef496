#include "view3d/featurestyle.h"

#include <array>
#include <cstdint>

namespace featurestyle {

namespace {

struct Style {
    const char* kind;
    QRgb colour;
};

// Mid-light, saturated colours away from the bases' primaries: each reads on both backgrounds,
// and a band never looks like a stretch of one base.
constexpr std::array<Style, 17> table{{
    {"gene", qRgb(255, 160, 0)},           // orange
    {"mRNA", qRgb(0, 200, 200)},           // teal
    {"CDS", qRgb(230, 210, 0)},            // yellow
    {"exon", qRgb(140, 100, 255)},         // violet
    {"rRNA", qRgb(0, 170, 90)},            // sea green
    {"tRNA", qRgb(200, 110, 60)},          // rust
    {"ncRNA", qRgb(90, 160, 255)},         // sky blue
    {"repeat_region", qRgb(170, 170, 60)}, // olive
    {"misc_feature", qRgb(200, 120, 170)}, // rose
    {"rep_origin", qRgb(255, 100, 100)},   // coral
    {"variation", qRgb(120, 220, 100)},    // lime
    {"regulatory", qRgb(60, 120, 200)},    // steel blue
    {"BED", qRgb(240, 130, 210)},          // pink
    {"transcript", qRgb(0, 170, 170)},     // darker teal
    {"five_prime_UTR", qRgb(150, 150, 210)},
    {"three_prime_UTR", qRgb(120, 120, 190)},
    {"mobile_element", qRgb(190, 150, 90)},
}};

const Style* find(const QString& kind) {
    for (const Style& style : table)
        if (kind.compare(QLatin1String(style.kind), Qt::CaseInsensitive) == 0)
            return &style;
    return nullptr;
}

} // namespace

bool isKnown(const QString& kind) {
    return find(kind) != nullptr;
}

QColor colour(const QString& kind) {
    if (const Style* style = find(kind))
        return QColor::fromRgb(style->colour);
    // FNV-1a over the UTF-16 units: qHash is seeded per process. The hue comes from the hash,
    // the saturation and value stay where the table's colours are.
    std::uint32_t hash = 2166136261u;
    for (const QChar c : kind) {
        hash ^= c.unicode();
        hash *= 16777619u;
    }
    const int hue = static_cast<int>(hash % 360);
    const int value = 200 + static_cast<int>((hash >> 9) % 40);
    QColor made = QColor::fromHsv(hue, 150, value);
    return QColor::fromRgb(made.rgb());
}

QString legendName(const QString& kind) {
    QString name = kind;
    name.replace(QLatin1Char('_'), QLatin1Char(' '));
    return name;
}

} // namespace featurestyle
