// The Contacts and Recents pages: the contact list with presence and search,
// the add-contact dialog, the recent calls and the own photo.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QCursor>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "Base/contactitem.h"
#include "Base/qbasecontactswidget.h"
#include "Base/qbasesearchlineedit.h"
#include "Base/recentsitem.h"
#include "Dialogs/addcontactswidget.h"
#include "Dialogs/messagebox.h"
#include "Home/homerules.h"
#include "Home/photocache.h"
#include "Tools/iconhelper.h"
#include "systemtray.h"

namespace {

// Fixed pixel height of one contact row. The contacts widget is sized to this times a contact
// count, so 10 contacts give 450 pixels.
constexpr int kContactRowHeight = 45;
// Presence events within this pause share one contact reload.
constexpr int kPresenceCoalesceMs = 400;

}  // namespace

void MainWindow::initRecentsPage()
{
    ui->recentsListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Clearing asks for confirmation first. An empty list returns at once with no dialog, and the
    // stored recents are deleted only when sigOk reaches clearRecents.
    connect(ui->btnClear, &QPushButton::clicked, this, [this] {
        if (ui->recentsListWidget->count() == 0)
            return;
        auto* box = new MessageBox(0, true, nullptr);
        box->setChoiceText(tr("Clear all recent calls?"));
        connect(box, &MessageBox::sigOk, this, &MainWindow::clearRecents);
        box->showWidget();
    });
}

void MainWindow::clearRecents()
{
    // The stored rows go first, so a later updateRecentItems, which reloads from the database,
    // finds none to show.
    Sqlite3::instance()->deleteRecents();
    clearListWidget(ui->recentsListWidget);
}

void MainWindow::initContactsPage()
{
    auto* layout = new QVBoxLayout;
    searchContainer = new QWidget;
    searchContainer->setObjectName("searchContainer");
    auto* searchLayout = new QVBoxLayout(searchContainer);
    searchLineEdit = new QBaseSearchLineEdit;
    contactsWidget = new QBaseContactsWidget("Contacts", "2/32", true);
    connect(m_tray, &SystemTray::sigTranslatorLanguage, searchLineEdit, &QBaseSearchLineEdit::slotTranslatorLanguage);
    connect(m_tray, &SystemTray::sigTranslatorLanguage, contactsWidget, &QBaseContactsWidget::slotTranslatorLanguage);
    // Typing filters the cached contactList locally and hides the contact bar. Emptying the field
    // shows the bar again and asks the SDK for the whole list instead of redrawing the cache.
    connect(searchLineEdit, &QBaseSearchLineEdit::sigTextChanged, this, [this](QString text) {
        if (!text.isEmpty()) {
            contactsWidget->setContactBarVisible(false);
            searchContactByName(text);
        } else {
            contactsWidget->setContactBarVisible(true);
            requestContacts();
        }
    });
    searchLayout->addWidget(searchLineEdit);
    layout->addWidget(searchContainer);
    layout->addWidget(contactsWidget);
    layout->addStretch();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The page's existing layout must be deleted first, because QWidget::setLayout does nothing
    // while a layout is still installed.
    delete ui->contactsPage->layout();
    ui->contactsPage->setLayout(layout);

    contactsMenu = new QMenu(ui->contactsPage);
    addContactAction = contactsMenu->addAction(tr("add a new contact"));
    connect(addContactAction, &QAction::triggered, this, &MainWindow::showAddContacts);

    // slotPresence restarts this single-shot timer on every presence event, so a burst becomes one
    // reload. For example, events at 0, 100 and 300 ms bring a single requestContacts at 700 ms,
    // and only if the Contacts page is still current then.
    m_presenceTimer = new QTimer(this);
    m_presenceTimer->setSingleShot(true);
    m_presenceTimer->setInterval(kPresenceCoalesceMs);
    connect(m_presenceTimer, &QTimer::timeout, this, [this] {
        if (m_currentPage == CONTACTS_PAGE)
            requestContacts();
    });
}

void MainWindow::requestContacts()
{
    // Without an SDK object the request is skipped and nothing is shown or reported.
    if (CGlobalInstance::veltoSdk)
        CGlobalInstance::veltoSdk->GetContacts();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A resize of any registered row list's viewport hands that list to fitRows.
    if (event->type() == QEvent::Resize) {
        for (QListWidget* list : m_rowLists)
            if (watched == list->viewport())
                fitRows(list);
    }
    // Only presses that reach the window itself: a row list keeps its own,
    // and its viewport's coordinates are not the window's.
    if (watched == this && event->type() == QEvent::MouseButtonPress && m_currentPage == CONTACTS_PAGE &&
        contactsMenu) {
        auto* press = static_cast<QMouseEvent*>(event);
        // The stacked widget's rectangle in window coordinates, so that it can be compared with
        // the press position, which is relative to the window.
        const QRect pages(ui->mainStackedWidget->mapTo(this, QPoint(0, 0)), ui->mainStackedWidget->size());
        // The menu opens only when the right button alone is held, and the press lies over the
        // page area rather than the window's frame.
        if (press->buttons() == Qt::RightButton && pages.contains(press->pos()))
            contactsMenu->exec(QCursor::pos());
    }
    // The event is never consumed here; every event goes on to the base class.
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::showAddContacts()
{
    // The dialog has no parent and closes itself on a network error. Its refresh request reloads
    // contacts only while the Contacts page is current.
    auto* dialog = new AddContactsWidget(nullptr);
    connect(this, &MainWindow::sigNetworkError, dialog, &QWidget::close);
    connect(this, &MainWindow::sigGetSearchContacts, dialog, &AddContactsWidget::slotGetSearchContacts);
    connect(dialog, &AddContactsWidget::sigRefreshContacts, this, [this] {
        if (m_currentPage == CONTACTS_PAGE)
            requestContacts();
    });
    showOverThis(dialog);
}

void MainWindow::addContactRow(const conference_contact& contact, bool online)
{
    auto* row = new ContactItem(contact.mUserId, QString::fromStdString(contact.photo),
                                QString::fromStdString(contact.userName), online,
                                QString::fromStdString(contact.clientType), nullptr);
    connect(row, &ContactItem::sigRinging, this, &MainWindow::slotRinging);
    // Only online rows listen for ringing status; offline rows still emit sigRinging.
    if (online)
        connect(this, &MainWindow::sigRingingStatus, row, &ContactItem::slotRingingStatus);
    appendRow(contactsWidget->listWidget(), row);
}

void MainWindow::slotShowContacts(conference_contacts& data)
{
    // Each call rebuilds every row from scratch, so no row from a previous list survives.
    clearListWidget(contactsWidget->listWidget());
    contactsWidget->setHeight(kContactRowHeight * int(data.list.size()));
    // The SDK's record stays as it came: the sorted copy is ours.
    if (&data.list != &contactList) {
        // When called with contactList itself, neither the copy nor the sort runs, and the cached
        // order stays as it is.
        contactList = data.list;
        std::sort(contactList.begin(), contactList.end(), vectorSort);
    }
    // This must run before the loop below, which reads the presence map that this call seeds from
    // the list's onLine flags.
    setUserOnline();
    // One presence per contact places its row, draws it and counts it.
    int online = 0;
    for (const conference_contact& contact : contactList) {
        if (CGlobalInstance::getUserOnline(contact.mUserId)) {
            addContactRow(contact, true);
            ++online;
        } else if (CGlobalInstance::preferences.showOffline) {
            addContactRow(contact, false);
        }
    }
    // The total is the full list size, whether or not offline rows are shown. For example, 5
    // contacts with 2 online give (2, 5).
    contactsWidget->setOnLineCount(online, int(data.list.size()));
}

void MainWindow::setUserOnline()
{
    // Every list the server delivers is its presence now: a map kept from an
    // earlier list (or from a participant leaving a meeting, which says
    // nothing about being on line) would disagree with the rows.
    // The recent-call rows show the same presence, however long they stood.
    for (const conference_contact& contact : contactList) {
        // Presence keys are stored lowercased.
        CGlobalInstance::updateUserOnline(home::lowerId(contact.mUserId), contact.onLine);
        // Recents rows are updated with each contact's status from the same list.
        emit sigUpdateRecentItemStatus(contact.mUserId, contact.onLine);
    }
    contactsSeeded = true;
}

void MainWindow::searchContactByName(QString text)
{
    clearListWidget(contactsWidget->listWidget());
    contactsWidget->setHeight(kContactRowHeight * int(contactList.size()));
    for (const conference_contact& contact : contactList) {
        // The match is a case-sensitive substring test on userName, so "an" matches "Jan" but not
        // "ANNA".
        if (!QString::fromStdString(contact.userName).contains(text))
            continue;
        // The filter reads each contact's own onLine flag from the cached list, not the presence
        // map that slotPresence events feed.
        if (contact.onLine)
            addContactRow(contact, true);
        else if (CGlobalInstance::preferences.showOffline)
            addContactRow(contact, false);
    }
}

void MainWindow::slotPresence(std::string userId, bool onLine)
{
    // Recents rows change at once. The contact list waits for the coalescing timer, and only while
    // the Contacts page is shown.
    emit sigUpdateRecentItemStatus(userId, onLine);
    if (m_currentPage == CONTACTS_PAGE)
        m_presenceTimer->start();
}

void MainWindow::updateRecentItems()
{
    clearListWidget(ui->recentsListWidget);
    std::vector<RECENTITEM> items;
    // The recents query takes the text of lblMeetId as its second argument.
    Sqlite3::instance()->getRecentsTable(items, ui->lblMeetId->text());
    for (const RECENTITEM& item : items)
        slotUpdateRecentItem(item);
}

void MainWindow::slotUpdateRecentItem(RECENTITEM item)
{
    const bool online = CGlobalInstance::getUserOnline(item.userid.toStdString());
    auto* row = new RecentsItem(item.userid, item.username, item.duration, item.starttime, item.calltype, online,
                                nullptr);
    connect(row, &RecentsItem::sigRinging, this, &MainWindow::slotRinging);
    // Each row stays connected, so presence changes that arrive later restyle it without a reload.
    connect(this, &MainWindow::sigUpdateRecentItemStatus, row, &RecentsItem::slotUpdateRecentItemStatus);
    appendRow(ui->recentsListWidget, row, true);
}

void MainWindow::showDefaultPhoto()
{
    // Any earlier pixmap or text is removed before the icon glyph is drawn.
    ui->lblImage->clear();
    // The style sheet first: setting one re-resolves the label's font, which
    // would drop the icon font's size.
    ui->lblImage->setStyleSheet("color:rgb(113,223,195);");
    // Draws a glyph of the icon font at size 40 in the colour set above.
    IconHelper::Instance()->SetIcon(ui->lblImage, QChar(0xf2be), 40);
}

void MainWindow::showOwnPhoto(const QString& path)
{
    const QPixmap picture(path);
    // A missing or unreadable file gives a null pixmap, which falls back to the default icon.
    if (picture.isNull()) {
        showDefaultPhoto();
        return;
    }
    // The text is cleared so that no icon glyph remains, and the pixmap is stretched to the
    // label's size.
    ui->lblImage->setText(QString());
    ui->lblImage->setScaledContents(true);
    ui->lblImage->setPixmap(picture);
}

void MainWindow::slotDownloadImage(QString url)
{
    // An empty URL means there is no photo, so the default icon is shown and nothing is fetched.
    if (url.isEmpty()) {
        showDefaultPhoto();
        return;
    }
    const QString userId = QString::fromStdString(CGlobalInstance::getUserId(CGlobalInstance::userInfo.myJid));
    const QString cached = PhotoCache::cachedPath(userId, url);
    // A cached copy for this user and URL is shown without downloading again.
    if (!cached.isEmpty()) {
        showOwnPhoto(cached);
        return;
    }
    // The callback receives an empty path when the download yields no file, and then shows the
    // default icon.
    PhotoCache::instance()->download(userId, url, this, [this](const QString& path) {
        if (path.isEmpty())
            showDefaultPhoto();
        else
            showOwnPhoto(path);
    });
}
