/*
 * Update dialog that offers the package named by the manifest, downloads it over HTTPS into the
 * downloads folder and hands it to the system to open. upgrade() drives the single button: it
 * reuses a package whose MD5 already matches, or else starts slotHttpDownload(). The reply feeds
 * onReadyRead(), which writes to a QSaveFile and a running hash. replyFinished() commits the file
 * only when the hash matches, then showReady() or showFailed() sets the buttons. Pressing the
 * button again after showReady() rechecks the file and opens it through the replaceable opener.
 */
#include "veltoupdate.h"
#include "ui_veltoupdate.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <climits>

#include "messagebox.h"
#include "Tools/commonhelper.h"
#include "updaterules.h"
#include "Tools/logtext.h"

namespace {

// QPointer becomes null when the dialog is deleted, so current() never returns a dangling pointer.
QPointer<VeltoUpdate> g_current;
// Default opener, replaceable through setOpener() for every dialog.
VeltoUpdate::Opener g_opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
// 1 << 30 bytes (1 GiB) by default, checked against both the announced total and the bytes
// actually written.
qint64 g_maxPackageSize = qint64(1) << 30;
// A download that receives nothing for this long has failed.
constexpr int kStallMs = 30000;
constexpr int kMaxRedirects = 5;

}  // namespace

VeltoUpdate::VeltoUpdate(QString curVersion, QString& latestVersion, QString& fileName, QString& downPath,
                         QString& md5, bool modal, QWidget* parent)
    : QWidget(parent),
      ui(new Ui::VeltoUpdate),
      m_curVersion(curVersion),
      m_latestVersion(latestVersion),
      m_fileName(fileName),
      m_downPath(downPath),
      m_md5(md5),
      m_modal(modal)
{
    // The most recently constructed dialog becomes current().
    g_current = this;
    ui->setupUi(this);
    // The manifest's version and file name are the update server's text.
    for (QLabel* label : {ui->lblLatest, ui->lblTextPromt})
        label->setTextFormat(Qt::PlainText);
    setWindowFlags(windowFlags() & ~Qt::WindowMinimizeButtonHint & ~Qt::WindowMaximizeButtonHint);
    setWindowIcon(QIcon(":/images/logo"));
    setWindowTitle(tr("Update"));
    if (modal)
        setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_StyledBackground);

    ui->lblCurVersion->setText(curVersion);
    ui->lblCurVersion_2->setText(curVersion);
    ui->progressBar->setValue(0);
    ui->progressBar->hide();
    // Never a path: a name with folders or ".." is refused before any write.
    m_packagePath = getUpdatePath() + m_fileName;

    // A latest version identical in text to the current one shows the up-to-date page instead.
    if (offersUpdate()) {
        setFixedSize(380, 230);
        ui->stackedWidget->setCurrentWidget(ui->updatePage);
        ui->lblLatest->setText(latestVersion);
    } else {
        setFixedHeight(200);
        ui->stackedWidget->setCurrentWidget(ui->curPage);
    }
    connect(ui->btnUpgrade, &QPushButton::clicked, this, &VeltoUpdate::upgrade);
    connect(ui->btnCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(ui->btnUpdateOK, &QPushButton::clicked, this, &QWidget::close);
}

VeltoUpdate::~VeltoUpdate()
{
    // Aborts any running reply and discards the unfinished file before the widgets go.
    stopDownload();
    delete ui;
}

VeltoUpdate* VeltoUpdate::current() { return g_current.data(); }

bool VeltoUpdate::offersUpdate() const { return updaterules::offersVersion(m_curVersion, m_latestVersion); }

void VeltoUpdate::setOpener(Opener opener) { g_opener = std::move(opener); }

void VeltoUpdate::setMaxPackageSize(qint64 bytes) { g_maxPackageSize = bytes; }

QString VeltoUpdate::getUpdatePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) + "//";
}

QString VeltoUpdate::getDocumentPath()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/velto_desktop";
    QDir().mkpath(path);
    return path;
}

QString VeltoUpdate::getFileMd5(QString path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "file open error.";
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    const qint64 size = file.size();
    qint64 done = 0;
    // Reads at most size bytes, in 4096-byte blocks; for example, 10000 bytes are read as 4096,
    // 4096 and 1808.
    while (done < size) {
        const QByteArray block = file.read(std::min<qint64>(4096, size - done));
        if (block.isEmpty())
            return QString();  // shorter than it said: not the package we checked
        hash.addData(block);
        done += block.size();
    }
    return QString::fromLatin1(hash.result().toHex());
}

bool VeltoUpdate::checkFileExist()
{
    // The name is checked before any path built from it is touched.
    if (!updaterules::isPlainFileName(m_fileName) || !QFile::exists(m_packagePath))
        return false;
    if (updaterules::sameDigest(getFileMd5(m_packagePath), m_md5)) {
        qDebug() << "file exists";
        return true;
    }
    // A package whose digest differs is deleted, so the next attempt downloads it again.
    QFile::remove(m_packagePath);
    return false;
}

bool VeltoUpdate::startUpdate() { return g_opener(QUrl::fromLocalFile(QDir::cleanPath(m_packagePath))); }

void VeltoUpdate::onUpdateError(QProcess::ProcessError error)
{
    static const char* const names[] = {"QProcess::FailedToStart", "QProcess::Crashed",   "QProcess::Timedout",
                                        "QProcess::ReadError",     "QProcess::WriteError", "QProcess::UnknownError"};
    // Keeps the index inside the six-entry table.
    if (int(error) >= 0 && int(error) < 6)
        qDebug() << names[int(error)];
}

void VeltoUpdate::closeEvent(QCloseEvent* event)
{
    stopDownload();
    // Only a modal dialog reports cancellation on close.
    if (m_modal)
        emit sigCancel();
    QWidget::closeEvent(event);
}

void VeltoUpdate::upgrade()
{
    if (m_downloaded) {
        // Checked again: the file may have changed since it was verified.
        if (!checkFileExist()) {
            m_downloaded = false;
            showFailed();
            return;
        }
        // Leave only once the system has taken the package.
        if (startUpdate()) {
            // The application leaves its event loop only after the opener reports success.
            QCoreApplication::exit(0);
        } else {
            qWarning() << "the update package could not be opened";
            ui->lblTextPromt->setText(tr("The package could not be opened: %1").arg(QDir::toNativeSeparators(
                QDir::cleanPath(m_packagePath))));
            ui->lblTextPromt->setWordWrap(true);
        }
        return;
    }
    if (checkFileExist()) {
        showReady();
        return;
    }
    ui->lblTextPromt->setText(tr("Download..."));
    ui->progressBar->setValue(0);
    ui->progressBar->show();
    ui->btnUpgrade->hide();
    ui->btnCancel->hide();
    slotHttpDownload();
}

void VeltoUpdate::slotHttpDownload()
{
    const QUrl url(m_downPath);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Refused without network access if there is no download folder, the name is unsafe, or the
    // address is not a valid https URL.
    if (folder.isEmpty() || !updaterules::isPlainFileName(m_fileName) || url.scheme() != QLatin1String("https") ||
        !url.isValid()) {
        qWarning() << "update package refused: name" << logText(m_fileName) << "address" << logText(url.toDisplayString());
        showFailed();
        return;
    }
    QDir().mkpath(folder);
    // QSaveFile writes to a temporary file and replaces the package only on commit(), so an
    // aborted download leaves any earlier file as it was.
    m_file = new QSaveFile(m_packagePath, this);
    if (!m_file->open(QIODevice::WriteOnly)) {
        qWarning() << "update package cannot be written:" << m_file->errorString();
        delete m_file;
        m_file = nullptr;
        showFailed();
        return;
    }
    // The hash and refusal state restart with every attempt.
    m_hash.reset();
    m_refused = false;
    // The manager is created once and reused across retries, so finished is connected only once.
    if (!m_manager) {
        m_manager = new QNetworkAccessManager(this);
        connect(m_manager, &QNetworkAccessManager::finished, this, &VeltoUpdate::replyFinished);
    }
    m_request.setUrl(url);
    m_request.setSslConfiguration(CommonHelper::sslConfiguration());
    // This policy refuses redirects from https to http, and at most kMaxRedirects are followed.
    m_request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_request.setMaximumRedirectsAllowed(kMaxRedirects);
    // The transfer is aborted after kStallMs with no data received.
    m_request.setTransferTimeout(kStallMs);
    m_reply = m_manager->get(m_request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &VeltoUpdate::onDownloadProcess);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &VeltoUpdate::onNetworkError);
    connect(m_reply, &QNetworkReply::readyRead, this, &VeltoUpdate::onReadyRead);
}

void VeltoUpdate::onReadyRead()
{
    if (!m_reply || !m_file || m_refused)
        return;
    const QByteArray data = m_reply->readAll();
    // The cap is checked before writing, so the file never grows past g_maxPackageSize.
    if (m_file->size() + data.size() > g_maxPackageSize) {
        refuse("larger than allowed");
        return;
    }
    // The hash receives exactly the bytes handed to the file.
    m_hash.addData(data);
    if (m_file->write(data) != data.size())
        refuse("write failed");
}

void VeltoUpdate::onDownloadProcess(qint64 received, qint64 total)
{
    // total is -1 when unknown; only a known total is shown, capped at INT_MAX for the int
    // progress bar.
    if (total > g_maxPackageSize) {
        refuse("announced larger than allowed");
        return;
    }
    if (total > 0) {
        ui->progressBar->setMaximum(int(std::min<qint64>(total, INT_MAX)));
        ui->progressBar->setValue(int(std::min<qint64>(received, INT_MAX)));
    }
}

void VeltoUpdate::refuse(const char* why)
{
    qWarning() << "update download stopped:" << why;
    m_refused = true;
    if (m_reply)
        m_reply->abort();  // finished follows; replyFinished reports the failure
}

void VeltoUpdate::onNetworkError()
{
    // After a refusal, replyFinished reports the failure, so this handler ignores it.
    if (m_refused || !m_reply)
        return;
    qWarning() << "update download failed:" << m_reply->error() << m_reply->errorString();
    // The reply has already ended: forget it rather than abort it again.
    m_reply->disconnect(this);
    m_reply = nullptr;
    stopDownload();
    close();
    auto* box = new MessageBox(100027, true, nullptr);
    box->showWidget();
}

void VeltoUpdate::replyFinished(QNetworkReply* reply)
{
    // Every finished reply is scheduled for deletion, including stale replies from an earlier
    // attempt, which return here without touching state.
    reply->deleteLater();
    if (reply != m_reply)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        const bool refused = m_refused;
        stopDownload();
        if (refused)
            showFailed();
        return;
    }
    // Drains bytes that arrived together with the finished signal before the digest is taken.
    onReadyRead();
    // Evaluation stops at the first false term, so commit() runs only after the digest matches and
    // a mismatched package is never moved into place.
    const bool good = m_file && !m_refused &&
                      updaterules::sameDigest(QString::fromLatin1(m_hash.result().toHex()), m_md5) &&
                      m_file->commit();
    if (!good && m_file)
        m_file->cancelWriting();
    delete m_file;
    m_file = nullptr;
    m_reply = nullptr;
    if (good)
        showReady();
    else
        showFailed();
}

void VeltoUpdate::stopDownload()
{
    if (m_reply) {
        QNetworkReply* reply = m_reply;
        // m_reply is cleared and the reply disconnected before abort(), so signals raised by the
        // abort no longer reach this dialog's slots.
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    if (m_file) {
        m_file->cancelWriting();
        delete m_file;
        m_file = nullptr;
    }
}

void VeltoUpdate::showReady()
{
    m_downloaded = true;
    ui->lblTextPromt->setText(tr("Download completed!"));
    ui->progressBar->hide();
    ui->btnUpgrade->setText(tr("Install"));
    ui->btnUpgrade->show();
    ui->btnCancel->show();
}

void VeltoUpdate::showFailed()
{
    ui->lblTextPromt->setText(tr("Download failed!Please try again"));
    ui->progressBar->hide();
    ui->btnUpgrade->setText(tr("Upgraged"));
    ui->btnUpgrade->show();
    ui->btnCancel->show();
}
