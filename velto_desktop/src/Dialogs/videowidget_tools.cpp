// The meeting's one-shot dialogs, opened on the toolbar's requests: layout
// manager, hands-up list and moderator claim (the call-out dialogs and their
// call panels are the toolbar's own).
// Each dialog is parentless and deletes itself on close.
#include "videowidget.h"

#include "meetingdialog.h"
#include "qgetmoderatorwidget.h"
#include "qhandsupwidget.h"
#include "qlayoutmanagerwidget.h"
#include "videocontrolwidget.h"

void VideoWidget::connectTools()
{
    VideoControlWidget* bar = m_toolbar;
    connect(bar, &VideoControlWidget::sigLayoutManager, this, [this] {
        auto* dialog = new QLayoutManagerWidget(nullptr);
        connect(this, &VideoWidget::sigUpdateLayout, dialog, &QLayoutManagerWidget::slotUpdateLayout);
        placeOverWindow(dialog, this);
        dialog->showWidget();
    });
    connect(bar, &VideoControlWidget::sigHandsUpList, this, [this] {
        auto* dialog = new QHandsUpWidget(nullptr);
        // The toolbar's pending requests, not the raw messages: one row per raised hand.
        connect(m_toolbar, &VideoControlWidget::sigHandsUp, dialog, &QHandsUpWidget::slotHandsUp);
        connect(dialog, &QHandsUpWidget::sigHideHandsUpRingBtn, m_toolbar, &VideoControlWidget::slotHideHandsUpRing);
        placeOverWindow(dialog, this);
        dialog->show();
    });
    connect(bar, &VideoControlWidget::sigGetModerator, this, [] { (new QGetModeratorWidget(nullptr))->show(); });
}
