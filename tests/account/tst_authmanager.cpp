#include "../support/fakeidentityclient.h"

#include <account/identityclient.h>

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tolvu;
using tolvu::testsupport::FakeIdentityClient;

class TestAuthManager : public QObject
{
    Q_OBJECT

private slots:
    void statusTexts_data();
    void statusTexts();
    void errorDescriptionIsOneLabelledLine();
    void fakeAnswersLaterAndNotAfterContextDies();
};

void TestAuthManager::statusTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("signIn");
    QTest::newRow("complete") << u"complete"_s << int(account::SignInStatus::complete);
    QTest::newRow("needs_first_factor") << u"needs_first_factor"_s << int(account::SignInStatus::needsFirstFactor);
    QTest::newRow("needs_second_factor") << u"needs_second_factor"_s << int(account::SignInStatus::needsSecondFactor);
    QTest::newRow("needs_client_trust") << u"needs_client_trust"_s << int(account::SignInStatus::needsClientTrust);
    QTest::newRow("other text") << u"pending"_s << int(account::SignInStatus::unknown);
}

void TestAuthManager::statusTexts()
{
    QFETCH(QString, text);
    QFETCH(int, signIn);
    const auto status = account::signInStatusFromText(text);
    QCOMPARE(int(status), signIn);
    if (status != account::SignInStatus::unknown)
        QCOMPARE(account::signInStatusText(status), text);
    QCOMPARE(account::signUpStatusFromText(u"missing_requirements"_s), account::SignUpStatus::missingRequirements);
    QCOMPARE(account::signUpStatusText(account::SignUpStatus::abandoned), u"abandoned"_s);
    QCOMPARE(account::signUpStatusFromText(u"nonsense"_s), account::SignUpStatus::unknown);
}

void TestAuthManager::errorDescriptionIsOneLabelledLine()
{
    const account::IdentityError error{u"form_code_incorrect"_s, u"Incorrect code"_s, u"The code is wrong."_s, 422};
    QCOMPARE(error.description(),
             u"code: form_code_incorrect, message: Incorrect code, long message: The code is wrong."_s);
}

void TestAuthManager::fakeAnswersLaterAndNotAfterContextDies()
{
    FakeIdentityClient fake;
    QObject context;
    int answers = 0;
    fake.createSignIn(u"a@b.c"_s, &context, [&](const account::IdentityResult<account::SignInAttempt> &r) {
        QVERIFY(std::holds_alternative<account::SignInAttempt>(r));
        ++answers;
    });
    QCOMPARE(answers, 0);
    QTRY_COMPARE(answers, 1);
    auto *gone = new QObject;
    fake.signOut(gone, [&](const auto &) { ++answers; });
    delete gone;
    QCoreApplication::processEvents();
    QCOMPARE(answers, 1);
    QCOMPARE(fake.callNames(), (QStringList{u"createSignIn"_s, u"signOut"_s}));
}

QTEST_GUILESS_MAIN(TestAuthManager)
#include "tst_authmanager.moc"
