// Cancelling a file read in the background: the reading itself stops early (it does not run to
// the end only to be thrown away), no document is made, and the file opens again after.

#include "tests/support/appfixture.h"

#include "app/documentmanager.h"
#include "document/sequenceinput.h"

#include <QScopeGuard>
#include <QToolButton>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// A reader around the real one that holds each reading before its first byte until released,
// and notes how far into the file the real reading went. Shared with the reading's thread.
class HeldReader : public std::enable_shared_from_this<HeldReader> {
public:
    DocumentManager::Reader reader() {
        return
            [self = shared_from_this()](const QString& path, const SequenceInput::Request& request,
                                        const ReadWatch& watch) {
                {
                    std::unique_lock lock(self->mutex);
                    ++self->started;
                    self->changed.notify_all();
                    self->changed.wait(lock, [&] { return self->released; });
                }
                SequenceInput::Result result = KorviaDoc::readFile(path, request, watch);
                const std::lock_guard lock(self->mutex);
                self->bytes = watch.bytesRead != nullptr ? watch.bytesRead->load() : -1;
                ++self->ended;
                self->changed.notify_all();
                return result;
            };
    }

    // The waits give up (and the test fails) only if a reading never comes this far.
    bool waitStarted(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return started >= count; });
    }
    bool waitEnded(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return ended >= count; });
    }
    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Where the latest reading that ended had got to in its file.
    qint64 bytesRead() {
        const std::lock_guard lock(mutex);
        return bytes;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    int ended = 0;
    bool released = false;
    qint64 bytes = -1;
};

} // namespace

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
