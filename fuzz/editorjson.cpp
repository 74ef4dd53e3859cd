// The editor's document JSON as the task code reads and rewrites it, and the page's state messages.
#include "fuzzsupport.h"

#include <editor/editorstate.h>
#include <lifecycle/taskextractor.h>
#include <model/document.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cstddef>
#include <cstdint>

using namespace tolvu;

// Nothing is asserted about the results; an input counts as bad only when one of the calls stops
// the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    // Makes a copy of the input, unlike fuzz::bytes(), so the array does not depend on the
    // fuzzer's buffer.
    const QByteArray content(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    model::Document document(QStringLiteral("Fuzz"), QString(), content, QString(), nullptr);
    (void)lifecycle::TaskExtractor::openTaskCount(&document);
    const QUuid someTask = QUuid::fromString(QStringLiteral("{6f9619ff-8b86-d011-b42d-00cf4fc964ff}"));
    (void)lifecycle::TaskExtractor::setTaskChecked(content, someTask, true);
    // The loop passes on the document's content as it stands after this call, not the raw input.
    if (const std::optional<lifecycle::TaskCardReading> read = lifecycle::TaskExtractor::healAndReadTasks(&document)) {
        for (const lifecycle::ExtractedTask &task : read->cards) {
            if (task.taskId)
                (void)lifecycle::TaskExtractor::setTaskChecked(document.content().value_or(QByteArray()), *task.taskId, false);
            (void)lifecycle::TaskExtractor::holdsTask(&document, task.id);
        }
    }
    // Input that is not JSON, or whose top level is an array, gives an empty object, so both
    // readers below still run.
    const QJsonObject object = QJsonDocument::fromJson(content).object();
    (void)editor::EditorState::fromJson(object);
    (void)editor::DocumentMeta::fromJson(object);
    return 0;
}
