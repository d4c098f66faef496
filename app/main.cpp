#include "app/korvia.h"
#include "document/memorybudget.h"

#include <QApplication>
#include <QFont>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include <memory>

int main(int argc, char** argv) {
    // Before anything large is allocated: a closed document's memory must go back to the system.
    MemoryBudget::configureAllocator();
    // QApplication takes its own options out of argc and argv; the rest is ours.
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("helvetica"), 12, QFont::Normal, false));

    QTranslator translator;
    // A missing translation leaves every text as written.
    (void)translator.load(QStringLiteral("korvia.") + QLocale::system().name(),
                          QStringLiteral("."));
    QApplication::installTranslator(&translator);

    auto window = std::make_unique<KorviaApp>();
    window->show();
    if (argc > 1)
        window->openDocumentFile(QString::fromLocal8Bit(argv[1]));
    return app.exec();
}
