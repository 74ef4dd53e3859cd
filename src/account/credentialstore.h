// Where the identity client keeps its device credential between runs.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace tolvu::account {

// Every operation answers later on the main thread, not at all once the context is gone, and never fails:
// what cannot be kept lasts the run.
class CredentialStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    using ReadCallback = std::function<void(const std::optional<QString> &)>;

    // None when there is no entry or it cannot be read.
    virtual void read(QObject *context, ReadCallback done) = 0;
    virtual void write(const QString &credential, QObject *context, std::function<void()> done) = 0;
    virtual void remove(QObject *context, std::function<void()> done) = 0;

    // The device's sign-in as the service last confirmed it (the client's own text), kept beside the
    // credential so that a start without the service still knows who is signed in. None clears it.
    virtual void readSignIn(QObject *context, ReadCallback done) = 0;
    virtual void writeSignIn(const std::optional<QString> &signIn, QObject *context, std::function<void()> done) = 0;
};

// The system keychain (service "Tolvu"), one entry per identity host. With no keychain answering, the
// credential is kept in memory for this run only and one warning line says so; nothing reaches the disk.
class KeychainCredentialStore final : public CredentialStore
{
    Q_OBJECT
public:
    explicit KeychainCredentialStore(const QString &identityHost, QObject *parent = nullptr);

    void read(QObject *context, ReadCallback done) override;
    void write(const QString &credential, QObject *context, std::function<void()> done) override;
    void remove(QObject *context, std::function<void()> done) override;
    void readSignIn(QObject *context, ReadCallback done) override;
    void writeSignIn(const std::optional<QString> &signIn, QObject *context, std::function<void()> done) override;

    // True once the keychain has failed to answer and the credential lasts the run.
    bool isMemoryOnly() const { return m_memoryOnly; }

private:
    struct Entry
    {
        QString key;
        std::optional<QString> memory;
    };
    void fallBackToMemory(const QString &reason);
    void readEntry(Entry &entry, QObject *context, ReadCallback done);
    void writeEntry(Entry &entry, const QString &text, QObject *context, std::function<void()> done);
    void removeEntry(Entry &entry, QObject *context, std::function<void()> done);

    Entry m_credential;
    Entry m_signIn;
    bool m_memoryOnly = false;
};

// Kept in memory only; for tests and for builds without a keychain.
class MemoryCredentialStore final : public CredentialStore
{
    Q_OBJECT
public:
    using CredentialStore::CredentialStore;

    std::optional<QString> credential;
    std::optional<QString> signIn;

    void read(QObject *context, ReadCallback done) override;
    void write(const QString &value, QObject *context, std::function<void()> done) override;
    void remove(QObject *context, std::function<void()> done) override;
    void readSignIn(QObject *context, ReadCallback done) override;
    void writeSignIn(const std::optional<QString> &value, QObject *context, std::function<void()> done) override;
};

} // namespace tolvu::account
