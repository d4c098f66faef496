// The parameter controls, the filter panel, real-time mode and Update, the display options and
// automatic rotation, on real documents and views.

#include "tests/support/appfixture.h"
#include "tests/support/plotviewprobe.h"
#include "tests/support/stdoutcapture.h"

#include "app/commandline.h"
#include "document/memorybudget.h"
#include "document/parametertable.h"
#include "export/curveexport.h"

#include <QAbstractEventDispatcher>
#include <QScopeGuard>
#include <QSignalSpy>

#include <memory>

class TestControls : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parameterSlot_data();
    void parameterSlot();
    void parametersAgree_data();
    void parametersAgree();
    void filterBoxesAgree();
    void realTimeOffWaitsForUpdate();
    void realTimeOnRebuildsEveryStep();
    void startAndEndSnapBack();
    void refusedRebuildKeepsShownParameters_data();
    void refusedRebuildKeepsShownParameters();
    void rangeSpinBoxes_data();
    void rangeSpinBoxes();
    void rangeSpinBoxesFollowActivation();
    void typedValueIsClampedOrKept_data();
    void typedValueIsClampedOrKept();
    void activationLoadsParameters();
    void activationOfSameDocumentKeepsControls();
    void textViewOfAnotherDocument();
    void filterBoxesGovernTheirPositions();
    void filterBoxesLoadFromDocument();
    void displayOptionsRebuildEveryDocument();
    void lineWrap();
    void legendAndTicks_data();
    void legendAndTicks();
    void autoRotation();
};

void TestControls::init() {
    QVERIFY(startApp());
}

void TestControls::cleanup() {
    QVERIFY(watcher->boxes.empty());
    stopApp();
    // The display options are shared by all views: back to their start for the next test.
    PlotView::setProjection(1);
    PlotView::setBackgroundColor(0);
    PlotView::setLineWrap(false);
    PlotView::setLegendShown(true);
    PlotView::setTicksShown(true);
}

void TestControls::parameterSlot_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("label"); // empty: the control has none
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("stored");

    QTest::newRow("K") << "k" << 250 << "250"
                       << "kVal" << 250.0;
    QTest::newRow("modulus") << "mod" << 3 << ""
                             << "modVal" << 3.0;
    QTest::newRow("gamma 50") << "gamma" << 50 << ""
                              << "gammaVal" << 50.0;
    QTest::newRow("gamma 0 stores 1") << "gamma" << 0 << ""
                                      << "gammaVal" << 1.0;
    QTest::newRow("Z increment") << "z" << 80 << "0.200000"
                                 << "zVal" << 80.0;
    QTest::newRow("start") << "start" << 10 << "10"
                           << "startNuc" << 10.0;
    QTest::newRow("end") << "end" << 900 << "900"
                         << "endNuc" << 900.0;
}

void TestControls::parameterSlot() {
    QFETCH(QString, control);
    QFETCH(int, value);
    QFETCH(QString, label);
    QFETCH(QString, field);
    QFETCH(double, stored);
    KorviaDoc* doc = open("p.fa", fasta(bases(1000)));
    const KorviaData before = doc->getModelData();
    auto* plot = dynamic_cast<PlotView*>(doc->view(ViewGapStripped));
    if (control == "gamma") {
        probe->gammaSpinBox()->setValue(100); // so that 0 and 50 are changes
    }

    QLabel* shown = nullptr;
    if (control == "k") {
        probe->kValSlider()->setValue(value);
        shown = probe->kValLabel();
    } else if (control == "mod") {
        probe->modSpinBox()->setValue(value);
    } else if (control == "gamma") {
        probe->gammaSpinBox()->setValue(value);
    } else if (control == "z") {
        probe->zValSlider()->setValue(value);
        shown = probe->zValLabel();
    } else if (control == "start") {
        probe->startNucSlider()->setValue(value);
        shown = probe->startNucLabel();
    } else {
        probe->endNucSlider()->setValue(value);
        shown = probe->endNucLabel();
    }

    if (shown != nullptr) {
        QCOMPARE(shown->text(), label);
    }
    const KorviaData after = doc->getModelData();
    const std::map<QString, double> fields = {
        {"kVal", after.kVal}, {"modVal", after.modVal},     {"gammaVal", after.gammaVal},
        {"zVal", after.zVal}, {"startNuc", after.startNuc}, {"endNuc", after.endNuc},
    };
    QCOMPARE(fields.at(field), stored);
    // Real-time mode is off: the view still draws its old snapshot.
    if (control != "gamma") {
        QCOMPARE(plot->getViewData(), before);
    }
}

namespace {

using parametertable::Parameter;

// What a picture of doc says under it.
QString captionOf(const KorviaDoc& doc) {
    QString error;
    const std::unique_ptr<CurveScene> scene = buildScene(doc, SceneRequest(), &error);
    return scene ? scene->caption() : error;
}

// The document the command line makes of path with arguments, or the line of its refusal.
struct Applied {
    std::unique_ptr<KorviaDoc> doc;
    QString error;
};
Applied applyCommandLine(const QStringList& arguments, const QString& path) {
    Applied applied;
    const std::optional<CommandLine> line =
        commandline::parse(QStringList{"korvia"} + arguments + QStringList{path}, &applied.error);
    if (!line)
        return applied;
    auto doc = std::make_unique<KorviaDoc>();
    doc->newDocument();
    if (!doc->openDocument(path)) {
        applied.error = doc->openError();
        return applied;
    }
    if (commandline::applyParameters(*doc, line->options, &applied.error))
        applied.doc = std::move(doc);
    return applied;
}

// "-k <N>" or "--modulus <N>", as the help lists an option.
QString optionSpec(const parametertable::Option& option) {
    const QString name = QString::fromLatin1(option.name);
    return (name.size() == 1 ? "-" : "--") + name + " <" + option.valueName + ">";
}

// The help's text for the option spec: its description, with the line breaks taken out.
QString helpFor(const QString& spec) {
    const QStringList lines = commandline::helpText().split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].trimmed().startsWith(spec + ' '))
            continue;
        QString text = lines[i].trimmed().mid(spec.size());
        // Continuation lines are indented past the option column.
        for (qsizetype j = i + 1; j < lines.size() && lines[j].startsWith("        "); ++j)
            text += ' ' + lines[j];
        return text.simplified();
    }
    return {};
}

} // namespace

void TestControls::parametersAgree_data() {
    QTest::addColumn<int>("parameter");
    for (const parametertable::Row& row : parametertable::rows()) {
        if (row.control != parametertable::Control::FilterBoxes)
            QTest::newRow(row.label) << int(row.id);
    }
}

// For each parameter the tool bar's control, the command line's checks and --help, and the
// caption of a picture agree: the same range, the same value stored at each end of it, the
// value shown in the tool bar as the caption writes it.
void TestControls::parametersAgree() {
    QFETCH(int, parameter);
    const auto id = Parameter(parameter);
    const parametertable::Row& row = parametertable::row(id);
    ParameterBar* bar = probe->parameterBar();
    QSlider* slider = bar->slider(id);
    QSpinBox* box = slider ? nullptr : bar->spinBox(id);
    QLabel* label = bar->valueLabel(id);
    QVERIFY(slider != nullptr || box != nullptr);
    auto controlMinimum = [&] { return slider ? slider->minimum() : box->minimum(); };
    auto controlMaximum = [&] { return slider ? slider->maximum() : box->maximum(); };
    auto controlValue = [&] { return slider ? slider->value() : box->value(); };
    auto shown = [&] { return label ? label->text() : box->text(); };

    // Before any document: the table's range and first value, shown as the table shows it.
    QCOMPARE(controlMinimum(), row.minimum);
    QCOMPARE(controlMaximum(), row.maximum);
    QCOMPARE(controlValue(), row.initial);
    QCOMPARE(shown(), parametertable::display(id, row.initial));

    constexpr int length = 1000;
    const QString path = fixture("agree.fa", fasta(bases(length, 9)));
    app->openDocumentFile(path);
    KorviaDoc* doc = probe->docs().back();
    QCOMPARE(probe->currentDoc(), doc);
    const KorviaData data = doc->getModelData();

    // The range the tool bar takes for this document; Start stays below End and End above
    // Start, as the document has them.
    int low = controlMinimum();
    int high = controlMaximum();
    if (row.bound != parametertable::Bound::Fixed)
        QCOMPARE(high, length);
    if (id == Parameter::Start)
        high = data.endNuc - 1;
    if (id == Parameter::End)
        low = data.startNuc + 1;

    // --help lists the option with the tool bar's range.
    const QString help = helpFor(optionSpec(row.option));
    QVERIFY2(!help.isEmpty(), qPrintable(optionSpec(row.option)));
    const QString range = row.bound == parametertable::Bound::Fixed
                              ? QString(", %1 to %2.").arg(low).arg(high)
                              : QString(", from %1.").arg(controlMinimum());
    QVERIFY2(help.endsWith(range), qPrintable(help));

    const QString option = "--" + QString::fromLatin1(row.option.name);
    for (const int value : {low, high}) {
        // The tool bar's control at this end: the document keeps what the control says.
        if (slider)
            slider->setValue(value);
        else
            box->setValue(value);
        QCOMPARE(controlValue(), value);
        QCOMPARE(shown(), parametertable::display(id, value));
        const int stored = parametertable::value(id, doc->getModelData());
        QCOMPARE(stored, parametertable::storedValue(id, value));

        // The command line takes the same value and keeps the same.
        const Applied byOption = applyCommandLine({option, QString::number(value)}, path);
        QVERIFY2(byOption.doc, qPrintable(byOption.error));
        QCOMPARE(parametertable::value(id, byOption.doc->getModelData()), stored);

        // The caption writes the value as the tool bar shows it (Gamma 0 is kept, and
        // written, as 1).
        const QString caption = captionOf(*doc);
        QCOMPARE(captionOf(*byOption.doc), caption);
        const QString piece =
            QString::fromLatin1(row.caption)
                .arg(stored == value ? shown() : parametertable::display(id, stored));
        QVERIFY2(caption.contains(QString::fromLatin1(row.separator) + piece),
                 qPrintable(caption + " lacks " + piece));
        if (row.alternative.name != nullptr) {
            // The value as shown is the second option's value.
            const Applied byShown =
                applyCommandLine({"--" + QString::fromLatin1(row.alternative.name), shown()}, path);
            QVERIFY2(byShown.doc, qPrintable(byShown.error));
            QCOMPARE(parametertable::value(id, byShown.doc->getModelData()), stored);
        }
    }

    // Beyond either end the tool bar's control keeps to its range and the command line refuses
    // the value.
    for (const int value : {low - 1, high + 1}) {
        const Applied refused = applyCommandLine({option, QString::number(value)}, path);
        QVERIFY2(!refused.doc, qPrintable(option + ' ' + QString::number(value)));
        if (row.bound == parametertable::Bound::Fixed) {
            QCOMPARE(refused.error, QString("%1 takes a whole number from %2 to %3, not '%4'")
                                        .arg(option)
                                        .arg(low)
                                        .arg(high)
                                        .arg(value));
            if (slider)
                slider->setValue(value);
            else
                box->setValue(value);
            QCOMPARE(controlValue(), value < low ? low : high);
        } else {
            QVERIFY2(refused.error.startsWith(option + ' ' + QString::number(value)) ||
                         refused.error.startsWith(option + " takes a whole number from 1"),
                     qPrintable(refused.error));
        }
    }
}

// The box "Nucleotide n" of the filter panel and character n of --filter keep the same
// positions.
void TestControls::filterBoxesAgree() {
    const QString path = fixture("boxes.fa", fasta(bases(300, 4)));
    app->openDocumentFile(path);
    KorviaDoc* doc = probe->docs().back();
    const QString help = helpFor(optionSpec(parametertable::row(Parameter::Filter).option));
    QVERIFY2(help.contains("Nucleotide 1 to 12"), qPrintable(help));
    for (int box = 0; box < 12; ++box) {
        QCOMPARE(probe->filterBox(box)->text(), QString("Nucleotide %1").arg(box + 1));
        QTest::mouseClick(probe->filterBox(box), Qt::LeftButton);
        const KorviaData byBox = doc->getModelData();
        QTest::mouseClick(probe->filterBox(box), Qt::LeftButton);

        QString mask(12, '1');
        mask[box] = '0';
        const Applied byOption = applyCommandLine({"--filter", mask}, path);
        QVERIFY2(byOption.doc, qPrintable(byOption.error));
        const KorviaData data = byOption.doc->getModelData();
        QVERIFY(std::equal(byBox.filter, byBox.filter + 12, data.filter));
        // The one position left out: n, n + 12, ... keep index n mod 12.
        QCOMPARE(std::count(data.filter, data.filter + 12, false), 1);
        QVERIFY(!data.filter[(box + 1) % 12]);
    }
    const Applied tooShort = applyCommandLine({"--filter", QString(11, '1')}, path);
    QVERIFY(tooShort.error.startsWith("--filter takes 12 characters 0 or 1"));
}

void TestControls::realTimeOffWaitsForUpdate() {
    KorviaDoc* other = open("other.fa", fasta(bases(500, 2)));
    KorviaDoc* doc = open("doc.fa", fasta(bases(500, 1)));
    probe->navigator()->setCurrentIndex(navigatorEntry(probe->navigator(), 0, 1)); // Origin
    QCOMPARE(probe->currentDoc(), doc);
    const KorviaData otherBefore = other->getModelData();
    auto* otherView = other->view(ViewGapStripped);

    probe->kValSlider()->setValue(42);
    QCOMPARE(doc->getKVal(), 42);
    for (KorviaView* view : doc->views()) {
        QCOMPARE(view->getViewData().kVal, 300);
    }
    other->setKVal(77, false); // a pending change of the other document stays pending

    probe->updateButton()->trigger();
    for (KorviaView* view : doc->views()) {
        QCOMPARE(view->getViewData().kVal, 42);
    }
    QCOMPARE(otherView->getViewData(), otherBefore);
}

void TestControls::realTimeOnRebuildsEveryStep() {
    KorviaDoc* doc = open("rt.fa", fasta(bases(2000)));
    auto* plot = dynamic_cast<PlotView*>(doc->view(ViewGapStripped));
    probe->viewRealTime()->trigger();
    QVERIFY(probe->realTime());

    // A drag reports every value; each one reaches the view at once.
    QImage previous = plot->grabFramebuffer();
    for (int k = 101; k <= 104; ++k) {
        probe->kValSlider()->setValue(k);
        QCOMPARE(plot->getViewData().kVal, k);
        QCOMPARE(plot->getViewData(), doc->getModelData());
    }
    probe->kValSlider()->setValue(3);
    const QImage changed = plot->grabFramebuffer();
    QVERIFY(changed != previous);

    // Switching real-time mode off keeps the document's later changes away from the views.
    probe->viewRealTime()->trigger();
    probe->kValSlider()->setValue(9);
    QCOMPARE(plot->getViewData().kVal, 3);
    // Switching it on again applies nothing by itself.
    probe->viewRealTime()->trigger();
    QCOMPARE(plot->getViewData().kVal, 3);
}

void TestControls::startAndEndSnapBack() {
    KorviaDoc* doc = open("snap.kor", kor(300, 1, 1, 500, 40, "750", allOn(), bases(1000)));
    QCOMPARE(probe->startNucSlider()->maximum(), 1000);
    QCOMPARE(probe->endNucSlider()->maximum(), 1000);
    QCOMPARE(probe->endNucSlider()->value(), 500);

    // One step to 600: refused, back to 1.
    probe->startNucSlider()->setValue(600);
    QCOMPARE(probe->startNucSlider()->value(), 1);
    QCOMPARE(probe->startNucLabel()->text(), QString("1"));
    QCOMPARE(doc->getModelData().startNuc, 1);

    // Dragged there it stops at 499, the last start the document accepted.
    for (int v = 2; v <= 600; ++v) {
        probe->startNucSlider()->setValue(v);
    }
    QCOMPARE(probe->startNucSlider()->value(), 499);
    QCOMPARE(probe->startNucLabel()->text(), QString("499"));
    QCOMPARE(doc->getModelData().startNuc, 499);

    // An end not above the start goes back to the stored end.
    probe->endNucSlider()->setValue(1);
    QCOMPARE(probe->endNucSlider()->value(), 500);
    QCOMPARE(probe->endNucLabel()->text(), QString("500"));
    QCOMPARE(doc->getModelData().endNuc, 500);

    // An end above the count makes the document store the count, and the slider follows.
    QVERIFY(QMetaObject::invokeMethod(app.get(), "slotEndNucChanged", Q_ARG(qint64, 2000)));
    QCOMPARE(doc->getModelData().endNuc, 1000);
    QCOMPARE(probe->endNucSlider()->value(), 1000);
    QCOMPARE(probe->endNucLabel()->text(), QString("1000"));
}

void TestControls::refusedRebuildKeepsShownParameters_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("rebuilt at once") << 1000;
    QTest::newRow("rebuilt in the background") << 5000000;
}

void TestControls::refusedRebuildKeepsShownParameters() {
    QFETCH(int, count);
    KorviaDoc* doc = open("r.fa", fasta(bases(count)));
    auto* plot = dynamic_cast<PlotView*>(doc->view(ViewGapStripped));
    QVERIFY(plot != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!plot->isRebuilding(), 20000);
    const bool background = count >= PlotViewProbe::asyncPositions();

    // The picture on show: the first half, drawn with K 300.
    const int half = count / 2;
    probe->endNucSlider()->setValue(half);
    probe->updateButton()->trigger();
    QCOMPARE(plot->isRebuilding(), background);
    QTRY_VERIFY_WITH_TIMEOUT(!plot->isRebuilding(), 20000);
    QCOMPARE(plot->shownParameters()->endNuc, half);

    // No memory to spare: the whole sequence with K 123 is refused, and the document and the
    // tool bar go back to what the picture shows.
    MemoryBudget::setAvailableOverride(qint64(256) << 20);
    auto restore = qScopeGuard([] { MemoryBudget::setAvailableOverride(-1); });
    probe->kValSlider()->setValue(123);
    probe->endNucSlider()->setValue(count);
    probe->updateButton()->trigger();
    QVERIFY(!plot->isRebuilding());
    const QString refusal = plot->buildRefusal();
    QVERIFY2(refusal.startsWith("This view needs about "), qPrintable(refusal));
    QCOMPARE(probe->status(), refusal);
    QCOMPARE(doc->getModelData(), *plot->shownParameters());
    QCOMPARE(doc->getKVal(), 300);
    QCOMPARE(probe->kValSlider()->value(), 300);
    QCOMPARE(probe->kValLabel()->text(), QString("300"));
    QCOMPARE(probe->endNucSlider()->value(), half);
    QCOMPARE(probe->endNucLabel()->text(), QString::number(half));

    // With the memory back the next rebuild succeeds, and the refusal leaves the status bar.
    restore.dismiss();
    MemoryBudget::setAvailableOverride(-1);
    probe->kValSlider()->setValue(150);
    probe->updateButton()->trigger();
    QCOMPARE(plot->isRebuilding(), background);
    QTRY_VERIFY_WITH_TIMEOUT(!plot->isRebuilding(), 20000);
    QVERIFY(plot->buildRefusal().isEmpty());
    QCOMPARE(plot->shownParameters()->kVal, 150);
    QCOMPARE(probe->status(), QString("Ready."));
}

void TestControls::rangeSpinBoxes_data() {
    QTest::addColumn<QString>("control"); // "start" or "end"
    QTest::addColumn<QString>("via");     // "box" (set), "typed" (keys and Enter) or "slider"
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("shown"); // what slider, box and label show after
    QTest::addColumn<int>("stored");

    // Document of 1,000 bases, range 1..500.
    QTest::newRow("start from the box") << "start"
                                        << "box" << 100 << 100 << 100;
    QTest::newRow("start typed") << "start"
                                 << "typed" << 250 << 250 << 250;
    QTest::newRow("start from the slider") << "start"
                                           << "slider" << 42 << 42 << 42;
    QTest::newRow("start refused snaps back") << "start"
                                              << "box" << 600 << 1 << 1;
    QTest::newRow("start typed and refused") << "start"
                                             << "typed" << 700 << 1 << 1;
    QTest::newRow("end from the box") << "end"
                                      << "box" << 800 << 800 << 800;
    QTest::newRow("end from the slider") << "end"
                                         << "slider" << 900 << 900 << 900;
    QTest::newRow("end beyond the count is clamped") << "end"
                                                     << "box" << 5000 << 1000 << 1000;
    QTest::newRow("end refused snaps back") << "end"
                                            << "box" << 1 << 500 << 500;
}

void TestControls::rangeSpinBoxes() {
    QFETCH(QString, control);
    QFETCH(QString, via);
    QFETCH(int, value);
    QFETCH(int, shown);
    QFETCH(int, stored);
    KorviaDoc* doc = open("spin.kor", kor(300, 1, 1, 500, 40, "750", allOn(), bases(1000)));
    const bool start = control == "start";
    QSlider* slider = start ? probe->startNucSlider() : probe->endNucSlider();
    QLabel* label = start ? probe->startNucLabel() : probe->endNucLabel();
    auto* box = app->findChild<PositionSpinBox*>(start ? "startNucSpinBox" : "endNucSpinBox");
    QVERIFY(box != nullptr);
    QCOMPARE(box->parentWidget(), static_cast<QWidget*>(probe->toolBar()));
    QCOMPARE(box->maximum(), 1000);
    QCOMPARE(box->value(), start ? 1 : 500);

    if (via == "slider") {
        slider->setValue(value);
    } else if (via == "box") {
        box->setValue(value);
    } else {
        // Only Enter hands the value on, not every digit on the way.
        QSignalSpy changes(box, &PositionSpinBox::valueChanged);
        box->selectAll();
        QTest::keyClicks(box, QString::number(value));
        QCOMPARE(changes.size(), 0);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(changes.size(), 1);
    }
    QCOMPARE(slider->value(), shown);
    QCOMPARE(box->value(), shown);
    QCOMPARE(label->text(), QString::number(shown));
    QCOMPARE(start ? doc->getModelData().startNuc : doc->getModelData().endNuc, stored);
}

// A number typed into a box is taken as typed, clamped to the box's range (End's is the
// sequence's length), or kept out when the document refuses it; the status bar says which.
// Never another number.
void TestControls::typedValueIsClampedOrKept_data() {
    QTest::addColumn<int>("length"); // of a .kor document with start 1, end 500, gamma 750
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("leave"); // ended by leaving the box, not by Enter
    QTest::addColumn<bool>("realTime");
    QTest::addColumn<int>("value");      // the box's and the document's value after
    QTest::addColumn<QString>("status"); // empty: unchanged

    QTest::newRow("End far beyond the length")
        << 1000 << "end"
        << "99999999999" << false << false << 1000
        << "End 99999999999 is beyond the sequence's length, 1000: End is set to 1000.";
    QTest::newRow("End just beyond the length")
        << 1000 << "end"
        << "1001" << true << false << 1000
        << "End 1001 is beyond the sequence's length, 1000: End is set to 1000.";
    // Above the background rebuild threshold, in real-time mode: the views take the clamp.
    QTest::newRow("End beyond the length, background rebuild")
        << 2'100'000 << "end"
        << "99999999999" << false << true << 2'100'000
        << "End 99999999999 is beyond the sequence's length, 2100000: End is set to 2100000.";
    QTest::newRow("End in range") << 1000 << "end"
                                  << "800" << false << false << 800 << "";
    QTest::newRow("End below Start")
        << 1000 << "end"
        << "1" << false << false << 500 << "End 1 is not after Start 1: End stays at 500.";
    QTest::newRow("Start above End")
        << 1000 << "start"
        << "700" << false << false << 1 << "Start 700 is not before End 500: Start stays at 1.";
    QTest::newRow("Start above End, background rebuild")
        << 2'100'000 << "start"
        << "700" << true << true << 1 << "Start 700 is not before End 500: Start stays at 1.";
    QTest::newRow("Start below the range")
        << 1000 << "start"
        << "0" << false << false << 1
        << "Start 0 is below the smallest value, 1: Start is set to 1.";
    QTest::newRow("Start in range") << 1000 << "start"
                                    << "250" << false << false << 250 << "";
    QTest::newRow("Gamma above the range")
        << 1000 << "gamma"
        << "99999" << false << false << 2000
        << "Gamma 99999 is above the largest value, 2000: Gamma is set to 2000.";
    QTest::newRow("Gamma above the range, left")
        << 1000 << "gamma"
        << "99999" << true << true << 2000
        << "Gamma 99999 is above the largest value, 2000: Gamma is set to 2000.";
    QTest::newRow("Gamma in range") << 1000 << "gamma"
                                    << "1234" << false << false << 1234 << "";
    QTest::newRow("Modulus above the range")
        << 1000 << "modulus"
        << "7" << false << false << 3
        << "Modulus 7 is above the largest value, 3: Modulus is set to 3.";
    QTest::newRow("Modulus below the range")
        << 1000 << "modulus"
        << "0" << false << false << 1
        << "Modulus 0 is below the smallest value, 1: Modulus is set to 1.";
}

void TestControls::typedValueIsClampedOrKept() {
    QFETCH(int, length);
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(bool, leave);
    QFETCH(bool, realTime);
    QFETCH(int, value);
    QFETCH(QString, status);
    KorviaDoc* doc = open("typed.kor", kor(300, 1, 1, 500, 40, "750", allOn(), bases(length)));
    auto* plot = dynamic_cast<PlotView*>(doc->view(ViewGapStripped));
    QVERIFY(plot != nullptr);
    if (realTime) {
        probe->viewRealTime()->trigger();
        QVERIFY(probe->realTime());
    }
    QAbstractSpinBox* box =
        control == "end"     ? app->findChild<QAbstractSpinBox*>("endNucSpinBox")
        : control == "start" ? app->findChild<QAbstractSpinBox*>("startNucSpinBox")
        : control == "gamma" ? static_cast<QAbstractSpinBox*>(probe->gammaSpinBox())
                             : probe->modSpinBox();
    QVERIFY(box != nullptr);
    auto boxValue = [box] {
        if (auto* position = qobject_cast<PositionSpinBox*>(box))
            return position->value();
        return qint64(qobject_cast<QSpinBox*>(box)->value());
    };
    const QString before = probe->status();

    box->selectAll();
    QTest::keyClicks(box, typed);
    if (leave) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(box, &out);
    } else {
        QTest::keyClick(box, Qt::Key_Return);
    }

    QCOMPARE(boxValue(), qint64(value));
    const KorviaData data = doc->getModelData();
    const qint64 stored = control == "end"     ? data.endNuc
                          : control == "start" ? data.startNuc
                          : control == "gamma" ? int(data.gammaVal)
                                               : data.modVal;
    QCOMPARE(stored, value);
    if (control == "end")
        QCOMPARE(probe->endNucSlider()->value(), value);
    if (control == "start")
        QCOMPARE(probe->startNucSlider()->value(), value);
    QCOMPARE(probe->status(), status.isEmpty() ? before : status);
    if (realTime) {
        QTRY_COMPARE(plot->getViewData(), data);
        QTRY_VERIFY(!plot->isRebuilding());
    }
}

void TestControls::rangeSpinBoxesFollowActivation() {
    KorviaDoc* a = open("a.kor", kor(300, 1, 20, 700, 40, "750", allOn(), bases(1000)));
    open("b.fa", fasta(bases(300)));
    auto* startBox = app->findChild<PositionSpinBox*>("startNucSpinBox");
    auto* endBox = app->findChild<PositionSpinBox*>("endNucSpinBox");
    QCOMPARE(startBox->maximum(), 300);
    QCOMPARE(endBox->maximum(), 300);
    QCOMPARE(startBox->value(), 1);
    QCOMPARE(endBox->value(), 300);

    // Back to the longer document: the boxes take its count and range, and change nothing.
    activate(a->views().front());
    QCOMPARE(startBox->maximum(), 1000);
    QCOMPARE(endBox->maximum(), 1000);
    QCOMPARE(startBox->value(), 20);
    QCOMPARE(endBox->value(), 700);
    QCOMPARE(a->getModelData().startNuc, 20);
    QCOMPARE(a->getModelData().endNuc, 700);
}

void TestControls::activationLoadsParameters() {
    QList<bool> filter = allOn();
    filter[3] = false;
    filter[7] = false;
    KorviaDoc* b = open("b.fa", fasta(bases(3000, 4)));
    probe->gammaSpinBox()->setValue(100);
    QCOMPARE(b->getGammaVal(), 100.0f);
    // Opening a activates its window, which loads a into the controls.
    KorviaDoc* a = open("a.kor", kor(123, 2, 5, 900, 80, "750.9", filter, bases(1200, 3)));
    activate(b->view(ViewGapStripped));
    QCOMPARE(probe->currentDoc(), b);
    QCOMPARE(probe->endNucSlider()->maximum(), 3000);
    QCOMPARE(probe->gammaSpinBox()->value(), 100);

    activate(a->view(ViewGapStripped));

    QCOMPARE(probe->currentDoc(), a);
    QCOMPARE(probe->kValSlider()->value(), 123);
    QCOMPARE(probe->kValLabel()->text(), QString("123"));
    QCOMPARE(probe->modSpinBox()->value(), 2);
    for (int box = 0; box < 12; ++box) {
        QCOMPARE(probe->filterBox(box)->isChecked(), filter[(box + 1) % 12]);
    }
    QCOMPARE(probe->startNucSlider()->maximum(), 1200);
    QCOMPARE(probe->startNucSlider()->value(), 5);
    QCOMPARE(probe->startNucLabel()->text(), QString("5"));
    QCOMPARE(probe->endNucSlider()->maximum(), 1200);
    QCOMPARE(probe->endNucSlider()->value(), 900);
    QCOMPARE(probe->endNucLabel()->text(), QString("900"));
    QCOMPARE(probe->zValSlider()->value(), 80);
    QCOMPARE(probe->zValLabel()->text(), QString("0.200000"));
    // Gamma 750.9 shows 750, and the spin box's change stores 750.
    QCOMPARE(probe->gammaSpinBox()->value(), 750);
    QCOMPARE(a->getGammaVal(), 750.0f);
    // The rest of a's parameters came through unchanged.
    const KorviaData data = a->getModelData();
    QCOMPARE(data.kVal, 123);
    QCOMPARE(data.startNuc, 5);
    QCOMPARE(data.endNuc, 900);

    // The status bar names the end vertex of the activated 3D view.
    auto* plot = dynamic_cast<PlotView*>(a->view(ViewGapStripped));
    QCOMPARE(probe->status(), QString::asprintf("X=%.2f, Y=%.2f, Z=%.2f", plot->endVertex->x,
                                                plot->endVertex->y, plot->endVertex->z));
    QVERIFY(plot->endVertex->z > 0);

    // Back to b: its own values again.
    activate(b->view(ViewGapStripped));
    QCOMPARE(probe->kValSlider()->value(), 300);
    QCOMPARE(probe->endNucSlider()->maximum(), 3000);
    QCOMPARE(probe->endNucSlider()->value(), 3000);
    QCOMPARE(probe->gammaSpinBox()->value(), 100);
    QCOMPARE(b->getGammaVal(), 100.0f);
    QCOMPARE(a->getModelData().kVal, 123);

    // Where the spin box already shows 750 it does not change, and 750.9 stays.
    activate(a->view(ViewGapStripped));
    KorviaDoc* c = open("c.kor", kor(300, 1, 1, 100, 40, "750.9", allOn(), bases(100)));
    QCOMPARE(probe->currentDoc(), c);
    QCOMPARE(probe->gammaSpinBox()->value(), 750);
    QCOMPARE(c->getGammaVal(), 750.9f);
}

void TestControls::activationOfSameDocumentKeepsControls() {
    KorviaDoc* doc = open("same.fa", fasta(bases(800)));
    probe->navigator()->setCurrentIndex(navigatorEntry(probe->navigator(), 0, 2)); // Pentagon
    // Controls that differ from the document: an activation of its own window keeps them.
    const QSignalBlocker block(probe->kValSlider());
    probe->kValSlider()->setValue(17);
    activate(doc->view(ViewGapStripped));
    QCOMPARE(probe->kValSlider()->value(), 17);
    QCOMPARE(probe->navigator()->currentIndex().data().toString(), QString("Gap Stripped"));
    activate(doc->view(ViewPentagon));
    QCOMPARE(probe->navigator()->currentIndex().data().toString(), QString("Pentagon"));
    QCOMPARE(doc->getKVal(), 300);
}

void TestControls::textViewOfAnotherDocument() {
    KorviaDoc* a = open("ta.kor", kor(55, 1, 1, 300, 40, "500", allOn(), bases(300)));
    probe->navigator()->setCurrentIndex(navigatorEntry(probe->navigator(), 0)); // a's Sequence
    KorviaDoc* b = open("tb.fa", fasta(bases(400)));
    QCOMPARE(probe->currentDoc(), b);
    const QString status = probe->status();

    activate(a->view(ViewSequence));
    QCOMPARE(probe->currentDoc(), a);
    QCOMPARE(probe->kValSlider()->value(), 55);
    QCOMPARE(probe->gammaSpinBox()->value(), 500);
    QCOMPARE(probe->status(), status);
    QCOMPARE(probe->navigator()->currentIndex(), navigatorEntry(probe->navigator(), 0));
}

void TestControls::filterBoxesGovernTheirPositions() {
    KorviaDoc* doc = open("f.fa", fasta(bases(600)));
    for (int box = 0; box < 12; ++box) {
        QVERIFY(probe->filterBox(box)->isChecked()); // loaded from the all-on filter
    }

    // "Nucleotide 1" governs positions 1, 13, ... (index 1); "Nucleotide 12" positions 12,
    // 24, ... (index 0).
    QTest::mouseClick(probe->filterBox(0), Qt::LeftButton);
    bool expected[12] = {true, false, true, true, true, true, true, true, true, true, true, true};
    QVERIFY(std::equal(expected, expected + 12, doc->getModelData().filter));
    QTest::mouseClick(probe->filterBox(11), Qt::LeftButton);
    expected[0] = false;
    QVERIFY(std::equal(expected, expected + 12, doc->getModelData().filter));
    QTest::mouseClick(probe->filterBox(0), Qt::LeftButton);
    expected[1] = true;
    QVERIFY(std::equal(expected, expected + 12, doc->getModelData().filter));

    // Update draws only positions that the boxes keep: with "Nucleotide 12" alone off, the
    // curve has no vertex for positions 12, 24, ...
    probe->updateButton()->trigger();
    auto* plot = dynamic_cast<PlotView*>(doc->view(ViewGapStripped));
    QVERIFY(!plot->getViewData().filter[0]);
    QVERIFY(plot->getViewData().filter[1]);
}

void TestControls::filterBoxesLoadFromDocument() {
    QList<bool> filter = allOn();
    filter[0] = false; // positions 12, 24, ...
    filter[5] = false; // positions 5, 17, ...
    open("lf.kor", kor(300, 1, 1, 100, 40, "750", filter, bases(100)));
    for (int box = 0; box < 12; ++box) {
        const bool off = box == 11 || box == 4; // "Nucleotide 12" and "Nucleotide 5"
        QCOMPARE(probe->filterBox(box)->isChecked(), !off);
    }
}

void TestControls::displayOptionsRebuildEveryDocument() {
    KorviaDoc* other = open("o.fa", fasta(bases(500, 5)));
    KorviaDoc* doc = open("d.fa", fasta(bases(500, 6)));
    probe->kValSlider()->setValue(50); // pending in the current document
    other->setZVal(120, false);        // and pending in the other one
    auto* plot = dynamic_cast<PlotView*>(doc->view(ViewGapStripped));
    const QImage black = plot->grabFramebuffer();

    probe->viewWhite()->trigger();
    QCOMPARE(PlotView::clearColor(), QColor(Qt::white));
    QCOMPARE(plot->getViewData().kVal, 50);
    QCOMPARE(other->view(ViewGapStripped)->getViewData().zVal, 120);
    const QImage white = plot->grabFramebuffer();
    QCOMPARE(QColor(white.pixel(1, 1)), QColor(Qt::white));
    QCOMPARE(QColor(black.pixel(1, 1)), QColor(Qt::black));

    probe->viewPerspective()->trigger();
    QCOMPARE(PlotView::getProjection(), 0);
    QVERIFY(plot->grabFramebuffer() != white);
}

void TestControls::legendAndTicks_data() {
    QTest::addColumn<QString>("entry");
    QTest::newRow("legend") << "L&egend";
    QTest::newRow("ticks") << "&Ticks";
}

void TestControls::legendAndTicks() {
    QFETCH(QString, entry);
    auto shown = [&entry] {
        return entry == "L&egend" ? PlotView::isLegendShown() : PlotView::areTicksShown();
    };
    KorviaDoc* a = open("a.fa", fasta(bases(200, 1)));
    KorviaDoc* b = open("b.fa", fasta(bases(200, 2)));
    QAction* action = menuEntry(probe->viewMenu(), entry);
    QVERIFY(action->isCheckable());
    QVERIFY(action->isChecked());
    QVERIFY(shown());

    // Shared by every view of every document: each repaints.
    probe->windowTile()->trigger(); // both windows in sight, so that both paint
    auto* plotA = dynamic_cast<PlotView*>(a->views().front());
    auto* plotB = dynamic_cast<PlotView*>(b->views().front());
    QVERIFY(QTest::qWaitFor([&] { return PlotViewProbe(*plotA).paintCount() > 0; }));
    QVERIFY(QTest::qWaitFor([&] { return PlotViewProbe(*plotB).paintCount() > 0; }));
    const int paintsA = PlotViewProbe(*plotA).paintCount();
    const int paintsB = PlotViewProbe(*plotB).paintCount();
    action->trigger();
    QVERIFY(!action->isChecked());
    QVERIFY(!shown());
    QVERIFY(QTest::qWaitFor([&] { return PlotViewProbe(*plotA).paintCount() > paintsA; }));
    QVERIFY(QTest::qWaitFor([&] { return PlotViewProbe(*plotB).paintCount() > paintsB; }));
    action->trigger();
    QVERIFY(shown());
}

void TestControls::lineWrap() {
    KorviaDoc* doc = open("lw.fa", fasta(bases(500)));
    probe->viewPerspective()->trigger();
    doc->setKVal(20, false);
    auto* plot = dynamic_cast<PlotView*>(doc->view(ViewGapStripped));

    probe->viewLineWrap()->trigger();
    QVERIFY(probe->viewLineWrap()->isChecked());
    QVERIFY(PlotView::isLineWrapped());
    QCOMPARE(PlotView::getProjection(), 1);
    QVERIFY(probe->viewPerspective()->isChecked()); // the menu still shows Perspective
    QCOMPARE(plot->getViewData().kVal, 20);         // every view rebuilt

    probe->viewLineWrap()->trigger();
    QVERIFY(!PlotView::isLineWrapped());
    QCOMPARE(PlotView::getProjection(), 1); // not restored
}

void TestControls::autoRotation() {
    KorviaDoc* a = open("ra.fa", fasta(bases(3000, 7)));
    KorviaDoc* b = open("rb.fa", fasta(bases(3000, 8)));
    probe->navigator()->setCurrentIndex(navigatorEntry(probe->navigator(), 1, 1)); // b Origin
    QList<PlotView*> plots;
    for (KorviaDoc* doc : {a, b}) {
        for (KorviaView* view : doc->views()) {
            plots.append(dynamic_cast<PlotView*>(view));
        }
    }
    QCOMPARE(plots.size(), 3);
    QList<QImage> before;
    for (PlotView* plot : plots) {
        before.append(plot->grabFramebuffer());
    }
    const float startAngle = PlotView::getAutoZ();
    QList<int> paints;
    for (PlotView* plot : plots) {
        paints.append(PlotViewProbe(*plot).paintCount());
    }

    StdoutCapture capture;
    probe->viewAutoRotate()->trigger();
    // The main window's one timer runs every 50 ms.
    const QList<QAbstractEventDispatcher::TimerInfo> timers =
        QAbstractEventDispatcher::instance()->registeredTimers(app.get());
    QTRY_VERIFY(PlotView::getAutoZ() >= startAngle + 25.0f);
    QList<QImage> turned;
    for (PlotView* plot : plots) {
        turned.append(plot->grabFramebuffer());
    }
    probe->viewAutoRotate()->trigger();
    const float stopAngle = PlotView::getAutoZ();
    QTest::qWait(200);
    const QByteArray out = capture.text();

    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.first().interval, 50);
    QVERIFY(QAbstractEventDispatcher::instance()->registeredTimers(app.get()).isEmpty());
    QCOMPARE(PlotView::getAutoZ(), stopAngle); // stopped

    // "setAutoRotate 1", then per tick "TIMER" and one line per document, then
    // "setAutoRotate 0" and nothing more.
    QList<QByteArray> lines = out.split('\n');
    QCOMPARE(lines.takeLast(), QByteArray());
    QCOMPARE(lines.takeFirst(), QByteArray("setAutoRotate 1"));
    QCOMPARE(lines.takeLast(), QByteArray("setAutoRotate 0"));
    QCOMPARE(lines.size() % 3, 0);
    const int ticks = int(lines.size() / 3);
    for (int t = 0; t < ticks; ++t) {
        QCOMPARE(lines[3 * t], QByteArray("TIMER"));
        QCOMPARE(lines[3 * t + 1], QByteArray("DOC...refreshAllViews"));
        QCOMPARE(lines[3 * t + 2], QByteArray("DOC...refreshAllViews"));
    }
    QCOMPARE(stopAngle, startAngle + 5.0f * ticks);

    // Every 3D view turned.
    for (int i = 0; i < plots.size(); ++i) {
        QVERIFY(PlotViewProbe(*plots[i]).paintCount() > paints[i]);
        QVERIFY(turned[i] != before[i]);
    }
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
