#include "interface/OwnedWindow.h"

#include <QWidget>
#include <QWindow>

void setOwnerWindow(QWidget *window, QWidget *owner)
{
    if (!window || !window->isWindow())
        return;
    QWidget *top = owner ? owner->window() : nullptr;
    if (top == window)
        return;
    // Both need native windows for one to name the other.
    window->winId();
    QWindow *handle = window->windowHandle();
    QWindow *ownerHandle = nullptr;
    if (top) {
        top->winId();
        ownerHandle = top->windowHandle();
    }
    if (!handle || handle->transientParent() == ownerHandle)
        return;
    handle->setTransientParent(ownerHandle);
    if (!window->isVisible())
        return;
    const bool quiet = window->testAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->hide();
    window->show();
    window->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
}
