#pragma once

#include <QString>

class QWebEnginePage;

// Polls a condition in the page, in a real event loop, until it holds or the time is up.
bool waitForPageCondition(QWebEnginePage *page, const QString &condition, int timeoutMs);
