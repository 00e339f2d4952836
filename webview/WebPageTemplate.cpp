#include "webview/WebPageTemplate.h"

#include "webview/WebViewSupport.h"

#include <QFile>

WebPageText readWebPage(const QString &resourcePath, bool dark)
{
    QFile file(resourcePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString html = QString::fromUtf8(file.readAll());
    const QString tokens = QStringLiteral("<style>:root{%1}</style>").arg(WebViewSupport::pageCssVariables(dark));
    html.replace(QLatin1String("</head>"), tokens + QLatin1String("</head>"));
    return {true, html};
}
