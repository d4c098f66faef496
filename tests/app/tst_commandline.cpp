// The command line: the built program refusing what it cannot do (one line, exit 1, nothing
// written) and exporting without any display; and, in the real window, several files opening
// with the parameters.

#include "tests/support/appfixture.h"
#include "tests/support/gzipfiles.h"
#include "tests/support/plotviewprobe.h"

#include "app/commandline.h"
#include "document/memorybudget.h"
#include "document/parametertext.h"
#include "view3d/curvebuilder.h"
#include "view3d/featurestyle.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScopeGuard>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

// An exitCode of -1 stands for a run that crashed or did not end in time. It equals neither 0 nor
// 1, so every check of the code fails on it.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The built program's environment as a batch job has it: no X server, the offscreen platform
// (unless platform is empty: then none is named at all). With the xcb platform the test's own
// display is kept.
QProcessEnvironment korviaEnvironment(const QString& platform) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (platform != QLatin1String("xcb")) {
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    }
    // Removed before it is perhaps set again: a platform named in the test's own environment would
    // otherwise reach a program that is meant to have none.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    return env;
}

// Started as a shell starts it: SIGPIPE as the system has it by default (the test's own may be
// ignored), so that a reader that goes away would end a program that does not see to it.
// fileLimit: the largest file it may write, or -1 for no limit; beyond it a write fails (with
// EFBIG, SIGXFSZ ignored) as it does on a full disk. stdoutFd: a descriptor for its standard
// output, or -1 for the process's channel.
void startKorvia(QProcess& p, const QStringList& args, const QString& workDir,
                 const QString& platform = QStringLiteral("offscreen"), qint64 fileLimit = -1,
                 int stdoutFd = -1) {
    // Runs in the child process after the fork and before the program is loaded, so it changes
    // signals, limits and descriptors there and leaves the test's own alone. The values are
    // captured by copy, and only plain system calls are made, as little else may be done at that
    // point.
    p.setChildProcessModifier([fileLimit, stdoutFd] {
        // An ignored signal stays ignored across exec, unlike a handler, which is reset. Without
        // this line a test started with SIGPIPE ignored would hide a program that dies of it.
        std::signal(SIGPIPE, SIG_DFL);
        // The copy takes the place of the channel QProcess set up. dup2 also leaves the new
        // descriptor open across exec, even when the one it was copied from is marked
        // close-on-exec, as the test's pipe is.
        if (stdoutFd >= 0)
            ::dup2(stdoutFd, STDOUT_FILENO);
        // SIGXFSZ ends a process by default; ignored, which lasts through exec, it lets the write
        // come back with an error that the program has to report.
        if (fileLimit >= 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            // The soft and the hard limit are the same, so a program without privileges cannot
            // raise it. The limit holds for each file by itself, not for their sum;
            // writesErrorsFail's second row depends on that.
            const rlimit limit{static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
    });
    p.setProcessEnvironment(korviaEnvironment(platform));
    p.setWorkingDirectory(workDir);
    p.start(QStringLiteral(KORVIA_PROGRAM), args);
}

// Runs the program to its end and collects what it printed. A program that cannot be started, or
// is still running after 60 seconds, gives the default Run with exitCode -1.
Run runKorvia(const QStringList& args, const QString& workDir,
              const QString& platform = QStringLiteral("offscreen"), qint64 fileLimit = -1) {
    QProcess p;
    startKorvia(p, args, workDir, platform, fileLimit);
    Run run;
    if (!p.waitForFinished(60000)) {
        // The second wait collects the killed process, so that the QProcess is not destroyed while
        // its child still runs.
        p.kill();
        p.waitForFinished();
        return run;
    }
    // After a crash exitCode() means nothing, so -1 is put in its place.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}

// Every file under dir with its content, to see that a refused run wrote nothing.
QMap<QString, QByteArray> contents(const QString& dir) {
    QMap<QString, QByteArray> files;
    const QDir d(dir);
    // Names of one level only. Folders are entries too, so one that a run adds or removes changes
    // the map's keys.
    for (const QString& name : d.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        files.insert(name, readFile(d.filePath(name)));
    return files;
}

// Pixels of the four base colours: A red, G green, C blue, T magenta.
bool holdsBaseColours(const QImage& image) {
    int red = 0, green = 0, blue = 0, magenta = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // A channel between 60 and 200 counts as neither high nor low, which leaves out pixels
            // blended with their surroundings. White has no low channel and black no high one, so
            // neither background adds to a count.
            const bool hiR = p.red() > 200, hiG = p.green() > 200, hiB = p.blue() > 200;
            const bool loR = p.red() < 60, loG = p.green() < 60, loB = p.blue() < 60;
            red += hiR && loG && loB;
            green += loR && hiG && loB;
            blue += loR && loG && hiB;
            magenta += hiR && loG && hiB;
        }
    }
    // More than ten pixels of each, so that a few stray ones do not pass for a drawn base.
    return red > 10 && green > 10 && blue > 10 && magenta > 10;
}

// The positions the curve keeps, by a plain loop: every modulus-th base of start..end whose
// box ("Nucleotide n" for the positions n, n + 12, ...) is ticked.
QList<int> keptPositions(int start, int end, int modulus, const QString& mask) {
    QList<int> kept;
    // The mask is read from position - 1, so position 1 uses character 0 and position 13 uses it
    // again. With modulus 2, start 101 and mask 110011001111, 102 is even and uses character 101 %
    // 12 = 5, a 1, and is kept; 104 uses character 7, a 0, and is dropped.
    for (int p = start; p <= end; ++p)
        if (p % modulus == 0 && mask.at((p - 1) % 12) == QLatin1Char('1'))
            kept.append(p);
    return kept;
}

// The length of sequenceFile; the range messages, the CSV checks and the FASTQ and EMBL entries
// count on it.
constexpr int sequenceLength = 3000;

// Reads a FIFO that a running program writes into, up to limit bytes (-1: to its end), and
// closes it. Opened without blocking, so that a program that never opens it ends the wait.
QByteArray readFifo(const QString& path, QProcess& writer, qint64 limit) {
    // Opening a FIFO for reading without blocking succeeds even when no writer has it open. A
    // blocking open would wait for one, for ever if the program refused its arguments.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return {};
    QByteArray got;
    // A read of 0 bytes has two meanings: no writer has come yet, or the writer has closed its
    // end. Data received once tells them apart.
    bool connected = false;
    char buffer[4096];
    while (limit < 0 || got.size() < limit) {
        pollfd p{fd, POLLIN, 0};
        // The wait is cut into pieces of 100 ms so that the loop comes back to look at the
        // process. No event loop runs here, so waitForFinished(0) is what lets QProcess notice
        // that the program has ended.
        if (::poll(&p, 1, 100) == 0) {
            // No data: a writer that has ended brings none.
            if (writer.state() == QProcess::NotRunning || writer.waitForFinished(0))
                break;
            continue;
        }
        // Never asks for more than is left to the limit, so a limit of 100 returns at most 100
        // bytes even when the pipe holds thousands.
        const qint64 want =
            limit < 0 ? qint64(sizeof buffer) : std::min<qint64>(sizeof buffer, limit - got.size());
        // The end of the loop closes the descriptor, also when the limit was reached with the
        // program still writing; its next write then meets a FIFO without a reader.
        const ssize_t n = ::read(fd, buffer, static_cast<size_t>(want));
        if (n > 0) {
            got.append(buffer, n);
            connected = true;
        } else if (n == 0 && connected) {
            break; // the writer closed it
        } else if (n == 0 || errno == EAGAIN) {
            // Before the writer opened it, a read finds an end that is not one yet.
            if (writer.state() == QProcess::NotRunning || writer.waitForFinished(10))
                break;
        } else {
            break;
        }
    }
    ::close(fd);
    return got;
}

// A socket bound at path; its descriptor, or -1.
int bindSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed first, so that the name copied in below is followed by a zero byte.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || name.size() >= qsizetype(sizeof address.sun_path))
        return -1;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    // Binding is what makes the node in the file system. That is all the caller needs; nothing
    // listens on it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A character device node at path with the numbers of /dev/null (minor 3) or /dev/full
// (minor 7), made in the test's folder so that no real device is ever at stake; false when
// the test may not make devices.
bool makeDevice(const QString& path, unsigned minor) {
    // Making device nodes takes privileges on Linux, so an ordinary user gets false here and the
    // calling test skips its row. Major number 1 is that of the memory devices, to which null and
    // full belong.
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

} // namespace

// Two kinds of tests share this class. Most run the built program as a process of its own through
// runKorvia() or startKorvia() and look at its exit code, its output and its files. The others
// work inside the test process: they parse arguments with commandline::parse() and hand the result
// to the window, to a document or to runExport(), which lets them change static limits and look
// into documents and views. The input files are written once and shared; outputs go into folders
// of each test's own.
class TestCommandLine : public QObject, public AppFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesAndWritesNothing_data();
    void refusesAndWritesNothing();
    void helpAndVersion();
    void exportsWithoutDisplay_data();
    void exportsWithoutDisplay();
    void verticesToStandardOutput();
    void exportNeedsNoPlatformNamed();
    void severalFilesOpenWithParameters_data();
    void severalFilesOpenWithParameters();
    void refusedEndKeepsDocumentsOwn();
    void rangeMovesEitherWay_data();
    void rangeMovesEitherWay();
    void refusesSpecialOutputs_data();
    void refusesSpecialOutputs();
    void writesIntoStreams_data();
    void writesIntoStreams();
    void readerClosingEarlyEndsQuietly_data();
    void readerClosingEarlyEndsQuietly();
    void writeErrorsFail_data();
    void writeErrorsFail();
    void zIncrementShownAsToolBar_data();
    void zIncrementShownAsToolBar();
    void exportRefusedForMemory();
    void windowRefusesBeforeOpening_data();
    void windowRefusesBeforeOpening();
    void fastqAndEmblExportAsTheirSequence_data();
    void fastqAndEmblExportAsTheirSequence();
    void featuresDrawnWhenAsked_data();
    void featuresDrawnWhenAsked();
    void aspectOfExport_data();
    void aspectOfExport();
    void aspectOfWindow_data();
    void aspectOfWindow();
    // Called after each row, those that never started the window included. There is no init(): a
    // test that needs the window calls startApp() itself.
    void cleanup() { stopApp(); }

private:
    // Lives as long as the test object. The tests only read from it, so no row depends on another
    // having run.
    QTemporaryDir work;
    QString sequenceFile;
    QString longFile;   // its CSV and SVG are larger than a pipe holds
    QString genomeFile; // too long and thin to see fitted with equal axes
};

void TestCommandLine::initTestCase() {
    QVERIFY(work.isValid());
    // The second argument, 7, is used again where tests rebuild these bases to compare them with
    // an export; change it in all places or in none.
    sequenceFile = writeFile(work.filePath("seq.fa"), fasta(bases(sequenceLength, 7)));
    longFile = writeFile(work.filePath("long.fa"), fasta(bases(20000, 8)));
    // 300000 bases is also the length exportRefusedForMemory() works its estimate out from, so the
    // two have to agree.
    genomeFile = writeFile(work.filePath("genome.fa"), fasta(bases(300000, 9)));
}

// Each row is a command line and a part of the message it must give. The test replaces FILE; names
// beginning with OUT/ stay as they are and are found from the program's working folder.
void TestCommandLine::refusesAndWritesNothing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    // FILE stands for a readable FASTA of 3000 bases; OUT is a folder that holds an older
    // picture old.png, a folder old and a binary file.
    const QString file = QStringLiteral("FILE");
    const QString png = QStringLiteral("OUT/a.png");
    // The message is searched for within the error line, so a row may give only the part that
    // matters to it.
    auto row = [](const char* name, const QStringList& args, const char* message) {
        QTest::newRow(name) << args << QString::fromUtf8(message);
    };
    row("unknown option", {"--colour", "red", file}, "Unknown option 'colour'.");
    row("value missing", {file, "--k"}, "Missing value after '--k'.");
    // The number rows take the values just outside each range, here 601 and 0 for 1 to 600, so a
    // limit moved by one is noticed.
    row("K above its slider", {"--k", "601", file}, "--k takes a whole number from 1 to 600");
    row("K below its slider", {"--k", "0", file}, "--k takes a whole number from 1 to 600");
    row("K not a number", {"--k", "3x", file}, "not '3x'");
    row("modulus 0", {"--modulus", "0", file}, "--modulus takes a whole number from 1 to 3");
    row("modulus 4", {"--modulus", "4", file}, "--modulus takes a whole number from 1 to 3");
    row("gamma below", {"--gamma", "-1", file}, "--gamma takes a whole number from 0 to 2000");
    row("gamma above", {"--gamma", "2001", file}, "--gamma takes a whole number from 0 to 2000");
    row("Z 0", {"--z", "0", file}, "--z takes a whole number from 1 to 400");
    row("Z above", {"--z", "401", file}, "--z takes a whole number from 1 to 400");
    row("start 0", {"--start", "0", file}, "--start takes a whole number from 1");
    row("end 0", {"--end", "0", file}, "--end takes a whole number from 1");
    // Equal values are refused as well: the start has to be strictly below the end.
    row("start not below end", {"--start", "20", "--end", "20", file},
        "--start 20 must be below --end 20");
    // Eleven characters here; the next row has the right twelve, but the last is a 2.
    row("filter too short", {"--filter", "10101010101", file},
        "--filter takes 12 characters 0 or 1");
    row("filter not binary", {"--filter", "101010101012", file},
        "--filter takes 12 characters 0 or 1");
    row("unknown view", {"--view", "side", file},
        "--view takes origin|repeat|pentagon|gapstripped, not 'side'");
    row("unknown background", {"--background", "grey", file},
        "--background takes black|white, not 'grey'");
    row("unknown projection", {"--projection", "iso", file},
        "--projection takes orthographic|perspective, not 'iso'");
    row("unknown aspect", {"--aspect", "square", "--export-image", png, file},
        "--aspect takes equal|fill, not 'square'");
    row("aspect in capitals", {"--aspect", "Fill", file}, "--aspect takes equal|fill, not 'Fill'");
    row("size without height", {"--size", "800", file}, "--size takes WxH");
    row("size of zero", {"--size", "0x600", file}, "--size takes WxH");
    // One more than the largest side allowed.
    row("size too large", {"--size", "16385x600", file}, "from 1 to 16384");
    row("legend without export", {"--legend", file}, "--legend needs --export-image");
    row("caption without export", {"--caption", file}, "--caption needs --export-image");
    row("image format unknown", {"--export-image", "OUT/a.bmp", file},
        "--export-image writes .png, .svg or .pdf, not");
    row("image without FILE", {"--export-image", png}, "--export-image needs a FILE");
    row("vertices without FILE", {"--export-vertices", "-"}, "--export-vertices needs a FILE");
    row("FILE missing", {"--export-image", png, "OUT/none.fa"}, "Cannot read OUT/none.fa");
    // The missing file is the second one, while only the first is drawn: each FILE is looked at
    // before anything is written.
    row("one of several FILEs missing", {"--export-image", png, file, "OUT/none.fa", "--k", "200"},
        "Cannot read OUT/none.fa: no such file");
    row("FILE binary", {"--export-image", png, "OUT/binary.dat"}, "Cannot read OUT/binary.dat");
    row("FILE a folder", {"--export-vertices", "OUT/a.csv", "OUT"}, "no regular file");
    row("FILE a damaged FASTQ", {"--export-vertices", "OUT/a.csv", "OUT/damaged.fq"},
        "The FASTQ file is damaged: record 2 has no \"+\" line.");
    row("end beyond the sequence", {"--end", "3001", "--export-image", png, file},
        "--end 3001 is beyond the sequence's 3000 bases");
    row("start at the end", {"--start", "3000", "--export-vertices", "OUT/a.csv", file},
        "--start 3000 must be below the end, 3000");
    // Positions past the int range are read whole: refused for the short sequence by its
    // length, as any start or end beyond it is.
    row("start past 2^31", {"--start", "2200000000", "--export-vertices", "OUT/a.csv", file},
        "--start 2200000000 must be below the end, 3000");
    // Cut to 32 bits, 2200000000 would turn into -2094967296 and pass as an end within the
    // sequence.
    row("end past 2^31", {"--end", "2200000000", "--export-image", png, file},
        "--end 2200000000 is beyond the sequence's 3000 bases");
    // The two are in order, 2200000000 being below 3000000000, so the refusal has to come from the
    // sequence's length. Both lie beyond it; the message names the end.
    row("start past 2^31 below an end past it",
        {"--start", "2200000000", "--end", "3000000000", "--export-image", png, file},
        "--end 3000000000 is beyond the sequence's 3000 bases");
    // The order is wrong by one, so this message compares the two options and does not speak of
    // the sequence's length.
    row("start not below end past 2^31",
        {"--start", "3000000001", "--end", "3000000000", "--export-image", png, file},
        "--start 3000000001 must be below --end 3000000000");
    // Beyond any position a document holds, or than 64 bits count: no position at all.
    row("end beyond every position", {"--end", "2000000000000000", "--export-image", png, file},
        "--end takes a whole number from 1, not '2000000000000000'");
    // Too long for a 64-bit number: it must be refused as text and not wrap round to some
    // position.
    row("start of thirty digits",
        {"--start", "123456789012345678901234567890", "--export-image", png, file},
        "--start takes a whole number from 1, not '123456789012345678901234567890'");
    row("OUT in no folder", {"--export-image", "OUT/none/a.png", file}, "Cannot write");
    row("OUT a folder", {"--export-vertices", "OUT/old", file}, "it is a folder");
    row("OUT is FILE", {"--export-vertices", "OUT/copy.fa", "OUT/copy.fa"},
        "Cannot write OUT/copy.fa: it is the input file OUT/copy.fa");
    // From here to the hard link, the same file is reached under different names. Comparing the
    // paths as text would miss each of them, and the export would then write over its own input.
    row("OUT is FILE, by another path", {"--export-vertices", "OUT/../OUT/copy.fa", "OUT/copy.fa"},
        "it is the input file");
    row("OUT is FILE through a symbolic link", {"--export-image", "OUT/link.svg", "OUT/copy.fa"},
        "Cannot write OUT/link.svg: it is the input file OUT/copy.fa");
    // A hard link has no target to follow; only the identity of the file itself shows that both
    // names lead to it.
    row("OUT is FILE through a hard link", {"--export-vertices", "OUT/hard.fa", "OUT/copy.fa"},
        "it is the input file OUT/copy.fa");
    // The output names the second FILE, which is not the one exported. It is an input all the same
    // and must not be written over.
    row("second OUT is a FILE",
        {"--export-image", png, "--export-vertices", "OUT/copy.fa", file, "OUT/copy.fa"},
        "it is the input file");
    row("both OUTs one file", {"--export-image", png, "--export-vertices", png, file},
        "--export-image and --export-vertices both name OUT/a.png");
    // Blanks and signs are refused even though 10 itself is in range; the quotes in the message
    // make the blank visible.
    row("K with blanks", {"--k", " 10", "--export-vertices", "OUT/a.csv", file},
        "--k takes a whole number from 1 to 600, not ' 10'");
    row("K with a sign", {"--k", "+10", "--export-vertices", "OUT/a.csv", file},
        "--k takes a whole number from 1 to 600, not '+10'");
    row("end with blanks", {"--end", "100 ", "--export-vertices", "OUT/a.csv", file},
        "--end takes a whole number from 1, not '100 '");
    row("K twice", {"--k", "10", "--k", "20", "--export-vertices", "OUT/a.csv", file},
        "--k is given twice, as '10' and '20'");
    row("OUT twice", {"--export-vertices", "OUT/a.csv", "--export-vertices", "OUT/b.csv", file},
        "--export-vertices is given twice, as 'OUT/a.csv' and 'OUT/b.csv'");
    row("filter of nothing", {"--filter", "000000000000", "--export-vertices", "OUT/a.csv", file},
        "--filter 000000000000 keeps no position: nothing would be drawn");
    // 0.1001 / 0.0025 is 40.04, which is no whole number of steps.
    row("Z increment no multiple", {"--z-increment", "0.1001", "--export-image", png, file},
        "--z-increment takes a multiple of 0.0025 from 0.0025 to 1, not '0.1001'");
    row("Z increment 0", {"--z-increment", "0", "--export-image", png, file},
        "--z-increment takes a multiple of 0.0025");
    // 401 steps, one more than --z allows.
    row("Z increment above 1", {"--z-increment", "1.0025", "--export-image", png, file},
        "--z-increment takes a multiple of 0.0025");
    row("Z increment with blanks", {"--z-increment", " 0.1", "--export-image", png, file},
        "--z-increment takes a multiple of 0.0025");
    // 0.1 is 40 steps of 0.0025, so it contradicts the 41 given by --z. zIncrementShownAsToolBar()
    // covers the values where both agree.
    row("Z increment not --z", {"--z", "41", "--z-increment", "0.1", "--export-image", png, file},
        "--z 41 and --z-increment 0.1 give different increments");
    // The picture could be written, the vertices could not. The comparison of the folder at the
    // end shows that a.png was not made either.
    row("second OUT unwritable",
        {"--export-image", png, "--export-vertices", "OUT/none/a.csv", file},
        "Cannot write OUT/none/a.csv");
    // Files with nothing to draw or of other kinds (written by the test into OUT).
    row("FILE empty", {"--export-vertices", "OUT/a.csv", "OUT/empty.fa"},
        "Cannot read OUT/empty.fa: The file holds no sequence.");
    row("FILE of headers only", {"--export-image", png, "OUT/headers.fa"},
        "The file holds no sequence.");
    row("FILE GenBank without ORIGIN", {"--export-vertices", "-", "OUT/none.gbk"},
        "no ORIGIN line was found");
    // The file itself can be read, so it is the export that refuses, as there is nothing to draw;
    // the message is therefore another one than for an empty FASTA.
    row(".kor FILE without nucleotides", {"--export-vertices", "-", "OUT/empty.kor"},
        "OUT/empty.kor: the file holds no sequence to export");
    row(".kor FILE without nucleotides, image", {"--export-image", png, "OUT/empty.kor"},
        "OUT/empty.kor: the file holds no sequence to export");
    row("FILE protein", {"--export-vertices", "-", "OUT/insulin.fa"}, "looks like protein");
    row("FILE a README", {"--export-image", png, "OUT/README"}, "not a sequence file");
    row("FILE xz", {"--export-image", png, "OUT/seq.fa.xz"},
        "compressed with xz, which Korvia does not read");
}

// Fills a new folder with the files the rows name, takes a picture of it, runs the program once
// and expects the folder unchanged. All files are made for every row, as the row's arguments alone
// decide which of them matter.
void TestCommandLine::refusesAndWritesNothing() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // mkpath makes OUT along with OUT/old, so the files below have a folder to go into.
    QVERIFY(QDir(dir.path()).mkpath("OUT/old"));
    writeFile(dir.filePath("OUT/old.png"), "an earlier picture");
    // The length has to be given: the content holds zero bytes, and a plain C string would end
    // after the first 8 of the 16.
    writeFile(dir.filePath("OUT/binary.dat"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    writeFile(dir.filePath("OUT/copy.fa"), fasta(bases(1000, 3)));
    // The target is relative to the link's own folder, so it finds OUT/copy.fa wherever the
    // temporary folder lies.
    QVERIFY(QFile::link(QStringLiteral("copy.fa"), dir.filePath("OUT/link.svg")));
    QCOMPARE(::link(QFile::encodeName(dir.filePath("OUT/copy.fa")).constData(),
                    QFile::encodeName(dir.filePath("OUT/hard.fa")).constData()),
             0);
    writeFile(dir.filePath("OUT/empty.fa"), {});
    writeFile(dir.filePath("OUT/headers.fa"), ">a\n>b\n");
    writeFile(dir.filePath("OUT/none.gbk"), "LOCUS       X 0 bp DNA\nDEFINITION  none.\n//\n");
    // The last argument, the nucleotides, is empty; the other values are those of an ordinary
    // document.
    writeFile(dir.filePath("OUT/empty.kor"), kor(300, 1, 1, 2, 40, "750", allOn(), ""));
    writeFile(dir.filePath("OUT/insulin.fa"),
              ">ins\nMALWMRLLPLLALLALWGPDPAAAFVNQHLCGSHLVEALYLVCGERGFFYTPKTRREAEDLQVGQ\n"
              "VELGGGPGAGSLQPLALEGSLQKRGIVEQCCTSICSLYQLENYCN\n");
    writeFile(dir.filePath("OUT/README"), "Korvia draws sequences.\nSee the manual, part 2.\n");
    writeFile(dir.filePath("OUT/seq.fa.xz"), QByteArray("\xfd\x37\x7a\x58\x5a\x00\x00\x04", 8));
    // In the second record the qualities stand where the "+" line belongs, which is the damage the
    // message names.
    writeFile(dir.filePath("OUT/damaged.fq"), "@r1\nACGT\n+\nIIII\n@r2\nACGT\nIIII\n@r3\n");
    // Only an argument that is exactly FILE is replaced. QFETCH made a copy, so the row's own data
    // stays as it was.
    for (QString& a : args) {
        if (a == QLatin1String("FILE"))
            a = sequenceFile;
    }
    // Taken after the last file is written and before the program starts, so that any difference
    // comes from the run.
    const QMap<QString, QByteArray> before = contents(dir.filePath("OUT"));

    const Run run = runKorvia(args, dir.path());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.out.isEmpty(), run.out.constData());
    // One line, which names the problem.
    QVERIFY2(run.err.startsWith("korvia: ") && run.err.endsWith('\n') && run.err.count('\n') == 1,
             run.err.constData());
    // The program writes in the local encoding, so the line is decoded that way before the search.
    QVERIFY2(QString::fromLocal8Bit(run.err).contains(message), run.err.constData());
    // Names and contents both: an output begun and left, or a temporary file not removed, fails
    // here as much as a changed old.png.
    QCOMPARE(contents(dir.filePath("OUT")), before);
}

void TestCommandLine::helpAndVersion() {
    const Run help = runKorvia({"--help"}, work.path());
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.err.isEmpty());
    // A sample of the options, looked for by name only; the texts that go with them are checked
    // just where they are built from other values.
    for (const char* option :
         {"--view", "--modulus", "--gamma", "--start", "--end", "--filter", "--background",
          "--projection", "--fit", "--size", "--export-image", "--legend", "--caption",
          "--export-vertices", "--z-increment", "--aspect"})
        QVERIFY2(help.out.contains(option), option);
    // The picture formats in a sentence, from their list.
    QVERIFY(help.out.simplified().contains("Renders the first FILE to OUT (PNG, SVG or PDF by its "
                                           "extension) and exits without a window."));
    // --z counts steps; the help says what 40 of them are, as the tool bar shows it.
    QVERIFY(help.out.contains(parametertext::zIncrement(40).toLatin1()));

    const Run version = runKorvia({"--version"}, work.path());
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.err.isEmpty());
    QVERIFY2(version.out.startsWith("korvia ") && version.out.count('\n') == 1,
             version.out.constData());
}

// The name in the out column decides twice: its extension gives the program the picture's format,
// and it selects the checks the test makes.
void TestCommandLine::exportsWithoutDisplay_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    const QStringList common = {"--k", "150", "--size", "640x360", "--fit"};
    QTest::newRow("PNG, white, legend and caption")
        << (common + QStringList{"--background", "white", "--legend", "--caption"}) << "curve.png";
    QTest::newRow("PNG, black, perspective, Pentagon")
        << (common + QStringList{"--projection", "perspective", "--view", "pentagon"})
        << "curve.png";
    QTest::newRow("SVG") << (common + QStringList{"--legend"}) << "curve.svg";
    QTest::newRow("PDF") << (common + QStringList{"--caption"}) << "curve.pdf";
    // Filter, modulus and range together, so that a base counted from the range's start instead of
    // the sequence's would show in the positions.
    QTest::newRow("CSV, filter, modulus and range")
        << QStringList{"--filter", "110011001111", "--modulus", "2",      "--start",
                       "101",      "--end",        "2500",      "--view", "repeat"}
        << "curve.csv";
    QTest::newRow("CSV, whole sequence") << QStringList{"--view", "origin"} << "curve.csv";
}

// Runs one export with the offscreen platform and then examines the file by its kind: a PNG by its
// pixels, an SVG by drawing it, a PDF by its beginning and end, and a CSV line by line against
// positions worked out independently.
void TestCommandLine::exportsWithoutDisplay() {
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    QTemporaryDir dir;
    const QString path = dir.filePath(out);
    const bool image = !out.endsWith(".csv");
    const Run run = runKorvia(
        args + QStringList{image ? "--export-image" : "--export-vertices", path, sequenceFile},
        dir.path());
    QCOMPARE(run.exitCode, 0);
    // Success prints nothing.
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QVERIFY(run.out.isEmpty());
    const QByteArray bytes = readFile(path);
    QVERIFY(!bytes.isEmpty());

    if (out.endsWith(".png")) {
        const QImage picture = QImage::fromData(bytes, "PNG");
        QCOMPARE(picture.size(), QSize(640, 360));
        const bool white = args.contains("white");
        // The bottom right corner stands for the background.
        const QColor corner = picture.pixelColor(picture.width() - 1, picture.height() - 1);
        QCOMPARE(corner, white ? QColor(Qt::white) : QColor(Qt::black));
        QVERIFY(holdsBaseColours(picture));
    } else if (out.endsWith(".svg")) {
        // Drawing the SVG with Qt's own renderer shows that another reader understands it, and
        // gives pixels that can be checked like those of the PNG.
        QSvgRenderer renderer(bytes);
        QVERIFY(renderer.isValid());
        QCOMPARE(renderer.viewBox(), QRect(0, 0, 640, 360));
        QImage picture(640, 360, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, which could by chance count as base colours.
        picture.fill(Qt::black);
        QPainter painter(&picture);
        renderer.render(&painter);
        painter.end();
        QVERIFY(holdsBaseColours(picture));
    } else if (out.endsWith(".pdf")) {
        QVERIFY(bytes.startsWith("%PDF-"));
        QVERIFY(bytes.trimmed().endsWith("%%EOF"));
    } else {
        const QList<QByteArray> lines = bytes.trimmed().split('\n');
        QCOMPARE(lines.first(), QByteArray("position,base,x,y,z"));
        // Options a row does not give fall back to the program's own defaults: the whole sequence,
        // modulus 1 and every box ticked.
        const int start =
            args.contains("--start") ? args.at(args.indexOf("--start") + 1).toInt() : 1;
        const int end =
            args.contains("--end") ? args.at(args.indexOf("--end") + 1).toInt() : sequenceLength;
        const int modulus =
            args.contains("--modulus") ? args.at(args.indexOf("--modulus") + 1).toInt() : 1;
        const QString mask = args.contains("--filter") ? args.at(args.indexOf("--filter") + 1)
                                                       : QStringLiteral("111111111111");
        const QList<int> expected = keptPositions(start, end, modulus, mask);
        // One line is the header. For the row with a range the first expected position is 102, the
        // first even one from 101 on whose box is ticked.
        QCOMPARE(lines.size() - 1, expected.size());
        const QByteArray sequence = bases(sequenceLength, 7);
        for (int i = 0; i < expected.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i + 1).split(',');
            QCOMPARE(fields.size(), 5);
            QCOMPARE(fields.at(0).toInt(), expected.at(i));
            // Positions count from 1 and mid() from 0. The letter is compared in capitals, so its
            // case in the CSV does not matter.
            QCOMPARE(fields.at(1).toUpper(), sequence.mid(expected.at(i) - 1, 1));
        }
    }
}

// Makes the same export twice, into a file and to standard output, and expects the same bytes from
// both.
void TestCommandLine::verticesToStandardOutput() {
    QTemporaryDir dir;
    const QStringList args = {"--k", "90", "--filter", "011111111110", sequenceFile};
    const Run toFile = runKorvia(args + QStringList{"--export-vertices", "v.csv"}, dir.path());
    QCOMPARE(toFile.exitCode, 0);
    const Run toStdout = runKorvia(args + QStringList{"--export-vertices", "-"}, dir.path());
    QCOMPARE(toStdout.exitCode, 0);
    QVERIFY(toStdout.err.isEmpty());
    QVERIFY(toStdout.out.startsWith("position,base,x,y,z\n"));
    QCOMPARE(toStdout.out, readFile(dir.filePath("v.csv")));
    // Nothing but the named file was written.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"v.csv"});
}

void TestCommandLine::exportNeedsNoPlatformNamed() {
    // As a script on a cluster node starts it: no display and no platform chosen.
    QTemporaryDir dir;
    // The empty platform makes korviaEnvironment() leave QT_QPA_PLATFORM out altogether, so the
    // program has to choose a platform by itself.
    const Run run = runKorvia({"--export-image", "a.png", "--size", "320x200", sequenceFile},
                              dir.path(), QString());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QCOMPARE(QImage(dir.filePath("a.png")).size(), QSize(320, 200));
}

void TestCommandLine::severalFilesOpenWithParameters_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("read and built at once") << false;
    QTest::newRow("read and built in the background") << true;
}

// Parses the arguments in the test's own process and opens the files in its window. Both rows
// expect the same documents; the second sends the reading and the building of the curves to the
// background by setting both limits to 1.
void TestCommandLine::severalFilesOpenWithParameters() {
    QFETCH(bool, background);
    QVERIFY(startApp());
    // Kept before anything changes them; both are static and would otherwise stay at 1 for the
    // tests that follow.
    const qint64 openBytes = KorviaAppProbe::backgroundOpenBytes();
    const qint64 asyncPositions = PlotViewProbe::asyncPositions();
    if (background) {
        KorviaAppProbe::setBackgroundOpenBytes(1);
        PlotViewProbe::setAsyncPositions(1);
    }
    // Runs on every way out, a failed check included. The values are captured by copy, and the
    // background colour is put back too, since it is shared by all views and --background white
    // changes it.
    const auto restore = qScopeGuard([=] {
        KorviaAppProbe::setBackgroundOpenBytes(openBytes);
        PlotViewProbe::setAsyncPositions(asyncPositions);
        PlotView::setBackgroundColor(0);
    });
    // The shortest has 1800 bases, so --end 1500 is valid for each of the three.
    const QStringList files = {fixture("one.fa", fasta(bases(2000, 1))),
                               fixture("two.fa", fasta(bases(2500, 2))),
                               fixture("three.fa", fasta(bases(1800, 3)))};
    QString error;
    // parse() expects the program's name first, as main() receives it.
    const std::optional<CommandLine> line = commandline::parse(
        QStringList{"korvia", "--k",      "120",          "--modulus", "2",      "--gamma",
                    "500",    "--z",      "80",           "--start",   "5",      "--end",
                    "1500",   "--filter", "101111111111", "--view",    "origin", "--background",
                    "white",  "--size",   "420x260",      "--fit"} +
            files,
        &error);
    QVERIFY2(line.has_value(), qPrintable(error));
    QCOMPARE(line->files, files);
    app->openFiles(line->files, line->options);

    // Background reads need the event loop to deliver their documents, so the test waits for the
    // count and not for a fixed time.
    QTRY_COMPARE_WITH_TIMEOUT(int(probe->docs().size()), 3, 20000);
    const std::vector<KorviaDoc*> docs = probe->docs();
    QVERIFY(probe->viewWhite()->isChecked());
    QCOMPARE(PlotView::clearColor(), QColor(Qt::white));
    // Background reads end in any order: each file once.
    QStringList opened;
    for (KorviaDoc* doc : docs)
        opened << doc->pathName();
    opened.sort();
    QStringList asked = files;
    asked.sort();
    QCOMPARE(opened, asked);
    for (KorviaDoc* doc : docs) {
        // A copy of the document's values. The mask's second character, a 0, belongs to nucleotide
        // 2; the data's filter has that box at index 2, not at 1, so characters and indices must
        // not be matched one to one.
        const KorviaData data = doc->getModelData();
        QCOMPARE(data.kVal, 120);
        QCOMPARE(data.modVal, 2);
        QCOMPARE(data.gammaVal, 500.0f);
        QCOMPARE(data.zVal, 80);
        QCOMPARE(data.startNuc, 5);
        QCOMPARE(data.endNuc, 1500);
        // Box "Nucleotide 2" is off: the positions 2, 14, ..., filter index 2.
        for (int index = 0; index < 12; ++index)
            QCOMPARE(data.filter[index], index != 2);
        // Its one window is the Origin view, of the size asked for and fitted.
        QCOMPARE(doc->views().size(), 1);
        auto* plot = dynamic_cast<PlotView*>(doc->view(ViewOrigin));
        QVERIFY(plot != nullptr);
        // Until the curve is built there is nothing to fit, so the size and scale checks below
        // have to come after this.
        QTRY_VERIFY_WITH_TIMEOUT(!plot->isRebuilding(), 20000);
        // The size is reached through window events, which may still be on their way, hence
        // another wait.
        QTRY_COMPARE(plot->size(), QSize(420, 260));
        // Fitted at that size: fitting again now changes nothing.
        const double fitted = PlotViewProbe(*plot).unitsPerPixel();
        QVERIFY(fitted > 0);
        // If the view had been left unfitted, or fitted before it got its size, this call would
        // change the units per pixel.
        plot->fitWholeCurve();
        QCOMPARE(PlotViewProbe(*plot).unitsPerPixel(), fitted);
    }
    // The window shows the curves: the active one draws on white.
    auto* active = dynamic_cast<PlotView*>(docs.back()->view(ViewOrigin));
    // A window that is not yet shown may have nothing drawn to grab.
    QVERIFY(QTest::qWaitForWindowExposed(active));
    const QImage picture = active->grabFramebuffer();
    QCOMPARE(picture.pixelColor(0, 0), QColor(Qt::white));
    QVERIFY(holdsBaseColours(picture));
}

// The end 1000 suits the first file of 2000 bases and lies beyond the 800 of the second, so one
// command line is accepted for one document and refused for the other.
void TestCommandLine::refusedEndKeepsDocumentsOwn() {
    QVERIFY(startApp());
    const QStringList files = {fixture("long.fa", fasta(bases(2000, 4))),
                               fixture("short.fa", fasta(bases(800, 5)))};
    QString error;
    const std::optional<CommandLine> line =
        commandline::parse(QStringList{"korvia", "--k", "77", "--end", "1000"} + files, &error);
    QVERIFY2(line.has_value(), qPrintable(error));
    app->openFiles(line->files, line->options);
    // No waiting: files this small are read within openFiles(), in the order given, so docs[0] is
    // long.fa.
    const std::vector<KorviaDoc*> docs = probe->docs();
    QCOMPARE(int(docs.size()), 2);
    QCOMPARE(docs[0]->getModelData().endNuc, 1000);
    QCOMPARE(docs[0]->getModelData().kVal, 77);
    // Refused, not clamped: the short document keeps all of its own values, with its Gap
    // Stripped view.
    QCOMPARE(docs[1]->getModelData().endNuc, 800);
    // Compared with a new KorviaData and not with a number, so the check holds if the default
    // changes.
    QCOMPARE(docs[1]->getModelData().kVal, KorviaData().kVal);
    QVERIFY(docs[1]->view(ViewGapStripped) != nullptr);
}

void TestCommandLine::rangeMovesEitherWay_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // The document's own range is 400 to 500 of 1000 bases.
    QTest::newRow("both beyond the old end") << 600 << 900;
    // The first two rows rule out setting the values one by one in a fixed order. Start first
    // fails for 600 to 900, as 600 is above the old end 500; end first fails for 100 to 200, as
    // 200 is below the old start 400.
    QTest::newRow("both below the old start") << 100 << 200;
    QTest::newRow("inside the old range") << 450 << 480;
    QTest::newRow("around the old range") << 100 << 900;
    // The new start equals the old end, so even the strict comparison of start and end must not be
    // made against the old range.
    QTest::newRow("start at the old end") << 500 << 1000;
    QTest::newRow("end at the old start") << 1 << 400;
}

// Start and end are set whichever way the range moves: neither waits for the other to make
// room.
void TestCommandLine::rangeMovesEitherWay() {
    QFETCH(int, start);
    QFETCH(int, end);
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath("range.kor"),
                                   kor(300, 1, 400, 500, 40, "750", allOn(), bases(1000)));
    QString error;
    const std::optional<CommandLine> line = commandline::parse(
        {"korvia", "--start", QString::number(start), "--end", QString::number(end), path}, &error);
    QVERIFY2(line.has_value(), qPrintable(error));
    // A document on its own, without a window: applyParameters() needs only the document and the
    // options.
    KorviaDoc doc;
    doc.newDocument();
    QVERIFY(doc.openDocument(path));
    // Makes sure the file really brought its own range; with the whole sequence as range the rows
    // would prove nothing.
    QCOMPARE(doc.getModelData().startNuc, 400);
    QVERIFY2(commandline::applyParameters(doc, line->options, &error), qPrintable(error));
    QCOMPARE(doc.getModelData().startNuc, start);
    QCOMPARE(doc.getModelData().endNuc, end);
}

void TestCommandLine::refusesSpecialOutputs_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("socket") << "socket"
                            << "it is a socket";
    QTest::newRow("device other than null") << "full"
                                            << "it is a device, not a file";
    QTest::newRow("descriptor not open") << "/dev/fd/57"
                                         << "descriptor 57 is not open";
}

// Makes the special output where the row needs one, expects the export to refuse it, and checks
// that the node is still what it was.
void TestCommandLine::refusesSpecialOutputs() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString out = kind;
    int socket = -1;
    // Runs on every way out, failed checks and QSKIP included. It reads the variable when it runs,
    // so it closes a socket bound after this line too.
    const auto closeSocket = qScopeGuard([&] {
        if (socket >= 0)
            ::close(socket);
    });
    if (kind == QLatin1String("socket")) {
        // The extension is that of an ordinary CSV, so the refusal has to come from the kind of
        // file the name leads to.
        out = dir.filePath("out.csv");
        socket = bindSocket(out);
        QVERIFY(socket >= 0);
    } else if (kind == QLatin1String("full")) {
        out = dir.filePath("full.csv");
        if (!makeDevice(out, 7))
            QSKIP("This test may not make device nodes.");
    }
    const Run run = runKorvia({"--export-vertices", out, sequenceFile}, dir.path());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(QString::fromLocal8Bit(run.err).contains(message), run.err.constData());
    // Left as it was: not replaced by a regular file.
    if (!kind.startsWith(QLatin1Char('/'))) {
        // lstat() looks at the node itself and would not follow a link put in its place. The
        // descriptor's row made no node and is left out.
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(out).constData(), &st), 0);
        QVERIFY(kind == QLatin1String("socket") ? S_ISSOCK(st.st_mode) : S_ISCHR(st.st_mode));
    }
}

void TestCommandLine::writesIntoStreams_data() {
    QTest::addColumn<QString>("kind"); // "-", /dev/stdout, fifo, null
    QTest::addColumn<QString>("format");
    // A FIFO cannot be rewound, so each format has to be written strictly from beginning to end.
    for (const char* format : {"csv", "svg", "png", "pdf"})
        QTest::addRow("FIFO, %s", format) << "fifo" << format;
    QTest::newRow("standard output as -") << "-"
                                          << "csv";
    QTest::newRow("/dev/stdout") << "/dev/stdout"
                                 << "csv";
    QTest::newRow("a node of the null device, CSV") << "null"
                                                    << "csv";
    QTest::newRow("a node of the null device, SVG") << "null"
                                                    << "svg";
}

// First exports into an ordinary file as the reference, then into the stream with the same
// options, and compares the bytes. The long file is used so that the output does not fit into a
// pipe at once and the two processes have to work side by side.
void TestCommandLine::writesIntoStreams() {
    QFETCH(QString, kind);
    QFETCH(QString, format);
    QTemporaryDir dir;
    const QString option =
        format == QLatin1String("csv") ? QStringLiteral("--export-vertices") : "--export-image";
    const QStringList args = {"--k", "120", "--size", "300x200"};
    const QString reference = dir.filePath("reference." + format);
    QCOMPARE(runKorvia(args + QStringList{option, reference, longFile}, dir.path()).exitCode, 0);

    // A FIFO or a device keeps its name's extension: the picture's format comes from it.
    QString out = kind;
    if (kind == QLatin1String("fifo")) {
        out = dir.filePath("stream." + format);
        // Made before the program starts: without it the program would create an ordinary file of
        // that name, and the test would check nothing of streams.
        QCOMPARE(::mkfifo(QFile::encodeName(out).constData(), 0600), 0);
    } else if (kind == QLatin1String("null")) {
        out = dir.filePath("null." + format);
        if (!makeDevice(out, 3))
            QSKIP("This test may not make device nodes.");
    }
    QProcess p;
    // Started without waiting, unlike runKorvia(): a program that writes to a FIFO stands still
    // until somebody opens and reads it, so the test has to read while it runs.
    startKorvia(p, args + QStringList{option, out, longFile}, dir.path());
    QByteArray got;
    if (kind == QLatin1String("fifo"))
        got = readFifo(out, p, -1);
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(p.readAllStandardError().isEmpty(), "");
    // While waitForFinished() waits, QProcess takes in the program's output, so a full pipe cannot
    // hold the program up; the whole text is there afterwards.
    if (kind == QLatin1String("-") || kind.startsWith(QLatin1String("/dev/")))
        got = p.readAllStandardOutput();
    // A PDF records the second it was written: that alone may differ.
    auto dated = [](QByteArray pdf) {
        // Takes out the entry from its name to the closing bracket, the bracket included by the +
        // 1. Other formats have no such entry and come back unchanged.
        const qsizetype at = pdf.indexOf("/CreationDate (");
        return at < 0 ? pdf : pdf.remove(at, pdf.indexOf(')', at) + 1 - at);
    };
    // What goes into the null device is gone, so for those rows the exit code and the node itself
    // are all there is to check.
    if (kind != QLatin1String("null"))
        QCOMPARE(dated(got), dated(readFile(reference)));
    // Written into, not replaced: still the FIFO or the device node it was.
    if (kind == QLatin1String("fifo") || kind == QLatin1String("null")) {
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(out).constData(), &st), 0);
        QVERIFY(kind == QLatin1String("fifo") ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode));
    }
    // QDir::System is needed for FIFOs and devices to be listed. Two entries are the reference and
    // the node; with standard output only the reference is there, so no file called "-" was made.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size(),
             kind == QLatin1String("fifo") || kind == QLatin1String("null") ? 2 : 1);
}

void TestCommandLine::readerClosingEarlyEndsQuietly_data() {
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<QString>("format");
    QTest::newRow("standard output, CSV") << false << "csv";
    QTest::newRow("FIFO, CSV") << true << "csv";
    QTest::newRow("FIFO, SVG") << true << "svg";
}

// Reads 100 bytes, closes the reading end and expects the program to end normally, with code 0 and
// no message.
void TestCommandLine::readerClosingEarlyEndsQuietly() {
    QFETCH(bool, fifo);
    QFETCH(QString, format);
    QTemporaryDir dir;
    // The CSV and the SVG of this file are larger than a pipe holds: most of it meets a
    // closed reader, as in korvia ... | head.
    QString out = QStringLiteral("-");
    // In the FIFO rows both stay -1, and startKorvia() takes -1 as leaving the program's standard
    // output to QProcess.
    int pipe[2] = {-1, -1};
    if (fifo) {
        out = dir.filePath("stream." + format);
        QCOMPARE(::mkfifo(QFile::encodeName(out).constData(), 0600), 0);
    } else {
        // Standard output is a pipe of the test's: QProcess would read its own to the end.
        QCOMPARE(::pipe2(pipe, O_CLOEXEC), 0);
    }
    QProcess p;
    // pipe[1] is handed over as the program's standard output. Both ends are close-on-exec, so the
    // program is left with just the copy made by dup2 and holds no reading end that would keep the
    // pipe alive.
    startKorvia(p,
                {format == QLatin1String("csv") ? "--export-vertices" : "--export-image", out,
                 "--k", "120", longFile},
                dir.path(), QStringLiteral("offscreen"), -1, pipe[1]);
    if (fifo) {
        QCOMPARE(readFifo(out, p, 100).size(), 100);
    } else {
        ::close(pipe[1]);
        // The test has closed its own writing end just above. Otherwise a program that ended early
        // would leave the read below waiting for ever, as the pipe would still have a writer.
        char head[100];
        qsizetype got = 0;
        // A read may return less than it was asked for, so it is repeated until 100 bytes are
        // there or the program has closed its end.
        while (got < qsizetype(sizeof head)) {
            const ssize_t n = ::read(pipe[0], head + got, sizeof head - std::size_t(got));
            if (n <= 0)
                break;
            got += n;
        }
        ::close(pipe[0]);
        QCOMPARE(got, qsizetype(sizeof head));
    }
    QVERIFY(p.waitForFinished(60000));
    // A program killed by SIGPIPE would show up here as a crash. startKorvia() sets that signal to
    // its default action, so the program has to handle the closed reader itself.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY2(p.readAllStandardError().isEmpty(), "");
}

void TestCommandLine::writeErrorsFail_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("failing"); // the output that meets the full disk
    QTest::addColumn<QString>("kept");    // an output whose old file must stay
    for (const char* format : {"svg", "pdf", "png", "csv"}) {
        const QString out = QStringLiteral("old.") + format;
        // The four formats fail alone, each with its own old file as the one to keep.
        const char* option = out.endsWith("csv") ? "--export-vertices" : "--export-image";
        QTest::addRow("%s", format) << QStringList{option, out} << out << out;
    }
    // The picture is small enough and written first; the vertices then fail: the old
    // picture must not have been replaced already.
    QTest::newRow("picture written, vertices fail")
        << QStringList{"--export-image", "old.png", "--export-vertices", "old.csv"} << "old.csv"
        << "old.png";
}

// Goes through three steps: export with no limit to learn the sizes, put short older files in
// place of the outputs, then export again with room for only half of the failing output and expect
// the older files untouched.
void TestCommandLine::writeErrorsFail() {
    QFETCH(QStringList, args);
    QFETCH(QString, failing);
    QFETCH(QString, kept);
    QTemporaryDir dir;
    args += QStringList{"--k", "120", "--size", "400x300", longFile};
    // The size each output has when the disk takes it all.
    const Run whole = runKorvia(args, dir.path());
    QCOMPARE(whole.exitCode, 0);
    // Measured and not written down as a number, so the limit follows when the program's output
    // changes in size.
    const qint64 size = QFileInfo(dir.filePath(failing)).size();
    // Any other output must take less than half of the failing one, or the limit set below would
    // stop it too. With a failing file of 100 kB the limit is 50 kB, and the picture has to stay
    // under that.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        QVERIFY(size > 2 * QFileInfo(dir.filePath(name)).size() || name == failing);

    const QByteArray old = "an older file, kept\n";
    // Each output of the first run is replaced, so the second run finds an older file under every
    // name it writes.
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
        writeFile(dir.filePath(name), old);
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    // Half of the failing output fits: its writes fail part way, as on a full disk.
    const Run cut = runKorvia(args, dir.path(), QStringLiteral("offscreen"), size / 2);
    QCOMPARE(cut.exitCode, 1);
    // "File too large" is the system's text for EFBIG, so the message passes on the real cause of
    // the failed write.
    QVERIFY2(cut.err.contains("Cannot write " + failing.toLatin1() + ": File too large"),
             cut.err.constData());
    // The same names as before: whatever was written part way has been removed again.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
    QCOMPARE(readFile(dir.filePath(kept)), old);
    QCOMPARE(readFile(dir.filePath(failing)), old);
}

// The steps are the increment divided by 0.0025: 0.1 gives 40, 0.05 gives 20 and 1 gives 400, the
// most --z takes.
void TestCommandLine::zIncrementShownAsToolBar_data() {
    QTest::addColumn<QString>("increment");
    QTest::addColumn<int>("steps");
    QTest::newRow("0.1") << "0.1" << 40;
    QTest::newRow("smallest") << "0.0025" << 1;
    QTest::newRow("largest") << "1" << 400;
    QTest::newRow("trailing zeros") << "0.050000" << 20;
}

// Exports once by --z-increment and once by --z and expects two identical pictures. As an SVG
// keeps its caption as text, the wording can be searched for in the file.
void TestCommandLine::zIncrementShownAsToolBar() {
    QFETCH(QString, increment);
    QFETCH(int, steps);
    QTemporaryDir dir;
    const QStringList common = {"--caption", "--size", "300x200", sequenceFile};
    const Run byIncrement = runKorvia(
        common + QStringList{"--z-increment", increment, "--export-image", "a.svg"}, dir.path());
    QCOMPARE(byIncrement.exitCode, 0);
    const Run bySteps = runKorvia(
        common + QStringList{"--z", QString::number(steps), "--export-image", "b.svg"}, dir.path());
    QCOMPARE(bySteps.exitCode, 0);
    const QByteArray svg = readFile(dir.filePath("a.svg"));
    QCOMPARE(svg, readFile(dir.filePath("b.svg")));
    // The caption says what the tool bar's Z Increment label says.
    QVERIFY2(svg.contains("Z increment " + parametertext::zIncrement(steps).toLatin1()),
             qPrintable(parametertext::zIncrement(steps)));
}

void TestCommandLine::exportRefusedForMemory() {
    // The export itself, with the system showing less memory than the view needs (but enough
    // to read the file): refused with the figures, as the window refuses that view.
    QTemporaryDir dir;
    QString error;
    // Parsed and run in this process, because the memory figure set below is static and would not
    // reach a program started on its own.
    const std::optional<CommandLine> line = commandline::parse(
        {"korvia", "--export-vertices", dir.filePath("a.csv"), genomeFile}, &error);
    QVERIFY2(line.has_value(), qPrintable(error));
    // Long enough that the sequence's own room is far below what its view needs.
    const qint64 length = 300000;
    // The command line gives no parameters, so default values for this length are what the export
    // will work with, and the estimate below is the one it makes.
    KorviaData data(length);
    const qint64 needed = PlotView::estimateBytes(CurveBuilder::maxPlaced(data, length));
    // Half of the view's need still has to hold the sequence itself; otherwise the refusal would
    // come while the file is read, with another message.
    QVERIFY(needed / 2 > PackedSequence::worstCaseBytes(length));
    // 256 << 20 is 268435456 bytes; half of the view's need comes on top of them, and the other
    // half is missing.
    MemoryBudget::setAvailableOverride((qint64(256) << 20) + needed / 2);
    // -1 takes the override away again, also when a check fails before the line that does so
    // below.
    const auto restore = qScopeGuard([] { MemoryBudget::setAvailableOverride(-1); });
    QVERIFY(!commandline::runExport(*line, &error));
    QVERIFY2(
        error.contains("The Gap Stripped view needs about " + MemoryBudget::formatBytes(needed)),
        qPrintable(error));
    QVERIFY(!QFileInfo::exists(dir.filePath("a.csv")));
    // With the memory there, the same export runs.
    MemoryBudget::setAvailableOverride(-1);
    // The same parsed line as before, so only the memory figure can have made the difference.
    QVERIFY2(commandline::runExport(*line, &error), qPrintable(error));
}

void TestCommandLine::windowRefusesBeforeOpening_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("message");
    QTest::newRow("end beyond the sequence") << QStringList{"--end", "99999"} << "xcb"
                                             << "--end 99999 is beyond the sequence's 3000 bases";
    QTest::newRow("start at the end") << QStringList{"--start", "3000"} << "xcb"
                                      << "--start 3000 must be below the end, 3000";
    QTest::newRow("start past 2^31") << QStringList{"--start", "2200000000"} << "xcb"
                                     << "--start 2200000000 must be below the end, 3000";
    QTest::newRow("end past 2^31") << QStringList{"--end", "2200000000"} << "xcb"
                                   << "--end 2200000000 is beyond the sequence's 3000 bases";
    QTest::newRow("K with a sign") << QStringList{"--k", "+10"} << "xcb"
                                   << "--k takes a whole number";
    // A platform without OpenGL: refused with a reason, not a crash in the first paint.
    QTest::newRow("offscreen platform") << QStringList{} << "offscreen"
                                        << "The window needs OpenGL";
}

// With no export option the program is asked for its window. Were it not refused, the window would
// stay open until runKorvia() gives up after 60 seconds, and the exit code would be -1.
void TestCommandLine::windowRefusesBeforeOpening() {
    QFETCH(QStringList, args);
    QFETCH(QString, platform);
    QFETCH(QString, message);
    // The xcb rows use the test's own display, which korviaEnvironment() leaves in place for that
    // platform alone.
    if (platform == QLatin1String("xcb") && qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("Needs a display.");
    QTemporaryDir dir;
    const Run run = runKorvia(args + QStringList{sequenceFile}, dir.path(), platform);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(QString::fromLocal8Bit(run.err).contains(message), run.err.constData());
    QVERIFY(run.out.isEmpty());
}

// A FASTQ or EMBL file exports the vertices of its sequence alone, as the FASTA of the same
// bases does: nothing of headers, qualities or position numbers; gzip alike.
void TestCommandLine::fastqAndEmblExportAsTheirSequence_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // The same bases as in sequenceFile, so its export can serve as the one to expect.
    const QByteArray seq = bases(3000, 7);
    QByteArray fq, embl = "ID   TEST; SV 1; linear; genomic DNA; STD; SYN; 3000 BP.\nXX\n"
                          "DE   Test entry with letters acgt in its words\nXX\n"
                          "SQ   Sequence 3000 BP;\n";
    // Twenty reads of 150 bases. The headers contain base letters and the qualities are all G, so
    // a reader that let either into the sequence would get more than 3000 bases.
    for (int i = 0; i < 3000; i += 150)
        fq += "@read" + QByteArray::number(i) + " 1:N:0:#ATCACG\n" + seq.mid(i, 150) + "\n+\n" +
              QByteArray(150, 'G') + "\n";
    // Fifty lines of 60 bases in six blocks of ten. Four blanks and six times eleven characters
    // make 70 columns, and the running number fills the line up to 80.
    for (int i = 0; i < 3000; i += 60) {
        QByteArray line = "    ";
        for (int j = i; j < i + 60; j += 10)
            line += " " + seq.mid(j, 10);
        embl += line.leftJustified(70) + QByteArray::number(i + 60).rightJustified(10) + "\n";
    }
    embl += "//\n";
    QTest::newRow("FASTQ") << "reads.fq" << fq;
    QTest::newRow("FASTQ, gzip") << "reads.fq.gz" << gzipfiles::gzipMember(fq);
    QTest::newRow("EMBL") << "entry.embl" << embl;
}

void TestCommandLine::fastqAndEmblExportAsTheirSequence() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = writeFile(dir.filePath(name), content);
    // The expected CSV is made by the program itself from the FASTA file, so the test holds
    // whatever the view's geometry is.
    const Run want =
        runKorvia({"--export-vertices", dir.filePath("want.csv"), sequenceFile}, dir.path());
    const Run got = runKorvia({"--export-vertices", dir.filePath("got.csv"), file}, dir.path());
    QCOMPARE(want.exitCode, 0);
    QCOMPARE(got.exitCode, 0);
    QVERIFY2(got.err.isEmpty(), got.err.constData());
    const QByteArray csv = readFile(dir.filePath("got.csv"));
    // One line for each of the 3000 bases and the header. Without this count two equally empty
    // files would pass the comparison below.
    QCOMPARE(csv.count('\n'), 3001);
    QVERIFY(csv == readFile(dir.filePath("want.csv")));
}

// The macro writes main(); the slots defined below it are still part of the class, as they are
// declared above.
QTEST_MAIN(TestCommandLine)
void TestCommandLine::featuresDrawnWhenAsked_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("out");
    QTest::addColumn<bool>("bands");
    const QStringList common = {"--k", "30", "--size", "800x400", "--fit"};
    const QString genbank = QStringLiteral(KORVIA_SOURCE_DIR "/examples/phiX174.gbk");
    QTest::newRow("--features, PNG")
        << (common + QStringList{"--features"}) << genbank << "bands.png" << true;
    QTest::newRow("--features, SVG, white")
        << (common + QStringList{"--features", "--background", "white"}) << genbank << "bands.svg"
        << true;
    QTest::newRow("without --features") << common << genbank << "plain.png" << false;
    // An empty file name stands for sequenceFile, whose path is not known to the row because it
    // lies in a temporary folder.
    QTest::newRow("--features on a file without any")
        << (common + QStringList{"--features"}) << QString() << "none.png" << false;
}

// The document's features as bands along the curve in the picture, in their kinds' colours,
// with --features only; a file without features draws none and is no error.
void TestCommandLine::featuresDrawnWhenAsked() {
    // Counts the pixels that have exactly the colour of a CDS. An SVG is drawn into an image
    // first, so both formats are counted the same way.
    QFETCH(QStringList, args);
    QFETCH(QString, file);
    QFETCH(QString, out);
    QFETCH(bool, bands);
    QTemporaryDir dir;
    const QString path = dir.filePath(out);
    const Run run =
        runKorvia(args + QStringList{"--export-image", path, file.isEmpty() ? sequenceFile : file},
                  dir.path());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    QImage picture;
    if (out.endsWith(".svg")) {
        QSvgRenderer renderer(path);
        QVERIFY(renderer.isValid());
        picture = QImage(800, 400, QImage::Format_RGB32);
        // An image starts with undefined pixels, and some of them might match the colour looked
        // for.
        picture.fill(Qt::white);
        QPainter painter(&picture);
        renderer.render(&painter);
    } else {
        // This format has no transparency, so each pixel comes back opaque and can be compared
        // with the colour's rgb() directly.
        picture = QImage(path).convertToFormat(QImage::Format_RGB32);
    }
    QCOMPARE(picture.size(), QSize(800, 400));
    const QRgb cds = featurestyle::colour(QStringLiteral("CDS")).rgb();
    int pixels = 0;
    // Only exact matches count; pixels blended at the edges of a band are left out, so the count
    // is on the low side.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            pixels += picture.pixel(x, y) == cds;
    // 2000 of the 320000 pixels: enough to tell a band from a few chance matches.
    if (bands)
        QVERIFY2(pixels > 2000, qPrintable(QString::number(pixels)));
    else
        QCOMPARE(pixels, 0);
}

void TestCommandLine::aspectOfExport_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("files"); // "short" and "genome"
    QTest::addColumn<bool>("scaled");       // the legend notes axes scaled apart
    const QStringList shortFile = {"short"};
    const QStringList genome = {"genome"};
    QTest::newRow("short, fit") << QStringList{"--fit"} << shortFile << false;
    // With --fit alone the shape of the curve decides: the genome of 300000 bases gets its axes
    // scaled, the short sequence above does not.
    QTest::newRow("genome, fit") << QStringList{"--fit"} << genome << true;
    QTest::newRow("genome, fit, equal")
        << QStringList{"--fit", "--aspect", "equal"} << genome << false;
    QTest::newRow("short, fit, fill")
        << QStringList{"--fit", "--aspect", "fill"} << shortFile << true;
    // Without --fit nothing is chosen, and even the genome keeps equal axes; the next row shows
    // that naming fill works without --fit.
    QTest::newRow("genome, not fitted") << QStringList{} << genome << false;
    QTest::newRow("genome, fill, not fitted") << QStringList{"--aspect", "fill"} << genome << true;
    QTest::newRow("comparison, fit")
        << QStringList{"--compare", "--fit"} << QStringList{"short", "genome"} << true;
    QTest::newRow("comparison, fit, equal")
        << QStringList{"--compare", "--fit", "--aspect", "equal"} << QStringList{"short", "genome"}
        << false;
}

// The picture's axes as --aspect asks, and with --fit alone as Fit Whole Curve chooses: the
// legend notes a scale, and a fill picture is the one --fit chooses for a genome.
void TestCommandLine::aspectOfExport() {
    // Looks for the legend's note on the scale. Where --fit made the choice, it then repeats the
    // export with that aspect named and with the opposite one.
    QFETCH(QStringList, args);
    QFETCH(QStringList, files);
    QFETCH(bool, scaled);
    QTemporaryDir dir;
    QStringList paths;
    // The rows hold short names, since the real paths are made only when the tests run.
    for (const QString& f : files)
        paths << (f == "genome" ? genomeFile : sequenceFile);
    const QStringList common = {"--size", "640x360", "--legend"};
    const Run run = runKorvia(
        common + args + QStringList{"--export-image", dir.filePath("a.svg")} + paths, dir.path());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    const QByteArray svg = readFile(dir.filePath("a.svg"));
    QVERIFY(QSvgRenderer(svg).isValid());
    QCOMPARE(svg.contains("axes scaled apart: z x "), scaled);

    // The aspect --fit chose is the one named: the same picture.
    if (args.contains("--fit") && !args.contains("--aspect")) {
        const Run named = runKorvia(common + args +
                                        QStringList{"--aspect", scaled ? "fill" : "equal",
                                                    "--export-image", dir.filePath("b.svg")} +
                                        paths,
                                    dir.path());
        QCOMPARE(named.exitCode, 0);
        QVERIFY(readFile(dir.filePath("b.svg")) == svg);
        // The opposite aspect has to give another picture. If --aspect had no effect, the
        // comparison before would hold without proving anything.
        const Run other = runKorvia(common + args +
                                        QStringList{"--aspect", scaled ? "equal" : "fill",
                                                    "--export-image", dir.filePath("c.svg")} +
                                        paths,
                                    dir.path());
        QCOMPARE(other.exitCode, 0);
        QVERIFY(readFile(dir.filePath("c.svg")) != svg);
    }
}

void TestCommandLine::aspectOfWindow_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("genome");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<bool>("background"); // read and built in the background
    QTest::newRow("genome, fit") << QStringList{"--fit"} << true << true << false;
    QTest::newRow("genome, fit, in the background") << QStringList{"--fit"} << true << true << true;
    QTest::newRow("genome, fit, equal")
        << QStringList{"--fit", "--aspect", "equal"} << true << false << false;
    QTest::newRow("short, fit") << QStringList{"--fit"} << false << false << false;
    QTest::newRow("short, fill") << QStringList{"--aspect", "fill"} << false << true << false;
    QTest::newRow("short, fill, fit, in the background")
        << QStringList{"--aspect", "fill", "--fit"} << false << true << true;
}

// The window's view takes the aspect as an export does, and View > Axes Scaled to Fill shows
// it checked.
void TestCommandLine::aspectOfWindow() {
    // Opens one file in the window and compares the view's aspect, its scale and the two menu
    // entries with the row's fill column.
    QFETCH(QStringList, args);
    QFETCH(bool, genome);
    QFETCH(bool, fill);
    QFETCH(bool, background);
    QVERIFY(startApp());
    const qint64 openBytes = KorviaAppProbe::backgroundOpenBytes();
    const qint64 asyncPositions = PlotViewProbe::asyncPositions();
    if (background) {
        KorviaAppProbe::setBackgroundOpenBytes(1);
        PlotViewProbe::setAsyncPositions(1);
    }
    // Puts both static limits back on every way out, since a failed check leaves the test early.
    const auto restore = qScopeGuard([=] {
        KorviaAppProbe::setBackgroundOpenBytes(openBytes);
        PlotViewProbe::setAsyncPositions(asyncPositions);
    });
    QString error;
    const std::optional<CommandLine> line =
        commandline::parse(QStringList{"korvia", "--size", "640x360"} + args +
                               QStringList{genome ? genomeFile : sequenceFile},
                           &error);
    QVERIFY2(line.has_value(), qPrintable(error));
    app->openFiles(line->files, line->options);
    QTRY_COMPARE_WITH_TIMEOUT(int(probe->docs().size()), 1, 20000);
    // value(0) gives null when the document has no view, and the cast passes null on, so the next
    // line reports it.
    auto* plot = dynamic_cast<PlotView*>(probe->docs().front()->views().value(0));
    QVERIFY(plot != nullptr);
    // The extent read at the end is that of the finished curve, so the building has to be over
    // first.
    QTRY_VERIFY_WITH_TIMEOUT(!plot->isRebuilding(), 20000);
    QTRY_COMPARE(plot->aspect() == CameraController::Aspect::Fill, fill);
    // Equal axes mean a scale of exactly 1, which is why the numbers are compared without a
    // tolerance.
    QCOMPARE(plot->zScale() != 1.0, fill);
    QTRY_COMPARE(plot->size(), QSize(640, 360));
    // The entries are found by their whole text, the & of the shortcut included. They exclude each
    // other, so one is checked when the other is not.
    QAction* fillAxes = menuEntry(probe->viewMenu(), "A&xes Scaled to Fill");
    QAction* equalAxes = menuEntry(probe->viewMenu(), "E&qual Axes");
    QVERIFY(fillAxes && equalAxes);
    QCOMPARE(fillAxes->isChecked(), fill);
    QCOMPARE(equalAxes->isChecked(), !fill);
    if (fill) {
        // The scale the export takes at the same size.
        const viewmath::Extent e = *PlotViewProbe(*plot).renderer().extent();
        // Works the scale out anew from the curve's height, the circle's radius and the window's
        // size; 640 and 360 must stay the same as the --size given above.
        QCOMPARE(plot->zScale(), CameraController::fillScaleFor(e.maxZ - e.minZ,
                                                                plot->getCircleRadius(), 640, 360));
    }
}

#include "tst_commandline.moc"
