/*
 * A collapsible section of a contact list: a bar with a title, an online/total count and an arrow,
 * above a list widget that a press anywhere on the widget shows or hides. setHeight sizes the list
 * to its content plus the bar, clamped to the maximum stored by setMaxHeight, which therefore has
 * to be called first. The resulting full height is kept, so expanding restores it while collapsing
 * leaves only the bar.
 */
#include "qbasecontactswidget.h"
#include "ui_qbasecontactswidget.h"

#include "Tools/iconhelper.h"

#include <QMouseEvent>

namespace {

// Height of the bar alone; a collapsed section is exactly this tall.
constexpr int kBarHeight = 40;

}  // namespace

QBaseContactsWidget::QBaseContactsWidget(QString title, QString countText, bool expanded, QWidget* parent)
    : QWidget(parent), ui(new Ui::QBaseContactsWidget), m_title(std::move(title)), m_expanded(expanded)
{
    ui->setupUi(this);
    setStyleSheet("QWidget#contactsBar{background:rgb(241,241,241);border-top:1px solid rgb(187,187,187);}"
                  "QLabel{font-size:16px;}");
    slotTranslatorLanguage();
    ui->lblContactsCount->setText(countText);
    ui->contactsListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    showArrow();
    ui->contactsListWidget->setVisible(m_expanded);
}

QBaseContactsWidget::~QBaseContactsWidget() { delete ui; }

QListWidget* QBaseContactsWidget::listWidget() const { return ui->contactsListWidget; }

void QBaseContactsWidget::showArrow()
{
    IconHelper::Instance()->SetIcon(ui->btnDropdown, QChar(m_expanded ? 0xf107 : 0xf105), 16);
}

void QBaseContactsWidget::setMaxHeight(int height) { m_maxHeight = height; }

void QBaseContactsWidget::setHeight(int listHeight)
{
    // Example with a maximum of 250: a 300-pixel list gives 340, clamped to 250, so the list gets
    // 210 and scrolls; a 100-pixel list gives 140 and keeps its 100.
    m_fullHeight = listHeight + kBarHeight;
    if (m_fullHeight > m_maxHeight) {
        m_fullHeight = m_maxHeight;
        ui->contactsListWidget->setFixedHeight(m_maxHeight - kBarHeight);
    } else {
        ui->contactsListWidget->setFixedHeight(listHeight);
    }
    setFixedHeight(m_fullHeight);
}

void QBaseContactsWidget::setOnLineCount(int online, int total)
{
    m_total = total;
    ui->lblContactsCount->setText(QString("%1/%2").arg(online).arg(total));
}

void QBaseContactsWidget::setContactBarVisible(bool visible) { ui->contactsBar->setVisible(visible); }

void QBaseContactsWidget::slotTranslatorLanguage()
{
    if (m_title == "Contacts")
        ui->lblContactsName->setText(tr("Contacts"));
}

void QBaseContactsWidget::mousePressEvent(QMouseEvent* event)
{
    // Expanding returns to the height from the last setHeight call.
    m_expanded = !m_expanded;
    showArrow();
    ui->contactsListWidget->setVisible(m_expanded);
    setFixedHeight(m_expanded ? m_fullHeight : kBarHeight);
    // Taken here: passed on, a right press would also open the page's menu.
    event->accept();
}
