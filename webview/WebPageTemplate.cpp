/*
 * Reads a page file as UTF-8 and inserts a :root style block of the mode's CSS variables before
 * the head close tag; an unreadable file fails with kind Io.
 */
#include "webview/WebPageTemplate.h"

#include "webview/WebViewSupport.h"

#include <QFile>

Platform::Result<QString> readWebPage(const QString &resourcePath, bool dark)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return Platform::Failure{Platform::ErrorKind::Io, QStringLiteral("无法读取页面 %1").arg(resourcePath),
                                 file.errorString()};
    QString html = QString::fromUtf8(file.readAll());
    const QString tokens = QStringLiteral("<style>:root{%1}</style>").arg(WebViewSupport::pageCssVariables(dark));
    // A page with no "</head>" comes back without the variables.
    html.replace(QLatin1String("</head>"), tokens + QLatin1String("</head>"));
    return html;
}
