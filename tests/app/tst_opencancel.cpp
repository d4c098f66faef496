// Cancelling a file read in the background: the reading itself stops early (it does not run to
// the end only to be thrown away), no document is made, and the file opens again after.

#include "tests/support/appfixture.h"

#include "tests/support/heldreader.h"

#include <QScopeGuard>
#include <QToolButton>

#include <memory>

class TestOpenCancel : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readingStopsEarly_data();
    void readingStopsEarly();
};

void TestOpenCancel::init() {
    QVERIFY(startApp());
}

void TestOpenCancel::cleanup() {
    stopApp();
}

void TestOpenCancel::readingStopsEarly_data() {
    QTest::addColumn<QString>("how");
    // Uncancelled, the same measure sees the whole file read.
    QTest::newRow("not cancelled") << "none";
    QTest::newRow("status bar's Cancel") << "button";
    QTest::newRow("cancelJobs") << "call";
    QTest::newRow("window closed") << "close";
}

void TestOpenCancel::readingStopsEarly() {
    QFETCH(QString, how);
    const QByteArray seq = bases(3000000);
    const QString path = fixture("large.fa", fasta(seq));
    const qint64 size = QFileInfo(path).size();
    const qint64 threshold = KorviaAppProbe::backgroundOpenBytes();
    KorviaAppProbe::setBackgroundOpenBytes(1 << 20);
    auto held = std::make_shared<HeldReader>();
    // A held reading must not keep a pool thread waiting after a failed check.
    const auto restore = qScopeGuard([threshold, held] {
        held->release();
        KorviaAppProbe::setBackgroundOpenBytes(threshold);
    });
    probe->documents()->setReader(held->reader());

    app->openDocumentFile(path);
    QVERIFY(held->waitStarted(1));
    QVERIFY(probe->docs().empty());
    QVERIFY(probe->jobProgress()->isBusy());

    if (how == "button") {
        auto* cancel = probe->jobProgress()->findChild<QToolButton*>();
        QVERIFY(cancel != nullptr);
        QVERIFY(cancel->isVisible());
        QTest::mouseClick(cancel, Qt::LeftButton);
    } else if (how == "call") {
        probe->cancelJobs();
    } else if (how == "close") {
        // The window goes while its file is read; the file stays.
        watcher.reset();
        probe.reset();
        app.reset();
    }
    held->release();
    QVERIFY(held->waitEnded(1));
    if (how == "none") {
        QCOMPARE(held->bytesRead(), size);
        QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), size_t(1), 20000);
        QCOMPARE(probe->docs().front()->nucCount(), int(seq.size()));
        QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 20000);
        return;
    }
    QVERIFY2(held->bytesRead() < size / 2,
             qPrintable(QStringLiteral("%1 of %2 bytes read").arg(held->bytesRead()).arg(size)));
    if (how == "close")
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 20000);
    QVERIFY(probe->docs().empty());
    QVERIFY(watcher->boxes.empty());
    QCOMPARE(probe->status(), QString("Opening cancelled."));

    // Nothing of the cancelled reading stays in the way: the file opens again, whole.
    app->openDocumentFile(path);
    QVERIFY(held->waitEnded(2));
    QCOMPARE(held->bytesRead(), size);
    QTRY_COMPARE_WITH_TIMEOUT(probe->docs().size(), size_t(1), 20000);
    QCOMPARE(probe->docs().front()->nucCount(), int(seq.size()));
    QTRY_VERIFY_WITH_TIMEOUT(!probe->jobProgress()->isBusy(), 20000);
}

QTEST_MAIN(TestOpenCancel)
#include "tst_opencancel.moc"
