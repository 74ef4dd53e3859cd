// What every fuzz target shares: one core application for the whole run, quiet logging, and a
// scratch folder for stores and files.
#pragma once

#include <QByteArray>
#include <QString>

namespace tolvu::fuzz {

// Makes the application object once; safe to call on every input.
void ensureApplication();
// A fresh empty folder inside the run's temporary folder, removed by the next call.
QString scratchFolder();
// The input as a byte array without copying.
QByteArray bytes(const uint8_t *data, size_t size);

} // namespace tolvu::fuzz

#include <account/tokensource.h>
#include <core/settings.h>
#include <model/authmanagerinterface.h>
#include <model/modelcontext.h>

#include <memory>

namespace tolvu::fuzz {

// A token source that never answers: the fuzzed services never reach a server.
class SilentTokens final : public account::TokenSource
{
public:
    void getToken(QObject *, TokenCallback) override {}
};

// A signed-in user for services that ask who is signed in.
class FixedUser final : public model::AuthManagerInterface
{
public:
    std::optional<QString> currentUserId() const override { return QStringLiteral("user_fuzz"); }
};

// One store (in memory) and a settings file in the scratch folder for the whole run: the settings are
// the process's settings while it lives. Inputs add to what earlier inputs left.
struct ScratchStore
{
    ScratchStore();
    ~ScratchStore();
    ScratchStore(const ScratchStore &) = delete;
    ScratchStore &operator=(const ScratchStore &) = delete;

    QString folder;
    std::unique_ptr<core::Settings> settings;
    model::ModelContext context;
};

} // namespace tolvu::fuzz
