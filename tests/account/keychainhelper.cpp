// Runs one credential or identity-client step in its own process, for the keychain tests:
//   keychainhelper store HOST CREDENTIAL   keeps the credential in the keychain
//   keychainhelper read HOST CREDENTIAL    prints "same", "other" or "none"
//   keychainhelper twice HOST CREDENTIAL   stores, then reads in the same run
//   keychainhelper load HOST KEY           loads the identity client: "user USERID", "signed out" or "error CODE"
#include <account/credentialstore.h>
#include <account/httpidentityclient.h>
#include <core/hosts.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace tolvu;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const QString mode = args.at(1);
    const QString host = args.at(2);
    const QString value = args.at(3);
    account::KeychainCredentialStore store(host);
    const auto compare = [&](const std::optional<QString> &read) {
        say(!read ? u"none"_s : *read == value ? u"same"_s : u"other"_s);
        app.quit();
    };

    if (mode == u"store"_s) {
        store.write(value, &app, [&] {
            say(u"stored"_s);
            app.quit();
        });
    } else if (mode == u"read"_s) {
        store.read(&app, compare);
    } else if (mode == u"twice"_s) {
        store.write(value, &app, [&] { store.read(&app, compare); });
    } else if (mode == u"load"_s) {
        QNetworkAccessManager network;
        auto *client = new account::HttpIdentityClient(core::hostBaseUrl(host), &store, &network, &app);
        client->configure(value);
        client->load(&app, [&](const account::IdentityResult<account::Done> &result) {
            if (const auto *error = std::get_if<account::IdentityError>(&result))
                say(u"error "_s + error->code);
            else if (const auto user = client->currentUser())
                say(u"user "_s + user->id);
            else
                say(u"signed out"_s);
            app.quit();
        });
        return app.exec();
    } else {
        return 2;
    }
    return app.exec();
}
