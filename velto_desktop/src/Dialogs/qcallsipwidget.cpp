/*
 * Dialog that takes a number and places either a phone call or a SIP call, depending on the mode
 * given at construction. The mode decides whether the hint labels or the domain combo box show,
 * and which title and prompt retranslate() sets. call() runs on the OK button or the confirm key.
 * It marks an empty entry red, and on success emits sigCallSuccess with what was dialled before
 * closing.
 */
#include "qcallsipwidget.h"
#include "ui_qcallsipwidget.h"

#include "cglobalinstance.h"
#include "meetingdialog.h"
#include "meetingtoolrules.h"
#include "messagebox.h"

QCallSipWidget::QCallSipWidget(int mode, QWidget* parent) : QWidget(parent), ui(new Ui::QCallSipWidget), m_mode(mode)
{
    ui->setupUi(this);
    setupOneShotDialog(this, QString());  // the title follows the mode
    const bool phone = m_mode == PhoneMode;
    ui->slblText_1->setVisible(phone);
    ui->slblText_2->setVisible(phone);
    ui->comboBox->setVisible(!phone);
    retranslate();
    ui->edtSip->setFocus();

    connect(ui->btnSipOk, &QPushButton::clicked, this, &QCallSipWidget::call);
    connect(ui->btnSipCancel, &QPushButton::clicked, this, &QWidget::close);
}

QCallSipWidget::~QCallSipWidget()
{
    delete ui;
}

void QCallSipWidget::retranslate()
{
    const bool phone = m_mode == PhoneMode;
    setWindowTitle(phone ? tr("CallPhone") : tr("CallSip"));
    ui->lblSipText->setText(phone ? tr("Please input the phone number") : tr("Please input the sip number"));
}

void QCallSipWidget::call()
{
    // Trimmed text is used to test for emptiness and to dial a phone number; the SIP branch builds
    // its address from the untrimmed entry text.
    const std::string number = ui->edtSip->text().trimmed().toStdString();
    if (number.empty()) {
        ui->edtSip->setStyleSheet("border:1px solid red;");
        return;
    }
    if (m_mode == PhoneMode) {
        int code = 0;
        // code is filled by the SDK call. A non-zero result with code 301 closes this dialog
        // before showing its message; any other failure keeps the dialog open for another try.
        if (CGlobalInstance::veltoSdk->CallPhone(number, code) == 0) {
            emit sigCallSuccess(number);
            close();
        } else if (code == 301) {
            close();
            (new MessageBox(100028, true, nullptr))->showWidget();
        } else {
            (new MessageBox(100026, true, nullptr))->showWidget();
        }
        return;
    }
    // The address combines the combo box's current text with the entry text.
    const std::string address = meetingtools::sipAddress(ui->comboBox->currentText(), ui->edtSip->text());
    if (CGlobalInstance::veltoSdk->CallSip(address) != 0) {
        (new MessageBox(100025, true, nullptr))->showWidget();
        return;
    }
    emit sigCallSuccess(address);
    close();
}

void QCallSipWidget::keyPressEvent(QKeyEvent* event)
{
    handleConfirmKey(event, this, ui->btnSipCancel, [this] { call(); });
}
