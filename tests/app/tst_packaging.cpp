// Installation: the program, the desktop entry and the hicolor icon; the icon of the windows.
#include <app/application.h>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class PackagingTest final : public QObject
{
    Q_OBJECT

private slots:
    void install_putsProgramDesktopEntryAndIcon();
    void applicationIcon_isDrawnAtTheSizesWindowsAskFor();
};

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so callers must check
// for content they expect.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void PackagingTest::install_putsProgramDesktopEntryAndIcon()
{
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QProcess install;
    // Runs the real install step of the build tree into a temporary prefix, so the program must be
    // built before this test runs.
    install.start(QStringLiteral(TOLVU_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(TOLVU_BUILD_DIR), QStringLiteral("--prefix"),
                   prefix.path()});
    // Also false if cmake could not be started. The exit status is checked next because the exit
    // code means nothing after a crash.
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
             install.readAllStandardError().constData());

    const QFileInfo program(prefix.filePath(QStringLiteral("bin/tolvu")));
    QVERIFY(program.isFile());
    QVERIFY(program.isExecutable());

    const QByteArray entry = contents(prefix.filePath(QStringLiteral("share/applications/tolvu.desktop")));
    // Compared as whole lines, so a longer line that merely contains the expected text does not
    // pass.
    const QList<QByteArray> lines = entry.split('\n');
    QVERIFY(lines.contains("Exec=tolvu %u"));
    QVERIFY(lines.contains("Icon=tolvu"));
    QVERIFY(lines.contains("MimeType=x-scheme-handler/tolvu;"));

    // The desktop's icon is the very file the windows show from the resources.
    const QByteArray icon =
        contents(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/tolvu.svg")));
    // Checked before the comparison, since two unreadable files would both be empty and compare
    // equal.
    QVERIFY(icon.startsWith("<svg"));
    QCOMPARE(icon, contents(QStringLiteral(":/tolvu/app/tolvu.svg")));
}

void PackagingTest::applicationIcon_isDrawnAtTheSizesWindowsAskFor()
{
    const QIcon icon = tolvu::app::applicationIcon();
    QVERIFY(!icon.isNull());
    // The size must be listed as well as drawn. For 16, the pixels checked below are (8, 8) and
    // (0, 0).
    for (const int size : {16, 32, 48, 256}) {
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        const QImage image = icon.pixmap(QSize(size, size)).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // Drawn, not blank: opaque in the middle, clear in the corner.
        QCOMPARE(image.pixelColor(size / 2, size / 2).alpha(), 255);
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    }
}

QTEST_MAIN(PackagingTest)
#include "tst_packaging.moc"
