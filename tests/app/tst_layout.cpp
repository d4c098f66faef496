// The main window on a small screen (1280 x 720): the navigator's rows, the whole tool bar and
// the filter panel, in the default font and in the program's own.

#include "tests/support/appfixture.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QToolButton>

class TestLayout : public QObject, protected AppFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fitsSmallScreen_data();
    void fitsSmallScreen();

private:
    QFont defaultFont;
};

void TestLayout::init() {
    defaultFont = QApplication::font();
}

void TestLayout::cleanup() {
    stopApp();
    QApplication::setFont(defaultFont);
}

void TestLayout::fitsSmallScreen_data() {
    QTest::addColumn<QFont>("font");
    QTest::newRow("default font") << QApplication::font();
    // What main() sets.
    QTest::newRow("program font") << QFont(QStringLiteral("helvetica"), 12, QFont::Normal, false);
}

// A widget's text is whole when it has at least the room its size hint asks for.
static bool whole(const QWidget* w) {
    return w->width() >= w->sizeHint().width() && w->height() >= w->minimumSizeHint().height();
}

void TestLayout::fitsSmallScreen() {
    QFETCH(QFont, font);
    QApplication::setFont(font);
    QVERIFY(startApp());
    app->setWindowState(Qt::WindowNoState);
    app->resize(1280, 720);
    QTRY_COMPARE(app->size(), QSize(1280, 720));
    // Documents enough for more than eight entries, each with its views opened.
    for (int i = 0; i < 4; ++i)
        open(QString("seq%1.fasta").arg(i), fasta(bases(300, i + 1)));
    QTreeView* nav = probe->navigator();
    nav->expandAll();
    QCoreApplication::processEvents();

    // The navigator: eight rows, whole, without scrolling.
    const QPersistentModelIndex first = navigatorEntry(nav, 0);
    QVERIFY(first.isValid());
    const int rowHeight = nav->visualRect(first).height();
    QVERIFY(rowHeight > 0);
    QVERIFY2(nav->viewport()->height() >= 8 * rowHeight,
             qPrintable(
                 QString("%1 px for rows of %2 px").arg(nav->viewport()->height()).arg(rowHeight)));

    // The tool bar: one line, no extension button, every control whole inside the bar.
    QToolBar* bar = probe->toolBar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->width() <= app->width());
    for (auto* extension : bar->findChildren<QToolButton*>("qt_toolbar_ext_button"))
        QVERIFY(!extension->isVisible());
    int controls = 0;
    for (QAction* action : bar->actions()) {
        if (action->isSeparator() || !action->isVisible())
            continue;
        QWidget* w = bar->widgetForAction(action);
        QVERIFY(w != nullptr);
        QVERIFY2(w->isVisible(), qPrintable(action->iconText()));
        QVERIFY2(bar->rect().contains(w->geometry()), qPrintable(action->iconText()));
        QVERIFY2(whole(w), qPrintable(action->iconText()));
        ++controls;
    }
    // Three buttons, six captions, four sliders, the values of K and Z, the modulus and gamma
    // spin boxes and the Start and End entries (which show their sliders' values).
    QCOMPARE(controls, 3 + 6 + 4 + 2 + 2 + 2);

    // The filter panel: its twelve boxes whole and inside the window.
    auto* panel = qobject_cast<QGroupBox*>(probe->filterBox(0)->parentWidget());
    QVERIFY(panel != nullptr);
    const QRect window = app->rect();
    for (int i = 0; i < 12; ++i) {
        QCheckBox* box = probe->filterBox(i);
        QVERIFY(box->isVisible());
        QVERIFY2(whole(box), qPrintable(box->text()));
        QVERIFY(panel->rect().contains(box->geometry()));
        const QRect onWindow(box->mapTo(app.get(), QPoint(0, 0)), box->size());
        QVERIFY2(window.contains(onWindow), qPrintable(box->text()));
    }
    // And the window could be smaller still: nothing asks for more than the screen.
    QVERIFY(app->minimumSizeHint().width() <= 1280);
    QVERIFY(app->minimumSizeHint().height() <= 720);
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
