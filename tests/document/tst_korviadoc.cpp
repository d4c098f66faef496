/*
 * Checks a sequence document, the plain parameter struct it stores and the views registered with
 * it, without any real window. A case makes a document, empty or loaded from a small file, calls
 * one operation and compares return value, stored parameters and the counters of fake views.
 * Parameters exist twice: the document holds the current ones, while a view keeps a snapshot that
 * follows when the view is updated, so several cases change one and check that the other lags.
 * Rows for a data-driven case come from the function of the same name ending in _data. Files go to
 * a temporary directory shared by the whole run.
 */
#include "document/korviadata.h"
#include "document/korviadoc.h"
#include "document/korviaview.h"
#include "document/parametertable.h"
#include "tests/support/stdoutcapture.h"

#include <QFile>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <memory>
#include <vector>

namespace {

// A view that records what the document asks of it.
class FakeView : public KorviaView {
public:
    // The log is borrowed, so it must outlive the view. Several views may share one log, which
    // then shows the order in which they were updated; with a null log the view just counts.
    FakeView(KorviaDoc* doc, ViewID id, QStringList* log = nullptr, QString name = {})
        : KorviaView(doc, id), updateLog(log), logName(std::move(name)) {}

    void setCaption(const QString& c) override { caption = c; }
    bool isActiveWindow() override { return active; }
    // Counts the request and destroys nothing, so a test can still read the counters after the
    // document has closed its views.
    bool close() override {
        ++closes;
        return true;
    }
    void showMaximized() override {}
    void setFocus() override {}
    void show() override {}
    void installEventFilter(const QObject*) override {}
    void setGeometry(const QRect&) override {}
    void print_contents(QPainter*) override {}
    // Reached through the base class's update(), not called by the tests directly. The count tells
    // how often, and the shared log tells in what order among several views.
    void updateView() override {
        ++updates;
        if (updateLog)
            updateLog->append(logName);
    }
    void refreshView() override { ++refreshes; }

    // Holds the last caption given by the document; the captions case presets it to "old" so that
    // an untouched view would show.
    QString caption;
    // The answer isActiveWindow() gives. closeDocument() picks the view to close by it when more
    // than one is registered.
    bool active = false;
    int updates = 0;
    int refreshes = 0;
    int closes = 0;

private:
    QStringList* updateLog;
    QString logName;
};

// Runs outputData() into memory, so the exact text, with its trailing spaces and line ends, can be
// compared as one string.
QString outputText(const KorviaData& d) {
    QString s;
    QTextStream stream(&s);
    d.outputData(&stream);
    stream.flush();
    return s;
}

} // namespace

// Qt Test runs the private slots in the order of declaration on one object. Each case builds its
// own document, so workDir is the one thing that carries over from case to case.
class TestKorviaDoc : public QObject {
    Q_OBJECT

private:
    // Removed with its contents when the test object is destroyed. Files of earlier rows stay
    // until then, and documentWith(1000) simply overwrites n1000.fa each time.
    QTemporaryDir workDir;

    // A document holding n nucleotides, read from a FASTA file.
    std::unique_ptr<KorviaDoc> documentWith(int n) {
        const QString path = workDir.filePath(QStringLiteral("n%1.fa").arg(n));
        QFile f(path);
        // QVERIFY returns without a value on failure, so it cannot be used in a function that
        // returns a document. qFatal ends the whole run instead, as no later check would mean
        // anything.
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        f.write(">n\n" + QByteArray(n, 'A') + "\n");
        // Closing flushes the buffered bytes; without it the document could read a short or empty
        // file.
        f.close();
        auto doc = std::make_unique<KorviaDoc>();
        // The count is checked here too, so callers can rely on exactly n nucleotides when they
        // test limits.
        if (!doc->openDocument(path) || doc->nucCount() != n)
            qFatal("cannot read %s", qPrintable(path));
        return doc;
    }

private slots:
    void dataDefaults() {
        const KorviaData d;
        QCOMPARE(d.kVal, 300);
        QCOMPARE(d.modVal, 1);
        for (bool f : d.filter)
            QVERIFY(f);
        QCOMPARE(d.startNuc, 1);
        QCOMPARE(d.endNuc, 2);
        QCOMPARE(d.gammaVal, 750.0f);
        QCOMPARE(d.zVal, 40);

        // The constructor argument sets the end position alone: once endNuc is put back to 2, the
        // object equals a default one.
        KorviaData withEnd(1234);
        QCOMPARE(withEnd.endNuc, 1234);
        withEnd.endNuc = 2;
        QVERIFY(withEnd == d);
    }

    // The number in a row is the case label in dataEquality(), so the two lists must be changed
    // together. The first and last filter flags are both tried, to show that the comparison covers
    // the array from end to end.
    void dataEquality_data() {
        QTest::addColumn<int>("field");
        QTest::newRow("kVal") << 0;
        QTest::newRow("modVal") << 1;
        QTest::newRow("filter[0]") << 2;
        QTest::newRow("filter[11]") << 3;
        QTest::newRow("startNuc") << 4;
        QTest::newRow("endNuc") << 5;
        QTest::newRow("gammaVal") << 6;
        QTest::newRow("zVal") << 7;
    }
    void dataEquality() {
        QFETCH(int, field);
        const KorviaData a;
        KorviaData b;
        // Equality is checked first, so the inequality at the end can come from nothing but the
        // one field changed in between.
        QVERIFY(a == b);
        switch (field) {
        case 0:
            b.kVal = 7;
            break;
        case 1:
            b.modVal = 2;
            break;
        case 2:
            b.filter[0] = false;
            break;
        case 3:
            b.filter[11] = false;
            break;
        case 4:
            b.startNuc = 3;
            break;
        case 5:
            b.endNuc = 9;
            break;
        case 6:
            // Half a unit off and exact in a float, so a comparison that dropped the fraction
            // would wrongly find the two equal.
            b.gammaVal = 750.5f;
            break;
        case 7:
            b.zVal = -1;
            break;
        }
        QVERIFY(!(a == b));
    }

    // The expected text has K, mod, start, end, z and gamma on the first line, with z before gamma
    // although the columns here come in another order. Eleven filter flags follow on the second
    // line, each with a space after it, and the twelfth stands alone on the third.
    void outputData_data() {
        QTest::addColumn<int>("kVal");
        QTest::addColumn<int>("zVal");
        QTest::addColumn<float>("gamma");
        QTest::addColumn<QString>("filters");
        QTest::addColumn<QString>("expected");
        QTest::newRow("defaults") << 300 << 40 << 750.0f << "111111111111"
                                  << "300 1 1 2 40 750\n1 1 1 1 1 1 1 1 1 1 1 \n1 \n";
        // Flags 1 and 11 are set: the first shows up second on its line, the other alone on the
        // last line. 0.1f is not exact in binary, but six significant digits print it as 0.1.
        QTest::newRow("mixed") << 5 << -7 << 0.1f << "010000000001"
                               << "5 1 1 2 -7 0.1\n0 1 0 0 0 0 0 0 0 0 0 \n1 \n";
        // 1234567 has seven digits, one more than the stream's default precision, so it is rounded
        // and written with an exponent.
        QTest::newRow("six digits") << 1 << 0 << 1234567.0f << "111111111110"
                                    << "1 1 1 2 0 1.23457e+06\n1 1 1 1 1 1 1 1 1 1 1 \n0 \n";
    }
    void outputData() {
        QFETCH(int, kVal);
        QFETCH(int, zVal);
        QFETCH(float, gamma);
        QFETCH(QString, filters);
        QFETCH(QString, expected);
        KorviaData d;
        d.kVal = kVal;
        d.zVal = zVal;
        d.gammaVal = gamma;
        // Character i of the row's string stands for filter i, so the string must have at least
        // twelve characters.
        for (int i = 0; i < 12; ++i)
            d.filter[i] = filters[i] == u'1';
        QCOMPARE(outputText(d), expected);
    }

    // The characters are made from the store when first asked for, counted in what the
    // document holds, the same ones each time; a new open makes them afresh, while a holder
    // keeps the old ones. A save writes from the store.
    void charactersOnDemand() {
        const QString path = workDir.filePath("mixed.fa");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Nine letters and two more on a second line make a length of 11: the name line and line
        // breaks do not count, while N and lower case are kept as written.
        f.write(">m\nACGTNacgt\nGG\n");
        f.close();
        KorviaDoc doc;
        QVERIFY(doc.openDocument(path));
        QCOMPARE(doc.length(), qint64(11));
        const qint64 before = doc.heldBytes();
        QVERIFY(before >= doc.sequence().heldBytes());
        // Holding the shared pointer keeps this vector alive after the document drops it at the
        // next open. The plain pointer from getNucList() gives no such hold.
        const std::shared_ptr<const std::vector<QChar>> chars = doc.sharedNucList();
        QCOMPARE(QString(chars->data(), qsizetype(chars->size())), QString("ACGTNacgtGG"));
        QCOMPARE(doc.getNucList(), chars.get());
        // Counted by capacity, not size, because the document reports the memory allocated, which
        // may exceed what the 11 characters use.
        const qint64 withChars = before + qint64(chars->capacity() * sizeof(QChar));
        QCOMPARE(doc.heldBytes(), withChars);

        // The same path is rewritten with other letters, so characters left over from the first
        // open would be noticed.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(">m\nTTA\n");
        f.close();
        QVERIFY(doc.openDocument(path));
        // Must come before the next getNucList() call, which makes the characters again and adds
        // their bytes to the total.
        QVERIFY(doc.heldBytes() < withChars);
        // The length 3 is passed because the vector's data has no terminating null character.
        QCOMPARE(QString(doc.getNucList()->data(), 3), QString("TTA"));
        QCOMPARE(QString(chars->data(), qsizetype(chars->size())), QString("ACGTNacgtGG"));

        const QString saved = workDir.filePath("saved.kor");
        QVERIFY(doc.saveDocument(saved));
        KorviaDoc again;
        QVERIFY(again.openDocument(saved));
        QCOMPARE(again.length(), qint64(3));
        // Positions in the store count from 0, so index 2 is the A that ends TTA.
        QCOMPARE(again.sequence().at(2), 'A');
    }

    // Positions past the int range in the .kor header lines, the parameter table's rows and the
    // caption: written and read back whole.
    void positionsPastTheIntRange_data() {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QString>("range"); // as the caption writes it
        QTest::newRow("within int")
            << qint64(5) << qint64(2147483647) << "300 1 5 2147483647 40 750"
            << "5-2147483647";
        // The start is the largest 32-bit int and the end is one more, so the limit falls between
        // the two positions.
        QTest::newRow("just past int")
            << qint64(2147483647) << qint64(2147483648) << "300 1 2147483647 2147483648 40 750"
            << "2147483647-2147483648";
        // Both positions fit an unsigned 32-bit number but not a signed one: 2200000001 kept in an
        // int would become -2094967295.
        QTest::newRow("a 3 Gbp genome") << qint64(2'200'000'001) << qint64(3'000'000'000)
                                        << "300 1 2200000001 3000000000 40 750"
                                        << "2200000001-3000000000";
        // The start is 2^32 + 1, which would be a harmless looking 1 if its upper half were lost,
        // so no negative number would give the mistake away.
        QTest::newRow("past 2^32") << qint64(4'294'967'297) << qint64(10'000'000'000)
                                   << "300 1 4294967297 10000000000 40 750"
                                   << "4294967297-10000000000";
    }
    void positionsPastTheIntRange() {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QString, firstLine);
        QFETCH(QString, range);
        KorviaData d(end);
        d.startNuc = start;
        // headerLines() and outputData() are two ways to the same first line, and both are held to
        // the same text.
        QCOMPARE(QString::fromLatin1(d.headerLines()).section('\n', 0, 0), firstLine);
        QCOMPARE(outputText(d).section('\n', 0, 0), firstLine);
        using parametertable::Parameter;
        QCOMPARE(parametertable::value(Parameter::Start, d), start);
        QCOMPARE(parametertable::value(Parameter::End, d), end);
        // display() takes a double, which is exact for whole numbers up to 2^53, far above the
        // largest end used here.
        QCOMPARE(parametertable::display(Parameter::End, double(end)), QString::number(end));
        // The separators on both sides are part of the search, so a range that is merely a piece
        // of a longer number does not match.
        QVERIFY2(parametertable::caption(d).contains(", " + range + ", "),
                 qPrintable(parametertable::caption(d)));
        KorviaData other = d;
        QVERIFY(other == d);
        // Adding 2^32 leaves the lower 32 bits as they were, so a comparison made in int would
        // still call the two equal.
        other.endNuc = end + (qint64(1) << 32);
        QVERIFY(!(other == d));

        // Read back from a .kor file: the end is the sequence's length and the start below it,
        // never a wrapped or negative number.
        const QString path = workDir.filePath(QStringLiteral("big%1.kor").arg(end));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // After the header lines come the count, 12, and then twelve letters, far fewer than the
        // positions in the header claim. Opening the file has to bring them back within the
        // sequence.
        f.write(d.headerLines() + "12\nACGTACGTACGT\n");
        f.close();
        KorviaDoc doc;
        QVERIFY(doc.openDocument(path));
        QCOMPARE(doc.getModelData().endNuc, 12);
        // With the end at 12 the highest start is 11. The first row's start of 5 is kept, while
        // the other rows' starts come down to 11.
        QCOMPARE(doc.getModelData().startNuc, std::min<qint64>(start, 11));
    }

    // The setters take 64-bit positions and keep them within the sequence: a start or end
    // past the int range is refused for a short sequence, not taken as a wrapped number.
    void settersPastTheIntRange_data() {
        QTest::addColumn<QString>("setter");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("result");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        const qint64 wraps = (qint64(1) << 32) + 300; // an int would take it as 300
        // A refused end is not left alone: the call returns false and stores the sequence length,
        // so 500 becomes 1000.
        QTest::newRow("end past 2^31")
            << "end" << qint64(2'200'000'000) << false << qint64(1) << qint64(1000);
        QTest::newRow("end that wraps") << "end" << wraps << false << qint64(1) << qint64(1000);
        // A refused start, unlike a refused end, changes nothing: start stays 1 and end stays at
        // the 500 set beforehand.
        QTest::newRow("start past 2^31")
            << "start" << qint64(2'200'000'000) << false << qint64(1) << qint64(500);
        QTest::newRow("start that wraps") << "start" << wraps << false << qint64(1) << qint64(500);
        QTest::newRow("range to past 2^31")
            << "range" << qint64(2'200'000'000) << false << qint64(1) << qint64(1000);
        // The model data call gives no result to check, so the row expects the true that got
        // starts with. What counts is the end, brought down to 1000.
        QTest::newRow("model data past 2^31")
            << "model" << qint64(2'200'000'000) << true << qint64(1) << qint64(1000);
    }
    void settersPastTheIntRange() {
        QFETCH(QString, setter);
        QFETCH(qint64, value);
        QFETCH(bool, result);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        auto doc = documentWith(1000);
        // The end starts at half the length, so an end moved to 1000 can be told from one that was
        // left alone.
        QVERIFY(doc->setEndNuc(500, false));
        QCOMPARE(doc->length(), qint64(1000));
        bool got = true;
        if (setter == "end") {
            got = doc->setEndNuc(value, false);
        } else if (setter == "start") {
            got = doc->setStartNuc(value, false);
        } else if (setter == "range") {
            // Both ends of the range lie past the sequence. The start keeps its old value, 1, and
            // the end goes to 1000.
            got = doc->setRange(value - 10, value, false);
        } else {
            KorviaData data = doc->getModelData();
            data.endNuc = value;
            doc->setModelData(data);
        }
        QCOMPARE(got, result);
        QCOMPARE(doc->getModelData().startNuc, start);
        QCOMPARE(doc->getModelData().endNuc, end);
    }

    void newDocument() {
        KorviaDoc doc;
        QVERIFY(doc.newDocument());
        QVERIFY(doc.title().isEmpty());
        QVERIFY(doc.pathName().isEmpty());
        QCOMPARE(doc.nucCount(), 0);
        // A document without a sequence still gives a pointer to an empty vector, so the result
        // can be used without a null check here.
        QVERIFY(doc.getNucList()->empty());
        QVERIFY(doc.views().isEmpty());
        QVERIFY(doc.getModelData() == KorviaData());
        QVERIFY(doc.openError().isEmpty());
        QVERIFY(!doc.recordsOffered());
        QVERIFY(doc.offeredRecords().empty());
        QVERIFY(doc.canSaveInPlace());
        QVERIFY(doc.parent() == nullptr);
        QCOMPARE(doc.metaObject()->className(), "KorviaDoc");
    }

    void metaObjectSlots() {
        // The temporary document is gone after this line, but the meta-object is static data of
        // the class and stays valid.
        const QMetaObject* mo = KorviaDoc().metaObject();
        // Skips the methods inherited from QObject, so the loop sees what KorviaDoc itself
        // declares.
        const int first = mo->methodOffset();
        QStringList names;
        for (int i = first; i < mo->methodCount(); ++i) {
            // Signals and invokable methods are listed here as well, so adding one to the class
            // fails this check.
            QCOMPARE(mo->method(i).methodType(), QMetaMethod::Slot);
            QCOMPARE(mo->method(i).access(), QMetaMethod::Public);
            names << QString::fromLatin1(mo->method(i).methodSignature());
        }
        names.sort();
        // updateAllViews appears twice because its sender has a default value: moc adds a second
        // entry without the argument. Sorting the names first makes the order of declaration
        // irrelevant.
        QCOMPARE(names, QStringList({"refreshAllViews()", "updateAllViews()",
                                     "updateAllViews(KorviaView*)"}));
        const int withSender = mo->indexOfSlot("updateAllViews(KorviaView*)");
        QCOMPARE(mo->method(withSender).parameterNames(), QList<QByteArray>{"sender"});
        QCOMPARE(mo->methodCount() - first, 3);
        // An equal count and offset mean that the class adds no properties to the inherited ones.
        QCOMPARE(mo->propertyCount(), mo->propertyOffset());
    }

    void setPathName() {
        KorviaDoc doc;
        doc.setPathName("/tmp/some.dir/x.seq");
        QCOMPARE(doc.pathName(), QString("/tmp/some.dir/x.seq"));
        // The title is the last part of the path with its extension, and the dot in the directory
        // name plays no part. Setting a title later leaves the path as it was.
        QCOMPARE(doc.title(), QString("x.seq"));
        doc.setTitle("Untitled1");
        QCOMPARE(doc.title(), QString("Untitled1"));
        QCOMPARE(doc.pathName(), QString("/tmp/some.dir/x.seq"));
    }

    // Every setter: what it returns, what it stores, whether the views rebuild. The document
    // holds 1000 nucleotides with start 1 and end 500.
    void setters_data() {
        QTest::addColumn<QString>("setter");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("updates");

        QTest::newRow("K 0 refused") << "k" << 0 << true << false << 300 << 0;
        QTest::newRow("K -1 refused") << "k" << -1 << true << false << 300 << 0;
        // Setting the value already stored succeeds, but does not rebuild the views even when the
        // flag asks for it.
        QTest::newRow("K equal") << "k" << 300 << true << true << 300 << 0;
        QTest::newRow("K 1 flagged") << "k" << 1 << true << true << 1 << 1;
        QTest::newRow("K 5 unflagged") << "k" << 5 << false << true << 5 << 0;
        QTest::newRow("mod -3 refused") << "mod" << -3 << true << false << 1 << 0;
        QTest::newRow("mod 0 refused") << "mod" << 0 << true << false << 1 << 0;
        QTest::newRow("mod equal") << "mod" << 1 << true << true << 1 << 0;
        QTest::newRow("mod 4 flagged") << "mod" << 4 << true << true << 4 << 1;
        // An end past the sequence returns false and is still stored as 1000. Because that changes
        // the old 500, the flag leads to one update despite the false result.
        QTest::newRow("end 2000 flagged") << "end" << 2000 << true << false << 1000 << 1;
        QTest::newRow("end 2000 unflagged") << "end" << 2000 << false << false << 1000 << 0;
        // A negative end is treated like one that is too large and becomes 1000, not 1.
        QTest::newRow("end negative") << "end" << -5 << true << false << 1000 << 1;
        // Here the end is inside the sequence but not above the start of 1, so it is refused and
        // 500 stays. The next lowest value, 2, is accepted below.
        QTest::newRow("end 1") << "end" << 1 << true << false << 500 << 0;
        QTest::newRow("end equal") << "end" << 500 << true << true << 500 << 0;
        QTest::newRow("end count") << "end" << 1000 << true << true << 1000 << 1;
        QTest::newRow("end 2") << "end" << 2 << false << true << 2 << 0;
        // The start must lie below the end: with the end at 500 it is refused at 500 and accepted
        // at 499.
        QTest::newRow("start 500") << "start" << 500 << true << false << 1 << 0;
        QTest::newRow("start 0") << "start" << 0 << true << false << 1 << 0;
        QTest::newRow("start 499") << "start" << 499 << true << true << 499 << 1;
        QTest::newRow("start equal") << "start" << 1 << true << true << 1 << 0;
    }
    void setters() {
        QFETCH(QString, setter);
        QFETCH(int, value);
        QFETCH(bool, flag);
        QFETCH(bool, result);
        QFETCH(int, stored);
        QFETCH(int, updates);

        auto doc = documentWith(1000);
        QVERIFY(doc->setEndNuc(500, false));
        FakeView a(doc.get(), ViewGapStripped);
        FakeView b(doc.get(), ViewSequence);
        doc->addView(&a);
        doc->addView(&b);
        // Taken after the setup, so expected differs from it in the tested field alone.
        const KorviaData before = doc->getModelData();

        bool got = false;
        int now = 0;
        KorviaData expected = before;
        if (setter == "k") {
            got = doc->setKVal(value, flag);
            now = doc->getModelData().kVal;
            expected.kVal = stored;
        } else if (setter == "mod") {
            got = doc->setModVal(value, flag);
            now = doc->getModelData().modVal;
            expected.modVal = stored;
        } else if (setter == "start") {
            got = doc->setStartNuc(value, flag);
            now = doc->getModelData().startNuc;
            expected.startNuc = stored;
        } else {
            got = doc->setEndNuc(value, flag);
            now = doc->getModelData().endNuc;
            expected.endNuc = stored;
        }
        QCOMPARE(got, result);
        QCOMPARE(now, stored);
        // Compares the whole struct, so a setter that also disturbed another field would fail
        // here.
        QVERIFY(doc->getModelData() == expected);
        QCOMPARE(a.updates, updates);
        QCOMPARE(b.updates, updates);
        // The snapshot is compared just for rows with an update, since without one the view has
        // not been given the document's values.
        if (updates)
            QVERIFY(a.getViewData() == expected);
    }

    void gammaAndZ() {
        KorviaDoc doc;
        FakeView v(&doc, ViewRepeat);
        doc.addView(&v);
        // 750 is the default, so nothing changes and no view is updated.
        doc.setGammaVal(750, true);
        QCOMPARE(v.updates, 0);
        doc.setGammaVal(751, false);
        QCOMPARE(doc.getGammaVal(), 751.0f);
        QCOMPARE(v.updates, 0);
        // Gamma has no lower limit here, unlike K and mod, and the same goes for z below.
        doc.setGammaVal(-20, true);
        QCOMPARE(doc.getGammaVal(), -20.0f);
        QCOMPARE(v.updates, 1);

        doc.setZVal(40, true);
        QCOMPARE(v.updates, 1);
        doc.setZVal(-3, true);
        QCOMPARE(doc.getModelData().zVal, -3);
        QCOMPARE(v.updates, 2);
        doc.setZVal(9, false);
        QCOMPARE(doc.getModelData().zVal, 9);
        QCOMPARE(v.updates, 2);
        // The last z was set without the flag, so the document has 9 while the view still has the
        // -3 of its last update.
        QCOMPARE(v.getViewData().zVal, -3);
    }

    void setFilter() {
        KorviaDoc doc;
        FakeView v(&doc, ViewOrigin);
        doc.addView(&v);
        bool flags[12];
        std::fill(std::begin(flags), std::end(flags), true);
        // The array is compared by its contents: twelve true flags equal the defaults, so no
        // update follows.
        doc.setFilter(flags, true);
        QCOMPARE(v.updates, 0);
        flags[7] = false;
        doc.setFilter(flags, true);
        QCOMPARE(v.updates, 1);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(doc.getModelData().filter[i], i != 7);
        // The document keeps its own copy.
        flags[7] = true;
        QVERIFY(!doc.getModelData().filter[7]);
        flags[0] = false;
        doc.setFilter(flags, false);
        QCOMPARE(v.updates, 1);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(doc.getModelData().filter[i], i != 0);
        // The document has flag 7 on again, but that change was not flagged, so the snapshot still
        // shows it off.
        QVERIFY(!v.getViewData().filter[7]);
    }

    void notifyAndPropagate() {
        QStringList log;
        KorviaDoc doc;
        FakeView a(&doc, ViewGapStripped, &log, "a");
        FakeView b(&doc, ViewPentagon, &log, "b");
        FakeView c(&doc, ViewSequence, &log, "c");
        // Registered as b, a, c, unlike the order of construction or of the names, so the log can
        // match just the order of registration.
        doc.addView(&b);
        doc.addView(&a);
        doc.addView(&c);
        // A snapshot holds the defaults until the first update.
        QVERIFY(a.getViewData() == KorviaData());

        QVERIFY(doc.setKVal(42, false));
        QVERIFY(log.isEmpty());
        QCOMPARE(a.getViewData().kVal, 300);
        // Sends out the change that setKVal() kept back; without this call the snapshots would
        // stay at 300.
        doc.propagate();
        QCOMPARE(log, QStringList({"b", "a", "c"}));
        QCOMPARE(a.getViewData().kVal, 42);
        QCOMPARE(c.getViewData().kVal, 42);
        log.clear();
        // Updates the views again although nothing has changed since, so the check for an
        // unchanged value belongs to the setters and not to this call.
        doc.notify();
        QCOMPARE(log, QStringList({"b", "a", "c"}));
    }

    void updateAllViews() {
        KorviaDoc doc;
        FakeView a(&doc, ViewGapStripped);
        FakeView b(&doc, ViewRepeat);
        FakeView c(&doc, ViewOrigin);
        doc.addView(&a);
        doc.addView(&b);
        doc.addView(&c);
        doc.setModVal(6, false);
        // The sender is passed over, and its snapshot therefore keeps the old mod of 1 while the
        // other two get 6.
        doc.updateAllViews(&b);
        QCOMPARE(a.updates, 1);
        QCOMPARE(b.updates, 0);
        QCOMPARE(c.updates, 1);
        QCOMPARE(b.getViewData().modVal, 1);
        QCOMPARE(c.getViewData().modVal, 6);
        // Through the meta-object, without a sender: all of them.
        QVERIFY(QMetaObject::invokeMethod(&doc, "updateAllViews"));
        QCOMPARE(a.updates, 2);
        QCOMPARE(b.updates, 1);
        QCOMPARE(c.updates, 2);
        QCOMPARE(a.refreshes + b.refreshes + c.refreshes, 0);
    }

    void refreshAllViews() {
        KorviaDoc doc;
        FakeView a(&doc, ViewGapStripped);
        FakeView b(&doc, ViewSequence);
        doc.addView(&a);
        doc.addView(&b);
        // The line printed to standard output is part of the expected behaviour, so changing its
        // wording breaks this case.
        const QByteArray out = captureStdout([&] { doc.refreshAllViews(); });
        QCOMPARE(out, QByteArray("DOC...refreshAllViews\n"));
        QCOMPARE(a.refreshes, 1);
        QCOMPARE(b.refreshes, 1);
        QCOMPARE(a.updates + b.updates, 0);

        KorviaDoc empty;
        const QByteArray twice = captureStdout([&] {
            // A failed QVERIFY leaves the lambda and not the test function. The second line would
            // then be missing from the output, and the comparison below would fail too.
            QVERIFY(QMetaObject::invokeMethod(&empty, "refreshAllViews"));
            empty.refreshAllViews();
        });
        QCOMPARE(twice, QByteArray("DOC...refreshAllViews\nDOC...refreshAllViews\n"));
    }

    void registry() {
        KorviaDoc doc;
        FakeView first(&doc, ViewRepeat);
        FakeView second(&doc, ViewRepeat);
        FakeView other(&doc, ViewSequence);
        // With no view the answer is false: isLastView() means exactly one registered view, not at
        // most one.
        QVERIFY(!doc.isLastView());
        QCOMPARE(doc.view(ViewRepeat), nullptr);
        doc.addView(&first);
        QVERIFY(doc.isLastView());
        doc.addView(&other);
        doc.addView(&second);
        QVERIFY(!doc.isLastView());
        // Two views share this ID and the one registered first is found. Once it is removed, the
        // lookup falls to the second.
        QCOMPARE(doc.view(ViewRepeat), &first);
        QCOMPARE(doc.view(ViewSequence), &other);
        QCOMPARE(doc.view(ViewPentagon), nullptr);
        // Holds even though two other views are still registered.
        QVERIFY(doc.canCloseFrame(&first));
        doc.removeView(&first);
        QCOMPARE(doc.view(ViewRepeat), &second);
        QCOMPARE(doc.views(), (QList<KorviaView*>{&other, &second}));
        doc.removeView(&other);
        QVERIFY(doc.isLastView());
        // Removing unregisters only: the view lives on and still works.
        first.update();
        QCOMPARE(first.updates, 1);
        QCOMPARE(first.getDocument(), &doc);
        QCOMPARE(first.getViewID(), ViewRepeat);
    }

    void viewBase() {
        KorviaDoc doc;
        doc.setKVal(9, false);
        FakeView v(&doc, ViewPentagon);
        // A view given itself as the sender does nothing, the same rule by which updateAllViews()
        // passes over its sender. The view is not registered here, so update() works without that.
        v.update(&v);
        QCOMPARE(v.updates, 0);
        v.update(nullptr);
        QCOMPARE(v.updates, 1);
        QCOMPARE(v.getViewData().kVal, 9);
        // Refreshing and updating are separate paths: this raises one counter and leaves the other
        // at 1.
        v.refresh();
        QCOMPARE(v.refreshes, 1);
        QCOMPARE(v.updates, 1);
    }

    void captions_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("views");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("none") << "x.seq" << 0 << QStringList();
        // A single view gets the bare title; from two views on, each gets a number counted from 1
        // in the order of registration.
        QTest::newRow("one") << "x.seq" << 1 << QStringList{"x.seq"};
        QTest::newRow("three") << "x.seq" << 3 << QStringList{"x.seq:1", "x.seq:2", "x.seq:3"};
        // A title may itself contain a place marker such as %1, which must come through as plain
        // text and not be replaced by the view's number.
        QTest::newRow("title with %1") << "a%1b" << 2 << QStringList{"a%1b:1", "a%1b:2"};
    }
    void captions() {
        QFETCH(QString, title);
        QFETCH(int, views);
        QFETCH(QStringList, captions);
        KorviaDoc doc;
        doc.setTitle(title);
        // The document is given plain pointers to the views. Holding them through unique_ptr keeps
        // their addresses fixed while the vector grows.
        std::vector<std::unique_ptr<FakeView>> list;
        for (int i = 0; i < views; ++i) {
            list.push_back(std::make_unique<FakeView>(&doc, ViewID(i % 5)));
            list.back()->caption = "old";
            doc.addView(list.back().get());
        }
        doc.changedViewList();
        QStringList got;
        for (const auto& v : list)
            got << v->caption;
        QCOMPARE(got, captions);
    }

    void closeDocument_data() {
        QTest::addColumn<int>("views");
        QTest::addColumn<int>("active");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QList<int>>("closes");
        // Without a view there is nothing to close and the result is false. It is true in the one
        // row with a single view, which is closed even though it is not active.
        QTest::newRow("no view") << 0 << -1 << false << QList<int>{};
        QTest::newRow("one view") << 1 << -1 << true << QList<int>{1};
        QTest::newRow("two, none active") << 2 << -1 << false << QList<int>{0, 0};
        // With several views the active one alone is closed and the result is false, as others
        // remain. If none is active, nothing is closed.
        QTest::newRow("two, second active") << 2 << 1 << false << QList<int>{0, 1};
        QTest::newRow("three, first active") << 3 << 0 << false << QList<int>{1, 0, 0};
    }
    void closeDocument() {
        QFETCH(int, views);
        QFETCH(int, active);
        QFETCH(bool, result);
        QFETCH(QList<int>, closes);
        KorviaDoc doc;
        std::vector<std::unique_ptr<FakeView>> list;
        for (int i = 0; i < views; ++i) {
            list.push_back(std::make_unique<FakeView>(&doc, ViewGapStripped));
            // An active value of -1 matches no index, so no view is active in those rows.
            list.back()->active = i == active;
            doc.addView(list.back().get());
        }
        QCOMPARE(doc.closeDocument(), result);
        QList<int> got;
        for (const auto& v : list)
            got << v->closes;
        QCOMPARE(got, closes);
    }
};

// Starts a QCoreApplication and no GUI, so nothing created in these cases may be a widget. The
// .moc include after it is needed because a class with Q_OBJECT is declared in this .cpp and not
// in a header.
QTEST_GUILESS_MAIN(TestKorviaDoc)
#include "tst_korviadoc.moc"
