// The menu commands, the log sink and the settings wrapper.
#include <core/commands.h>
#include <core/filereplace.h>
#include <core/hosts.h>
#include <core/log.h>
#include <core/settings.h>

#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QSysInfo>
#include <QTest>
#include <limits>
#include <memory>
#include <vector>

using namespace tolvu::core;
using namespace Qt::StringLiterals;

// Exercises command signals, log capture, INI-backed settings, host URLs and the saving of files
// through Qt Test. A slot ending in _data fills a table, and Qt Test runs the slot of the same
// name without that ending once for each row, which QFETCH reads. Tests that need files make their
// own QTemporaryDir, so one row can't see what another wrote. The Settings instance and the file
// replace observer are shared by the whole process: a test that installs a local object there sets
// the pointer back to null before that object is destroyed.
class CoreServicesTest final : public QObject
{
    Q_OBJECT

private slots:
    void command_reachesItsObserversOnly_data();
    void command_reachesItsObserversOnly();
    void logCapture_collectsLinesAndNests();
    void settings_readsNumbersWrittenAsText_data();
    void settings_readsNumbersWrittenAsText();
    void settings_writesSignalAndSurviveReopen();
    void settings_lockLeftByAKilledWriter_isCleared_data();
    void settings_lockLeftByAKilledWriter_isCleared();
    void settings_streamedValuesAreDroppedBeforeReading_data();
    void settings_streamedValuesAreDroppedBeforeReading();
    void hostBaseUrl_followsTheLocalRule_data();
    void hostBaseUrl_followsTheLocalRule();
    void configuredHost_environmentBeforeSetting();
    void replaceFile_tellsTheObserverAroundTheRename_data();
    void replaceFile_tellsTheObserverAroundTheRename();
};

namespace {

using CommandSignal = void (Commands::*)();

// Each text must be the exact name of the signal beside it, because the test compares the two. A
// command missing here is neither emitted nor watched.
const QList<std::pair<const char *, CommandSignal>> kCommands{
    {"createNewDocument", &Commands::createNewDocument},
    {"createNewWorkspace", &Commands::createNewWorkspace},
    {"openDocumentInNewWindow", &Commands::openDocumentInNewWindow},
    {"toggleSpellCheck", &Commands::toggleSpellCheck},
    {"insertPromptSnippet", &Commands::insertPromptSnippet},
    {"toggleHighlightColors", &Commands::toggleHighlightColors},
};

} // namespace

void CoreServicesTest::command_reachesItsObserversOnly_data()
{
    // The row carries a position in kCommands, as a plain int fits a test table without
    // registering a type for the signal pointer.
    QTest::addColumn<int>("index");
    for (int i = 0; i < kCommands.size(); ++i)
        QTest::newRow(kCommands.at(i).first) << i;
}

// Puts a spy on every listed signal of one Commands object, emits a single one and checks that no
// other spy saw anything.
void CoreServicesTest::command_reachesItsObserversOnly()
{
    QFETCH(int, index);
    const auto &[name, signal] = kCommands.at(index);
    Commands commands;
    // Catches a table entry that pairs a name with the wrong signal, which the counts below would
    // not notice.
    QCOMPARE(QMetaMethod::fromSignal(signal).name(), QByteArray(name));
    // A QSignalSpy can be neither copied nor moved, so the vector holds pointers to them.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto &command : kCommands)
        spies.push_back(std::make_unique<QSignalSpy>(&commands, command.second));

    (commands.*signal)();

    // For index 2 the expected counts are 0, 0, 1, 0, 0, 0.
    for (int i = 0; i < kCommands.size(); ++i) // delivered at once, on the emitting thread
        QCOMPARE(spies.at(size_t(i))->count(), i == index ? 1 : 0);
}

// Captures nest: while an inner one lives it takes the lines, and the outer one goes on collecting
// once the inner one is destroyed.
void CoreServicesTest::logCapture_collectsLinesAndNests()
{
    LogCapture outer;
    Log::write(QStringLiteral("📝 [NativeRegistry] Created task: A"));
    {
        // The block ends the inner capture's life, so that "after" lands in the outer one.
        LogCapture inner;
        Log::write(QStringLiteral("inner line"));
        Log::write(QStringLiteral("inner line"));
        // The same text written twice stays as two entries; repeats are not merged.
        QCOMPARE(inner.lines(), (QStringList{QStringLiteral("inner line"), QStringLiteral("inner line")}));
        QCOMPARE(inner.count(QStringLiteral("inner line")), 2);
    }
    Log::write(QStringLiteral("after"));
    // The inner lines are absent here, so they were diverted from the outer capture and not copied
    // to both.
    QCOMPARE(outer.lines(),
             (QStringList{QStringLiteral("📝 [NativeRegistry] Created task: A"), QStringLiteral("after")}));
    QVERIFY(outer.contains(QStringLiteral("after")));
    QVERIFY(outer.containsPrefix(QStringLiteral("📝 [NativeRegistry] Created task: ")));
    QVERIFY(!outer.containsPrefix(QStringLiteral("inner")));
    outer.clear();
    QVERIFY(outer.lines().isEmpty());
}

// Both expected columns use -1 for "the fallback came back", so a row that should read a real
// negative number has to use another value, here -3.
void CoreServicesTest::settings_readsNumbersWrittenAsText_data()
{
    QTest::addColumn<QByteArray>("stored"); // the INI text of the value; empty: key missing
    QTest::addColumn<double>("number");
    QTest::addColumn<int>("integer");
    // A fraction is no integer: integer() gives the fallback instead of cutting 1.5 down to 1.
    QTest::newRow("decimal") << QByteArray("1.5") << 1.5 << -1;
    QTest::newRow("whole") << QByteArray("42") << 42.0 << 42;
    QTest::newRow("negative") << QByteArray("-3") << -3.0 << -3;
    // number() reads the exponent form as 1000, but integer() refuses it even though the value is
    // whole.
    QTest::newRow("exponent") << QByteArray("1e3") << 1000.0 << -1;
    QTest::newRow("text") << QByteArray("abc") << -1.0 << -1;
    // Qt can parse "nan" and "inf" as doubles, yet number() must treat both as unreadable and
    // return the fallback.
    QTest::newRow("not a number") << QByteArray("nan") << -1.0 << -1;
    QTest::newRow("infinite") << QByteArray("inf") << -1.0 << -1;
    QTest::newRow("missing") << QByteArray() << -1.0 << -1;
}

// Writes the INI text by hand, so the values reach Settings as text and not as the typed values
// setValue would be given.
void CoreServicesTest::settings_readsNumbersWrittenAsText()
{
    QFETCH(QByteArray, stored);
    QFETCH(double, number);
    QFETCH(int, integer);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[General]\n");
    if (!stored.isEmpty())
        file.write("value=" + stored + "\n");
    // Closing flushes the buffered text; Settings opened earlier could find the file incomplete.
    file.close();

    Settings settings(path);
    QCOMPARE(settings.contains(QStringLiteral("value")), !stored.isEmpty());
    QCOMPARE(settings.number(QStringLiteral("value"), -1.0), number);
    QCOMPARE(settings.integer(QStringLiteral("value"), -1), integer);
}

// Checks the change signal for writes and removals, then that a second Settings on the same path
// sees the result.
void CoreServicesTest::settings_writesSignalAndSurviveReopen()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    {
        // This object lives only inside the block, so it is gone before the path is opened again.
        Settings settings(path);
        QSignalSpy changed(&settings, &Settings::valueChanged);
        settings.setValue(QStringLiteral("width"), 12.25);
        settings.setValue(QStringLiteral("flag"), true);
        settings.setValue(QStringLiteral("name"), QStringLiteral("x"));
        settings.remove(QStringLiteral("name"));
        // Three setValue calls and one remove make four signals; a removal is announced like a
        // write, with the key as first argument.
        QCOMPARE(changed.size(), 4);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("width"));
        QCOMPARE(changed.at(3).at(0).toString(), QStringLiteral("name"));
        settings.sync();
    }
    Settings reopened(path);
    QCOMPARE(reopened.number(QStringLiteral("width"), 0), 12.25);
    QCOMPARE(reopened.boolean(QStringLiteral("flag"), false), true);
    // Getting the fallback shows that the removal was kept too, not just the earlier write of "x".
    QCOMPARE(reopened.string(QStringLiteral("name"), QStringLiteral("fallback")), QStringLiteral("fallback"));

    Settings::setInstance(&reopened);
    QCOMPARE(Settings::instance(), &reopened);
    // The instance is a plain pointer to a local object, so it has to be cleared before that
    // object goes out of scope.
    Settings::setInstance(nullptr);
}

void CoreServicesTest::settings_lockLeftByAKilledWriter_isCleared_data()
{
    QTest::addColumn<QByteArray>("lockText");
    // When true, the test also creates the marker file that stands beside the lock while a stale
    // one is being cleared.
    QTest::addColumn<bool>("clearing");
    // Killed between creating the lock file and writing its owner into it.
    QTest::newRow("empty lock") << QByteArray() << false;
    // Killed while holding it: a process id that cannot be running.
    QTest::newRow("dead owner") << (QByteArray::number(std::numeric_limits<int>::max()) + "\napp\n" +
                                    QSysInfo::machineHostName().toUtf8() + '\n')
                                << false;
    // Killed while clearing a stale lock.
    QTest::newRow("dead owner, clearing") << (QByteArray::number(std::numeric_limits<int>::max()) + "\napp\n" +
                                              QSysInfo::machineHostName().toUtf8() + '\n')
                                          << true;
}

// Plants the leftovers of a dead process next to the settings file, then checks that opening
// Settings removes them and that writing works again.
void CoreServicesTest::settings_lockLeftByAKilledWriter_isCleared()
{
    QFETCH(QByteArray, lockText);
    QFETCH(bool, clearing);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    QFile lock(path + QStringLiteral(".lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(lockText);
    lock.close();
    // The name is built on the lock's own, giving settings.ini.lock.rmlock.
    QFile marker(lock.fileName() + QStringLiteral(".rmlock"));
    if (clearing) {
        // Opening for writing and closing at once leaves an empty file; its existence is all that
        // counts.
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();
    }
    // Construction alone must clear both files: they are checked before any value is read or
    // written.
    Settings settings(path);
    QVERIFY(!lock.exists());
    QVERIFY(!marker.exists());
    settings.setValue(QStringLiteral("width"), 3);
    settings.sync();
    QCOMPARE(Settings(path).integer(QStringLiteral("width"), 0), 3);
}

// Values QSettings would rebuild with QDataStream (which trusts the sizes they claim) never reach it:
// their lines go, everything else stays as it was.
void CoreServicesTest::settings_streamedValuesAreDroppedBeforeReading_data()
{
    // The columns are the file before, the exact bytes expected afterwards, and the keys that must
    // still be readable. In these literals \\0 is a backslash and a zero, so the file holds INI
    // escapes and not raw zero bytes.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QStringList>("keys");
    const QByteArray plain = "[General]\nmode=dark\nsize=14\n";
    QTest::newRow("none: file untouched") << plain << plain << QStringList{u"mode"_s, u"size"_s};
    QTest::newRow("variant claiming gigabytes")
        << QByteArray("[General]\nmode=dark\nkey=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\o1QxsJcnDocument)\nsize=14\n")
        << plain << QStringList{u"mode"_s, u"size"_s};
    // The opening quote doesn't hide the type name. Only the entry goes; its [planner] header
    // stays, so startHour is still read as planner/startHour.
    QTest::newRow("quoted date time, in a group")
        << QByteArray("[General]\nmode=dark\n\n[planner]\nd=\"@DateTime(\\0\\0\\0\\x10)\"\nstartHour=8\n")
        << QByteArray("[General]\nmode=dark\n\n[planner]\nstartHour=8\n") << QStringList{u"mode"_s, u"planner/startHour"_s};
    // One streamed element condemns the whole list, including the harmless "a". The backslash at
    // the line's end continues the entry, so both physical lines are removed.
    QTest::newRow("a list element, and a continued line")
        << QByteArray("[General]\nl=a, @Variant(\\0\\\n\\0)\nmode=dark\n")
        << QByteArray("[General]\nmode=dark\n") << QStringList{u"mode"_s};
    // The carriage return ends the mode line, so only k is dropped, together with its line feed.
    // The carriage return stays and now separates mode from size.
    QTest::newRow("a carriage return starts a line")
        << QByteArray("[General]\nmode=dark\rk=@Variant(\\0)\nsize=14\n") << QByteArray("[General]\nmode=dark\rsize=14\n")
        << QStringList{u"mode"_s, u"size"_s};
    // \x40 is the at sign, and empty quotes add nothing to the value, so both entries amount to a
    // streamed type. The comment line stays although it contains the same text.
    QTest::newRow("escaped at sign, empty quotes, after a comment")
        << QByteArray("[General]\na=\\x40Variant(\\0)\nb=\"\"@DateTime(\\0)\n;c=@Variant(\nmode=dark\n")
        << QByteArray("[General]\n;c=@Variant(\nmode=dark\n") << QStringList{u"mode"_s};
    // Neither line contains "@Variant(" as plain bytes, so a simple search for that text would
    // miss both.
    QTest::newRow("an escape or quotes inside the type name")
        << QByteArray("[General]\nkey=@Variant\\x(\\0\\0\\0\\tsDariDat)\nq=@Var\"\"iant(\\0)\nmode=dark\n")
        << QByteArray("[General]\nmode=dark\n") << QStringList{u"mode"_s};
    // A line feed inside quotes doesn't end the entry, so the removal must run from q= to the end
    // of the second physical line.
    QTest::newRow("quotes span lines")
        << QByteArray("[General]\nq=\"x\ny\", @Variant(\\0)\nmode=dark\n") << QByteArray("[General]\nmode=dark\n")
        << QStringList{u"mode"_s};
    // In font the comma is inside the quotes, so no new element starts there. A doubled at sign is
    // how QSettings escapes a literal one, note has text before the sign, and @ByteArray holds
    // plain bytes, not a stream.
    QTest::newRow("text that only looks like one stays")
        << QByteArray("[General]\nfont=\"Serif, @Variant(\"\nname=@@Variant(x)\nnote=a @DateTime( b\nb=@ByteArray(\\0\\x1)\n")
        << QByteArray("[General]\nfont=\"Serif, @Variant(\"\nname=@@Variant(x)\nnote=a @DateTime( b\nb=@ByteArray(\\0\\x1)\n")
        << QStringList{u"font"_s, u"name"_s, u"note"_s, u"b"_s};
}

void CoreServicesTest::settings_streamedValuesAreDroppedBeforeReading()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, after);
    QFETCH(QStringList, keys);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
    }
    {
        // The block closes Settings before the file is read back, so anything it writes on
        // destruction is part of the comparison.
        Settings settings(path);
        for (const QString &key : std::as_const(keys))
            QVERIFY2(settings.contains(key), qPrintable(key));
        // These names are dropped wherever a row has them, and rows without them pass trivially. A
        // name like b can't be listed, since one row drops it and another keeps it; the byte
        // comparison below covers the rest.
        QVERIFY(!settings.contains(u"key"_s) && !settings.contains(u"d"_s) && !settings.contains(u"l"_s));
    }
    QFile in(path);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), after);
}

// Local hosts get http and ws, others https and wss. An empty expected text means that no URL is
// returned.
void CoreServicesTest::hostBaseUrl_followsTheLocalRule_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("http");
    QTest::addColumn<QString>("webSocket");
    QTest::newRow("local with port") << QStringLiteral("127.0.0.1:8787") << QStringLiteral("http://127.0.0.1:8787")
                                     << QStringLiteral("ws://127.0.0.1:8787");
    QTest::newRow("localhost") << QStringLiteral("localhost") << QStringLiteral("http://localhost")
                               << QStringLiteral("ws://localhost");
    QTest::newRow("remote") << QStringLiteral("api.example.com") << QStringLiteral("https://api.example.com")
                            << QStringLiteral("wss://api.example.com");
    QTest::newRow("remote with port") << QStringLiteral("example.com:8443")
                                      << QStringLiteral("https://example.com:8443")
                                      << QStringLiteral("wss://example.com:8443");
    QTest::newRow("empty") << QString() << QString() << QString();
    // From here on the text is more than a host with an optional port, or is malformed, and must
    // be refused, not repaired.
    QTest::newRow("scheme") << QStringLiteral("https://example.com") << QString() << QString();
    QTest::newRow("path") << QStringLiteral("example.com/api") << QString() << QString();
    QTest::newRow("user") << QStringLiteral("me@example.com") << QString() << QString();
    // Ports run from 1 to 65535, so 0 and 70000 fall just outside and well outside the range.
    QTest::newRow("port zero") << QStringLiteral("example.com:0") << QString() << QString();
    QTest::newRow("port too large") << QStringLiteral("example.com:70000") << QString() << QString();
    QTest::newRow("space") << QStringLiteral("exa mple.com") << QString() << QString();
}

void CoreServicesTest::hostBaseUrl_followsTheLocalRule()
{
    QFETCH(QString, host);
    QFETCH(QString, http);
    QFETCH(QString, webSocket);
    const std::optional<QUrl> plain = hostBaseUrl(host);
    // The second argument asks for the web socket scheme; host and port are treated alike.
    const std::optional<QUrl> socket = hostBaseUrl(host, true);
    // A missing URL is turned into an empty text, so one comparison covers accepted and refused
    // hosts.
    QCOMPARE(plain ? plain->toString() : QString(), http);
    QCOMPARE(socket ? socket->toString() : QString(), webSocket);
}

// Adds the sources from weakest to strongest: the compiled host, then the setting, then the
// environment variable, each overriding the one before.
void CoreServicesTest::configuredHost_environmentBeforeSetting()
{
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.ini")));
    // configuredHost is given no Settings object, so the one to consult has to be installed first.
    Settings::setInstance(&settings);
    const HostSource source{"TOLVU_TEST_ONLY_HOST", QStringLiteral("testHost"), QStringLiteral("compiled.example")};
    // A value inherited from the surrounding environment would otherwise win over the compiled
    // host.
    qunsetenv(source.environmentVariable);
    QCOMPARE(configuredHost(source), QStringLiteral("compiled.example"));
    // The spaces around the value must be gone from the result.
    settings.setValue(source.settingKey, QStringLiteral(" set.example "));
    QCOMPARE(configuredHost(source), QStringLiteral("set.example"));
    // The setting is still stored at this point, so the result shows precedence and not a mere
    // absence of alternatives.
    qputenv(source.environmentVariable, "127.0.0.1:9");
    QCOMPARE(configuredHost(source), QStringLiteral("127.0.0.1:9"));
    qunsetenv(source.environmentVariable);
    Settings::setInstance(nullptr);
}

QTEST_GUILESS_MAIN(CoreServicesTest)
namespace {

// Records each call with what the file held at that moment.
class RecordingReplaceObserver final : public tolvu::core::FileReplaceObserver
{
public:
    void aboutToReplace(const QString &path) override { calls.append(u"about "_s + held(path)); }
    // The entry is recorded before the folder moves, because afterwards the path no longer leads
    // to the file and held() would give "-".
    void renamed(const QString &path) override
    {
        calls.append(u"renamed "_s + held(path));
        if (!moveFolderTo.isEmpty())
            QDir().rename(QFileInfo(path).absolutePath(), moveFolderTo);
    }
    void replaced(const QString &path) override { calls.append(u"replaced "_s + held(path)); }
    // Each entry is the call's name, a space and the contents, such as "about old".
    QStringList calls;
    // Where the file's folder goes once the file is renamed into it, so that the folder cannot be synced.
    QString moveFolderTo;

private:
    // Opens the path anew on each call, so it reads whichever file bears that name at the moment.
    // "-" means it could not be opened, which differs from the empty text of an empty file.
    static QString held(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : u"-"_s;
    }
};

} // namespace

void CoreServicesTest::replaceFile_tellsTheObserverAroundTheRename_data()
{
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("folderGoes");
    QTest::addColumn<QStringList>("calls");
    // The old contents are still in place at the first call and the new ones from the second on.
    QTest::newRow("written") << false << false << QStringList{u"about old"_s, u"renamed new"_s, u"replaced new"_s};
    QTest::newRow("cancelled") << true << false << QStringList{u"about old"_s};
    // The rename has already happened, so the new contents are seen, but the failed sync keeps
    // replaced() from being called and makes the commit report failure.
    QTest::newRow("folder not synced") << true << true << QStringList{u"about old"_s, u"renamed new"_s};
}

void CoreServicesTest::replaceFile_tellsTheObserverAroundTheRename()
{
    QFETCH(bool, fails);
    QFETCH(bool, folderGoes);
    QFETCH(QStringList, calls);
    QTemporaryDir dir;
    // The file gets a folder of its own, which can be moved away while the temporary directory
    // around it stays.
    QVERIFY(QDir(dir.path()).mkdir(u"words"_s));
    const QString path = dir.filePath(u"words/words.txt"_s);
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    RecordingReplaceObserver observer;
    if (folderGoes)
        observer.moveFolderTo = dir.filePath(u"moved"_s);
    tolvu::core::setFileReplaceObserver(&observer);
    // A failing QCOMPARE returns early, and the guard clears the pointer then too. Being declared
    // after the observer, it runs before the observer is destroyed.
    const auto unset = qScopeGuard([] { tolvu::core::setFileReplaceObserver(nullptr); });
    // QSaveFile collects the new text in a temporary file, so the path keeps "old" until the
    // commit.
    QSaveFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("new");
    // In the folder row the failure must come from the sync after the rename, so the writing is
    // not cancelled there.
    if (fails && !folderGoes)
        file.cancelWriting();
    QString error;
    QCOMPARE(tolvu::core::commitSaveFile(file, &error), !fails);
    QCOMPARE(observer.calls, calls);
    // A failed folder sync says why; a failed commit leaves that to the file's own error.
    QCOMPARE(error.isEmpty(), !folderGoes);
    if (folderGoes)
        QVERIFY2(error.startsWith(u"could not sync the folder "_s), qPrintable(error));
    // The temporary directory itself still exists in all rows, so syncing it has to succeed.
    QVERIFY(tolvu::core::syncFolder(dir.path()));
}

#include "tst_coreservices.moc"
