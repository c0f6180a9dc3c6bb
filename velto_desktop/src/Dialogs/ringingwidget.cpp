/*
 * Outgoing-call window that waits for the callee and withdraws the call at most once per path that
 * ends it. m_handled marks the call as finished, so hang-up, the time-out, the close event and a
 * remote answer never send a second withdrawal. m_refused marks a busy or reject answer, which is
 * shown for kRefusalShownMs before the window closes itself. The time-out length comes from a
 * file-level value read when each window is built.
 */
#include "ringingwidget.h"
#include "ui_ringingwidget.h"

#include <QCloseEvent>
#include <QTimer>

#include "Home/homerules.h"
#include "Tools/iconhelper.h"
#include "cglobalinstance.h"

namespace {
// Shared by all windows and read only in the constructor, so setRingTimeout() affects only windows
// created afterwards.
int ringTimeoutMs = RingingWidget::kRingTimeoutMs;
}

RingingWidget::RingingWidget(std::string userId, int callType, std::string nickName, long long time, QWidget* parent)
    : QWidget(parent), ui(new Ui::RingingWidget), m_userId(std::move(userId)), m_callType(callType),
      m_nickName(std::move(nickName))
{
    Q_UNUSED(time)
    ui->setupUi(this);
    setWindowIcon(QIcon(":/images/logo"));
    setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    setAttribute(Qt::WA_DeleteOnClose);
    ui->lblAudioVideo->setStyleSheet("color:rgb(113,223,195);");
    IconHelper::Instance()->SetIcon(ui->lblAudioVideo, QChar(m_callType == 1 ? 0xf130 : 0xf03d), 60);
    applyWaitingText();
    connect(ui->btnHangup, &QPushButton::clicked, this, &RingingWidget::hangUp);
    // The single shot is bound to this window, so it is dropped if the window is deleted first.
    QTimer::singleShot(ringTimeoutMs, Qt::CoarseTimer, this, &RingingWidget::timeOut);
}

RingingWidget::~RingingWidget() { delete ui; }

void RingingWidget::setRingTimeout(int milliseconds) { ringTimeoutMs = milliseconds; }

int RingingWidget::ringTimeout() { return ringTimeoutMs; }

void RingingWidget::applyWaitingText()
{
    ui->lblWaiting->setText(tr("Calling ") + QString::fromStdString(m_nickName) + tr(",Please waiting..."));
}

bool RingingWidget::withdraw()
{
    emit sigRingingStatus(m_userId);
    // Sends "reject" with the call type and a 1. sigRingingStatus goes out before the send,
    // whether or not the send succeeds.
    const bool sent = CGlobalInstance::veltoSdk->SendRingCall(m_userId, "reject", "", m_nickName, m_callType, 1,
                                                              "", "") == 0;
    return sent;
}

void RingingWidget::hangUp()
{
    // A failed send keeps the window open and unhandled, so the user can hang up again.
    if (!withdraw())
        return;
    m_handled = true;
    emit sigWithdrawn(m_userId);
    close();
}

void RingingWidget::timeOut()
{
    // A refusal on show has ended the call already.
    if (!isVisible() || m_handled || m_refused)
        return;
    // Unlike hangUp, the time-out ends the call even when the send fails.
    withdraw();
    m_handled = true;
    emit sigWithdrawn(m_userId);
    emit sigRingTimeout(m_nickName);
    close();
}

void RingingWidget::slotRingClose(std::string type, std::string userId)
{
    // The callee exactly: another user whose id merely contains this one's
    // must not end this call.
    if (m_handled || home::lowerId(CGlobalInstance::getUserId(userId)) != home::lowerId(m_userId))
        return;
    if (type == "busy" || type == "reject") {
        if (m_refused)
            return;
        m_refused = true;
        const QString name = QString::fromStdString(m_nickName);
        ui->lblWaiting->setText(name + (type == "busy" ? tr("is busy,Please ring later")
                                                       : tr("is rejected,Please ring later")));
        ui->btnHangup->setText(tr("Close"));
        // The lambda checks again because the window may have been closed during the wait.
        // Pressing the button, now labelled Close, still goes through hangUp.
        QTimer::singleShot(kRefusalShownMs, Qt::CoarseTimer, this, [this] {
            if (!isVisible() || m_handled)
                return;
            // Set before close() so that closeEvent sends no withdrawal for an already-refused
            // call.
            m_handled = true;
            close();
        });
    } else if (type == "accept") {
        m_handled = true;
        close();
    }
}

void RingingWidget::closeEvent(QCloseEvent* event)
{
    // Closed by its title bar or a lost network while still ringing.
    if (!m_handled) {
        withdraw();
        m_handled = true;
        emit sigWithdrawn(m_userId);
    }
    event->accept();
}

void RingingWidget::slotTranslatorLanguage()
{
    ui->retranslateUi(this);
    // After a refusal, the refusal text is kept instead of restoring the waiting text.
    if (!m_refused)
        applyWaitingText();
}
