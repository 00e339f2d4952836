// quillmarsh_startupmark: the real client with one hook, which prints "USABLE" on standard output
// once the login page was painted with the keyboard focus in one of its fields.
#include "app/Application.h"
#include "app/ClientMain.h"
#include "ui/login/LoginWidget.h"
#include "ui/window/MainWindow.h"

#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

class UsableMarker : public QObject
{
public:
    explicit UsableMarker(QWidget *page)
        : QObject(page)
        , m_page(page)
    {
        page->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            // The paint is under way: checked once it is delivered.
            QTimer::singleShot(0, this, [this] { check(); });
        }
        return false;
    }

private:
    void check()
    {
        if (qobject_cast<QLineEdit *>(m_page->window()->focusWidget())) {
            std::fputs("USABLE\n", stdout);
            std::fflush(stdout);
            m_page->removeEventFilter(this);
            return;
        }
        QTimer::singleShot(1, this, [this] { check(); });
    }

    QPointer<QWidget> m_page;
    bool m_painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    return runClient(argc, argv, [](Application &application) {
        if (MainWindow *window = application.mainWindow())
            new UsableMarker(window->loginPage());
    });
}
