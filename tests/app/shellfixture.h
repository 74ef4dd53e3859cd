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

#include <QTemporaryDir>
#include <memory>

namespace shelltest {

// Points HOME and the XDG folders at a temporary folder and installs settings of its own, so the
// user's store and preferences are never touched.
class PrivateHome final
{
public:
    PrivateHome()
    {
        const QString root = m_dir.path();
        qputenv("HOME", root.toUtf8());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toUtf8());
        m_settings = std::make_unique<tolvu::core::Settings>(root + QStringLiteral("/settings.ini"));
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
