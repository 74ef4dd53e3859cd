#include "credentialstore.h"

#include <core/log.h>

#include <QMetaObject>
#include <QPointer>
#include <qt6keychain/keychain.h>

using namespace Qt::StringLiterals;

namespace tolvu::account {

namespace {

const QString keychainService = u"Tolvu"_s;

void deliverLater(QObject *context, std::function<void()> fn)
{
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

// A keychain failure that says no keychain is there, as against a missing or unreadable entry.
bool keychainMissing(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented
           || error == QKeychain::OtherError;
}

template <typename JobType>
JobType *makeJob(const QString &key)
{
    auto *job = new JobType(keychainService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(const QString &identityHost, QObject *parent)
    : CredentialStore(parent), m_key(u"device-credential "_s + identityHost)
{
}

void KeychainCredentialStore::fallBackToMemory(const QString &reason)
{
    if (m_memoryOnly)
        return;
    m_memoryOnly = true;
    core::Log::write(u"⚠️ No system keychain answered (%1): the sign-in lasts only while Tolvu runs"_s.arg(reason));
}

void KeychainCredentialStore::read(QObject *context, ReadCallback done)
{
    QPointer<QObject> caller(context);
    if (m_memoryOnly) {
        deliverLater(this, [this, caller, done = std::move(done)] {
            if (caller)
                done(m_memory);
        });
        return;
    }
    auto *job = makeJob<QKeychain::ReadPasswordJob>(m_key);
    connect(job, &QKeychain::Job::finished, this, [this, caller, done = std::move(done)](QKeychain::Job *finished) {
        std::optional<QString> credential;
        if (finished->error() == QKeychain::NoError) {
            const QString text = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
            if (!text.isEmpty())
                credential = text;
        } else if (keychainMissing(finished->error())) {
            fallBackToMemory(finished->errorString());
            credential = m_memory;
        }
        if (caller)
            done(credential);
    });
    job->start();
}

void KeychainCredentialStore::write(const QString &credential, QObject *context, std::function<void()> done)
{
    QPointer<QObject> caller(context);
    m_memory = credential;
    if (m_memoryOnly) {
        deliverLater(this, [caller, done = std::move(done)] {
            if (caller && done)
                done();
        });
        return;
    }
    auto *job = makeJob<QKeychain::WritePasswordJob>(m_key);
    job->setTextData(credential);
    connect(job, &QKeychain::Job::finished, this, [this, caller, done = std::move(done)](QKeychain::Job *finished) {
        if (finished->error() != QKeychain::NoError)
            fallBackToMemory(finished->errorString());
        else
            m_memory.reset();
        if (caller && done)
            done();
    });
    job->start();
}

void KeychainCredentialStore::remove(QObject *context, std::function<void()> done)
{
    QPointer<QObject> caller(context);
    m_memory.reset();
    if (m_memoryOnly) {
        deliverLater(this, [caller, done = std::move(done)] {
            if (caller && done)
                done();
        });
        return;
    }
    auto *job = makeJob<QKeychain::DeletePasswordJob>(m_key);
    connect(job, &QKeychain::Job::finished, this, [caller, done = std::move(done)](QKeychain::Job *) {
        if (caller && done)
            done();
    });
    job->start();
}

void MemoryCredentialStore::read(QObject *context, ReadCallback done)
{
    QPointer<QObject> caller(context);
    deliverLater(this, [this, caller, done = std::move(done)] {
        if (caller)
            done(credential);
    });
}

void MemoryCredentialStore::write(const QString &value, QObject *context, std::function<void()> done)
{
    credential = value;
    QPointer<QObject> caller(context);
    deliverLater(this, [caller, done = std::move(done)] {
        if (caller && done)
            done();
    });
}

void MemoryCredentialStore::remove(QObject *context, std::function<void()> done)
{
    credential.reset();
    QPointer<QObject> caller(context);
    deliverLater(this, [caller, done = std::move(done)] {
        if (caller && done)
            done();
    });
}

} // namespace tolvu::account
