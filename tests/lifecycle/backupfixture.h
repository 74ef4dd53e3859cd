// A small store with every kind of backup record, the exact file it must give, and a store's
// contents as backup data.
#pragma once

#include <lifecycle/backupfile.h>
#include <model/document.h>
#include <model/modelcontext.h>
#include <model/statusdefinition.h>
#include <model/taskschedule.h>
#include <model/tolvutask.h>
#include <model/workspace.h>

#include <QByteArray>
#include <QDateTime>
#include <QUuid>

namespace backupfixture {

// Reads ISO text with milliseconds. The trailing Z makes the result UTC, so the expected bytes
// don't depend on the time zone of the machine that runs the tests. Text that cannot be parsed
// gives an invalid QDateTime, not an error.
inline QDateTime utc(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs); }

// The ids are fixed instead of newly made because golden() spells them out. A QUuid holds a value,
// not a text, so the lower-case letters of kPlan and kLoose can appear in upper case in golden().
inline const QUuid kProjects{QStringLiteral("11111111-1111-4111-8111-111111111111")};
inline const QUuid kArchive{QStringLiteral("22222222-2222-4222-8222-222222222222")};
inline const QUuid kPlan{QStringLiteral("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa")};
inline const QUuid kLoose{QStringLiteral("bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb")};

// The clock time at which the golden file is written.
inline QDateTime backupTime() { return utc("2024-03-05T10:20:30.750Z"); }

// Inserted in this order, so fetches return Projects, Archive and Plan, Loose.
inline void fill(tolvu::model::ModelContext &context)
{
    using namespace tolvu::model;
    // isExpanded and ownerType are left as a new Workspace has them; golden() expects true and
    // "user" for them.
    auto *projects = new Workspace(QStringLiteral("Projects"), QStringLiteral("folder"), QStringLiteral("systemBlue"), nullptr);
    projects->setId(kProjects);
    projects->setSortOrder(1);
    projects->setCreatedAt(utc("2024-01-01T08:00:00.000Z"));
    projects->setUpdatedAt(utc("2024-01-02T09:30:00.000Z"));
    projects->setOwnerId(QStringLiteral("user-1"));
    context.insert(projects);

    // Projects is the parent, which golden() shows as parentId. No owner id is set, so the golden
    // record of Archive has no ownerId member.
    auto *archive = new Workspace(QStringLiteral("Archive"), QStringLiteral("archivebox"), QStringLiteral("gray"), projects);
    archive->setId(kArchive);
    archive->setSortOrder(2);
    archive->setIsExpanded(false);
    archive->setCreatedAt(utc("2024-01-03T00:00:00.000Z"));
    // The 999 milliseconds show that seconds are cut, not rounded: golden() has 00:00:01Z, where
    // rounding would give 00:00:02Z.
    archive->setUpdatedAt(utc("2024-01-03T00:00:01.999Z"));
    context.insert(archive);

    // The content has letters outside ASCII, so its Base64 text in golden() depends on the bytes
    // of this literal. Saving the source in another encoding, or changing a single space in it,
    // calls for a new golden text.
    auto *plan = new Document(QStringLiteral("Plan"), QStringLiteral("First steps"),
                              QByteArray(R"({"type":"doc","text":"Grüße"})"), QStringLiteral("Plan\nFirst steps"), archive);
    plan->setId(kPlan);
    plan->setWordCount(3);
    plan->setTags({QStringLiteral("work"), QStringLiteral("q1")});
    plan->setIsFavorite(true);
    plan->setIsTrashed(true);
    // This is the only date of its kind in the fixture: golden() has trashedAt for Plan and leaves
    // the member out for Loose.
    plan->setTrashedAt(utc("2024-02-10T12:00:00.250Z"));
    plan->setCreatedAt(utc("2024-02-01T10:00:00.000Z"));
    plan->setUpdatedAt(utc("2024-02-09T11:11:11.000Z"));
    plan->setOwnerId(QStringLiteral("user-1"));
    context.insert(plan);

    // This document lacks what a document can lack: content, workspace, owner id and trash date
    // are absent from its golden record. The empty title, summary and plain text are values all
    // the same, so golden() writes them as "".
    auto *loose = new Document(QString(), QString(), std::nullopt, QString(), nullptr);
    loose->setId(kLoose);
    loose->setIsPinned(true);
    loose->setCreatedAt(utc("2024-02-02T00:00:00.000Z"));
    loose->setUpdatedAt(utc("2024-02-02T00:00:00.000Z"));
    // Differs from the "user" that the other records show, so a writer that ignored the field
    // would not match golden().
    loose->setOwnerType(QStringLiteral("team"));
    context.insert(loose);
}

// What the store holds now, in the backup's own terms, stamped with backupTime().
inline tolvu::lifecycle::BackupData snapshot(tolvu::model::ModelContext &context)
{
    using namespace tolvu;
    // Records are appended in the order in which the context returns them, so the list order is
    // part of what a comparison with this data checks.
    lifecycle::BackupData data;
    data.createdAt = backupTime();
    for (const model::Document *document : context.all<model::Document>())
        data.documents.append(lifecycle::BackupDocument(*document));
    for (const model::Workspace *workspace : context.all<model::Workspace>())
        data.workspaces.append(lifecycle::BackupWorkspace(*workspace));
    // The three lists from here on are optional members. Giving them a value even for a store
    // without such records makes them empty lists, which golden() writes as [ ], and not absent
    // members, which it would leave out. It also has to come before the appends, which go through
    // the optional.
    data.tasks.emplace();
    for (const model::TolvuTask *task : context.all<model::TolvuTask>())
        data.tasks->append(lifecycle::BackupTask(*task));
    data.statusDefinitions.emplace();
    for (const model::StatusDefinition *status : context.all<model::StatusDefinition>())
        data.statusDefinitions->append(lifecycle::BackupStatus(*status));
    data.taskSchedules.emplace();
    for (const model::TaskSchedule *schedule : context.all<model::TaskSchedule>())
        data.taskSchedules->append(lifecycle::BackupSchedule(*schedule));
    return data;
}

// Sorted keys, no optional member without a value, Base64 content, whole-second UTC dates.
inline QByteArray golden()
{
    // The comparison is byte for byte, so the indentation, the line break inside empty arrays and
    // the one at the end all count. In a raw string \n stays a backslash and an n, which is the
    // JSON escape wanted in plainText. The 30.750 seconds of backupTime() appear as 30Z.
    return QByteArray(R"({
    "createdAt": "2024-03-05T10:20:30Z",
    "documents": [
        {
            "content": "eyJ0eXBlIjoiZG9jIiwidGV4dCI6Ikdyw7zDn2UifQ==",
            "createdAt": "2024-02-01T10:00:00Z",
            "id": "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA",
            "isFavorite": true,
            "isPinned": false,
            "isTrashed": true,
            "ownerId": "user-1",
            "ownerType": "user",
            "plainText": "Plan\nFirst steps",
            "summary": "First steps",
            "tags": [
                "work",
                "q1"
            ],
            "title": "Plan",
            "trashedAt": "2024-02-10T12:00:00Z",
            "updatedAt": "2024-02-09T11:11:11Z",
            "wordCount": 3,
            "workspaceId": "22222222-2222-4222-8222-222222222222"
        },
        {
            "createdAt": "2024-02-02T00:00:00Z",
            "id": "BBBBBBBB-BBBB-4BBB-8BBB-BBBBBBBBBBBB",
            "isFavorite": false,
            "isPinned": true,
            "isTrashed": false,
            "ownerType": "team",
            "plainText": "",
            "summary": "",
            "tags": [
            ],
            "title": "",
            "updatedAt": "2024-02-02T00:00:00Z",
            "wordCount": 0
        }
    ],
    "statusDefinitions": [
    ],
    "taskSchedules": [
    ],
    "tasks": [
    ],
    "version": 1,
    "workspaces": [
        {
            "color": "systemBlue",
            "createdAt": "2024-01-01T08:00:00Z",
            "icon": "folder",
            "id": "11111111-1111-4111-8111-111111111111",
            "isExpanded": true,
            "name": "Projects",
            "ownerId": "user-1",
            "ownerType": "user",
            "sortOrder": 1,
            "updatedAt": "2024-01-02T09:30:00Z"
        },
        {
            "color": "gray",
            "createdAt": "2024-01-03T00:00:00Z",
            "icon": "archivebox",
            "id": "22222222-2222-4222-8222-222222222222",
            "isExpanded": false,
            "name": "Archive",
            "ownerType": "user",
            "parentId": "11111111-1111-4111-8111-111111111111",
            "sortOrder": 2,
            "updatedAt": "2024-01-03T00:00:01Z"
        }
    ]
}
)");
}

} // namespace backupfixture
