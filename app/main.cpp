#include "app/commandline.h"
#include "app/korvia.h"
#include "document/memorybudget.h"

#include <QApplication>
#include <QFont>
#include <QLocale>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <cstdio>
#include <memory>

namespace {

QtMessageHandler defaultHandler = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        defaultHandler(type, context, message);
}

int refuse(const QString& error) {
    std::fprintf(stderr, "korvia: %s\n", qPrintable(error));
    return 1;
}

bool openGLAvailable() {
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    const bool current = surface.isValid() && context.makeCurrent(&surface);
    if (current)
        context.doneCurrent();
    return current;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything large is allocated: a closed document's memory must go back to the system.
    MemoryBudget::configureAllocator();

    // Read once before the application object exists: a wrong option is refused without a
    // display, and a run that shows no window (an export, the help, the version) gets one it
    // needs none for, as on a cluster node, unless the user chose a platform.
    QStringList raw;
    for (int i = 0; i < argc; ++i)
        raw.append(QString::fromLocal8Bit(argv[i]));
    QString error;
    const std::optional<CommandLine> early = commandline::parse(raw, &error);
    if (!early && !commandline::mayHoldQtOptions(raw))
        return refuse(error);
    const bool noWindow = early && (early->exports() || early->help || early->version);
    if (noWindow && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a window Qt's warnings (no session, no runtime folder) are noise on a script's
    // standard error, where an export says only what failed.
    if (noWindow)
        defaultHandler = qInstallMessageHandler(quietHandler);

    // QApplication takes its own options out of argc and argv; the rest is ours.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvia"));
    QApplication::setApplicationVersion(QStringLiteral(KORVIA_VERSION));
    QApplication::setFont(QFont(QStringLiteral("helvetica"), 12, QFont::Normal, false));

    const std::optional<CommandLine> line = commandline::parse(QApplication::arguments(), &error);
    if (!line)
        return refuse(error);
    if (line->help) {
        std::fputs(qPrintable(commandline::helpText()), stdout);
        return 0;
    }
    if (line->version) {
        std::printf("korvia %s\n", KORVIA_VERSION);
        return 0;
    }
    if (line->exports())
        return commandline::runExport(*line, &error) ? 0 : refuse(error);

    // The 3D views draw with OpenGL: a platform that cannot give a context (offscreen, with no
    // GL of its own) is refused here rather than crashing in the first paint.
    if (!openGLAvailable())
        return refuse(QStringLiteral("The window needs OpenGL, which the platform '%1' does not "
                                     "offer: start it on a display, or export with "
                                     "--export-image or --export-vertices.")
                          .arg(QGuiApplication::platformName()));

    // A start or end that does not suit a file is refused before the window opens, as any
    // other wrong value is.
    if (!commandline::checkFiles(*line, &error))
        return refuse(error);

    QTranslator translator;
    // A missing translation leaves every text as written.
    (void)translator.load(QStringLiteral("korvia.") + QLocale::system().name(),
                          QStringLiteral("."));
    QApplication::installTranslator(&translator);

    auto window = std::make_unique<KorviaApp>();
    window->show();
    window->openFiles(line->files, line->options);
    if (line->compare)
        window->compareFiles(line->files);
    return app.exec();
}
