#pragma once

#include <QByteArray>
#include <QString>

namespace LoggedBody {

// A request or reply body as it is logged: the value of any "Password" or "token" member, at any
// depth, shown as "***"; a body longer than NetworkLimits::kLoggedBodyBytes is cut there and its
// full length noted.
QString forLog(const QByteArray &body);

} // namespace LoggedBody
