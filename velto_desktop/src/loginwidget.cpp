/*
 * Drives the login window's three pages in one stacked widget: the main page, the account login
 * page and the anonymous join page. The constructor fills the account fields from Sqlite3's saved
 * account and the nickname from Settings. Both account paths copy the fields into
 * CGlobalInstance::userInfo through takeAccountFields and call loginAccount synchronously; a
 * return of 0 closes the window. The join path passes the device check, shows an AVCheckWidget and
 * joins once that widget emits sigJoin. keyPressEvent maps Return and Enter to the same actions,
 * chosen by the current page and the focused widget.
 */
#include "loginwidget.h"
#include "ui_loginwidget.h"

#include <QIcon>
#include <QKeyEvent>

#include "Dialogs/avcheckwidget.h"
#include "Tools/settings.h"
#include "Tools/sqlite3.h"
#include "cglobalinstance.h"
#include "cveltocallback.h"
#include "mainwindow.h"

namespace {

// Every message box here uses the default prompt kind.
void showError(int code) { MainWindow::showMessageBox(code, MainWindow::PromptKind::Default); }

}  // namespace

LoginWidget::LoginWidget(QWidget* parent) : QWidget(parent), ui(new Ui::LoginWidget)
{
    ui->setupUi(this);
    showPage(ui->pageMain);
    setWindowIcon(QIcon(":/images/logo"));
    ui->lblIcon->setStyleSheet("border-image: url(:/images/logo);");
    // Called again after retranslateUi, which resets the texts that the form file sets.
    applyTexts();

    // autoLogin logs on at once only when the preference is on; otherwise it just opens the login
    // page.
    connect(ui->btnLogin, &QPushButton::clicked, this, &LoginWidget::autoLogin);
    connect(ui->btnJoin, &QPushButton::clicked, this, [this] { showPage(ui->pageJoin); });
    connect(ui->btnBack, &QPushButton::clicked, this, [this] { showPage(ui->pageMain); });
    connect(ui->btnBack_2, &QPushButton::clicked, this, [this] { showPage(ui->pageMain); });
    connect(ui->btnLogin_2, &QPushButton::clicked, this, &LoginWidget::login);
    connect(ui->btnJoin_2, &QPushButton::clicked, this, &LoginWidget::checkDevicesAndJoin);

    ui->edtRoom->setValidator();
    ui->edtPassword->setPasswordEchoMode();
    ui->edtPassword_2->setPasswordEchoMode();

    // A saved nickname also ticks the box, so the next join keeps saving it.
    const QString nickname = Settings().value("/Login/nickname");
    ui->chkNickName->setChecked(!nickname.isEmpty());
    ui->edtNickname->setText(nickname);

    QString userName, password, server;
    // The result is ignored: on failure, or with no saved account, userName stays empty and the
    // else branch runs.
    Sqlite3::instance()->getUserTable(userName, password, server);
    if (!userName.isEmpty()) {
        ui->edtDomain_2->setText(server);
        ui->edtUsername->setText(userName);
        ui->edtPassword_2->setText(password);
        ui->chkAutoLogin->setChecked(CGlobalInstance::preferences.autoLogin);
    } else {
        // With no saved account the preference is forced off, so the main login button opens the
        // page instead of trying empty fields.
        CGlobalInstance::preferences.autoLogin = false;
        ui->chkAutoLogin->setChecked(false);
    }
}

LoginWidget::~LoginWidget() { delete ui; }

void LoginWidget::applyTexts()
{
    setWindowTitle(tr("BRENMORAL"));
    ui->lblVersion->setText(kAppVersion);
    ui->edtDomain->setPlaceholderText(kDefaultServer);
    ui->edtDomain_2->setPlaceholderText(kDefaultServer);
    ui->edtRoom->setPlaceholderText(tr("Please enter the room number"));
    ui->edtPassword->setPlaceholderText(tr("Please enter the password"));
    ui->edtNickname->setPlaceholderText(tr("Please enter your name"));
    ui->edtUsername->setPlaceholderText(tr("Please enter the username"));
    ui->edtPassword_2->setPlaceholderText(tr("Please enter the password"));
    ui->chkNickName->setText(tr("Use the current name at a later meeting"));
    ui->chkAutoLogin->setText(tr("Automatic logon"));
}

void LoginWidget::slotTranslatorLanguage()
{
    ui->retranslateUi(this);
    applyTexts();
}

void LoginWidget::showPage(QWidget* page) { ui->stackedWidget->setCurrentWidget(page); }

// The server and user name are written to userInfo before the checks, so a rejected attempt still
// changes them.
bool LoginWidget::takeAccountFields()
{
    UserInfo& user = CGlobalInstance::userInfo;
    user.server = serverOrDefault(ui->edtDomain_2->text().toStdString());
    user.username = ui->edtUsername->text().toStdString();
    if (user.username.empty()) {
        showError(300103);
        return false;
    }
    user.password = ui->edtPassword_2->text().toStdString();
    if (user.password.empty()) {
        showError(300104);
        return false;
    }
    return true;
}

void LoginWidget::autoLogin()
{
    if (!CGlobalInstance::preferences.autoLogin) {
        showPage(ui->pageLogin);
        return;
    }
    // The button stays disabled during the synchronous loginAccount call and is re-enabled on
    // every path below.
    ui->btnLogin->setEnabled(false);
    CGlobalInstance::isAnonymousLogin = false;
    if (!takeAccountFields()) {
        showPage(ui->pageLogin);
    } else {
        const UserInfo& user = CGlobalInstance::userInfo;
        if (CGlobalInstance::veltoCallback->loginAccount(user.server, user.username, user.password) == 0) {
            close();
        } else {
            // Let the user correct the fields instead of failing the same way again.
            showPage(ui->pageLogin);
            // Automatic logon is turned off in Settings, in the preference and in the database
            // together, so the next start does not retry the same fields.
            Settings().setValue("/General/autoLogin", false);
            CGlobalInstance::preferences.autoLogin = false;
            Sqlite3::instance()->forgetAutoLoginPassword();
            ui->chkAutoLogin->setChecked(false);
        }
    }
    ui->btnLogin->setEnabled(true);
}

void LoginWidget::login()
{
    ui->btnLogin_2->setEnabled(false);
    CGlobalInstance::isAnonymousLogin = false;
    if (takeAccountFields()) {
        const UserInfo& user = CGlobalInstance::userInfo;
        if (CGlobalInstance::veltoCallback->loginAccount(user.server, user.username, user.password) == 0) {
            // The checkbox is read only after a successful login; a failed login saves nothing.
            const bool keepLoggingIn = ui->chkAutoLogin->isChecked();
            // The widget texts are saved, not userInfo, so an empty domain is stored empty and
            // later shows its placeholder again.
            Sqlite3::instance()->updateUserTable(ui->edtUsername->text(), ui->edtPassword_2->text(),
                                                 ui->edtDomain_2->text(), keepLoggingIn);
            Settings().setValue("/General/autoLogin", keepLoggingIn);
            CGlobalInstance::preferences.autoLogin = keepLoggingIn;
            close();
        }
    }
    ui->btnLogin_2->setEnabled(true);
}

void LoginWidget::checkDevicesAndJoin()
{
    // slotJoin runs now, after the user confirms the question, or not at all.
    MainWindow::runAfterDeviceCheck(this, [this] { slotJoin(); });
}

void LoginWidget::slotJoin()
{
    // The button stays disabled until a validation fails, the join finishes or the check window
    // closes.
    ui->btnJoin_2->setEnabled(false);
    CGlobalInstance::isAnonymousLogin = true;
    CGlobalInstance::userInfo.server = serverOrDefault(ui->edtDomain->text().toStdString());
    CGlobalInstance::conferenceInfo.room = ui->edtRoom->text().toStdString();
    if (CGlobalInstance::conferenceInfo.room.empty()) {
        showError(300315);
        ui->btnJoin_2->setEnabled(true);
        return;
    }
    CGlobalInstance::userInfo.password = ui->edtPassword->text().toStdString();
    CGlobalInstance::userInfo.username = ui->edtNickname->text().toStdString();
    if (CGlobalInstance::userInfo.username.empty()) {
        showError(108);
        ui->btnJoin_2->setEnabled(true);
        return;
    }

    // The window comes back through the destroyed handler below or through a failed
    // joinAnonymously.
    hide();
    auto* check = new AVCheckWidget(nullptr);
    // One check window per attempt; closing it through its title bar counts
    // as Back, so the join button never stays disabled behind a hidden page.
    check->setAttribute(Qt::WA_DeleteOnClose);
    connect(check, &AVCheckWidget::sigJoin, this, &LoginWidget::joinAnonymously);
    // joinAnonymously re-enables the button, so an enabled button means a join already ran and
    // handled the window. A still-disabled one means the check window closed without a join.
    connect(check, &QObject::destroyed, this, [this] {
        if (ui->btnJoin_2->isEnabled())
            return;
        ui->btnJoin_2->setEnabled(true);
        show();
    });
    check->show();
}

void LoginWidget::joinAnonymously()
{
    const UserInfo& user = CGlobalInstance::userInfo;
    // user refers to the global record, while room is copied before the SDK call.
    const std::string room = CGlobalInstance::conferenceInfo.room;
    CVeltoCallback* callback = CGlobalInstance::veltoCallback;
    const auto result = callback->enterConference([&] {
        return CGlobalInstance::veltoSdk->AnonymousJoinConference(user.server, room, user.password, user.username);
    });
    if (result == CVeltoCallback::EntryResult::Entered) {
        Settings settings;
        // The nickname choice is saved only once the meeting has been entered.
        if (ui->chkNickName->isChecked())
            settings.setValue("/Login/nickname", ui->edtNickname->text());
        else
            settings.removeKey("/Login/nickname");
        // Resets to the main page for the next time this window shows.
        showPage(ui->pageMain);
    } else {
        callback->abandonLogin();
        show();
    }
    ui->btnJoin_2->setEnabled(true);
}

void LoginWidget::keyPressEvent(QKeyEvent* event)
{
    // Only Return and Enter are handled here; every other key goes to QWidget.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) {
        QWidget::keyPressEvent(event);
        return;
    }
    QWidget* page = ui->stackedWidget->currentWidget();
    QWidget* focus = focusWidget();
    // Enter with the join button focused opens the join page; anything else acts as the main login
    // button.
    if (page == ui->pageMain) {
        if (focus == ui->btnJoin)
            showPage(ui->pageJoin);
        else
            autoLogin();
    } else if (page == ui->pageJoin) {
        if (focus == ui->btnBack_2)
            showPage(ui->pageMain);
        else if (focus == ui->chkNickName)
            ui->chkNickName->toggle();
        else
            checkDevicesAndJoin();
    } else if (page == ui->pageLogin) {
        if (focus == ui->btnBack)
            showPage(ui->pageMain);
        else if (focus == ui->chkAutoLogin)
            ui->chkAutoLogin->toggle();
        else
            login();
    }
}
