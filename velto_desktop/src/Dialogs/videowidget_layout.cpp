// The video wall: the tile pool, the strip and grid placement, the side panels
// that widen or narrow the window, and the strip switch.
#include "videowidget.h"
#include "ui_videowidget.h"

#include <QDebug>

#include "cglobalinstance.h"
#include "meetinglayout.h"
#include "qnicknamewidget.h"
#include "subvideowidget.h"

// Each call appends one hidden tile, a Qt child of ui->videoWidget, to the pool in m_tiles.
// Hovering a tile, leaving it and its statistics feed the statistics panel through onTileEnter,
// armStatsHide and onTileStat.
void VideoWidget::createSubVideoWidget(int)
{
    auto* tile = new SubVideoWidget(ui->videoWidget);
    connect(tile, &SubVideoWidget::sigEnterWidget, this, &VideoWidget::onTileEnter);
    connect(tile, &SubVideoWidget::sigLeaveWidget, this, &VideoWidget::armStatsHide);
    connect(tile, &SubVideoWidget::sigStat, this, &VideoWidget::onTileStat);
    tile->hide();
    m_tiles.push_back(tile);
}

// MeetingLayout derives this from the window width and from whether the information and chat
// panels are showing, so every placement below shrinks as side panels open.
int VideoWidget::videoAreaWidth() const
{
    return MeetingLayout::videoAreaWidth(width(), !ui->m_infoWidget->isHidden(), !ui->chatWidget->isHidden());
}

// Places a tile in the strip used in surround mode, at position `index`. A tile that already has
// that geometry is left untouched, so repeated stage updates do not reset it again.
void VideoWidget::calcSubVideoWidget(SubVideoWidget* tile, int index)
{
    if (!tile)
        return;
    const QRect cell = MeetingLayout::stripTile(videoAreaWidth(), height(), index);
    if (tile->geometry() == cell)
        return;
    qDebug() << "calcSubVideoWidget strip" << index << cell;
    tile->resetGeometry(cell.x(), cell.y(), cell.width(), cell.height(), true);
}

// Places a tile in the grid: the cell depends on the number of tiles in the grid as well as on the
// position. Unlike the strip variant, it logs before the equality check.
void VideoWidget::calcSubVideoWidget(SubVideoWidget* tile, int count, int index)
{
    if (!tile)
        return;
    const QRect cell = MeetingLayout::gridTile(videoAreaWidth(), height(), count, index);
    qDebug() << "calcSubVideoWidget grid" << count << index << cell;
    if (tile->geometry() == cell)
        return;
    tile->resetGeometry(cell.x(), cell.y(), cell.width(), cell.height(), false);
}

// Re-places every tile that has a stage position; -1 marks a tile that is not on the stage. It
// uses the grid with the m_tileCount of the last stage update when eSplitScreen is nonzero, and
// the strip otherwise. It takes m_layoutMutex like slotShowSubWidget, so the two never re-place
// tiles at the same time; the calcSubVideoWidget overloads take no lock and are called with it
// held.
void VideoWidget::resizeWidget()
{
    QMutexLocker lock(&m_layoutMutex);
    for (SubVideoWidget* tile : m_tiles) {
        const int index = tile->getCurIndex();
        if (index == -1)
            continue;
        if (CGlobalInstance::eSplitScreen != 0)
            calcSubVideoWidget(tile, m_tileCount, index);
        else
            calcSubVideoWidget(tile, index);
    }
}

// The loop returns a tile owned by `jid` at once. Otherwise it remembers the last tile that draws
// no video. For example, with tiles A (drawing x), B (free) and C (free), asking for y gives C. An
// empty jid never matches, so it always asks for a free tile.
SubVideoWidget* VideoWidget::getVideoWidgetByJid(const std::string& jid, const std::set<SubVideoWidget*>& taken)
{
    SubVideoWidget* free = nullptr;
    for (SubVideoWidget* tile : m_tiles) {
        if (taken.count(tile))
            continue;
        if (!jid.empty() && tile->getUserJid() == jid)
            return tile;
        if (!tile->isDrawVideo())
            free = tile;
    }
    if (!free)
        qDebug() << "== getVideoWidgetByJid error ==";
    return free;
}

// Deletion waits for the event loop. After this the pool is empty, and getVideoWidgetByJid returns
// null until createSubVideoWidget fills it again.
void VideoWidget::removeAllStream()
{
    for (SubVideoWidget* tile : m_tiles) {
        tile->hideWidget();
        tile->deleteLater();
    }
    m_tiles.clear();
}

// Only the first panel to open widens the window, and the width before that is saved in
// m_widthBeforeWidening. Only the last panel to close narrows it back to that width. In full
// screen, or when MeetingLayout gives no valid rectangle, the tiles are only re-placed.
void VideoWidget::showPanel(QWidget* panel, bool isVisible)
{
    const int screenWidth = CGlobalInstance::getScreenRect().width();
    // Positions are the frame's, so that the window does not creep by a title
    // bar each time; the width is the client's.
    const QRect frame(frameGeometry().topLeft(), size());
    if (isVisible) {
        // This is read before panel->show(), so it reflects only the other panel, or this one if
        // it was already open.
        const bool widened = !ui->m_infoWidget->isHidden() || !ui->chatWidget->isHidden();
        if (!widened)
            m_widthBeforeWidening = width();
        panel->show();
        const QRect wider = widened ? QRect() : MeetingLayout::widenedFrame(screenWidth, frame);
        if (wider.isValid() && !isFullScreen()) {
            move(wider.x(), frame.y());
            resize(wider.width(), height());
        } else {
            resizeWidget();
        }
        return;
    }
    panel->hide();
    const bool stillWidened = !ui->m_infoWidget->isHidden() || !ui->chatWidget->isHidden();
    const QRect narrower =
        stillWidened ? QRect() : MeetingLayout::narrowedFrame(screenWidth, frame, m_widthBeforeWidening);
    if (narrower.isValid() && !isFullScreen()) {
        move(narrower.x(), frame.y());
        resize(narrower.width(), height());
    } else {
        resizeWidget();
    }
}

void VideoWidget::slotShowUserInfoWidget(bool isVisible)
{
    // The nickname label is moved before the panel changes the window's geometry.
    m_nickname->move(isVisible ? 300 : 20, 10);
    showPanel(ui->m_infoWidget, isVisible);
}

void VideoWidget::slotShowChatWidget(bool isVisible) { showPanel(ui->chatWidget, isVisible); }

// m_tilesShown is kept for stage updates, which show assigned strip tiles only while it is set.
// Showing brings back only the tiles that draw video; hiding hides every tile.
void VideoWidget::slotShowSubVideoWidget(bool isVisible)
{
    m_tilesShown = isVisible;
    for (SubVideoWidget* tile : m_tiles) {
        if (isVisible && tile->isDrawVideo())
            tile->show();
        else if (!isVisible)
            tile->hide();
    }
}

// Moves the tile that draws into render.window to the horizontal position of slot i, keeping its
// height on the window.
void VideoWidget::resetVideoWidgetPosX(rtc_render render, int i)
{
    for (SubVideoWidget* tile : m_tiles)
        if (tile->renderer() == render.window)
            tile->move(CGlobalInstance::calcVideoWidgetPosX(videoAreaWidth(), i), tile->y());
}
