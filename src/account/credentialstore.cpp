/*
 * Keeps two texts, the device credential and the kept sign-in, either in the system keychain or in
 * plain members. The keychain store's public methods pick an entry and pass it to readEntry(),
 * writeEntry() or removeEntry(), each of which runs one keychain job and answers when it finishes.
 * Once a read finds no keychain or a write fails, m_memoryOnly is set and later calls use the
 * entry's memory copy alone. MemoryCredentialStore works without a keychain from the start. In
 * both, answers come after the call has returned and are dropped once the caller's context is
 * gone.
 */
#include "credentialstore.h"

#include <core/log.h>

#include <QMetaObject>
#include <QPointer>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace tolvu::account {

namespace {

// Entries are filed under this name, so changing it would leave those already stored out of reach.
const QString keychainService = u"Tolvu"_s;

void deliverLater(QObject *context, std::function<void()> fn)
{
    // Makes answers from memory arrive as late as those of a keychain job, so callers see one
    // order of events in both modes.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

// A keychain failure that says no keychain is there, as against a missing or unreadable entry.
bool keychainMissing(QKeychain::Error error)
{
    // A missing entry, as on a first run, isn't in this list: the read then answers none and the
    // keychain stays in use. OtherError does count as no keychain.
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
           || error == QKeychain::OtherError;
}

template <typename JobType>
JobType *makeJob(const QString &key)
{
    auto *job = new JobType(keychainService);
    // The job deletes itself after it has finished, so no caller keeps or frees the pointer.
    job->setAutoDelete(true);
    // Without this setting's plain-text fallback, a missing keychain shows up as an error, and the
    // store turns to memory instead of writing the text to disk unencrypted.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

// The host is part of both keys, so the entries of different identity hosts don't overwrite each
// other.
KeychainCredentialStore::KeychainCredentialStore(const QString &identityHost, QObject *parent)
    : CredentialStore(parent), m_credential{u"device-credential "_s + identityHost, std::nullopt},
      m_signIn{u"device-sign-in "_s + identityHost, std::nullopt}
{
}

void KeychainCredentialStore::fallBackToMemory(const QString &reason)
{
    // Several jobs may fail one after another; only the first failure switches the mode and is
    // logged.
    if (m_memoryOnly)
        return;
    m_memoryOnly = true;
    core::Log::write(u"⚠️ No system keychain answered (%1): the sign-in lasts only while Tolvu runs"_s.arg(reason));
}

void KeychainCredentialStore::read(QObject *context, ReadCallback done)
{
    readEntry(m_credential, context, std::move(done));
}

void KeychainCredentialStore::write(const QString &credential, QObject *context, std::function<void()> done)
{
    writeEntry(m_credential, credential, context, std::move(done));
}

void KeychainCredentialStore::remove(QObject *context, std::function<void()> done)
{
    // The kept sign-in goes with the credential it belongs to.
    removeEntry(m_signIn, this, {});
    // The caller's callback waits for this removal alone; the one for the sign-in is started first
    // and reports to nobody.
    removeEntry(m_credential, context, std::move(done));
}

void KeychainCredentialStore::readSignIn(QObject *context, ReadCallback done)
{
    readEntry(m_signIn, context, std::move(done));
}

void KeychainCredentialStore::writeSignIn(const std::optional<QString> &signIn, QObject *context,
                                          std::function<void()> done)
{
    if (signIn)
        writeEntry(m_signIn, *signIn, context, std::move(done));
    else
        removeEntry(m_signIn, context, std::move(done));
}

// The entry is captured by reference, which holds because both entries are members of this store
// and the callbacks run only while it lives. Unlike writing and removing, reading calls done
// without testing it, so it must not be empty.
void KeychainCredentialStore::readEntry(Entry &entry, QObject *context, ReadCallback done)
{
    QPointer<QObject> caller(context);
    if (m_memoryOnly) {
        deliverLater(this, [&entry, caller, done = std::move(done)] {
            if (caller)
                done(entry.memory);
        });
        return;
    }
    auto *job = makeJob<QKeychain::ReadPasswordJob>(entry.key);
    connect(job, &QKeychain::Job::finished, this,
            [this, &entry, caller, done = std::move(done)](QKeychain::Job *finished) {
                std::optional<QString> text;
                if (finished->error() == QKeychain::NoError) {
                    const QString data = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
                    // An empty stored text counts as no entry.
                    if (!data.isEmpty())
                        text = data;
                } else if (keychainMissing(finished->error())) {
                    // The memory copy may hold a text whose write is still under way, so the
                    // answer comes from there and not as none.
                    fallBackToMemory(finished->errorString());
                    text = entry.memory;
                }
                if (caller)
                    done(text);
            });
    job->start();
}

void KeychainCredentialStore::writeEntry(Entry &entry, const QString &text, QObject *context,
                                         std::function<void()> done)
{
    QPointer<QObject> caller(context);
    // Kept before the job starts, so the text isn't lost if this write fails or another job
    // switches the store to memory meanwhile.
    entry.memory = text;
    if (m_memoryOnly) {
        deliverLater(this, [caller, done = std::move(done)] {
            if (caller && done)
                done();
        });
        return;
    }
    auto *job = makeJob<QKeychain::WritePasswordJob>(entry.key);
    job->setTextData(text);
    connect(job, &QKeychain::Job::finished, this,
            [this, &entry, caller, done = std::move(done)](QKeychain::Job *finished) {
                // Any write error turns the store to memory, not just a missing keychain, since
                // the text was not stored. After a success the memory copy is dropped and the
                // keychain alone holds the text.
                if (finished->error() != QKeychain::NoError)
                    fallBackToMemory(finished->errorString());
                else
                    entry.memory.reset();
                if (caller && done)
                    done();
            });
    job->start();
}

void KeychainCredentialStore::removeEntry(Entry &entry, QObject *context, std::function<void()> done)
{
    QPointer<QObject> caller(context);
    // Cleared in both modes, so a later fallback can't bring the removed text back.
    entry.memory.reset();
    if (m_memoryOnly) {
        deliverLater(this, [caller, done = std::move(done)] {
            if (caller && done)
                done();
        });
        return;
    }
    auto *job = makeJob<QKeychain::DeletePasswordJob>(entry.key);
    // The outcome isn't looked at: done also runs when there was no entry to delete.
    connect(job, &QKeychain::Job::finished, this, [caller, done = std::move(done)](QKeychain::Job *) {
        if (caller && done)
            done();
    });
    job->start();
}

void MemoryCredentialStore::read(QObject *context, ReadCallback done)
{
    QPointer<QObject> caller(context);
    // The value is read at delivery, not at the call: a read() followed by a write() in the same
    // turn answers with the new text.
    deliverLater(this, [this, caller, done = std::move(done)] {
        if (caller)
            done(credential);
    });
}

void MemoryCredentialStore::write(const QString &value, QObject *context, std::function<void()> done)
{
    // Stored at once; only the callback waits for a later turn.
    credential = value;
    QPointer<QObject> caller(context);
    deliverLater(this, [caller, done = std::move(done)] {
        if (caller && done)
            done();
    });
}

void MemoryCredentialStore::remove(QObject *context, std::function<void()> done)
{
    // Both values go together, as in the keychain store.
    credential.reset();
    signIn.reset();
    QPointer<QObject> caller(context);
    deliverLater(this, [caller, done = std::move(done)] {
        if (caller && done)
            done();
    });
}

void MemoryCredentialStore::readSignIn(QObject *context, ReadCallback done)
{
    QPointer<QObject> caller(context);
    deliverLater(this, [this, caller, done = std::move(done)] {
        if (caller)
            done(signIn);
    });
}

void MemoryCredentialStore::writeSignIn(const std::optional<QString> &value, QObject *context,
                                        std::function<void()> done)
{
    // None clears the kept sign-in, which matches the removal in the keychain store.
    signIn = value;
    QPointer<QObject> caller(context);
    deliverLater(this, [caller, done = std::move(done)] {
        if (caller && done)
            done();
    });
}

} // namespace tolvu::account
