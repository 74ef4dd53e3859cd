#include "fuzzsupport.h"

#include <core/log.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace tolvu::fuzz {

namespace {
void fuzzQuietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

void ensureApplication()
{
    // The program's own log lines are kept off the console (millions of them slow a run and fill
    // its log); what one input wrote is dropped before the next.
    static core::LogCapture quiet;
    quiet.clear();
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "tolvu-fuzz";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto *app = new QCoreApplication(argc, argv);
    Q_UNUSED(app);
    qInstallMessageHandler(fuzzQuietHandler);
}

QString scratchFolder()
{
    static QTemporaryDir root;
    static int counter = 0;
    QDir dir(root.path());
    const QString previous = QStringLiteral("s%1").arg(counter);
    QDir(dir.filePath(previous)).removeRecursively();
    ++counter;
    const QString next = QStringLiteral("s%1").arg(counter);
    dir.mkpath(next);
    return dir.filePath(next);
}

QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

} // namespace tolvu::fuzz

namespace tolvu::fuzz {

ScratchStore::ScratchStore() : folder(scratchFolder())
{
    settings = std::make_unique<core::Settings>(QDir(folder).filePath(QStringLiteral("settings.ini")));
    core::Settings::setInstance(settings.get());
    // In memory: the inputs meet the same schema and code without the file locks of every commit.
    const core::Status opened = context.open(QStringLiteral(":memory:"));
    if (!opened)
        qFatal("scratch store: %s", qPrintable(opened.error()));
}

ScratchStore::~ScratchStore()
{
    core::Settings::setInstance(nullptr);
}

} // namespace tolvu::fuzz
