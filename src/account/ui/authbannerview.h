// The banner that invites a person who is not signed in to sign in: shown once the identity client has
// loaded while nobody is signed in, until its close button hides it for the banner's life.
#pragma once

#include <theme/ui/animatedvalue.h>

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class QToolButton;

namespace tolvu::model {
class AuthManagerInterface;
}

namespace tolvu::account::ui {

class AuthBannerView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthBannerView)

public:
    // Makes the sign-in sheet over a parent; the sheet closes itself once a sign-in completes.
    using SignInSheetFactory = std::function<QDialog *(QWidget *parent)>;

    static constexpr int maximumBannerWidth = 500;

    explicit AuthBannerView(QWidget *parent = nullptr);
    ~AuthBannerView() override;

    // Read for its state; follow() re-reads it.
    void setAuthManager(model::AuthManagerInterface *authManager);
    void setIdentityClientReady(bool ready);
    // Re-reads the manager's state; the owner calls it when the state changes.
    void follow();
    // Until a factory is given, a plain sheet with a Cancel button stands in.
    void setSignInSheetFactory(SignInSheetFactory factory) { m_sheetFactory = std::move(factory); }

    bool shouldShow() const;
    bool isDismissed() const { return m_isDismissed; }
    bool showingAuthSheet() const { return m_showingAuthSheet; }
    QDialog *authSheet() const { return m_sheet; }
    // 1 in place, 0 gone; in between while it moves.
    double presentation() const { return m_presentation.value(); }

    QPushButton *signInButton() const { return m_signIn; }
    QToolButton *closeButton() const { return m_close; }
    // The card within the banner's width: at most 500 wide, centred.
    QRect cardRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void openSheet();
    void dismiss();
    void applyVisibility();
    void placeRow();
    void applyColors();

    model::AuthManagerInterface *m_authManager = nullptr;
    bool m_identityClientReady = false;
    bool m_isDismissed = false;
    bool m_showingAuthSheet = false;
    bool m_shown = false;
    SignInSheetFactory m_sheetFactory;
    QPointer<QDialog> m_sheet;
    theme::ui::AnimatedValue m_presentation;
    QWidget *m_row = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_subtitle = nullptr;
    QPushButton *m_signIn = nullptr;
    QToolButton *m_close = nullptr;
};

} // namespace tolvu::account::ui
