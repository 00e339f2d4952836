/*
 * Checks header names and values byte by byte so that no line break or header-block end can reach
 * a request.
 */
#include "services/HeaderSafety.h"

#include <QNetworkRequest>

namespace HeaderSafety {
namespace {

bool isTokenCharacter(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // Together with letters and digits, these are the characters HTTP allows in a token.
    for (const char allowed : QByteArrayView("!#$%&'*+-.^_`|~")) {
        if (c == allowed)
            return true;
    }
    return false;
}

} // namespace

bool hasControlCharacters(QStringView text)
{
    for (const QChar c : text) {
        // Each UTF-16 unit is checked, and unlike isSendable the tab counts as a control character
        // here.
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

bool isSendable(QByteArrayView name, QByteArrayView value)
{
    if (name.isEmpty())
        return false;
    for (const char c : name) {
        if (!isTokenCharacter(c))
            return false;
    }
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x80 and above pass. Only C0 controls other than tab, and DEL, are refused.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return false;
    }
    return true;
}

QByteArray firstUnsendable(const QNetworkRequest &request)
{
    // Headers are checked in the list's order, and the first failing name is returned.
    for (const QByteArray &name : request.rawHeaderList()) {
        if (!isSendable(name, request.rawHeader(name)))
            return name;
    }
    return QByteArray();
}

} // namespace HeaderSafety
