#include "ui/chatpage/records/TopicHtmlExportDialog.h"

#include "ui/chatpage/records/TopicHtmlExport.h"

#include <QProgressBar>

TopicHtmlExportDialog::TopicHtmlExportDialog(const QString &title, const QList<MessageRecord *> &records,
                                             const QString &pictureFolder, QWidget *parent)
    : QProgressDialog(parent)
    , m_export(new TopicHtmlExport(title, records, pictureFolder, this))
{
    setWindowTitle(tr("导出为网页"));
    // The style sheet's bar is too thin for its percentage; the label says how far it got.
    auto *bar = new QProgressBar(this);
    bar->setTextVisible(false);
    setBar(bar);
    setMinimumWidth(360);
    setLabelText(tr("正在准备导出…"));
    setCancelButtonText(tr("取消"));
    setWindowModality(Qt::WindowModal);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(300);
    setRange(0, m_export->total());
    setValue(0);

    connect(this, &QProgressDialog::canceled, m_export, &TopicHtmlExport::cancel);
    connect(m_export, &TopicHtmlExport::progressed, this, [this](int done, int total) {
        setValue(done);
        setLabelText(tr("正在导出网页（%1 / %2）").arg(done).arg(total));
    });
    connect(m_export, &TopicHtmlExport::finished, this, [this](bool completed, const QByteArray &html) {
        // reset() also stops the timer that would show the dialog again after its minimum duration.
        reset();
        hide();
        deleteLater();
        if (completed)
            emit exported(html);
    });
}

void TopicHtmlExportDialog::start()
{
    m_export->start();
}
