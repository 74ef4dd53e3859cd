// Shared by the shell's tests: a private home for the store and settings, and the recording fakes
// with a coordinator as the shell's factory makes it.
#pragma once

#include "../support/fakes.h"

#include <core/log.h>
#include <core/settings.h>
#include <lifecycle/synccoordinatorsetup.h>
#include <model/authmanagerinterface.h>
#include <model/nativeregistryserviceinterface.h>
#include <model/sharingserviceinterface.h>
#include <model/synccoordinatorinterface.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

namespace shelltest {

// Points HOME and the XDG folders at a folder while it lives, and puts back what they were.
class HomeEnvironment final
{
public:
    explicit HomeEnvironment(const QString &root)
    {
        for (const auto &[name, folder] : folders(root)) {
            m_previous.push_back({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
            qputenv(name, folder.toUtf8());
        }
    }
    ~HomeEnvironment()
    {
        for (const Previous &previous : m_previous) {
            if (previous.set)
                qputenv(previous.name, previous.value);
            else
                qunsetenv(previous.name);
        }
    }
    HomeEnvironment(const HomeEnvironment &) = delete;
    HomeEnvironment &operator=(const HomeEnvironment &) = delete;

private:
    struct Previous
    {
        const char *name;
        bool set;
        QByteArray value;
    };
    static std::vector<std::pair<const char *, QString>> folders(const QString &root)
    {
        return {{"HOME", root}, {"XDG_DATA_HOME", root + QStringLiteral("/data")},
                {"XDG_CONFIG_HOME", root + QStringLiteral("/config")}};
    }
    std::vector<Previous> m_previous;
};

// A home and settings for the whole test program, a member of its test object: what is written outside
// a test's PrivateHome (a test without one, settings kept by objects that outlive it) lands here and is
// removed with the test object, also when a test fails. Without it the first PrivateHome would make the
// program's default settings in its own folder, written again at exit after that folder is gone.
class ProgramHome final
{
public:
    ProgramHome() : m_environment(m_dir.path())
    {
        m_settings = std::make_unique<tolvu::core::Settings>(m_dir.filePath(QStringLiteral("settings.ini")));
        tolvu::core::Settings::setInstance(m_settings.get());
    }
    ~ProgramHome() { tolvu::core::Settings::setInstance(nullptr); }
    ProgramHome(const ProgramHome &) = delete;
    ProgramHome &operator=(const ProgramHome &) = delete;

private:
    QTemporaryDir m_dir;
    HomeEnvironment m_environment;
    std::unique_ptr<tolvu::core::Settings> m_settings;
};

// Points HOME and the XDG folders at a temporary folder and installs settings of its own, so the
// user's store and preferences are never touched. Both are put back as they were when it goes.
class PrivateHome final
{
public:
    PrivateHome() : m_environment(m_dir.path())
    {
        m_settings = std::make_unique<tolvu::core::Settings>(m_dir.path() + QStringLiteral("/settings.ini"));
        m_previous = tolvu::core::Settings::instance();
        tolvu::core::Settings::setInstance(m_settings.get());
    }
    ~PrivateHome() { tolvu::core::Settings::setInstance(m_previous); }
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

    QString path() const { return m_dir.path(); }
    QString storePath() const { return m_dir.path() + QStringLiteral("/Tolvu.store"); }
    tolvu::core::Settings *settings() const { return m_settings.get(); }

private:
    QTemporaryDir m_dir;
    HomeEnvironment m_environment;
    std::unique_ptr<tolvu::core::Settings> m_settings;
    tolvu::core::Settings *m_previous = nullptr;
};

using tolvu::testsupport::FakeAuth;
using tolvu::testsupport::FakeCoordinator;
using tolvu::testsupport::FakeSharing;

// A coordinator for the shell's factory, handing out `sharing`; it writes configure and connect to
// the log so that they interleave with the real objects' lines.
inline FakeCoordinator *newLoggingCoordinator(tolvu::model::SharingServiceInterface *sharing)
{
    auto *coordinator = new FakeCoordinator;
    coordinator->sharing = sharing;
    coordinator->onCall = [](const tolvu::testsupport::Call &call) {
        if (call.name == u"configure")
            tolvu::core::Log::write(QStringLiteral("[fake] coordinator configured"));
        else if (call.name == u"connect")
            tolvu::core::Log::write(QStringLiteral("[fake] coordinator connect"));
    };
    return coordinator;
}

} // namespace shelltest
