/*
 * Turns the program's arguments into a CommandLine and, when an export is asked for, carries it
 * out. One table of options drives both the help and parse(): a row brings its own store function
 * or falls back to a number checked against the parameter table. What can be judged without the
 * sequence is refused in parse(); what needs the document waits for applyParameters(), which
 * checkFiles() and the export share. runExport() checks the outputs, opens the files, builds one
 * scene and writes each output from it. Failures return false, null or an empty optional with the
 * reason in *error, which is written without a null check.
 */
#include "app/commandline.h"

#include "curve/viewkinds.h"
#include "document/featuresearch.h"
#include "document/annotationreader.h"
#include "document/featuretrack.h"
#include "document/korviadoc.h"
#include "document/memorybudget.h"
#include "document/parametertable.h"
#include "document/sequenceinput.h"
#include "export/comparescene.h"
#include "export/curveexport.h"
#include "view3d/compareview.h"
#include "export/exporttarget.h"
#include "view3d/curvebuilder.h"
#include "view3d/plotview.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

namespace {

using parametertable::Parameter;

// Stores the value of option (a switch: an empty value) in line; false with the reason in
// *error.
using Store = bool (*)(CommandLine& line, const QString& option, const QString& value,
                       QString* error);

// One option. A parameter's option has its name, value name and help in the parameter table
// and, without a store of its own, takes a whole number in the table's range (the range the
// tool bar's control accepts); any other row has its own store.
struct OptionRow {
    // Help made when it is shown, from lists kept elsewhere.
    using Describe = QString (*)();

    OptionRow(const char* name, const char* valueName, const char* description, Store store,
              bool repeatable = false)
        : name(name), valueName(valueName), description(description), store(store),
          repeatable(repeatable) {}
    OptionRow(const char* name, const char* valueName, Describe describe, Store store)
        : name(name), valueName(valueName), describe(describe), store(store) {}
    // Explicit, so a parameter's row is spelled out in the table. A null store sends the value to
    // storeNumber(). ZIncrement has two rows, the second with alternative set and
    // storeZIncrement() to read a decimal number instead of a count of steps.
    explicit OptionRow(Parameter id, Store store = nullptr, bool alternative = false)
        : store(store), parameter(id), alternative(alternative) {}

    const char* name = nullptr;
    const char* valueName = nullptr; // null: a switch
    const char* description = nullptr;
    Describe describe = nullptr;
    Store store = nullptr;
    std::optional<Parameter> parameter;
    bool alternative = false; // the parameter's second option
    bool repeatable = false;  // each value given is stored, not only the one

    QString optionName() const {
        if (!parameter)
            return QString::fromLatin1(name);
        // The lookup waits for the call, so building optionRows at start-up does not touch the
        // parameter table.
        const parametertable::Row& row = parametertable::row(*parameter);
        return QString::fromLatin1(alternative ? row.alternative.name : row.option.name);
    }
    const char* optionValueName() const {
        // Null makes the option a switch in both users of the table: addOptions() gives it no
        // value name, and parse() passes an empty value to its store.
        if (!parameter)
            return valueName;
        const parametertable::Row& row = parametertable::row(*parameter);
        return alternative ? row.alternative.valueName : row.option.valueName;
    }
};

// The option's field of an int parameter (the positions, Start and End, are stored apart).
std::optional<int>& numberOf(DocumentOptions& options, Parameter id) {
    // storeNumber() comes here with the int parameters only: it keeps Start and End itself, and
    // Filter's row has its own store. What breaks out of the switch ends at zVal, which is right
    // for ZIncrement alone. With no default, a compiler can warn when Parameter gains a value that
    // is not handled here.
    switch (id) {
    case Parameter::K:
        return options.kVal;
    case Parameter::Modulus:
        return options.modVal;
    case Parameter::Gamma:
        return options.gammaVal;
    case Parameter::Start:
    case Parameter::End:
    case Parameter::ZIncrement:
    case Parameter::Filter:
        break;
    }
    return options.zVal;
}

template <class Value> struct Word {
    const char* word;
    Value value;
};

constexpr Word<bool> backgroundWords[] = {{"black", false}, {"white", true}};
constexpr Word<int> projectionWords[] = {{"orthographic", 1}, {"perspective", 0}};
constexpr Word<CameraController::Aspect> aspectWords[] = {
    {"equal", CameraController::Aspect::Equal}, {"fill", CameraController::Aspect::Fill}};

// n is deduced from the array, so a word added to a table is accepted and named in the message
// with no other change. The match is exact and case counts: --background red fails with
// "--background takes black|white, not 'red'". out is written only on a match.
template <class Value, std::size_t n>
bool pickWord(const Word<Value> (&words)[n], const QString& option, const QString& value,
              Value& out, QString* error) {
    QStringList names;
    for (const Word<Value>& w : words) {
        if (value == QLatin1String(w.word)) {
            out = w.value;
            return true;
        }
        names.append(QLatin1String(w.word));
    }
    *error =
        QStringLiteral("--%1 takes %2, not '%3'").arg(option, names.join(QLatin1Char('|')), value);
    return false;
}

// The 3D kinds of the view table, each by its name in lower case without blanks
// ("gapstripped").
bool storeView(CommandLine& line, const QString& option, const QString& value, QString* error) {
    QStringList names;
    // A kind without makeRule is passed over, so it can neither be chosen nor appear in the
    // message. The accepted names follow the view table itself: a kind called "Two Words" would be
    // typed as twowords.
    for (const ViewKind& kind : viewKinds()) {
        if (kind.makeRule == nullptr)
            continue;
        const QString name = QString(kind.name).toLower().remove(QLatin1Char(' '));
        if (value == name) {
            line.options.view = kind.id;
            return true;
        }
        names.append(name);
    }
    *error =
        QStringLiteral("--%1 takes %2, not '%3'").arg(option, names.join(QLatin1Char('|')), value);
    return false;
}

bool storeBackground(CommandLine& line, const QString& option, const QString& value,
                     QString* error) {
    bool white = false;
    if (!pickWord(backgroundWords, option, value, white, error))
        return false;
    line.options.whiteBackground = white;
    return true;
}

bool storeProjection(CommandLine& line, const QString& option, const QString& value,
                     QString* error) {
    // The 1 is no default: a match overwrites it and a refusal drops it. Without --projection the
    // option stays empty.
    int projection = 1;
    if (!pickWord(projectionWords, option, value, projection, error))
        return false;
    line.options.projection = projection;
    return true;
}

bool storeAspect(CommandLine& line, const QString& option, const QString& value, QString* error) {
    CameraController::Aspect aspect = CameraController::Aspect::Equal;
    if (!pickWord(aspectWords, option, value, aspect, error))
        return false;
    line.options.aspect = aspect;
    return true;
}

bool storeFilter(CommandLine& line, const QString& option, const QString& value, QString* error) {
    // Built once, on the first call. A value that passes has a character for each box, which
    // value.at(box) below relies on.
    static const QRegularExpression mask(
        QStringLiteral("^[01]{%1}$").arg(parametertable::filterBoxes));
    if (!mask.match(value).hasMatch()) {
        *error = QStringLiteral("--%1 takes %2 characters 0 or 1, not '%3'")
                     .arg(option)
                     .arg(parametertable::filterBoxes)
                     .arg(value);
        return false;
    }
    if (!value.contains(QLatin1Char('1'))) {
        *error =
            QStringLiteral("--%1 %2 keeps no position: nothing would be drawn").arg(option, value);
        return false;
    }
    std::array<bool, parametertable::filterBoxes> boxes{};
    for (int box = 0; box < parametertable::filterBoxes; ++box)
        boxes[box] = value.at(box) == QLatin1Char('1');
    line.options.filterBoxes = boxes;
    return true;
}

bool storeSize(CommandLine& line, const QString& option, const QString& value, QString* error) {
    // At most nine digits a side, so that toInt() cannot overflow: 999999999 is below the int
    // limit of 2147483647. Text that does not match gives 0 by 0 and is refused together with
    // sides out of range.
    static const QRegularExpression size(QStringLiteral("^(\\d{1,9})x(\\d{1,9})$"));
    const QRegularExpressionMatch match = size.match(value);
    const int w = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int h = match.hasMatch() ? match.captured(2).toInt() : 0;
    if (w < 1 || h < 1 || w > commandline::maxSide || h > commandline::maxSide) {
        *error = QStringLiteral("--%1 takes WxH with W and H from 1 to %2, not '%3'")
                     .arg(option)
                     .arg(commandline::maxSide)
                     .arg(value);
        return false;
    }
    line.options.size = QSize(w, h);
    return true;
}

// The increment itself, as the tool bar shows it: a multiple of the step, read exactly from
// its digits (0.1 is 40 steps; 0.1001 is no multiple).
bool storeZIncrement(CommandLine& line, const QString& option, const QString& value,
                     QString* error) {
    // One to three digits, then optionally a point and up to twelve more; no sign, blank or
    // exponent. The digits are handled as whole numbers because a double cannot hold 0.1 exactly.
    static const QRegularExpression number(QStringLiteral("^(\\d{1,3})(?:\\.(\\d{1,12}))?$"));
    const QRegularExpressionMatch match = number.match(value);
    const parametertable::Row& z = parametertable::row(Parameter::ZIncrement);
    // In ten-thousandths, which hold a step exactly.
    const qint64 step = qRound64(z.unit * 10000);
    // -1 marks text that is no number or is finer than a ten-thousandth. It is no multiple of a
    // step above 1, so the test below refuses it.
    qint64 units = -1;
    if (match.hasMatch()) {
        const QString fraction = match.captured(2);
        // Digits past the fourth must be zeros: 0.10000 passes, 0.10001 does not. The first four
        // are then padded on the right, so 0.1 has the fraction "1", which becomes 1000 units.
        const bool exact =
            fraction.size() <= 4 || fraction.mid(4).count(QLatin1Char('0')) == fraction.size() - 4;
        if (exact)
            units = match.captured(1).toLongLong() * 10000 +
                    fraction.left(4).leftJustified(4, QLatin1Char('0')).toLongLong();
    }
    // With 40 steps to 0.1, a step is 25 units: 1000 is 40 times 25 and passes, 1001 leaves 1 and
    // is refused.
    if (units < z.minimum * step || units > z.maximum * step || units % step != 0) {
        *error =
            QStringLiteral("--%1 takes a multiple of %2 from %2 to %3, not '%4'")
                .arg(option, QString::number(z.unit), QString::number(z.maximum * z.unit), value);
        return false;
    }
    const int steps = static_cast<int>(units / step);
    // The plain ZIncrement row stands earlier in optionRows and parse() walks that table in order,
    // so a count of steps given as well has been stored by now. Both options may be given if they
    // agree, such as 40 steps and 0.1.
    if (line.options.zVal && *line.options.zVal != steps) {
        *error = QStringLiteral("--%1 %2 and --%3 %4 give different increments")
                     .arg(QLatin1String(z.option.name))
                     .arg(*line.options.zVal)
                     .arg(option, value);
        return false;
    }
    line.options.zVal = steps;
    return true;
}

bool storeFit(CommandLine& line, const QString&, const QString&, QString*) {
    line.options.fit = true;
    return true;
}

bool storeImage(CommandLine& line, const QString& option, const QString& value, QString* error) {
    // Refused at once, by the extension alone; runExport() counts on this when it asks
    // imageFormat() for the format of the same path.
    if (!findImageFormat(value)) {
        *error = QStringLiteral("--%1 writes %2, not '%3'").arg(option, imageSuffixes(), value);
        return false;
    }
    line.imageOut = value;
    return true;
}

QString describeImage() {
    return QStringLiteral("Renders the first FILE to OUT (%1 by its extension) and exits without "
                          "a window.")
        .arg(imageFormatNames());
}

bool storeLegend(CommandLine& line, const QString&, const QString&, QString*) {
    line.legend = true;
    return true;
}

bool storeCaption(CommandLine& line, const QString&, const QString&, QString*) {
    line.caption = true;
    return true;
}

bool storeVertices(CommandLine& line, const QString&, const QString& value, QString*) {
    line.verticesOut = value;
    return true;
}

// Every --annotations given is kept, in order (the option may be repeated).
bool storeAnnotations(CommandLine& line, const QString&, const QString& value, QString* error) {
    const QFileInfo info(value);
    // The first test that fails gives the reason, so the order matters: a missing file would fail
    // the later tests too and be reported with the wrong words.
    const char* why = !info.exists()       ? "no such file"
                      : !info.isFile()     ? "it is no regular file"
                      : !info.isReadable() ? "permission denied"
                                           : nullptr;
    if (why != nullptr) {
        *error = QStringLiteral("Cannot read %1: %2").arg(value, QLatin1String(why));
        return false;
    }
    // The same path given again is dropped, since readAnnotationFiles() would make a second track
    // of it. Paths are compared as text: a.gff and ./a.gff count as two.
    if (!line.options.annotations.contains(value))
        line.options.annotations.append(value);
    return true;
}

bool storeRecord(CommandLine& line, const QString& option, const QString& value, QString* error) {
    // An empty name must not be stored: openFile() takes an empty record to mean that none was
    // asked for. The trim serves the test only; the name is kept with its blanks.
    if (value.trimmed().isEmpty()) {
        *error = QStringLiteral("--%1 takes a record's name").arg(option);
        return false;
    }
    line.options.record = value;
    return true;
}

bool storeFeature(CommandLine& line, const QString& option, const QString& value, QString* error) {
    // Refused for a like reason: singleScene() reads an empty feature as no --feature at all.
    if (value.trimmed().isEmpty()) {
        *error = QStringLiteral("--%1 takes a feature's name").arg(option);
        return false;
    }
    line.options.feature = value;
    return true;
}

bool storeFeatures(CommandLine& line, const QString&, const QString&, QString*) {
    line.options.features = true;
    return true;
}

bool storeCompare(CommandLine& line, const QString&, const QString&, QString*) {
    line.compare = true;
    return true;
}

// The order matters: parse() stores in this order, so ZIncrement's step count comes before its
// decimal form, which is compared with it. The kinds in the help of "view" are written out here,
// while storeView() takes what the view table holds; a new 3D kind needs its name added to this
// text.
const OptionRow optionRows[] = {
    {"view", "VIEW", "The view each document shows: origin, repeat, pentagon or gapstripped.",
     &storeView},
    OptionRow(Parameter::K),
    OptionRow(Parameter::Modulus),
    OptionRow(Parameter::Gamma),
    OptionRow(Parameter::ZIncrement),
    OptionRow(Parameter::ZIncrement, &storeZIncrement, true),
    OptionRow(Parameter::Start),
    OptionRow(Parameter::End),
    OptionRow(Parameter::Filter, &storeFilter),
    {"background", "COLOUR", "Background of the 3D views: black or white.", &storeBackground},
    {"projection", "KIND", "Projection of the 3D views: orthographic or perspective.",
     &storeProjection},
    {"fit", nullptr, "Shows the whole drawn range, as View > Fit Whole Curve does.", &storeFit},
    {"aspect", "ASPECT",
     "Axes of the 3D views: equal, or fill (z scaled against x and y so that the drawn range "
     "fills the view). With --fit, what Fit Whole Curve chooses unless given.",
     &storeAspect},
    {"size", "WxH", "Size of the 3D view or the exported picture, in pixels.", &storeSize},
    {"export-image", "OUT", &describeImage, &storeImage},
    {"legend", nullptr, "With --export-image: draws the legend of base colours.", &storeLegend},
    {"caption", nullptr, "With --export-image: writes the file, view and parameters below.",
     &storeCaption},
    {"export-vertices", "OUT",
     "Writes the first FILE's vertices as CSV to OUT ('-': standard output) and exits without "
     "a window.",
     &storeVertices},
    {"annotations", "FILE",
     "Reads the features of a GFF3, GTF or BED file (compressed or not) into every document; "
     "may be given more than once.",
     &storeAnnotations, true},
    {"record", "NAME", "Opens only the record NAME of each FILE, in its own positions.",
     &storeRecord},
    {"features", nullptr, "Draws the features along the curve as bands with their names.",
     &storeFeatures},
    {"feature", "NAME",
     "Turns the camera to the first feature named NAME (name, locus tag, product or ID), as "
     "Edit > Find does.",
     &storeFeature},
    {"compare", nullptr, "Shows the FILEs (two or more) side by side in one comparison view.",
     &storeCompare},
};

bool storeNumber(Parameter id, CommandLine& line, const QString& option, const QString& value,
                 QString* error) {
    // Digits only: no sign, no blanks, which a number conversion would let pass. Eighteen
    // digits stay within a 64-bit count; the range below says the rest.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,18}$"));
    // -1 stands for text that is not 1 to 18 digits. It fails the range test as long as
    // optionMinimum() is 0 or more, so such text and a number out of range get the same message.
    const qint64 n = digits.match(value).hasMatch() ? value.toLongLong() : -1;
    if (n < parametertable::optionMinimum(id) || n > parametertable::optionMaximum(id)) {
        *error = QStringLiteral("--%1 takes a whole number %2, not '%3'")
                     .arg(option, parametertable::rangeText(id), value);
        return false;
    }
    // Positions keep 64 bits. The others are cut to int, which loses nothing while their maximum
    // in the parameter table fits one.
    if (id == Parameter::Start)
        line.options.startNuc = n;
    else if (id == Parameter::End)
        line.options.endNuc = n;
    else
        numberOf(line.options, id) = static_cast<int>(n);
    return true;
}

// The options of the table, with the help and the version; those two are returned.
std::pair<QCommandLineOption, QCommandLineOption> addOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Draws DNA sequences as curves in three dimensions."));
    std::pair options{parser.addHelpOption(), parser.addVersionOption()};
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("GenBank, FASTA or .kor files to open."),
                                 QStringLiteral("[FILE...]"));
    for (const OptionRow& row : optionRows) {
        const QString description =
            row.parameter  ? parametertable::optionHelp(*row.parameter, row.alternative)
            : row.describe ? row.describe()
                           : QString::fromUtf8(row.description);
        QCommandLineOption option(row.optionName(), description);
        if (const char* valueName = row.optionValueName())
            option.setValueName(QString::fromLatin1(valueName));
        parser.addOption(option);
    }
    return options;
}

} // namespace

namespace commandline {

// Tells whether an argument has the form of Qt's own options, such as -platform: a single dash
// with at least two characters after it. "-h", "-" and "--view" do not count. The scan skips the
// program's name at 0 and ends at "--", after which only files follow. It is no more than a "may":
// in "--record -x1" the value counts too.
bool mayHoldQtOptions(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--"))
            return false;
        if (a.size() > 2 && a.startsWith(QLatin1Char('-')) && a.at(1) != QLatin1Char('-'))
            return true;
    }
    return false;
}

std::optional<CommandLine> parse(const QStringList& arguments, QString* error) {
    QCommandLineParser parser;
    const auto [help, version] = addOptions(parser);
    // QCommandLineParser::parse() only reports an error, where process() would print it and end
    // the program; here the caller decides what to do with *error.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return std::nullopt;
    }
    CommandLine line;
    line.help = parser.isSet(help);
    line.version = parser.isSet(version);
    // Help or version wins over the rest: no value is stored or checked, so --help beside a bad
    // --size still answers. An option the parser does not know has failed above already.
    if (line.help || line.version)
        return line;

    // Goes by the table, not by the arguments: the order in which different options were typed has
    // no effect, and of several wrong values the first in the table is reported.
    for (const OptionRow& row : optionRows) {
        const QString name = row.optionName();
        if (!parser.isSet(name))
            continue;
        const QString value = row.optionValueName() != nullptr ? parser.value(name) : QString();
        const QStringList values = parser.values(name);
        if (row.repeatable) {
            for (const QString& each : values) {
                if (!row.store(line, name, each, error))
                    return std::nullopt;
            }
            continue;
        }
        // Given twice, an option must say the same thing both times.
        for (const QString& other : values) {
            // Compared as text: --size 800x600 with --size 0800x600 is refused, though both name
            // the same size. Switches have no values to compare and may be repeated.
            if (other != values.first()) {
                *error = QStringLiteral("--%1 is given twice, as '%2' and '%3'")
                             .arg(name, values.first(), other);
                return std::nullopt;
            }
        }
        // A row without a store must have a parameter, as it is dereferenced here. A repeatable
        // row always needs its own store: the branch above has no fallback to storeNumber().
        const bool stored = row.store != nullptr
                                ? row.store(line, name, value, error)
                                : storeNumber(*row.parameter, line, name, value, error);
        if (!stored)
            return std::nullopt;
    }
    line.files = parser.positionalArguments();
    // An export refuses a file that cannot be read before anything is made, as it refuses a
    // wrong value; the window tells of such a file in its error box, as File > Open does.
    const bool exporting = !line.imageOut.isEmpty() || !line.verticesOut.isEmpty();
    // Outside an export the loop runs over an empty list, so a missing file does not fail the
    // parse.
    for (const QString& file : exporting ? line.files : QStringList()) {
        const QFileInfo info(file);
        const char* why = !info.exists()       ? "no such file"
                          : !info.isFile()     ? "it is no regular file"
                          : !info.isReadable() ? "permission denied"
                                               : nullptr;
        if (why != nullptr) {
            *error = QStringLiteral("Cannot read %1: %2").arg(file, QLatin1String(why));
            return std::nullopt;
        }
    }

    const DocumentOptions& o = line.options;
    // Only a pair given in full can be judged here; with one end, the other comes from the
    // document and applyParameters() compares them. Equal ends fail too.
    if (o.startNuc && o.endNuc && *o.startNuc >= *o.endNuc) {
        *error =
            QStringLiteral("--start %1 must be below --end %2").arg(*o.startNuc).arg(*o.endNuc);
        return std::nullopt;
    }
    if ((line.legend || line.caption) && line.imageOut.isEmpty()) {
        *error = QStringLiteral("--%1 needs --export-image")
                     .arg(QLatin1String(line.legend ? "legend" : "caption"));
        return std::nullopt;
    }
    if (line.compare && line.files.size() < 2) {
        *error = QStringLiteral("--compare needs two or more FILEs");
        return std::nullopt;
    }
    // An export without a FILE would leave singleScene() taking the first of an empty list. If
    // both outputs are asked for, the message names --export-image.
    if (line.exports() && line.files.isEmpty()) {
        *error =
            QStringLiteral("--%1 needs a FILE")
                .arg(QLatin1String(line.imageOut.isEmpty() ? "export-vertices" : "export-image"));
        return std::nullopt;
    }
    return line;
}

QString helpText() {
    QCommandLineParser parser;
    addOptions(parser);
    return parser.helpText();
}

// Returns the record's index in the file, the number openRecord() takes. *table is filled only on
// success, by moving the records out of the finished read; on failure it is left as it was.
std::optional<int> findRecord(const QString& path, const QString& name, QString* error,
                              RecordTable* table, const ReadWatch& watch) {
    // The records only, read through to the end (or from the index): no character is kept.
    SequenceInput::Request request = KorviaDoc().readRequest();
    request.listRecords = true;
    SequenceInput::Result read = KorviaDoc::readFile(path, request, watch);
    using Status = SequenceInput::Status;
    // A .kor file has none: no name is found among them.
    if (read.status != Status::Ok && read.status != Status::NoRecord) {
        *error =
            QStringLiteral("Cannot read %1%2")
                .arg(path, read.error.isEmpty() ? QString() : QStringLiteral(": ") + read.error);
        return std::nullopt;
    }
    RecordTable& records = read.records;
    // The record's own name first, then one it is also known by (a GenBank VERSION or
    // ACCESSION, as annotation files name it).
    qsizetype found = -1;
    // The found < 0 in both loops stops at the first match and skips the aliases once a name has
    // matched, so a record's own name wins even over an earlier record's alias. Of two records
    // with the same name the first is taken.
    for (qsizetype i = 0; i < records.size() && found < 0; ++i)
        if (records.name(i) == name)
            found = i;
    for (qsizetype a = 0; a < records.aliasCount() && found < 0; ++a)
        if (QString::fromUtf8(records.aliasName(a)) == name)
            found = records.aliasRecord(a);
    if (found >= 0) {
        if (table)
            *table = std::move(records);
        return int(found);
    }
    // A few of the names there are, to show what the file calls its records.
    constexpr qsizetype shown = 5;
    QStringList names;
    // Unnamed records are passed over here but still counted by records.size(). Twelve named
    // records give the first five and "... (12 in all)"; three give all three and no count.
    for (qsizetype i = 0; i < records.size() && names.size() < shown; ++i)
        if (!records.name(i).isEmpty())
            names << records.name(i);
    QString have;
    if (!names.isEmpty())
        have = QStringLiteral("; its records are %1%2")
                   .arg(names.join(QStringLiteral(", ")),
                        records.size() > names.size()
                            ? QStringLiteral(", ... (%1 in all)").arg(records.size())
                            : QString());
    *error = QStringLiteral("%1 has no record %2%3").arg(path, name, have);
    if (!read.indexNote.isEmpty())
        *error += QStringLiteral(" (%1)").arg(read.indexNote);
    return std::nullopt;
}

// With --record the file is read once to turn the name into an index and then opened for that
// record alone. The callers here pass a document fresh from newDocument() and drop it after a
// failure.
bool openFile(KorviaDoc& doc, const QString& path, const DocumentOptions& options, QString* error) {
    std::optional<int> record;
    if (!options.record.isEmpty()) {
        record = findRecord(path, options.record, error);
        if (!record)
            return false;
    }
    if (record ? doc.openRecord(path, *record) : doc.openDocument(path))
        return true;
    const QString why = doc.openError();
    *error = QStringLiteral("Cannot read %1%2")
                 .arg(path, why.isEmpty() ? QString() : QStringLiteral(": ") + why);
    return false;
}

bool applyParameters(KorviaDoc& doc, const DocumentOptions& options, QString* error) {
    // The checks come before the first setter, so a refusal leaves doc as it was. An end of the
    // range that was not given is taken from the document.
    const KorviaData data = doc.getModelData();
    const qint64 count = doc.length();
    const qint64 start = options.startNuc.value_or(data.startNuc);
    const qint64 end = options.endNuc.value_or(data.endNuc);
    if (options.endNuc && end > count) {
        *error = QStringLiteral("--end %1 is beyond the sequence's %2 bases").arg(end).arg(count);
        return false;
    }
    // For a document whose range ends at 500, --start 800 alone gives 800 >= 500 and fails with
    // "must be below the end, 500". With neither option the document's own range is not checked.
    if ((options.startNuc || options.endNuc) && start >= end) {
        *error = options.startNuc
                     ? QStringLiteral("--start %1 must be below the end, %2").arg(start).arg(end)
                     : QStringLiteral("--end %1 must be above the start, %2").arg(end).arg(start);
        return false;
    }

    if (options.kVal)
        doc.setKVal(*options.kVal, false);
    if (options.modVal)
        doc.setModVal(*options.modVal, false);
    // As the gamma control does.
    if (options.gammaVal)
        doc.setGammaVal(parametertable::storedValue(Parameter::Gamma, *options.gammaVal), false);
    if (options.zVal)
        doc.setZVal(*options.zVal, false);
    if (options.filterBoxes) {
        bool flags[parametertable::filterBoxes];
        // flags is indexed by filterIndex(box), not by box: the order of the digits in --filter
        // need not be the order setFilter() takes. flags starts uninitialised, so filterIndex()
        // must give each box a place of its own for all of them to be set.
        for (int box = 0; box < parametertable::filterBoxes; ++box)
            flags[parametertable::filterIndex(box)] = (*options.filterBoxes)[box];
        doc.setFilter(flags, false);
    }
    doc.setRange(start, end);
    return true;
}

bool checkFiles(const CommandLine& line, QString* error) {
    const DocumentOptions& o = line.options;
    // Without --start or --end no file is opened. Otherwise each is opened into a document of its
    // own, the parameters are tried on it and it is dropped before the next, so only one is held
    // at a time.
    if (!o.startNuc && !o.endNuc)
        return true;
    for (const QString& path : line.files) {
        KorviaDoc doc;
        doc.newDocument();
        // A file (or record) that cannot be read is the window's to report, as File > Open
        // does.
        QString unread;
        if (!openFile(doc, path, o, &unread))
            continue;
        QString why;
        if (!applyParameters(doc, o, &why)) {
            *error = QStringLiteral("%1: %2").arg(path, why);
            return false;
        }
    }
    return true;
}

std::optional<FeatureSearch::Hit> findStartFeature(const KorviaDoc& doc, const QString& name,
                                                   const QString& path, QString* error) {
    FeatureSearch search(doc, name);
    search.finish();
    const qsizetype found = search.featureHits();
    if (found == 0) {
        *error = QStringLiteral("%1: no feature matches %2").arg(path, name);
        return std::nullopt;
    }
    // Hits of the Place kind are taken to stand before the features, so their number is the index
    // of the first feature: with two of them it is at(2). found is at least 1 here, so there is a
    // feature to take. The return makes a copy, which does not depend on search.
    const FeatureSearch::Hit& hit = search.at(search.countOf(FeatureSearch::Match::Place));
    if (found > 1)
        std::fprintf(stderr, "korvia: %lld features match %s; drawing the first (%s %s, %s)\n",
                     static_cast<long long>(found), qPrintable(name), qPrintable(hit.kind),
                     qPrintable(hit.name),
                     qPrintable(FeatureSearch::spanText(doc.recordSpans(), hit.span)));
    return hit;
}

namespace {

// Each annotation file read into doc as a track of its own. The lines a file could not read go
// to standard error as "FILE:LINE: reason" and the rest is kept; a file that cannot be read
// at all fails the export.
bool readAnnotationFiles(KorviaDoc& doc, const QStringList& files, QString* error) {
    for (const QString& file : files) {
        AnnotationReader::Request request;
        // This points into doc, so the reading must be over before doc changes; the track is added
        // after it.
        request.records = &doc.recordSpans();
        request.memoryBytes = MemoryBudget::spareBytes();
        AnnotationReader::Result read = AnnotationReader::readFile(file, request);
        if (!read.ok) {
            *error = QStringLiteral("Cannot read %1: %2").arg(file, read.error);
            return false;
        }
        for (const QString& message :
             AnnotationReader::errorLines(file, read, AnnotationReader::MaxKeptErrors))
            std::fprintf(stderr, "korvia: %s\n", qPrintable(message));
        // A file of no feature and no wrong line (empty, comments only) is no error, but the
        // picture has nothing of it: said rather than left to be wondered at.
        if (read.features.empty() && read.errorCount == 0)
            std::fprintf(stderr, "korvia: %s holds no features\n", qPrintable(file));
        // Made only after the tests above are done with read: its features are moved out here, and
        // a test for an empty list would no longer tell anything.
        auto track = std::make_shared<FeatureTrack>();
        track->name = QFileInfo(file).fileName();
        track->path = file;
        track->features = std::move(read.features);
        doc.addFeatureTrack(std::move(track));
    }
    return true;
}

// The one document's curve, as a new view of the asked kind shows it, turned to --feature's
// match when it names one.
std::unique_ptr<CurveScene> singleScene(const CommandLine& line, SceneRequest request,
                                        QString* error) {
    // There is a first file because parse() refuses an export without one. doc ends with this
    // function, so the scene returned must not need it afterwards.
    const QString& path = line.files.first();
    KorviaDoc doc;
    doc.newDocument();
    if (!openFile(doc, path, line.options, error))
        return nullptr;
    // A .kor file may hold no nucleotides: there is nothing to export.
    if (doc.length() == 0) {
        *error = QStringLiteral("%1: the file holds no sequence to export").arg(path);
        return nullptr;
    }
    // Done before --feature is looked up, so that the search runs on a document that has these
    // tracks.
    if (!readAnnotationFiles(doc, line.options.annotations, error))
        return nullptr;
    QString why;
    if (!applyParameters(doc, line.options, &why)) {
        *error = QStringLiteral("%1: %2").arg(path, why);
        return nullptr;
    }
    // --feature: the range may widen to hold it.
    if (!line.options.feature.isEmpty()) {
        const std::optional<FeatureSearch::Hit> hit =
            findStartFeature(doc, line.options.feature, path, error);
        if (!hit)
            return nullptr;
        request.focus = hit->span;
    }
    KorviaData drawn = doc.getModelData();
    // The estimate must count the positions added for the feature: a range of 0 to 1000 and a
    // feature from 1500 to 1800 are counted as 0 to 1800. Only this copy is widened; doc keeps its
    // range.
    if (request.focus) {
        drawn.startNuc = std::min<qint64>(drawn.startNuc, request.focus->start);
        drawn.endNuc = std::max<qint64>(drawn.endNuc, request.focus->end);
    }
    // The window's own estimate for a view of these parameters, and its refusal.
    const qint64 needed = PlotView::estimateBytes(CurveBuilder::maxPlaced(drawn, doc.length()));
    if (!MemoryBudget::fits(needed)) {
        const ViewKind* kind = findViewKind(line.options.view);
        *error = QStringLiteral("%1: %2").arg(
            path,
            MemoryBudget::refusal(
                QStringLiteral("The %1 view").arg(kind ? QString(kind->name) : QString()), needed));
        return nullptr;
    }
    std::unique_ptr<CurveScene> scene = buildScene(doc, request, &why);
    if (!scene)
        *error = QStringLiteral("%1: %2").arg(path, why);
    return scene;
}

// Every FILE in one comparison, in lanes, with the parameters the command line gave (each
// document its own Start-End; the first one's K, modulus, gamma, Z and filter for all).
std::unique_ptr<CurveScene> comparedScene(const CommandLine& line, const SceneRequest& request,
                                          QString* error) {
    // The documents sit on the heap, so the bare pointers in sources and estimated stay good while
    // this vector grows. They end with the function, when docs frees them.
    std::vector<std::unique_ptr<KorviaDoc>> docs;
    std::vector<CompareSource> sources;
    std::vector<CompareView::Source> estimated;
    for (const QString& path : line.files) {
        auto doc = std::make_unique<KorviaDoc>();
        doc->newDocument();
        if (!openFile(*doc, path, line.options, error))
            return nullptr;
        if (doc->length() == 0) {
            *error = QStringLiteral("%1: the file holds no sequence to compare").arg(path);
            return nullptr;
        }
        QString why;
        if (!applyParameters(*doc, line.options, &why)) {
            *error = QStringLiteral("%1: %2").arg(path, why);
            return nullptr;
        }
        sources.push_back({doc.get(), doc->title(), std::nullopt});
        estimated.push_back({doc.get(), doc->title(), std::nullopt});
        docs.push_back(std::move(doc));
    }
    // parse() asks for two or more FILEs with --compare, so there is a front document. The command
    // line's parameters have been applied to it by now.
    const KorviaData parameters = docs.front()->getModelData();
    // The window's own estimate for the comparison, and its refusal.
    const qint64 needed = CompareView::estimateBytes(estimated, parameters);
    if (!MemoryBudget::fits(needed)) {
        *error = MemoryBudget::refusal(QStringLiteral("The comparison"), needed);
        return nullptr;
    }
    QString why;
    std::unique_ptr<CurveScene> scene =
        buildCompareScene(sources, parameters, request, false, &why);
    if (!scene)
        *error = why;
    return scene;
}

} // namespace

bool runExport(const CommandLine& line, QString* error) {
    // Every output is checked before a file is read: a wrong OUT costs nothing, and none
    // overwrites a FILE.
    QStringList outs;
    for (const QString& out : {line.imageOut, line.verticesOut}) {
        if (out.isEmpty())
            continue;
        if (!ExportTarget::check(out, line.files, error))
            return false;
        outs.append(out);
    }
    if (outs.size() == 2) {
        // One file for both outputs would keep only the last.
        const QFileInfo a(outs.at(0));
        const QFileInfo b(outs.at(1));
        struct stat sa {};
        struct stat sb {};
        // Two outputs that exist are compared by device and inode, which also finds a hard or
        // symbolic link to the same file under another name. Only a regular file counts, so both
        // may go to one device. When either is missing there are no two inodes to compare, and the
        // absolute paths decide.
        const bool bothThere = ::stat(QFile::encodeName(outs.at(0)).constData(), &sa) == 0 &&
                               ::stat(QFile::encodeName(outs.at(1)).constData(), &sb) == 0;
        const bool same =
            bothThere ? sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && S_ISREG(sa.st_mode)
                      : a.absoluteFilePath() == b.absoluteFilePath();
        if (same) {
            *error =
                QStringLiteral("--export-image and --export-vertices both name %1").arg(outs.at(0));
            return false;
        }
    }

    SceneRequest request;
    request.view = line.options.view;
    // value_or() with the request's own field keeps what SceneRequest starts with when the option
    // was not given; the size below works alike.
    request.projection = line.options.projection.value_or(request.projection);
    request.fit = line.options.fit;
    request.aspect = line.options.aspect;
    request.size = line.options.size.value_or(request.size);
    request.whiteBackground = line.options.whiteBackground;
    request.features = line.options.features.value_or(false);
    // A vertex list alone walks the curve as it writes: the scene keeps none of it.
    request.vertices = !line.imageOut.isEmpty();
    // A comparison draws no features: said once, rather than a picture silently without them.
    if (line.compare) {
        QStringList unused;
        for (const QString& file : line.options.annotations)
            unused << QStringLiteral("--annotations %1").arg(file);
        if (line.options.features.value_or(false))
            unused << QStringLiteral("--features");
        if (!line.options.feature.isEmpty())
            unused << QStringLiteral("--feature %1").arg(line.options.feature);
        if (!unused.isEmpty())
            std::fprintf(stderr, "korvia: a comparison draws no features; %s not used\n",
                         qPrintable(unused.join(QStringLiteral(", "))));
    }
    QString why;
    std::unique_ptr<CurveScene> scene =
        line.compare ? comparedScene(line, request, error) : singleScene(line, request, error);
    if (!scene)
        return false;

    // Every output is written whole before any file is put in place: when one fails, no
    // file has been replaced (a stream has had what was written into it).
    std::vector<std::unique_ptr<ExportTarget>> targets;
    for (const QString& out : outs) {
        std::unique_ptr<ExportTarget> target = ExportTarget::open(out, line.files, error);
        if (!target)
            return false;
        bool written = false;
        if (out == line.imageOut) {
            ImageOptions image;
            image.legend = line.legend;
            image.caption = line.caption;
            image.whiteBackground = line.options.whiteBackground;
            written = exportImage(*scene, target->device(), imageFormat(out), image, &why);
            if (!written)
                why = QStringLiteral("Cannot write %1: %2").arg(out, why);
        } else {
            written = exportVertices(*scene, target->device(), &why);
        }
        // The device's own failure says more than the writer's; a stream's reader that went
        // away has taken all it wanted.
        if (!target->finish(error))
            return false;
        // A write cut short by a reader that closed the stream goes on as a success: a vertex list
        // piped into a program that stops after a few lines does not fail the export.
        if (!written && !target->readerClosed()) {
            *error = why;
            return false;
        }
        targets.push_back(std::move(target));
    }
    // Reached only when each output has been written and finished; a return before this point
    // drops the targets without a commit. They are put in place one after the other, the image
    // before the vertices.
    for (const std::unique_ptr<ExportTarget>& target : targets) {
        if (!target->commit(error))
            return false;
    }
    return true;
}

} // namespace commandline
