// One-to-one calls: the dispatch of received ring-call messages, the outgoing
// call window and the call book that turns every ended call into a recents row.
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

#include <vector>

#include "Dialogs/ringcallwidget.h"
#include "Dialogs/ringingwidget.h"
#include "Home/homerules.h"
#include "Home/meetingentry.h"
#include "systemtray.h"
#include "Tools/logtext.h"

namespace {
int lostWithdrawalMarginMs = 5000;
}

void MainWindow::setLostWithdrawalMargin(int milliseconds) { lostWithdrawalMarginMs = milliseconds; }

void MainWindow::sendProcessed()
{
    CGlobalInstance::veltoSdk->SendRingCall(home::bareJid(CGlobalInstance::userInfo.myJid), "processed", "", "", 0, 0,
                                            "", "");
}

bool MainWindow::hasPendingCall(const std::string& id, int callType) const
{
    const auto entry = ringCallList.find(id);
    return entry != ringCallList.end() && entry->second.calltype == callType;
}

bool MainWindow::callAnswered(const std::string& id) const
{
    const auto entry = ringCallList.find(id);
    if (entry == ringCallList.end())
        return false;
    // An incoming call is answered once this device is in the caller's meeting.
    if (entry->second.calltype == 0)
        return id == home::lowerId(CGlobalInstance::answerUserId);
    return entry->second.inCall;
}

void MainWindow::markAnswered(const std::string& id)
{
    const auto entry = ringCallList.find(id);
    if (entry != ringCallList.end() && entry->second.calltype == 1)
        entry->second.inCall = true;
}

void MainWindow::endRingingCall(const std::string& id, int callType)
{
    if (hasPendingCall(id, callType) && !callAnswered(id))
        removeRingCallList(id, false);
}

void MainWindow::openOutgoingCall(const std::string& id, const std::string& nickName)
{
    // One entry per user: an incoming call from this user that the book
    // still holds (ringing here, or one this device never settled) ends as
    // what it was, so that the callee's "accept" finds this call.
    if (hasPendingCall(id, 0))
        removeRingCallList(id, callAnswered(id));
    insertRingCallList(id, nickName, 1);
}

void MainWindow::endUnansweredIncomingCalls()
{
    std::vector<std::string> ended;
    for (const auto& entry : ringCallList)
        if (entry.second.calltype == 0 && !callAnswered(entry.first))
            ended.push_back(entry.first);
    for (const std::string& id : ended)
        removeRingCallList(id, false);
}

void MainWindow::expireIncomingCall(const std::string& id, const std::string& userJid)
{
    // The caller gives up after its ring time and withdraws the call; when
    // that withdrawal is lost (the caller's network went), the call ends
    // here a little later all the same, and its window stops ringing. A call
    // accepted here waits for its "join"; a later invite starts a new wait.
    const unsigned serial = ++m_invites;
    m_inviteSerial[id] = serial;
    QTimer::singleShot(RingingWidget::ringTimeout() + lostWithdrawalMarginMs, this, [this, id, userJid, serial] {
        const auto last = m_inviteSerial.find(id);
        if (last == m_inviteSerial.end() || last->second != serial)
            return;
        m_inviteSerial.erase(last);
        if (m_acceptedCallers.count(userJid))
            return;
        emit sigCloseRingCallWidget(userJid);
        endRingingCall(id, 0);
    });
}

void MainWindow::dropCalls()
{
    // Logged out, this side can answer nothing: every call ends now, those
    // placed from here with their withdrawal. The book keeps no rows of them.
    ringCallList.clear();
    m_acceptedCallers.clear();
    m_inviteSerial.clear();
    emit sigCloseRingCallWidget(std::string());
    emit sigEndOutgoingCalls();
}

void MainWindow::slotRingCall(std::string userJid, std::string type, std::string roomId, std::string nickName,
                              int callType, int isCaller, std::string meetPassword)
{
    // A message of a session already dropped (on its way when it ended) finds
    // nobody here to call.
    if (!CGlobalInstance::isLogin)
        return;
    const std::string id = home::lowerId(CGlobalInstance::getUserId(userJid));
    switch (home::ringWord(type)) {
    case home::RingWord::Invite: {
        qDebug() << "slotRingCall invite== " << logText(userJid) << ",nickName==" << logText(nickName);
        if (CGlobalInstance::isJoinConference) {
            CGlobalInstance::veltoSdk->SendRingCall(userJid, "busy", roomId, nickName, 0, 0, "", "");
            // The caller ends its side on the "busy"; this side ends here,
            // unless the book holds another call with this user, which goes on.
            if (!ringCallList.count(id)) {
                insertRingCallList(id, nickName, 0);
                removeRingCallList(id, false);
            }
            return;
        }
        insertRingCallList(id, nickName, 0);
        expireIncomingCall(id, userJid);
        // One window per caller: a repeated invite keeps ringing in the first.
        if (m_incomingCalls.count(userJid))
            return;
        auto* window = new RingCallWidget(userJid, roomId, callType, nickName, meetPassword, nullptr);
        m_incomingCalls[userJid] = window;
        connect(this, &MainWindow::sigCloseRingCallWidget, window, &RingCallWidget::slotCloseRingCallWidget);
        connect(m_tray, &SystemTray::sigTranslatorLanguage, window, &RingCallWidget::slotTranslatorLanguage);
        connect(window, &RingCallWidget::sigCallAccepted, this,
                [this](std::string caller) { m_acceptedCallers.insert(caller); });
        connect(window, &RingCallWidget::sigCallRefused, this,
                [this](std::string caller) { endRingingCall(home::lowerId(CGlobalInstance::getUserId(caller)), 0); });
        connect(window, &QObject::destroyed, this, [this, userJid](QObject* gone) {
            const auto found = m_incomingCalls.find(userJid);
            if (found != m_incomingCalls.end() && found->second == gone)
                m_incomingCalls.erase(found);
        });
        window->showWidget();
        return;
    }
    case home::RingWord::Accept: {
        qDebug() << "slotRingCall accept== " << logText(userJid) << ",nickName==" << logText(nickName);
        // Only an answer to a call this side placed starts a meeting.
        if (!hasPendingCall(id, 1))
            return;
        emit sigRingingStatus(id);
        if (!CGlobalInstance::isJoinConference && !createMeetingRoom())
            return;
        const std::string password = runningMeetingPassword(personalRoom());
        if (CGlobalInstance::veltoSdk->SendRingCall(userJid, "join", CGlobalInstance::conferenceInfo.room,
                                                    CGlobalInstance::userInfo.mUserName, 0, 0, "", password) != 0)
            return;
        markAnswered(id);
        emit sigRingClose("accept", userJid);
        return;
    }
    case home::RingWord::Reject:
        qDebug() << "slotRingCall reject== " << logText(userJid) << ",nickName==" << logText(nickName);
        // A withdrawal comes only from a caller ringing here, a refusal only from
        // a callee this side rang: anyone else's "reject" settles nothing.
        if (isCaller == 1 ? !m_incomingCalls.count(userJid) && !hasPendingCall(id, 0) : !hasPendingCall(id, 1))
            return;
        emit sigRingingStatus(id);
        if (isCaller == 1) {
            emit sigCloseRingCallWidget(userJid);
            m_acceptedCallers.erase(userJid);
        } else {
            emit sigRingClose("reject", userJid);
            sendProcessed();
        }
        endRingingCall(id, isCaller == 1 ? 0 : 1);
        return;
    case home::RingWord::Busy:
        qDebug() << "slotRingCall busy== " << logText(userJid) << ",nickName==" << logText(nickName);
        if (!hasPendingCall(id, 1))
            return;
        emit sigRingingStatus(id);
        emit sigRingClose("busy", userJid);
        sendProcessed();
        endRingingCall(id, 1);
        return;
    case home::RingWord::Join: {
        qDebug() << "slotRingCall join== " << logText(userJid) << ",nickName==" << logText(nickName)
                 << "room == " << logText(roomId);
        // Only the caller whose call this device accepted may pull it into a room.
        if (!m_acceptedCallers.erase(userJid))
            return;
        // The call counts as answered once its meeting runs: a join that
        // fails, also after the meeting window opened, ends it unanswered.
        if (joinMeetingRoom(roomId, meetPassword)) {
            CGlobalInstance::answerUserId = id;
            sendProcessed();
        } else {
            endRingingCall(id, 0);
        }
        return;
    }
    case home::RingWord::Processed: {
        qDebug() << "slotRingCall processed";
        // Only the own account's other devices settle calls for this one.
        if (home::lowerId(home::bareJid(userJid)) != home::lowerId(home::bareJid(CGlobalInstance::userInfo.myJid)))
            return;
        emit sigCloseRingCallWidget(std::string());
        m_acceptedCallers.clear();
        // Settled on another device: every call that rang here and was not
        // answered here is over for this one.
        endUnansweredIncomingCalls();
        slotMessageBox(600109);
        return;
    }
    case home::RingWord::None:
        return;
    }
}

void MainWindow::slotRinging(std::string userId, int callType, std::string nickName, int64_t time)
{
    auto* window = new RingingWidget(userId, callType, nickName, time, nullptr);
    connect(this, &MainWindow::sigNetworkError, window, &QWidget::close);
    connect(m_tray, &SystemTray::sigTranslatorLanguage, window, &RingingWidget::slotTranslatorLanguage);
    connect(window, &RingingWidget::sigRingTimeout, this, &MainWindow::slotRingTimeout);
    connect(window, &RingingWidget::sigRingingStatus, this, &MainWindow::sigRingingStatus);
    connect(window, &RingingWidget::sigWithdrawn, this,
            [this](std::string callee) { endRingingCall(home::lowerId(callee), 1); });
    connect(this, &MainWindow::sigRingClose, window, &RingingWidget::slotRingClose);
    connect(this, &MainWindow::sigEndOutgoingCalls, window, &QWidget::close);
    window->show();
    openOutgoingCall(home::lowerId(userId), nickName);
}

void MainWindow::slotRingTimeout(std::string nickName)
{
    Q_UNUSED(nickName)
    slotMessageBox(600111);
}
