// The window an editor page is shown in is composed for the page from its creation: the first page to
// arrive keeps the window's native window (no blank window, no new window to wait for). Qt composes
// a window for web views only on a display server, so the test runs on an X display of its own (Xvfb).
#include <editor/webengine/pagewindow.h>
#include <editor/webengine/webengineeditorpage.h>

#include <QApplication>
#include <QProcess>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <csignal>
#include <optional>
#include <sys/prctl.h>

using namespace tolvu::editor::webengine;

namespace {

// An X server for this process only, ended with it; its number comes from the server itself.
class OwnDisplay final
{
public:
    OwnDisplay()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty())
            return;
        m_server.setProgram(program);
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                               QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("1024x768x24")});
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        // Ended with this process also when it crashes, so that no server outlives the test.
        m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_server.start();
        if (!m_server.waitForStarted(10000))
            return;
        QByteArray answer;
        while (!answer.contains('\n') && m_server.waitForReadyRead(20000))
            answer += m_server.readAllStandardOutput();
        bool ok = false;
        const int number = answer.trimmed().toInt(&ok);
        if (ok)
            m_name = QStringLiteral(":%1").arg(number);
    }
    ~OwnDisplay()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        // Ended, not killed: the server removes its lock and socket files.
        m_server.terminate();
        if (!m_server.waitForFinished(10000))
            m_server.kill();
    }
    Q_DISABLE_COPY_MOVE(OwnDisplay)

    std::optional<QString> name() const { return m_name; }

private:
    QProcess m_server;
    std::optional<QString> m_name;
};

bool s_hasDisplay = false;

} // namespace

class PageWindowTest final : public QObject
{
    Q_OBJECT

private slots:
    void firstPage_keepsTheWindowsNativeWindow_data();
    void firstPage_keepsTheWindowsNativeWindow();
    void prepareWindowForPages_afterTheWindowIsMade_changesNothing();
};

void PageWindowTest::firstPage_keepsTheWindowsNativeWindow_data()
{
    QTest::addColumn<bool>("prepared");
    QTest::addColumn<bool>("keptWindow");
    QTest::newRow("prepared") << true << true;
    // What Qt does without it, and why the window is prepared.
    QTest::newRow("not prepared") << false << false;
}

void PageWindowTest::firstPage_keepsTheWindowsNativeWindow()
{
    if (!s_hasDisplay)
        QSKIP("Xvfb is not installed");
    QFETCH(bool, prepared);
    QFETCH(bool, keptWindow);

    QWidget window;
    window.resize(600, 400);
    auto *layout = new QVBoxLayout(&window);
    if (prepared)
        prepareWindowForPages(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy nativeWindowGone(window.windowHandle(), &QObject::destroyed);

    // The page's widget enters the window as an editor host puts it there, while its page loads.
    WebEngineEditorPage page;
    page.setHtml(QStringLiteral("<p>Page</p>"), QUrl(QStringLiteral("qrc:/")));
    QVERIFY(QTest::qWaitFor([&] { return page.widget()->findChild<QQuickWidget *>() != nullptr; }, 30000));
    layout->addWidget(page.widget());
    page.widget()->show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    QCOMPARE(nativeWindowGone.isEmpty(), keptWindow);
    QCOMPARE(window.windowHandle()->surfaceType() == QSurface::RasterSurface, false);
    page.detachWidget();
}

void PageWindowTest::prepareWindowForPages_afterTheWindowIsMade_changesNothing()
{
    if (!s_hasDisplay)
        QSKIP("Xvfb is not installed");
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy nativeWindowGone(window.windowHandle(), &QObject::destroyed);
    const QList<QWidget *> before = window.findChildren<QWidget *>();

    prepareWindowForPages(&window);
    QCoreApplication::processEvents();

    QVERIFY(nativeWindowGone.isEmpty());
    QCOMPARE(window.findChildren<QWidget *>(), before);
    QCOMPARE(window.windowHandle()->surfaceType(), QSurface::RasterSurface);
}

int main(int argc, char *argv[])
{
    OwnDisplay display;
    s_hasDisplay = display.name().has_value();
    if (s_hasDisplay) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("DISPLAY", display.name()->toLocal8Bit());
    }
    QApplication app(argc, argv);
    PageWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pagewindow.moc"
